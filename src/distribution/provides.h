// What the distribution already provides: the go(...) provides of rpm-md
// repositories and of plain provides lists, indexed by import path.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// One go(<import path>) provide of the distribution.
struct GoProvide {
  std::string importPath;      ///< the text inside go(...), as provided
  std::string version;         ///< "1.2.3" from "= 1.2.3" (epoch and release dropped); "" when unversioned
  std::string package;         ///< the providing package's name; "" from a plain list
  std::string packageVersion;  ///< "1.2.3-1.fc41" of that package; "" from a plain list
};

/// Every go(...) provide seen, by import path (several packages may provide one path).
struct ProvidesIndex {
  std::map<std::string, std::vector<GoProvide>, std::less<>> byImportPath;
  std::vector<std::string> sources;  ///< the sources read, in order
};

/// Adds the provides of `source`: a local directory holding repodata/repomd.xml,
/// an https URL of such a directory, or a plain text file with one provide a
/// line ("go(github.com/a/b) = 1.2.3", as dnf repoquery --provides prints them).
/// The primary metadata is streamed, never read whole. Errors name the source:
/// "read provides <source>: ...".
Status addProvidesSource(ProvidesIndex& index, std::string_view source);

/// addProvidesSource for each source in order, logging "Read <n> go(...)
/// provides from <source>" after each; stops at the first error.
Status addProvidesSources(ProvidesIndex& index, const std::vector<std::string>& sources);

/// The provides of exactly `importPath` (lower-cased as the go(...) requirements
/// are), or nullptr when the distribution has none.
const std::vector<GoProvide>* findProvides(const ProvidesIndex& index, std::string_view importPath);

}  // namespace quarnel
