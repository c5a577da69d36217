// The deps command: what the distribution lacks of a module's dependencies,
// and with -pack, packing all of it.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

/// The deps command (the entry contract of every command, src/README.md):
/// runs with the arguments after the command word and returns the exit
/// status, 0 when every module was analysed (and packed), 1 otherwise.
int mainDeps(const std::vector<std::string>& args);

}  // namespace quarnel
