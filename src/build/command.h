// `quarnel build`: builds package directories as the build system will,
// offline, many side by side, with rpmbuild in a private tree each; the
// packages and logs go to a results directory beside the package
// directories.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

/// The build command (the entry contract of every command, src/README.md):
/// parses `args` (the arguments after the word) and returns the exit
/// status, 0 when every package was built, 1 when one failed or was
/// refused. A host where no offline namespace can be made (without
/// -network) or whose rpm cannot be queried ends the process with a fatal
/// line (1), an option error with 2, an interrupt by the signal.
int mainBuild(const std::vector<std::string>& args);

}  // namespace quarnel
