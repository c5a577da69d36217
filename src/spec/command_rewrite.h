// update's rewrite of the per-command lines of a vendored spec: the go
// build command of each command in %build, its install line and its %files
// line, and the "# Left out: ..." comments above %build. Lines in exactly
// the form quarnel writes them are quarnel's; a command the packager left
// out (named in a "# Left out:" comment) stays out, one new upstream is
// added, one gone upstream is removed, the comments of upstream's release
// configuration ("# .goreleaser.yaml: ...") are replaced, and a go build command the
// packager changed is left as it is and named. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "source/upstream.h"

namespace quarnel {

/// The commands of the new release: what pack -vendor would build, and the
/// main packages it would leave out.
struct CommandsNow {
  std::vector<ProgramCommand> built;
  std::vector<std::string> leftOut;  ///< packages: "internal/gen"
  std::vector<std::string> comments;  ///< what upstream's release configuration left out, "<file>: ..."
};

/// What the command rewrite did, for update's summary.
struct CommandRewrite {
  std::vector<std::string> added;    ///< "name (package)"
  std::vector<std::string> removed;  ///< "name (package)"
  std::vector<std::string> kept;     ///< the packager's go build commands, "-o" line trimmed
};

/// Rewrites the per-command lines of `lines` (one a line, no line feeds).
CommandRewrite rewriteCommands(std::vector<std::string>& lines, const CommandsNow& now);

/// The install and %files lines of a command, as commandInstallLine and
/// commandFilesLine write them.
bool isCommandInstallLine(std::string_view line);
bool isCommandFilesLine(std::string_view line);

/// A command's package from the "-o" line quarnel writes ("    -o 'gh'
/// './cmd/gh'" or "    -o %{_name} '.'"): "cmd/gh", "."; "" for another line.
std::string builtPackageOf(const std::string& outputLine);

}  // namespace quarnel
