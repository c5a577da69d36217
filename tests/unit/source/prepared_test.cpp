/*
 * Checks that an analysed upstream survives being written to a workspace and read back.
 * writePreparedWorkspace stores the analysis and its log in the workspace; tarPreparedWorkspace
 * later loads that record, repeats the log on stderr and makes the tarball from the checkout. The
 * record must exist and belong to the module asked for. When either condition fails the call
 * returns an error and the checkout stays where it is.
 */
#include "source/prepared.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "vcs/vcs.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// Serves as the import path and as the directory below src/, so the workspace and the record
// agree.
constexpr const char* kRepo = "example.test/tool";

// A workspace as deps leaves it: the checkout below src/.
std::string makeWorkspace(const test::TempDir& tmp) {
  const std::string gopath = tmp.path + "/ws";
  fs::create_directories(gopath + "/src/" + kRepo);
  test::writeFile(gopath + "/src/" + kRepo + "/main.go", "package main\n");
  return gopath;
}

// Gives the recorded fields values that differ from an empty upstream, so that one lost on the way
// is noticed. The release flags, tag and version follow from the kind: a prerelease has a release
// behind it without being one, and a snapshot has neither release nor tag but carries a commit id.
upstream analysed(VersionKind kind) {
  upstream u;
  u.rr = std::make_shared<const RepoRoot>(RepoRoot{&gitVcs(), "https://example.test/tool", kRepo});
  u.isRelease = kind == VersionKind::release;
  u.hasRelease = kind != VersionKind::snapshot;
  // A release with Godeps is tarred from the checkout, never downloaded.
  u.hasGodeps = u.isRelease;
  u.version.kind = kind;
  switch (kind) {
    case VersionKind::release: u.version.text = "1.2.0"; break;
    case VersionKind::prerelease: u.version.text = "1.2.0.20240101+gitabcdef1"; break;
    case VersionKind::snapshot:
      u.version.text = "0.git20240101.abcdef1";
      u.version.commitId = "abcdef1234567890abcdef1234567890abcdef12";
      break;
  }
  u.tag = u.hasRelease ? "v1.2.0" : "";
  u.firstMain = "example.test/tool/cmd/tool";
  u.mainPackages = {"example.test/tool/cmd/tool", "example.test/tool/cmd/gen"};
  u.modulePath = "example.test/tool";
  u.vendorDirs = {"vendor", "third_party/vendor"};
  u.repoDeps = {"example.test/dep", "golang.org/x/sys/unix"};
  u.detectedLicense = "MIT AND Apache-2.0";
  u.detectedLicenseFiles = "LICENSE and NOTICE";
  u.rootDocNames = {"LICENSE", "README.md"};
  return u;
}

TEST(PreparedWorkspace, EveryFieldComesBackForEachVersionKind) {
  for (VersionKind kind : {VersionKind::release, VersionKind::prerelease, VersionKind::snapshot}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // A fresh directory for each kind keeps the record of the previous round from being read by
    // mistake.
    test::TempDir tmp("prepared");
    const std::string gopath = makeWorkspace(tmp);
    const upstream in = analysed(kind);
    // Not UTF-8: the record must still parse, the bytes replaced.
    ASSERT_TRUE(writePreparedWorkspace(gopath, in, "Analysing\n\xff line\n").ok());

    ::testing::internal::CaptureStderr();
    auto out = tarPreparedWorkspace(gopath, kRepo);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out.ok()) << out.error().message();
    // The lone byte ff is not valid UTF-8 and comes back as the replacement character, bytes ef bf
    // bd. Only the start of the log is compared, since making the tarball may log more after it.
    EXPECT_EQ(log.rfind("Analysing\n\xef\xbf\xbd line\n", 0), 0u) << log;

    // ASSERT, because the lines below dereference the pointer.
    ASSERT_NE(out->rr, nullptr);
    // A pointer cannot be stored in a record, so reading has to find the shared git object again;
    // comparing addresses proves that it did.
    EXPECT_EQ(out->rr->vcs, &gitVcs());
    EXPECT_EQ(out->rr->repo, in.rr->repo);
    EXPECT_EQ(out->rr->root, in.rr->root);
    EXPECT_EQ(out->version.text, in.version.text);
    EXPECT_EQ(out->version.commitId, in.version.commitId);
    EXPECT_EQ(out->version.kind, in.version.kind);
    EXPECT_EQ(out->tag, in.tag);
    EXPECT_EQ(out->firstMain, in.firstMain);
    EXPECT_EQ(out->mainPackages, in.mainPackages);
    EXPECT_EQ(out->modulePath, in.modulePath);
    EXPECT_EQ(out->vendorDirs, in.vendorDirs);
    EXPECT_EQ(out->repoDeps, in.repoDeps);
    EXPECT_EQ(out->hasGodeps, in.hasGodeps);
    EXPECT_EQ(out->hasRelease, in.hasRelease);
    EXPECT_EQ(out->isRelease, in.isRelease);
    EXPECT_EQ(out->detectedLicense, in.detectedLicense);
    EXPECT_EQ(out->detectedLicenseFiles, in.detectedLicenseFiles);
    EXPECT_EQ(out->rootDocNames, in.rootDocNames);
    // analysed() sets neither this nor the compression, so these two check what the result holds
    // beyond the recorded values.
    EXPECT_FALSE(out->vendored.has_value());
    EXPECT_EQ(out->compression, TarballCompression::xz);
    // Zeroed first, so a failed stat also fails the size check instead of reading an undefined
    // size.
    struct stat st {};
    EXPECT_EQ(::stat(out->tarPath.c_str(), &st), 0) << out->tarPath;
    EXPECT_GT(st.st_size, 0);
    ::unlink(out->tarPath.c_str());
  }
}

TEST(PreparedWorkspace, ARecordOfAnotherModuleLeavesTheWorkspaceAlone) {
  test::TempDir tmp("prepared");
  const std::string gopath = makeWorkspace(tmp);
  ASSERT_TRUE(writePreparedWorkspace(gopath, analysed(VersionKind::release), "").ok());
  auto out = tarPreparedWorkspace(gopath, "example.test/other");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "prepared workspace \"" + gopath +
                                       "\": the record is of \"example.test/tool\", not of \"example.test/other\"");
  // Both the record and the source must survive, so that a later call with the right module still
  // finds them.
  EXPECT_TRUE(fs::exists(gopath + "/prepared.json"));
  EXPECT_TRUE(fs::exists(gopath + "/src/example.test/tool/main.go"));
}

TEST(PreparedWorkspace, NoRecordIsAnError) {
  test::TempDir tmp("prepared");
  const std::string gopath = makeWorkspace(tmp);
  auto out = tarPreparedWorkspace(gopath, kRepo);
  ASSERT_FALSE(out.ok());
  // Only the prefix with the workspace path is fixed; the reason after it is left open.
  EXPECT_EQ(out.error().message().rfind("prepared workspace \"" + gopath + "\": ", 0), 0u) << out.error().message();
  EXPECT_TRUE(fs::exists(gopath + "/src/example.test/tool/main.go"));
}

}  // namespace
}  // namespace quarnel
