// Which upstream release is the newest for a package, from the repository's
// tag names alone, and how that compares with the packaged version. Pure
// functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

/// rpm's version comparison (rpmvercmp): -1, 0 or 1. Runs of digits compare
/// as numbers, runs of letters bytewise, a digit run is newer than a letter
/// run, "~" sorts before everything (also the end), "^" after the end but
/// before anything else.
int rpmVersionCompare(std::string_view a, std::string_view b);

/// A release tag and the version pack derives from it.
struct TagRelease {
  std::string tag;
  std::string version;
};

/// Whether a version counts as a prerelease: "~" in it (the derived form of
/// rc, beta, ...), or a SemVer tag's pre-release part ("v1.0.0-preview").
bool isPrereleaseVersion(std::string_view version, std::string_view tag = {});

/// The major version an import path is bound to: N for a last element
/// "vN" (N >= 2), 0 when it has none.
int importPathMajor(std::string_view gopkg);

/// The newest release among `tags` for the package of `gopkg`: the highest,
/// in rpm's order, of the versions the tags derive (tagDerivedVersion),
/// leaving out tags of nested modules ("*/v*"), tags of another major
/// version when `gopkg` ends in /vN, tags that derive no version or one
/// that cannot name a tarball ("/"), and prereleases unless
/// `includePrereleases`. Of tags deriving the same version, the SemVer one,
/// then the greater name, wins. Nothing when no tag qualifies.
std::optional<TagRelease> newestRelease(const std::vector<std::string>& tags, std::string_view gopkg,
                                        bool includePrereleases);

/// Go's module version order (Semantic Versioning 2.0.0, as Go's semver
/// package has it): a leading "v" optional, "v1" and "v1.2" as "v1.0.0" and
/// "v1.2.0", prereleases and so pseudo-versions
/// ("v0.0.0-20200124225646-8b5121be2f68", "v1.2.4-0.2023...") before their
/// release, build metadata ("+incompatible") ignored. A text that is no
/// such version sorts before every valid one (and equal to other invalid
/// ones). Negative, zero or positive.
int compareGoVersions(std::string_view a, std::string_view b);

/// Whether the text is a version compareGoVersions orders ("v" optional).
bool isGoVersion(std::string_view version);

}  // namespace quarnel
