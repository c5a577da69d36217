// Real rpm-md repositories for tests: small noarch packages built with
// rpmbuild from generated spec files, indexed with createrepo_c. Nothing
// here writes repository XML by hand; the zstd and uncompressed forms are the
// createrepo_c primary recompressed, with its repomd.xml record updated.
#pragma once

#include <string>
#include <vector>

namespace rpmrepo {

/// One package of a fixture repository.
struct RpmFixturePackage {
  std::string name;               ///< "golang-github-a-b-devel"
  std::string version;            ///< "1.2.3"
  std::string release = "1.fc41";
  std::string epoch = "";         ///< "" : no Epoch line
  /// The text after "Provides: ", one line each: "go(github.com/a/b) = 1.2.3".
  std::vector<std::string> provides = {};
};

/// Builds the packages with rpmbuild and a repository of them with
/// createrepo_c, its primary metadata compressed with `compression`: "gz",
/// "xz", "zst" or "none" (plain XML). Returns the directory holding
/// repodata/repomd.xml (and the .rpm files). The same packages and
/// compression give the same directory for the rest of the test process:
/// treat it as read-only, or take copyRpmRepo() of it. Fails the test and
/// returns "" when a tool fails.
std::string makeRpmRepo(const std::vector<RpmFixturePackage>& packages, const std::string& compression = "gz");

/// A fresh, writable copy of a repository directory.
std::string copyRpmRepo(const std::string& repoDir);

/// The primary record of repodata/repomd.xml.
struct PrimaryRecord {
  std::string href;      ///< location href, "repodata/<sha>-primary.xml.gz"
  std::string checksum;  ///< sha256 of the file, hex
  std::string size;      ///< its size in bytes, as written
};
PrimaryRecord readPrimaryRecord(const std::string& repoDir);
/// Replaces the three fields of the primary record in repomd.xml in place.
void writePrimaryRecord(const std::string& repoDir, const PrimaryRecord& record);

/// Serves every file of repodata/ at https://host<pathPrefix>/repodata/<name>
/// (pathPrefix like "/fennacre/41/x86_64/os").
void serveRpmRepo(const std::string& repoDir, const std::string& host, const std::string& pathPrefix);

/// sha256 of a file, lower-case hex.
std::string sha256File(const std::string& path);

}  // namespace rpmrepo
