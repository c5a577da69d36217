#include "distribution/provides.h"

#include <set>
#include <tuple>

#include "formats/decompress.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/log.h"
#include "formats/rpmmd.h"

namespace quarnel {
namespace {

constexpr std::string_view kGoPrefix = "go(";
// repomd.xml indexes a handful of files: a few kilobytes.
constexpr size_t kMaxRepomdBytes = 4 << 20;
constexpr size_t kMaxLineBytes = 64 * 1024;

// Names and versions end up in the tree a terminal shows: none that could
// move the cursor, colour the screen or forge a line.
bool hasControlCharacters(std::string_view s) { return !isTerminalSafe(s); }

bool printable(const GoProvide& p) {
  return !hasControlCharacters(p.importPath) && !hasControlCharacters(p.version) &&
         !hasControlCharacters(p.package) && !hasControlCharacters(p.packageVersion);
}

// "1.2.3" of an EVR "2:1.2.3-1.fc41": no epoch, no release.
std::string versionOfEvr(std::string_view evr) {
  size_t colon = evr.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      evr.substr(0, colon).find_first_not_of("0123456789") == std::string_view::npos) {
    evr.remove_prefix(colon + 1);
  }
  return std::string(evr.substr(0, evr.find('-')));
}

// The text inside go(...) of a provide name, or nullopt for other names.
std::optional<std::string_view> goImportPath(std::string_view name) {
  if (!name.starts_with(kGoPrefix) || !name.ends_with(')')) return std::nullopt;
  return name.substr(kGoPrefix.size(), name.size() - kGoPrefix.size() - 1);
}

// What one source provides, in the index's own shape, so that its entries
// move into the index instead of being copied.
using ProvidesMap = decltype(ProvidesIndex::byImportPath);

// Appends the provides not already there, in their order. A set, not a
// scan: a path that thousands of packages provide must not cost their square.
void appendDistinct(std::vector<GoProvide>& into, std::vector<GoProvide>& more) {
  if (into.empty() && more.size() == 1) {
    into.push_back(std::move(more.front()));
    return;
  }
  // Views into `into`, which does not reallocate after this.
  into.reserve(into.size() + more.size());
  using Key = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>;
  auto keyOf = [](const GoProvide& p) { return Key{p.importPath, p.version, p.package, p.packageVersion}; };
  std::set<Key> seen;
  for (const GoProvide& p : into) seen.insert(keyOf(p));
  for (GoProvide& p : more) {
    into.push_back(std::move(p));
    if (!seen.insert(keyOf(into.back())).second) into.pop_back();
  }
}

void addProvide(ProvidesMap& found, GoProvide provide) {
  if (provide.importPath.empty() || !printable(provide)) return;
  std::string key = toLowerUnicode(provide.importPath);
  found[key].push_back(std::move(provide));
}

// Moves the entries over, node by node, so that memory is not held twice.
void mergeInto(ProvidesIndex& index, ProvidesMap& found, std::string_view source) {
  while (!found.empty()) {
    auto node = found.extract(found.begin());
    auto existing = index.byImportPath.find(node.key());
    if (existing != index.byImportPath.end()) {
      appendDistinct(existing->second, node.mapped());
      continue;
    }
    std::vector<GoProvide> distinct;
    appendDistinct(distinct, node.mapped());
    node.mapped() = std::move(distinct);
    index.byImportPath.insert(std::move(node));
  }
  index.sources.emplace_back(source);
}

// Every go(...) provide of the packages in a primary file.
Status collectPrimary(int fd, const RepomdRecord& primary, ProvidesMap& found) {
  auto onPackage = [&](const RpmPackage& package) -> Status {
    std::string packageVersion = package.version + (package.release.empty() ? "" : "-" + package.release);
    for (const RpmEntry& entry : package.provides) {
      std::optional<std::string_view> path = goImportPath(entry.name);
      if (!path) continue;
      addProvide(found, {.importPath = std::string(*path),
                         .version = entry.flags == "EQ" ? entry.ver : "",
                         .package = package.name,
                         .packageVersion = packageVersion});
    }
    return {};
  };
  return readPrimary(fd, primary.href, {.sha256 = primary.checksum, .providesPrefix = std::string(kGoPrefix)},
                     onPackage);
}

Status readLocalRepository(const std::string& dir, ProvidesMap& found) {
  std::string repomdPath = joinPath(dir, "repodata/repomd.xml");
  Result<std::string> repomd = readFileUpTo(repomdPath, kMaxRepomdBytes);
  if (!repomd) {
    if (isNotExist(repomd.error())) return makeError("no repodata/repomd.xml: not an rpm-md repository");
    return repomd.error();
  }
  Result<std::vector<RepomdRecord>> records = parseRepomd(*repomd);
  if (!records) return records.error();
  Result<RepomdRecord> primary = primaryRecord(*records);
  if (!primary) return primary.error();
  std::string primaryPath = joinPath(dir, primary->href);
  Result<FileInfo> info = statPath(primaryPath);
  if (!info) return info.error();
  if (info->kind != EntryKind::regular) return makeError(primary->href + ": not a regular file");
  Result<UniqueFd> file = openRead(primaryPath);
  if (!file) return file.error();
  return collectPrimary(file->fd, *primary, found);
}

Status downloadAndCollect(const std::string& url, const RepomdRecord& primary, ProvidesMap& found) {
  Result<std::string> tmp = makeTempFile();
  if (!tmp) return tmp.error();
  RemoveOnExit guard{*tmp};  // however the download ends
  {
    Result<UniqueFd> out = createTruncate(*tmp, 0600);
    if (!out) return out.error();
    Result<HttpResponse> response = httpGetToFile({.url = url}, out->fd);
    if (!response) return response.error();
    if (response->status != 200) return makeError(primary.href + ": response: " + response->statusText);
    if (Status e = out->close(*tmp); !e.ok()) return e;
  }
  Result<UniqueFd> in = openRead(*tmp);
  if (!in) return in.error();
  return collectPrimary(in->fd, primary, found);
}

Status readRemoteRepository(std::string_view source, ProvidesMap& found) {
  std::string base(source);
  if (base.find_first_of("?#") != std::string::npos) return makeError("a repository URL has no query or fragment");
  while (base.ends_with('/')) base.pop_back();
  Result<HttpResponse> repomd = httpGet({.url = base + "/repodata/repomd.xml", .maxBodyBytes = kMaxRepomdBytes});
  if (!repomd) return repomd.error();
  if (repomd->status != 200) return makeError("repodata/repomd.xml: response: " + repomd->statusText);
  Result<std::vector<RepomdRecord>> records = parseRepomd(repomd->body);
  if (!records) return records.error();
  Result<RepomdRecord> primary = primaryRecord(*records);
  if (!primary) return primary.error();
  // The path is checked clean and relative: it stays below the base, on its origin.
  return downloadAndCollect(base + "/" + primary->href, *primary, found);
}

// One line of a provides list: "go(<path>)" or "go(<path>) = <evr>" (any
// other relation is kept without its version); other provides are passed over.
Status parseProvidesLine(std::string_view line, ProvidesMap& found) {
  line = trimSpace(line);
  if (line.empty() || line.front() == '#' || !line.starts_with(kGoPrefix)) return {};
  size_t close = line.find(')');
  if (close == std::string_view::npos) return makeError("no closing parenthesis");
  std::string_view path = line.substr(kGoPrefix.size(), close - kGoPrefix.size());
  std::vector<std::string_view> relation = splitFields(line.substr(close + 1));
  if (!relation.empty() && relation.size() != 2) return makeError("expected \"go(<import path>) = <version>\"");
  std::string version = relation.size() == 2 && relation[0] == "=" ? versionOfEvr(relation[1]) : "";
  addProvide(found, {.importPath = std::string(path), .version = version, .package = "", .packageVersion = ""});
  return {};
}

Status readProvidesList(const std::string& path, ProvidesMap& found) {
  Result<UniqueFd> file = openRead(path);
  if (!file) return file.error();
  std::string pending;
  int64_t lineNumber = 0;
  auto takeLine = [&](std::string_view line) -> Status {
    // repomd.xml or a primary file given in place of its repository.
    if (++lineNumber == 1 && trimSpace(line).starts_with("<")) {
      return makeError("an XML file, not a provides list: give the directory that holds repodata/");
    }
    if (Status e = parseProvidesLine(line, found); !e.ok()) return wrap("line " + std::to_string(lineNumber), *e);
    return {};
  };
  auto tooLong = [&] {
    return makeError("line " + std::to_string(lineNumber + 1) + " longer than " + std::to_string(kMaxLineBytes) +
                     " bytes");
  };
  auto onData = [&](std::string_view data) -> Status {
    for (size_t newline; (newline = data.find('\n')) != std::string_view::npos; data.remove_prefix(newline + 1)) {
      if (pending.size() + newline > kMaxLineBytes) return tooLong();
      pending.append(data.substr(0, newline));
      if (Status e = takeLine(pending); !e.ok()) return e;
      pending.clear();
    }
    if (pending.size() + data.size() > kMaxLineBytes) return tooLong();
    pending.append(data);
    return {};
  };
  auto ignore = [](std::string_view) -> Status { return {}; };
  if (Status e = decompressStream(file->fd, path, ignore, onData); !e.ok()) return e;
  if (!pending.empty()) return takeLine(pending);
  return {};
}

Status readSource(std::string_view source, ProvidesMap& found) {
  if (source.starts_with("https://")) return readRemoteRepository(source, found);
  if (source.starts_with("http://")) return makeError("only https repository URLs are read");
  std::string path(source);
  Result<FileInfo> info = statPath(path);
  if (!info) return info.error();
  if (info->kind == EntryKind::directory) return readLocalRepository(path, found);
  return readProvidesList(path, found);
}

}  // namespace

Status addProvidesSource(ProvidesIndex& index, std::string_view source) {
  ProvidesMap found;
  if (Status e = readSource(source, found); !e.ok()) return wrap("read provides " + std::string(source), *e);
  mergeInto(index, found, source);
  return {};
}

const std::vector<GoProvide>* findProvides(const ProvidesIndex& index, std::string_view importPath) {
  auto it = index.byImportPath.find(toLowerUnicode(importPath));
  return it == index.byImportPath.end() ? nullptr : &it->second;
}

Status addProvidesSources(ProvidesIndex& index, const std::vector<std::string>& sources) {
  size_t before = 0;  // the provides indexed before the current source
  for (const auto& source : sources) {
    if (auto err = addProvidesSource(index, source); !err.ok()) return err;
    size_t after = 0;
    for (const auto& [path, list] : index.byImportPath) after += list.size();
    logf("Read {} go(...) provides from {}", after - before, source);
    before = after;
  }
  return {};
}

}  // namespace quarnel
