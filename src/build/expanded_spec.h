// What a build needs of a spec file as rpm expands it (`rpmspec -P`): the
// Sources and Patches under the file names rpmbuild looks for, Name and
// Version, the bundled(golang(...)) provides and the /usr/bin entries of
// the %files lists. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

/// A Source or Patch line.
struct SpecSource {
  std::string tag;       ///< "Source0", "Source", "Patch1"
  std::string value;     ///< the expanded value: a URL or a file name
  std::string fileName;  ///< what rpmbuild looks for in SOURCES: the part after the last "/"
                         ///< (after "#/" for a URL that names its file)
};

struct ExpandedSpec {
  std::string name;     ///< the main package's Name
  std::string version;  ///< the main package's Version
  std::vector<SpecSource> sources;
  std::vector<std::string> bundledProvides;  ///< "bundled(golang(m)) = v", sorted
  std::vector<std::string> binEntries;       ///< %files paths below /usr/bin, sorted (globs as written)
  bool filesFromList = false;  ///< a %files section reads a list file (-f): its entries are unknown here
};

/// Reads the output of `rpmspec -P` (the spec with every macro expanded).
ExpandedSpec readExpandedSpec(std::string_view expanded);

/// The dependency items of a Provides/Requires value, one "name", "name
/// op version" each: "a, b >= 1" gives "a" and "b >= 1".
std::vector<std::string> dependencyItems(std::string_view value);

/// Whether a Source0 tag names the main archive ("Source" alone is Source0).
bool isSource0(std::string_view tag);

}  // namespace quarnel
