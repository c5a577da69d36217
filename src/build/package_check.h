// The check after a build: what the binary packages provide as bundled Go
// modules and install below /usr/bin must be what the spec file says
// (its bundled(golang(...)) Provides lines and its %files entries below
// /usr/bin). Safe from several threads.
#pragma once

#include <string>
#include <vector>

#include "build/expanded_spec.h"
#include "platform/error.h"

namespace quarnel {

/// What the binary packages hold, as rpm reads them.
struct PackageContents {
  std::vector<std::string> bundledProvides;  ///< "bundled(golang(m)) = v", sorted
  std::vector<std::string> binFiles;         ///< files below /usr/bin, sorted
};

/// Reads the binary packages (debug packages passed over) with `rpm -qp`.
/// Error: "rpm -qp <file>: %w".
Result<PackageContents> readPackageContents(const std::vector<std::string>& rpms);

/// The difference between the packages and the spec, naming both sides:
/// "the packages provide bundled(golang(a)) = 1, the spec file does not;
/// the spec file names /usr/bin/b, the packages do not install it"; "" when
/// they agree. A %files entry may be a glob ("/usr/bin/*"). Pure.
std::string contentsMismatch(const ExpandedSpec& spec, const PackageContents& contents);

}  // namespace quarnel
