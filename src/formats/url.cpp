/*
 * Splits a URL into scheme, host and path by the rules of Go's net/url, and rejects what those
 * rules reject. splitUrlParts cuts pieces off in a fixed order: fragment, scheme, query,
 * authority, then the path that remains. Each cut relies on the ones before it, since a "?" or ":"
 * after the "#" belongs to the fragment. Fragment, query and userinfo do not appear in the result,
 * and parseUrl adds the URL to any error.
 */
#include "formats/url.h"

#include <fmt/format.h>

#include "platform/format.h"

namespace quarnel {

namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

Error escapeError(std::string_view s, size_t at) {
  // substr stops at the end of the text, so a cut-off escape such as "%4" is quoted as it stands.
  return makeError("invalid URL escape " + quote(s.substr(at, 3)));
}

// Percent-decoding of a path or fragment; a "%" not followed by two hex
// digits is an error.
Result<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return escapeError(s, i);
    // "%2F" gives 2 * 16 + 15 = 47, a slash, which the decoded path no longer tells apart from a
    // written one.
    out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

// Characters that may stand in a host name as written (letters, digits and
// the punctuation Go's net/url lets through there).
bool allowedInHost(char c) {
  if (isAlnum(c) || static_cast<unsigned char>(c) >= 0x80) return true;
  return std::string_view("-_.~$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

// Takes the port with its colon. Empty passes, and so does a lone ":", but "]x" leaves "x" after
// the bracket and fails.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if (isAlnum(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Checks the host without changing it, so the caller stores it with its port and escapes as
// written.
Status checkHost(std::string_view host) {
  std::string_view colonPort;
  if (!host.empty() && host[0] == '[') {
    // A bracketed IPv6 address holds colons of its own, so only what follows the bracket can be a
    // port.
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return makeError("missing ']' in host");
    colonPort = host.substr(close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    colonPort = host.substr(colon);
  }
  if (!validOptionalPort(colonPort)) {
    return makeError(fmt::format("invalid port {} after host", quote(colonPort)));
  }
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%') {
      // Only non-ASCII bytes may be escaped in a host.
      if (i + 2 >= host.size() || !isHex(host[i + 1]) || !isHex(host[i + 2]) ||
          (hexValue(host[i + 1]) < 8 && host.substr(i, 3) != "%25")) {
        return escapeError(host, i);
      }
      i += 2;
      continue;
    }
    if (!allowedInHost(c)) {
      return makeError("invalid character " + quote(std::string_view(&host[i], 1)) + " in host name");
    }
  }
  return {};
}

Result<UrlParts> splitUrlParts(std::string_view raw) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return makeError("net/url: invalid control character in URL");
    }
  }
  std::string_view rest = raw;
  // The fragment is decoded only to find bad escapes; its text is dropped.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (auto fragment = unescape(rest.substr(hash + 1)); !fragment) return fragment.error();
    rest = rest.substr(0, hash);
  }

  UrlParts parts;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme cannot start with a digit, so "1a:b" has none and fails further down for the
      // colon in its first segment.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return makeError("missing protocol scheme");
      parts.scheme = std::string(rest.substr(0, i));
      // Schemes are case-insensitive: "HTTPS" becomes "https".
      for (char& s : parts.scheme) s = static_cast<char>(s >= 'A' && s <= 'Z' ? s - 'A' + 'a' : s);
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);

  if (rest.empty() || rest[0] != '/') {
    if (!parts.scheme.empty()) return parts;  // opaque: "scheme:text", no host
    const size_t slash = rest.find('/');
    // Only the first segment counts: "a/b:c" is a path, while "a b:c" fails, as the space ended
    // the search for a scheme.
    if (rest.substr(0, slash).find(':') != std::string_view::npos) {
      return makeError("first path segment in URL cannot contain colon");
    }
  } else if ((!parts.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::string_view host = authority;
    // The last "@" ends the userinfo, which may itself contain one: "a@b@h" has the host "h".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      host = authority.substr(at + 1);
      if (!validUserinfo(authority.substr(0, at))) return makeError("net/url: invalid userinfo");
    }
    if (Status bad = checkHost(host); !bad.ok()) return *bad;
    parts.host = std::string(host);
  }
  // Decoded only after the cuts, so an escaped "?" or "#" stays part of the path.
  auto path = unescape(rest);
  if (!path) return path.error();
  parts.path = std::move(*path);
  return parts;
}

}  // namespace

Result<UrlParts> parseUrl(std::string_view raw) {
  auto parts = splitUrlParts(raw);
  if (!parts) return wrap(fmt::format("parse {}", quote(raw)), parts.error());
  return parts;
}

}  // namespace quarnel
