// The spec writer's golden cases: the GitHub repository each golden file
// is made from and the writer's call. The end-to-end test serves the
// repository on the test network and runs writeSpec; the unit test builds
// the same inputs without a network and compares the pure text with the
// same files.
//
// Header-only: the unit tests include it too (and of the test network only
// the fixture types of testnet.h, nothing that needs it running).
#pragma once

#include <string>
#include <vector>

#include "testnet.h"
#include "source/upstream.h"

namespace quarnel::test {

/// A version from the form the spec file and the log show it in: "<text>",
/// or "<text>\n%define commit_id <hash>" for a snapshot. A text with
/// "+git<hex>" at its end is a forced prerelease.
inline PackageVersion versionOf(const std::string& shown) {
  const std::string commitLine = "\n%define commit_id ";
  if (size_t at = shown.find(commitLine); at != std::string::npos) {
    return {shown.substr(0, at), shown.substr(at + commitLine.size()), VersionKind::snapshot};
  }
  return {shown, "", prereleaseCommit(shown).empty() ? VersionKind::release : VersionKind::prerelease};
}

/// The compression of a tarball by its suffix: "gz", "xz"; none for any other.
inline TarballCompression compressionNamed(std::string_view suffix) {
  if (suffix == "gz") return TarballCompression::gz;
  return suffix == "xz" ? TarballCompression::xz : TarballCompression::none;
}

/// The names, version, type and imports writeSpec is given.
struct SpecCall {
  std::string gopkg;
  std::string fennacreSrc;
  std::string fennacreLib;
  std::string fennacreProgram;
  std::string version;  ///< as versionOf reads it
  packageType pkgType = packageType::library;
  std::vector<std::string> repoDeps;
};

struct SpecGoldenCase {
  std::string golden;  ///< tests/e2e/golden/spec/<golden>.spec
  testnet::GitHubRepoFixture repo;
  SpecCall call;
  std::string log;           ///< what writeSpec logs
  std::string vanityImport;  ///< served as a go-import page pointing at the repo, when set
};

inline const std::string kSnapshotVersion =
    "0.git20231114.a91f3d0\n%define commit_id a91f3d0c6e2b48f7d15a9e0b3c7d2f6e8a4b1c95";

/// One case for each kind of package, and the edges of the metadata.
inline std::vector<SpecGoldenCase> specGoldenCases() {
  return {
      {"library",
       {"owner", "lib", "A library.", false, "mit", "README.md", "Hello.\n"},
       {"github.com/owner/lib", "golang-github-owner-lib", "golang-github-owner-lib-devel", "lib",
        "1.2.3", packageType::library, {"golang.org/x/y"}},
       "",
       ""},
      {"program",
       {"owner", "tidy", "Tidies your files", false, "apache-2.0", "README",
        "Tidy keeps files tidy.\n\nUsage:\n * run it\n   twice\n"},
       {"github.com/owner/tidy", "tidy", "golang-github-owner-tidy-devel", "tidy", "0.4.1",
        packageType::program,
        {"github.com/spf13/pflag", "golang.org/x/sys/unix", "github.com/Spf13/Cobra/doc",
         "gopkg.in/yaml.v3"}},
       "Nothing to do for program package.\n",
       ""},
      {"library-program",
       {"owner", "both", "Library and tool", false, "bsd-3-clause", "README.md", "Both ways.\n"},
       {"github.com/owner/both", "golang-github-owner-both", "golang-github-owner-both-devel",
        "both", "2.0.0~rc1", packageType::libraryProgram,
        {"github.com/pkg/errors", "golang.org/x/sys/unix"}},
       "",
       ""},
      {"program-library",
       {"owner", "tool", "A tool with a library", false, "gpl-3.0", "README.md", "Tool first.\n"},
       {"github.com/owner/tool", "tool", "golang-github-owner-tool-devel", "tool", "1.0.0",
        packageType::programLibrary,
        {"github.com/pkg/errors"}},
       "",
       ""},
      {"snapshot",
       {"owner", "snap", "Snapshot only", false, "isc", "README.md", "No tags yet.\n"},
       {"github.com/owner/snap", "golang-github-owner-snap", "golang-github-owner-snap-devel",
        "snap", kSnapshotVersion, packageType::library, {"golang.org/x/y"}},
       "",
       ""},
      {"major-version",
       {"edition", "lib", "Second edition", false, "mpl-2.0", "README.md", "Now v2.\n"},
       {"vanity.test/lib/v2", "golang-vanity-lib-v2", "golang-vanity-lib-v2-devel", "v2",
        "2.1.0", packageType::programLibrary, {"github.com/owner/dep/v5/sub", "gopkg.in/yaml.v3"}},
       "",
       "https://github.com/edition/lib.git"},
      {"empty-description",
       {"owner", "quiet", "", false, "unknown-key", "README.md", "Says little.\n"},
       {"github.com/owner/quiet", "golang-github-owner-quiet", "golang-github-owner-quiet-devel",
        "quiet", "0.1.0", packageType::libraryProgram, {}},
       "",
       ""},
      {"no-requirements",
       {"owner", "bare", "Nothing imported", false, "cc0-1.0", "README.md", "Stands alone.\n"},
       {"github.com/owner/bare", "golang-github-owner-bare", "golang-github-owner-bare-devel",
        "bare", "3.0.0", packageType::library, {}},
       "",
       ""},
  };
}

/// The call of the "placeholders" golden file: an import path off GitHub,
/// so that every lookup fails.
inline SpecCall placeholdersCall() {
  return {"example.test/nowhere", "golang-example-nowhere", "golang-example-nowhere-devel",
          "nowhere", "1.0.0", packageType::libraryProgram, {"example.org/other/pkg"}};
}

}  // namespace quarnel::test
