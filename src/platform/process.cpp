#include "platform/process.h"

namespace quarnel {

// Placeholder until the posix_spawn runner lands.
ProcessResult runCommand(const Command&) {
  ProcessResult r;
  r.error = makeError("process execution not available");
  return r;
}

Result<std::string> lookPath(const std::string& program) {
  return makeError("exec: \"" + program + "\": executable file not found in $PATH");
}

std::string commandText(const Command& command) {
  std::string out = command.program;
  for (const auto& a : command.args) out += " " + a;
  return out;
}

}  // namespace quarnel
