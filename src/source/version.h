// The package version from git: a release from a tag, a forced prerelease
// after it, or a snapshot from the last commit.
//
// Threads: safe from several threads at once, each on a checkout of its
// own (deps's workers derive one version each): git runs as a child
// process, patterns are compiled once on first use, and log lines go to
// the calling thread's log sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace quarnel {

struct upstream;

/// How a package version was made.
enum class VersionKind {
  release,     ///< a tag's own version
  prerelease,  ///< a forced prerelease after a tag: "<release>.<date>+git<hash>"
  snapshot,    ///< no tag: "0.git<date>.<hash>", with the full hash as commitId
};

/// The package version derived from git. Plain data, safe to copy between
/// threads.
struct PackageVersion {
  std::string text;      ///< one line: the Version value and the tarball names' version
  std::string commitId;  ///< a snapshot's full commit hash, "" otherwise
  VersionKind kind = VersionKind::release;
};

/// The version as the spec file spells it below its tags and the log shows
/// it: the text, and for a snapshot a line feed and "%define commit_id <hash>".
std::string versionWithCommitLine(const PackageVersion& v);

/// The abbreviated hash at the end of a forced prerelease's version text
/// ("1.2.0.20231114+gita91f3d0" gives "a91f3d0"), "" when there is none.
std::string prereleaseCommit(std::string_view versionText);

/// The committer time of HEAD in `gitdir` in Unix seconds (`git log
/// --pretty=format:%ct`); "git log: %w" / "parse last commit date: %w".
Result<int64_t> headCommitTime(const std::string& gitdir);

/// Derives the version of the checkout in `gitdir` and records it, the tag
/// and the flags in `u`; on failure returns an error ("git log: exit status
/// 128", ...) and leaves the fields written so far as they are.
Result<PackageVersion> pkgVersionFromGit(const std::string& gitdir, upstream& u,
                                      const std::string& preferredRev, bool forcePrerelease);

/// The version a tag stands for: the pre-release suffix as "~word<n>", then
/// everything before the first number dropped ("" when there is none).
std::string tagDerivedVersion(std::string_view tag);

/// Whether the tag is a SemVer 2.0.0 version with a leading "v".
bool isSemverTag(std::string_view tag);

/// Reads an int64 whose prefix picks the base ("0x", "0o" or "0", "0b",
/// else decimal; "_" between digits), or fails with
/// `strconv.ParseInt: parsing "<s>": invalid syntax` / `value out of range`.
Result<int64_t> parseIntAnyBase(std::string_view s);

/// Reads a decimal integer with an optional sign, or fails with
/// `strconv.Atoi: parsing "<s>": invalid syntax` / `value out of range`.
Result<int64_t> parseDecimal(std::string_view s);

/// The UTC calendar date of a Unix time as YYYYMMDD, whatever the local zone.
std::string utcDateDigits(int64_t unixSeconds);

}  // namespace quarnel
