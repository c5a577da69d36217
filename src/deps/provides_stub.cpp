// TEMPORARY: plain provides lists only, until the rpm-md reader is merged.
#include <fstream>

#include "deps/provides.h"
#include "platform/format.h"

namespace quarnel {

// The index is left untouched when the file can't be opened. Lines that don't start with "go(" or
// have no closing parenthesis are passed over.
Status addProvidesSource(ProvidesIndex& index, std::string_view source) {
  std::ifstream in{std::string(source)};
  if (!in) return makeError("read provides " + std::string(source) + ": cannot open");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = trimSpace(line);
    if (!l.starts_with("go(")) continue;
    size_t close = l.find(')');
    if (close == std::string_view::npos) continue;
    GoProvide p;
    p.importPath = std::string(l.substr(3, close - 3));
    std::string_view rest = trimSpace(l.substr(close + 1));
    if (rest.starts_with("=")) {
      rest = trimSpace(rest.substr(1));
      // Drops the epoch, then the release: "2:1.2.3-1.fc41" becomes "1.2.3". Without a '-' the
      // whole rest is kept.
      if (size_t colon = rest.find(':'); colon != std::string_view::npos) rest = rest.substr(colon + 1);
      rest = rest.substr(0, rest.find('-'));
      p.version = std::string(rest);
    }
    index.byImportPath[toLowerUnicode(p.importPath)].push_back(p);
  }
  index.sources.emplace_back(source);
  return std::nullopt;
}

// Lowers the path just as addProvidesSource lowers its keys, so spelling case doesn't matter. The
// pointer refers into the index; null means no provider.
const std::vector<GoProvide>* findProvides(const ProvidesIndex& index, std::string_view importPath) {
  auto it = index.byImportPath.find(toLowerUnicode(importPath));
  return it == index.byImportPath.end() ? nullptr : &it->second;
}

}  // namespace quarnel
