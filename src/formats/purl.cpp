/*
 * Builds package URLs by encoding each part on its own and joining the parts with literal
 * separators, so a "/", "@" or "?" inside a part cannot be mistaken for structure. Both builders
 * rest on purlEncoded and keep no state.
 */
#include "formats/purl.h"

#include <fmt/format.h>

namespace quarnel {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == '~';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string purlEncoded(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (char c : part) {
    // Where char is signed, a byte from 0x80 up would otherwise be formatted as a negative number.
    auto u = static_cast<unsigned char>(c);
    if (isUnreserved(u)) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

std::string golangPurl(std::string_view module, std::string_view version) {
  std::string out = "pkg:golang/";
  size_t start = 0;
  while (true) {
    size_t slash = module.find('/', start);
    // "golang.org/x/net" takes three passes; the last finds no slash and takes the rest.
    out += purlEncoded(module.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  if (!version.empty()) out += "@" + purlEncoded(version);
  return out;
}

std::string rpmPurl(std::string_view vendor, std::string_view name, std::string_view version,
                    const std::vector<std::pair<std::string, std::string>>& qualifiers) {
  std::string ns(vendor);
  for (char& c : ns) c = lower(c);
  std::string out = "pkg:rpm/" + purlEncoded(ns) + "/" + purlEncoded(name);
  if (!version.empty()) out += "@" + purlEncoded(version);
  char sep = '?';
  for (const auto& [key, value] : qualifiers) {
    // "?" precedes the first pair, "&" the later ones.
    out += sep + purlEncoded(key) + "=" + purlEncoded(value);
    sep = '&';
  }
  return out;
}

}  // namespace quarnel
