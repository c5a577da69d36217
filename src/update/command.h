// `quarnel update`: brings a package directory to the newest upstream
// release (or a given revision, or the default branch's head), preparing
// the source exactly as pack does and rewriting only the spec file's lines
// that quarnel owns.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

/// The update command (the entry contract of every command, src/README.md):
/// parses `args` (the arguments after the word) and returns the exit
/// status, 0 after the update and after "Already at version <v>" on
/// standard output. Refusals and failures end the process with a fatal line
/// (status 1), option errors with 2. Several directories: update/many.h.
int mainUpdate(const std::vector<std::string>& args);

}  // namespace quarnel
