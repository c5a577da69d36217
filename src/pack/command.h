// The pack command's top level: options in, the pipeline run, fatal lines out.
#pragma once

#include <string>
#include <vector>

#include "pack/options.h"

namespace quarnel {

/// The pack command (the entry contract of every command, src/README.md):
/// parses `args`, runs the checks and the pipeline, and returns the exit
/// status, 0; every failure ends the process. `usage` may be empty, and the
/// command then uses its own usage printer.
int mainPack(const std::vector<std::string>& args, const UsagePrinter& usage);

}  // namespace quarnel
