#include "pack/toolchain.h"

namespace quarnel {

// Placeholders until the toolchain queries land.
std::vector<std::string> passthroughEnv() { return {}; }
Status findMains(upstream&, const std::string&, const std::string&) { return std::nullopt; }
Status findDependencies(upstream&, const std::string&, const std::string&) { return std::nullopt; }

}  // namespace quarnel
