// The commands upstream's own release builds, read from its GoReleaser
// configuration: which Linux Go builds there are, what each is installed
// as, and the tags, linker flags and cgo setting it is built with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// The packaged commit, for the version stamps of the linker flags. Every
/// time stamp is the commit's, never the build's, so that two builds of
/// one release give the same binary.
struct CommitFacts {
  std::string tag;          ///< the release tag ("v1.4.0-rc.2"); empty for a snapshot
  std::string versionText;  ///< a snapshot's version as the spec writes it
  std::string fullHash;
  std::string shortHash;    ///< as git abbreviates it
  int64_t commitTime = 0;   ///< Unix time
};

/// One command of upstream's release. Every field is plain data (no
/// quoting done); the guarantees below let a caller quote it for rpm, sh
/// and go without surprises.
struct ReleaseCommand {
  /// The installed name: the last element of `binary`, only letters,
  /// digits and "._+-", not starting with "." or "-".
  std::string name;
  /// The package directory, relative to the repository root: "." or
  /// "cmd/gh" (clean, no "..", only letters, digits, "/" and "._~+-").
  std::string package;
  /// Build tags from `tags` and from a `-tags` flag: letters, digits, "_"
  /// and "." only.
  std::vector<std::string> tags;
  /// Linker flag words, templates expanded, in order ("-X",
  /// "main.version=1.4.0", …): for go's one -ldflags string. No control
  /// characters; a word with a blank, or starting with a quote, holds at
  /// most one kind of quote, so go's own quoting can always carry it.
  std::vector<std::string> ldflags;
  /// Build flags kept from `flags`: only "-trimpath".
  std::vector<std::string> flags;
  /// CGO_ENABLED=0 or 1 from the build's env (over the top-level env).
  std::optional<bool> cgoEnabled;
};

/// The configuration's file, its commands in the file's order, and what
/// was left out or not used. Each comment is one line of printable text
/// (outside values in Go's %q form, cut after 100 bytes), without "#", for
/// the log and for comments above %build. `commands` may be empty (every
/// build left out): the comments then say why.
struct ReleaseConfig {
  std::string file;  ///< relative to the repository: ".goreleaser.yaml"
  std::vector<ReleaseCommand> commands;
  std::vector<std::string> comments;
};

/// The configuration read from the text of `file`. The project name is
/// `project_name`, else `repoName`. Errors name the first problem: YAML
/// that cannot be read or resolved (see readYaml), "builds is not a
/// list", "build 2 is not a mapping", "build 2: main is not a string".
/// Pure; safe from several threads.
Result<ReleaseConfig> releaseConfigFromText(std::string file, std::string_view text, std::string_view repoName,
                                            const CommitFacts& facts);

/// The names the release configuration may have below a repository, in the
/// order they are looked for: .config/goreleaser.yml, .config/goreleaser.yaml,
/// .goreleaser.yml, .goreleaser.yaml, goreleaser.yml, goreleaser.yaml.
const std::array<std::string_view, 6>& goReleaserFileNames();

/// The release configuration (.goreleaser.yaml): the first found of
/// goReleaserFileNames() below `repoDir`, read and resolved; nullopt when there is none. Only
/// regular files (no symbolic link, also not for .config) of at most
/// 1 MiB are read. Errors start with the file's name:
/// ".goreleaser.yaml: yaml: line 3, column 1: ...", ".goreleaser.yml: not
/// a regular file". Safe from several threads.
Result<std::optional<ReleaseConfig>> readGoReleaserYaml(const std::string& repoDir, std::string_view repoName,
                                                        const CommitFacts& facts);

}  // namespace quarnel
