// The package version from git: a release from a tag, a forced prerelease
// after it, or a snapshot from the last commit.
#pragma once

#include <string>
#include <string_view>

#include "pack/upstream.h"
#include "platform/error.h"

namespace quarnel {

/// Derives the version of the checkout in `gitdir` and records tag and flags
/// in `u`.
Result<std::string> pkgVersionFromGit(const std::string& gitdir, upstream& u,
                                      const std::string& preferredRev, bool forcePrerelease);

/// The version a tag stands for: the pre-release suffix as "~word<n>", then
/// everything before the first number dropped ("" when there is none).
std::string tagDerivedVersion(std::string_view tag);

/// Whether the tag is a SemVer 2.0.0 version with a leading "v".
bool isSemverTag(std::string_view tag);

}  // namespace quarnel
