// The commands of a vendored program as upstream's own release builds
// them: its release configuration read for the packaged commit, and its
// builds turned into the commands a vendored spec builds.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"
#include "source/release_builds.h"
#include "source/upstream.h"

namespace quarnel {

/// The packaged commit as the version stamps see it: the release tag (none
/// when the version is not the release itself), the version text's first
/// line, the full and the abbreviated hash and the commit time, from git
/// in `repoDir`.
Result<CommitFacts> commitFactsOf(const upstream& u, const std::string& repoDir);

/// Upstream's release builds as commands.
struct ReleaseCommands {
  std::string file;                    ///< the configuration, "" when there is none
  std::vector<ProgramCommand> built;   ///< in the file's order
  std::vector<std::string> comments;   ///< "<file>: <what was left out or not used>"
};

/// The release configuration of the checkout `repoDir` (repository `repo`)
/// as commands: a build whose package is not among `candidates` (go's main
/// packages) is left out with a comment; a configuration that cannot be
/// read is logged in one line and gives none.
ReleaseCommands releaseCommands(const upstream& u, const std::string& repoDir, const std::string& repo,
                                const std::vector<ProgramCommand>& candidates);

}  // namespace quarnel
