// The Sources and Patches of a build, staged into its SOURCES directory
// under the names rpmbuild looks for: each found in the package directory
// or beside it; Source0 also as the orig tarball beside it
// ("<name>_<version>.orig.tar.gz" or ".xz", the name pack and update give
// it). Safe from several threads (each on its own tree).
#pragma once

#include <string>
#include <vector>

#include "build/expanded_spec.h"
#include "platform/error.h"

namespace quarnel {

/// Where a Source of the spec is found.
struct FoundSource {
  std::string fileName;  ///< the name rpmbuild looks for
  std::string path;      ///< the file found
};

/// The places a Source may be found, in the order they are tried.
std::vector<std::string> sourceCandidates(const SpecSource& source, const ExpandedSpec& spec,
                                          const std::string& packageDir);

/// Finds every Source and Patch of `spec` for the package directory
/// `packageDir` (absolute). Error for the first one missing, naming the
/// file and the name rpm wants: "Source0 \"tool-1.0.tar.gz\" is missing:
/// looked for \"tool-1.0.tar.gz\", \"tool_1.0.orig.tar.gz\" and
/// \"tool_1.0.orig.tar.xz\" in the package directory and beside it"; a name
/// rpm cannot look up ("", ".", "..") is an error too.
Result<std::vector<FoundSource>> findSources(const ExpandedSpec& spec, const std::string& packageDir);

/// Copies each found Source into `sourcesDir` under its rpm name.
/// Error: "stage <name>: %w".
Status stageSources(const std::vector<FoundSource>& found, const std::string& sourcesDir);

}  // namespace quarnel
