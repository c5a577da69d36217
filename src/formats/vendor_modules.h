// The modules.txt that `go mod vendor` writes: which modules the vendor
// directory holds, at which versions, replaced by what, with which packages.
// Pure and safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// One "# <path> <version> [=> <new path> [<new version>]]" block.
struct VendorModule {
  std::string path;                 ///< the module path as required
  std::string version;              ///< the required version ("" for "# path => ..." lines)
  std::string replacePath;          ///< the replacement's path or directory, "" when not replaced
  std::string replaceVersion;       ///< the replacement module's version, "" for a directory
  bool explicitRequirement = false; ///< "## explicit" follows
  std::vector<std::string> packages;  ///< the packages of it in vendor/, in file order
};

/// The module blocks of a modules.txt text, in file order. Package lines
/// before the first module line, and a module line without a path, are
/// errors ("modules.txt line N: ..."); unknown "## " annotations are kept
/// out of the way, as go does.
Result<std::vector<VendorModule>> parseVendorModules(std::string_view text);

/// Whether a replacement names a directory rather than a module: go's rule,
/// a path that begins with "./", "../" or "/" (or is "." or "..").
bool isDirectoryReplacement(std::string_view replacePath);

}  // namespace quarnel
