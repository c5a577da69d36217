// Which upstream release is the newest for a package, from the repository's
// tag names alone, and how that compares with the packaged version; Go's
// module version order (compareGoVersions) for whatever compares Go
// versions. Pure functions, safe from any thread.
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


/// Where a Go module's release tags are found.
struct ModuleTags {
  std::string prefix;      ///< the module's directory below the repository root and "/", "" at the root
  std::string base;        ///< the module path without its major-version suffix
  int pathMajor = 0;       ///< importPathMajor of the module path
  bool dotMajor = false;   ///< gopkg.in's ".vN" form of the suffix
};

/// The tags of module `modulePath` in the repository whose root import path
/// is `repoRoot` (a prefix of it; otherwise the module is taken to be at
/// the root).
ModuleTags moduleTagsOf(std::string_view modulePath, std::string_view repoRoot);

/// The module path of another major version: "<base>/v<N>" (gopkg.in:
/// "<base>.v<N>").
std::string modulePathForMajor(const ModuleTags& module, int major);

/// The Go version a tag names for the module: the text after the prefix
/// when it is a canonical semantic version ("v1.2.3", "v1.2.3-rc.1"; no
/// build metadata, no short form) and not a pseudo-version; "" otherwise.
std::string goVersionOfTag(std::string_view tag, const ModuleTags& module);

/// What the tags say about a module's releases.
struct ReleaseFinding {
  std::optional<TagRelease> newest;  ///< the newest release of the module's own major versions
  std::string otherMajor;  ///< "v2.0.0 exists as example.com/x/v2, another module", "" when none
};

/// The newest release among `tags`: a module's releases are its Go
/// semantic-version tags (goVersionOfTag) of the major version its path is
/// bound to (v0 and v1 without a suffix, N for /vN), and, for a path
/// without a suffix, also of `packagedMajor` when that is 2 or more (a
/// module without go.mod, "+incompatible"). Ordered by Go's version order;
/// prereleases left out unless `includePrereleases`; the version is the
/// one pack derives (tagDerivedVersion). The newest release of a higher
/// major version is named in `otherMajor`, never taken.
ReleaseFinding newestRelease(const std::vector<std::string>& tags, const ModuleTags& module, int packagedMajor,
                             bool includePrereleases);

/// Whether a packaged release version came from a Go version tag of the
/// module: a tag deriving it is one, or, when no tag derives it, it has the
/// form such a tag gives ("1.2.3", "1.2.3~rc1", "1.2.3-preview").
bool packagedFromGoVersion(std::string_view version, const std::vector<std::string>& tags, const ModuleTags& module,
                           int packagedMajor);

/// The leading number of an RPM version ("2" of "2.1.0"), -1 when none.
int leadingMajor(std::string_view version);

/// Whether a Go version is a pseudo-version ("v0.0.0-20200124225646-8b5121be2f68",
/// "v1.2.4-0.20230101000000-abcdefabcdef", "v1.2.3-pre.0.20230101000000-abcdefabcdef").
bool isPseudoVersion(std::string_view version);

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
