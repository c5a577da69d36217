/*
 * Parses rpm-md XML with expat without building a tree. Expat's callbacks keep the path of open
 * elements in an XmlStream and pass starts and ends to two lambdas, which pick out fields by their
 * position in that path. parseRepomd feeds a document held in memory; readPrimary feeds
 * decompressed data while hashing the stored bytes, and lets a wrong digest outrank a parse error.
 * A stream must be opened before it is fed, and a last empty feed tells expat that the document
 * has ended.
 */
#include "formats/rpmmd.h"

#include <expat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "formats/decompress.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "formats/sha256.h"

namespace quarnel {
namespace {

// No start tag, comment or other piece of markup in rpm-md comes near this;
// the parser would otherwise buffer a token of any length.
constexpr int64_t kMaxTokenBytes = 1 << 20;
// The texts kept (package names, checksums) are short.
constexpr size_t kMaxTextBytes = 64 * 1024;
// XmlStream::path holds one string per open element, so this bounds its length too.
constexpr size_t kMaxDepth = 256;
constexpr size_t kMaxProvidesPerPackage = 100000;
// A whole distribution's primary metadata is a few hundred MiB: more is a
// decompression bomb, which streaming keeps small but not short.
constexpr int64_t kMaxPrimaryBytes = int64_t(4) << 30;

constexpr char kNamespaceSeparator = '|';
// The attribute xml:base as expat reports it, namespace URI first, so it has to be compared whole.
constexpr std::string_view kXmlBase = "http://www.w3.org/XML/1998/namespace|base";

// With namespaces on, expat reports "uri|name", or just "name" without a namespace. Searching from
// the end keeps a bar inside the URI from cutting the name short.
std::string_view localName(std::string_view name) {
  size_t bar = name.rfind(kNamespaceSeparator);
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

// A streaming parse: expat with namespaces, the open elements by local name,
// the text of the current element when the handler asked for it.
struct XmlStream {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser{nullptr, XML_ParserFree};
  std::vector<std::string> path;
  std::string text;
  // Set by onStart for the element just opened and reset at the next tag, so text around a child
  // element is dropped.
  bool keepText = false;
  Status error;
  int64_t fedBytes = 0;
  int64_t lastEvent = 0;  // where the latest event the parser reported began
  std::function<Status(XmlStream&, const char** attrs)> onStart;
  std::function<Status(XmlStream&)> onEnd;  // `path` still holds the element

  // Whether the current element sits directly below exactly these parents. `path` ends with the
  // element itself, hence the + 1: under({"metadata", "package"}) holds for metadata/package/name
  // but not for metadata/package/format/name.
  bool under(std::initializer_list<std::string_view> parents) const {
    if (path.size() != parents.size() + 1) return false;
    size_t i = 0;
    for (std::string_view p : parents) {
      if (path[i++] != p) return false;
    }
    return true;
  }
};

// Keeps the first error, since handlers may still run after the stop. XML_FALSE makes the stop
// final: the parse cannot be resumed.
void fail(XmlStream& s, Error e) {
  if (s.error.ok()) s.error = std::move(e);
  XML_StopParser(s.parser.get(), XML_FALSE);
}

// The index counts from the start of the document, as fedBytes does, so feedXml can subtract one
// from the other.
void markEvent(XmlStream& s) { s.lastEvent = XML_GetCurrentByteIndex(s.parser.get()); }

void XMLCALL onStartElement(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto& s = *static_cast<XmlStream*>(user);
  if (!s.error.ok()) return;  // the parser may still report what it holds after a stop
  markEvent(s);
  // Tested before the push, so 256 open elements are accepted and the next one fails.
  if (s.path.size() >= kMaxDepth) return fail(s, makeError("elements nested deeper than " + std::to_string(kMaxDepth)));
  // Pushed before onStart runs, because under() and path.back() must already see the new element.
  s.path.emplace_back(localName(name));
  s.text.clear();
  s.keepText = false;
  if (Status e = s.onStart(s, attrs); !e.ok()) fail(s, std::move(*e));
}

void XMLCALL onEndElement(void* user, const XML_Char*) {
  auto& s = *static_cast<XmlStream*>(user);
  if (!s.error.ok()) return;  // the parser may still report what it holds after a stop
  markEvent(s);
  // onEnd has to run before the pop and the clear below: it reads both the element's path and its
  // text.
  if (Status e = s.onEnd(s); !e.ok()) return fail(s, std::move(*e));
  s.path.pop_back();
  s.keepText = false;
  s.text.clear();
}

// Expat may deliver one text in several calls, so the pieces are appended and the limit applies to
// their sum.
void XMLCALL onCharacters(void* user, const XML_Char* data, int length) {
  auto& s = *static_cast<XmlStream*>(user);
  if (!s.error.ok()) return;  // the parser may still report what it holds after a stop
  // Marked even when the text is not kept; otherwise a long skipped text would look to feedXml
  // like one oversized token.
  markEvent(s);
  if (!s.keepText) return;
  if (s.text.size() + static_cast<size_t>(length) > kMaxTextBytes) {
    return fail(s, makeError("text of <" + s.path.back() + "> longer than " + std::to_string(kMaxTextBytes) +
                             " bytes"));
  }
  s.text.append(data, static_cast<size_t>(length));
}

// Comments, processing instructions and other markup without a handler of its own arrive here.
// They count as progress, so a long run of short comments does not trip the token limit.
void XMLCALL onOther(void* user, const XML_Char*, int) { markEvent(*static_cast<XmlStream*>(user)); }

// Entities declared in a DTD are the way to blow up or reach outside: no
// rpm-md document has one.
void XMLCALL onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& s = *static_cast<XmlStream*>(user);
  fail(s, makeError("document type declarations are not accepted"));
}

// Expat keeps the address of `s` as its user data, so the stream must not move or be copied once
// it is open.
Status openStream(XmlStream& s) {
  s.parser.reset(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!s.parser) return makeError("cannot create an XML parser");
  XML_Parser p = s.parser.get();
  XML_SetUserData(p, &s);
  XML_SetElementHandler(p, onStartElement, onEndElement);
  XML_SetCharacterDataHandler(p, onCharacters);
  XML_SetDefaultHandlerExpand(p, onOther);
  XML_SetStartDoctypeDeclHandler(p, onDoctype);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  return {};
}

// The size is narrowed to int, so callers pass bounded pieces. With `last` set and no data, expat
// reports elements that are still open as an error.
Status feedXml(XmlStream& s, std::string_view data, bool last) {
  s.fedBytes += static_cast<int64_t>(data.size());
  XML_Status rc = XML_Parse(s.parser.get(), data.data(), static_cast<int>(data.size()), last ? XML_TRUE : XML_FALSE);
  // A handler's error goes first: after XML_StopParser expat itself would only say that parsing
  // was aborted.
  if (!s.error.ok()) return s.error;
  if (rc != XML_STATUS_OK) {
    XML_Parser p = s.parser.get();
    // Expat counts columns from 0 and lines from 1, hence the + 1 for the column alone.
    return makeError("line " + std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
                     std::to_string(XML_GetCurrentColumnNumber(p) + 1) + ": " +
                     XML_ErrorString(XML_GetErrorCode(p)));
  }
  // What was fed since the latest event began includes any token still incomplete. With an event
  // at byte 1,000 and 1,049,600 bytes fed, the gap of 1,048,600 exceeds 1,048,576 and the parse
  // ends.
  if (s.fedBytes - s.lastEvent > kMaxTokenBytes) {
    return makeError("markup longer than " + std::to_string(kMaxTokenBytes) + " bytes");
  }
  return {};
}

// Feeds in bounded pieces: XML_Parse takes an int length.
Status feedXmlChunks(XmlStream& s, std::string_view data) {
  constexpr size_t kPiece = 64 * 1024;
  for (size_t at = 0; at < data.size(); at += kPiece) {
    if (Status e = feedXml(s, data.substr(at, kPiece), false); !e.ok()) return e;
  }
  return {};
}

// `attrs` alternates names and values and ends with a null. Names with a namespace are passed
// over, so a prefixed href is not mistaken for the plain one.
const char* attribute(const char** attrs, std::string_view local) {
  for (size_t i = 0; attrs[i]; i += 2) {
    std::string_view name = attrs[i];
    if (name.find(kNamespaceSeparator) == std::string_view::npos && name == local) return attrs[i + 1];
  }
  return nullptr;
}

// A missing attribute and an empty one both give "". Where the difference matters, as for
// xml:base, hasAttribute is used.
std::string attributeText(const char** attrs, std::string_view local) {
  const char* value = attribute(attrs, local);
  return value ? value : "";
}

bool hasAttribute(const char** attrs, std::string_view fullName) {
  for (size_t i = 0; attrs[i]; i += 2) {
    if (attrs[i] == fullName) return true;
  }
  return false;
}

// Called for each start tag but only decides at the root, where the path has one element; a wrong
// root thus stops the parse at its first tag.
Status checkRoot(const XmlStream& s, std::string_view root, std::string_view what) {
  if (s.path.size() == 1 && s.path[0] != root) {
    return makeError(fmt::format("not {} (root element <{}>)", what, s.path[0]));
  }
  return {};
}

}  // namespace

Result<std::vector<RepomdRecord>> parseRepomd(std::string_view xml) {
  std::vector<RepomdRecord> records;
  XmlStream s;
  s.onStart = [&](XmlStream& st, const char** attrs) -> Status {
    if (Status e = checkRoot(st, "repomd", "a repomd.xml document"); !e.ok()) return e;
    // The branches below and onEnd use records.back(); they match only inside a data element,
    // whose start has pushed a record here.
    if (st.under({"repomd"}) && st.path.back() == "data") {
      records.push_back({.type = attributeText(attrs, "type")});
    } else if (st.under({"repomd", "data"}) && st.path.back() == "checksum") {
      records.back().checksumType = attributeText(attrs, "type");
      st.keepText = true;
    } else if (st.under({"repomd", "data"}) && st.path.back() == "location") {
      records.back().href = attributeText(attrs, "href");
      records.back().hasBase = hasAttribute(attrs, kXmlBase);
    }
    return {};
  };
  s.onEnd = [&](XmlStream& st) -> Status {
    if (st.under({"repomd", "data"}) && st.path.back() == "checksum") {
      // Trimmed and lower-cased here because primaryRecord accepts only bare lower-case hex and
      // readPrimary compares digests as strings.
      records.back().checksum = toLowerAscii(trimSpace(st.text));
    }
    return {};
  };
  Status e = openStream(s);
  if (e.ok()) e = feedXmlChunks(s, xml);
  // Without this closing feed a truncated document would pass as complete.
  if (e.ok()) e = feedXml(s, {}, true);
  if (!e.ok()) return wrap("repomd.xml", *e);
  return records;
}

Status checkRepositoryPath(std::string_view path) {
  if (path.empty()) return makeError("empty path");
  if (path.front() == '/') return makeError(quote(path) + " is an absolute path");
  for (char c : path) {
    // Leaving out "%", "?", "#" and ":" means a path cannot carry an escape, a query, a fragment
    // or a scheme when it is joined to a URL.
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    if (!allowed) return makeError(quote(path) + " holds a character outside A-Z a-z 0-9 - . _ ~ + /");
  }
  for (std::string_view element : split(path, '/')) {
    if (element.empty() || element == "." || element == "..") {
      return makeError(quote(path) + " is not a clean path inside the repository");
    }
  }
  return {};
}

Result<RepomdRecord> primaryRecord(const std::vector<RepomdRecord>& records) {
  for (const RepomdRecord& r : records) {
    // The first primary record decides: if it fails a check, no later one is tried.
    if (r.type != "primary") continue;
    if (r.hasBase) return makeError("repomd.xml: the primary location names another base (xml:base)");
    if (Status e = checkRepositoryPath(r.href); !e.ok()) return wrap("repomd.xml: primary location", *e);
    if (r.checksumType != "sha256") {
      return makeError("repomd.xml: primary checksum type " + quote(r.checksumType) + " is not supported (only sha256)");
    }
    // A SHA-256 digest is 32 bytes, so 64 hex digits.
    if (r.checksum.size() != 64 || r.checksum.find_first_not_of("0123456789abcdef") != std::string::npos) {
      return makeError("repomd.xml: primary checksum " + quote(r.checksum) + " is not a sha256 digest");
    }
    return r;
  }
  return makeError("repomd.xml: no primary metadata");
}

namespace {

// Reads the rest of `fd` into the digest, after a failed parse.
void hashRest(int fd, const std::string& name, Sha256& sha) {
  std::vector<char> buf(64 * 1024);
  for (;;) {
    Result<size_t> n = readFull(fd, name, buf.data(), buf.size());
    if (!n || *n == 0) return;
    sha.update(std::string_view(buf.data(), *n));
  }
}

Status parsePrimary(int fd, const std::string& name, const PrimaryReadOptions& options, Sha256& sha,
                    const std::function<Status(const RpmPackage&)>& onPackage) {
  // One object serves all packages and is reset at each package start tag, so a callback must copy
  // what it wants to keep.
  RpmPackage package;
  XmlStream s;
  s.onStart = [&](XmlStream& st, const char** attrs) -> Status {
    if (Status e = checkRoot(st, "metadata", "primary metadata"); !e.ok()) return e;
    const std::string& element = st.path.back();
    if (st.under({"metadata"}) && element == "package") {
      package = RpmPackage{};
    } else if (st.under({"metadata", "package"}) && (element == "name" || element == "arch")) {
      st.keepText = true;
    } else if (st.under({"metadata", "package"}) && element == "version") {
      package.epoch = attributeText(attrs, "epoch");
      package.version = attributeText(attrs, "ver");
      package.release = attributeText(attrs, "rel");
    } else if (st.under({"metadata", "package", "format", "provides"}) && element == "entry") {
      std::string entryName = attributeText(attrs, "name");
      // Filtered before the count below, so the limit applies to the provides kept, not to those
      // in the file.
      if (!entryName.starts_with(options.providesPrefix)) return {};
      if (package.provides.size() == kMaxProvidesPerPackage) {
        return makeError("package " + quote(package.name) + " has more than " +
                         std::to_string(kMaxProvidesPerPackage) + " provides");
      }
      package.provides.push_back({std::move(entryName), attributeText(attrs, "flags"), attributeText(attrs, "epoch"),
                                  attributeText(attrs, "ver"), attributeText(attrs, "rel")});
    }
    return {};
  };
  s.onEnd = [&](XmlStream& st) -> Status {
    const std::string& element = st.path.back();
    if (st.under({"metadata", "package"}) && element == "name") package.name = trimSpace(st.text);
    if (st.under({"metadata", "package"}) && element == "arch") package.arch = trimSpace(st.text);
    // An error from the callback goes through fail() in onEndElement, stops the parser and comes
    // back out of feedXml.
    if (st.under({"metadata"}) && element == "package") return onPackage(package);
    return {};
  };
  if (Status e = openStream(s); !e.ok()) return e;
  // Hashes the bytes as read, before decompression, since repomd.xml gives the checksum of the
  // stored file.
  auto onRead = [&](std::string_view chunk) -> Status {
    sha.update(chunk);
    return {};
  };
  auto onData = [&](std::string_view data) -> Status {
    // Tested before feeding, on the decompressed size, so a small file that expands enormously is
    // stopped at the limit.
    if (s.fedBytes + static_cast<int64_t>(data.size()) > kMaxPrimaryBytes) {
      return makeError("more than " + std::to_string(kMaxPrimaryBytes >> 30) + " GiB of XML");
    }
    return feedXmlChunks(s, data);
  };
  if (Status e = decompressStream(fd, name, onRead, onData); !e.ok()) return e;
  return feedXml(s, {}, true);
}

}  // namespace

Status readPrimary(int fd, const std::string& name, const PrimaryReadOptions& options,
                   const std::function<Status(const RpmPackage&)>& onPackage) {
  Sha256 sha;
  Status parsed = parsePrimary(fd, name, options, sha, onPackage);
  // A damaged file is named as such rather than by what it broke.
  if (!parsed.ok()) hashRest(fd, name, sha);
  // Taken once, after hashRest, because hexDigest() spends the object.
  std::string digest = sha.hexDigest();
  if (digest != options.sha256) {
    return makeError(name + ": checksum mismatch: sha256 " + digest + ", repomd.xml says " + options.sha256);
  }
  // Reached only when the digest matches, so the file is what repomd.xml describes and the parse
  // error or the callback's error is the real cause.
  if (!parsed.ok()) return wrap(name, *parsed);
  return {};
}

}  // namespace quarnel
