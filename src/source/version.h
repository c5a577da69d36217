// The package version from git: a release from a tag, a forced prerelease
// after it, or a snapshot from the last commit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "source/upstream.h"
#include "platform/error.h"

namespace quarnel {

/// Derives the version of the checkout in `gitdir` and records tag and flags
/// in `u`; on failure returns an error ("git log: exit status 128", ...) and
/// leaves the fields written so far as they are.
Result<std::string> pkgVersionFromGit(const std::string& gitdir, upstream& u,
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
