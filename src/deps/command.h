// The deps command: what the distribution lacks of a module's dependencies,
// and with -pack, packing all of it.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

/// Runs the deps command with the arguments after the command word and
/// ends the process: 0 when every module was analysed (and packed), 1 otherwise.
[[noreturn]] void mainDeps(const std::vector<std::string>& args);

}  // namespace quarnel
