/*
 * Decides whether upstream has moved past a packaged version, using only the refs listed from the
 * remote repository. checkPackage reads the spec and resolves its import path, checkResolved
 * fetches the tags (plus HEAD for anything but a plain release), and judgePackage turns them into
 * a verdict without any I/O. A failure at any step becomes a CheckResult with status failed and a
 * reason, so a caller looping over directories can carry on. packagedRevision goes the other way,
 * from the packaged version back to the tag or commit it came from.
 */
#include "spec/release_check.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/flags.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/process.h"
#include "source/version.h"

namespace quarnel {

namespace {

constexpr size_t kShownHashDigits = 12;

// The commit the packaged snapshot or prerelease was made from: the full
// hash of its commit_id line, else the abbreviated one in the version.
std::string packagedCommit(const PackageSpec& spec) {
  if (spec.form == PackageForm::forcedPrerelease) return prereleaseCommit(spec.version);
  if (!spec.commitId.empty()) return spec.commitId;
  size_t dot = spec.version.rfind('.');
  // A version ending in ".abc1234" gives "abc1234". Without a dot the result is empty, which
  // sameCommit treats as no match and packagedRevision as an error.
  return dot == std::string::npos ? "" : spec.version.substr(dot + 1);
}

bool sameCommit(const std::string& head, const std::string& packaged) {
  // The packaged hash may be abbreviated, so it is matched as a prefix of the full HEAD hash.
  // Every string starts with "", so without the empty test a package with no known commit would
  // count as up to date.
  return !packaged.empty() && head.starts_with(packaged);
}

std::vector<std::string> tagNames(const std::vector<RemoteRef>& refs) {
  std::vector<std::string> names;
  names.reserve(refs.size());
  for (const auto& ref : refs) names.push_back(ref.name);
  return names;
}

bool newerThanPackaged(const std::optional<TagRelease>& release, const PackageSpec& spec) {
  return release && rpmVersionCompare(release->version, spec.version) > 0;
}

}  // namespace

CheckResult failedCheck(const std::string& dir, std::string reason) {
  CheckResult r;
  r.package = packageDirName(dir);
  r.status = CheckStatus::failed;
  r.reason = std::move(reason);
  return r;
}

std::string statusWord(CheckStatus status) {
  switch (status) {
    case CheckStatus::upToDate: return "up to date";
    case CheckStatus::newerRelease: return "newer release";
    case CheckStatus::newerCommits: return "newer commits";
    case CheckStatus::failed: break;
  }
  return "failed";
}

std::string Newest::shown() const { return kind == Kind::commit ? "commit " + text : text; }

std::string_view Newest::kindWord() const {
  switch (kind) {
    case Kind::release: return "release";
    case Kind::commit: return "commit";
    case Kind::unknown: break;
  }
  return "";
}

CheckResult judgePackage(const PackageSpec& spec, const std::vector<std::string>& tags, const std::string& head,
                         std::string_view repoRoot) {
  CheckResult r;
  r.package = spec.dir;
  r.current = spec.version;
  const ModuleTags module = moduleTagsOf(spec.gopkg, repoRoot);
  int packagedMajor = spec.form == PackageForm::snapshot ? 0 : leadingMajor(spec.version);
  // Only a Go version's major can be the module's own (+incompatible).
  const bool notFromGo =
      spec.form == PackageForm::release && !packagedFromGoVersion(spec.version, tags, module, packagedMajor);
  // Must follow the packagedFromGoVersion call, which needs the real major; from here on the
  // package is searched with 0, as a snapshot is.
  if (notFromGo) packagedMajor = 0;
  ReleaseFinding found = newestRelease(tags, module, packagedMajor, isPrereleaseVersion(spec.version));
  r.release = std::move(found.newest);
  r.head = head;
  if (!found.otherMajor.empty()) r.notes.push_back(std::move(found.otherMajor));
  if (notFromGo) r.notes.emplace_back(kNotFromGoVersion);
  // Releases are judged before commits: a snapshot with a newer release reports newerRelease even
  // when HEAD is unchanged or empty.
  if (newerThanPackaged(r.release, spec)) {
    r.status = CheckStatus::newerRelease;
    r.newest = Newest::release(r.release->version);
    return r;
  }
  if (spec.form == PackageForm::release) {
    r.status = CheckStatus::upToDate;
    // The newest release may equal or be older than the packaged version here; with none, newest
    // stays unknown.
    if (r.release) r.newest = Newest::release(r.release->version);
    return r;
  }
  if (head.empty()) {
    r.status = CheckStatus::failed;
    r.reason = "the repository has no default branch";
    return r;
  }
  // Shortened for display only; the comparison below uses the full hash.
  r.newest = Newest::commit(head.substr(0, kShownHashDigits));
  r.status = sameCommit(head, packagedCommit(spec)) ? CheckStatus::upToDate : CheckStatus::newerCommits;
  return r;
}

Result<std::string> packagedRevision(const PackageSpec& spec, const RepoRoot& rr) {
  if (spec.form != PackageForm::release) {
    std::string commit = packagedCommit(spec);
    if (commit.empty()) return makeError("the spec file names no commit");
    return commit;
  }
  if (rr.vcs == nullptr) return makeError("no version control system for " + spec.gopkg);
  auto refs = vcsRemoteTags(*rr.vcs, rr.repo, false);
  if (!refs) return refs.error();
  std::string found;
  for (const auto& tag : tagNames(refs->tags)) {
    if (tagDerivedVersion(tag) != spec.version) continue;
    // The first match is kept unless a later SemVer tag can replace a non-SemVer one: if
    // "rel-1.2.0" and "v1.2.0" both derive the packaged version, "v1.2.0" wins in either order.
    if (found.empty() || (isSemverTag(tag) && !isSemverTag(found))) found = tag;
  }
  if (found.empty()) return makeError("no tag of the repository gives the packaged version " + quote(spec.version));
  return found;
}

CheckResult checkResolved(const PackageSpec& spec, const RepoRoot& rr) {
  if (rr.vcs == nullptr) return failedCheck(spec.dir, "no version control system for " + spec.gopkg);
  // A snapshot's HEAD comes with its tags, in one request.
  auto refs = vcsRemoteTags(*rr.vcs, rr.repo, spec.form != PackageForm::release);
  if (!refs) return failedCheck(spec.dir, refs.error().message());
  return judgePackage(spec, tagNames(refs->tags), refs->head, rr.root);
}

CheckResult checkPackage(const std::string& dir) {
  auto spec = readPackageDir(dir);
  if (!spec) return failedCheck(dir, spec.error().message());
  auto rr = repoRootForImportPath(spec->gopkg);
  if (!rr) {
    CheckResult r = failedCheck(dir, rr.error().message());
    // failedCheck knows only the directory, so the version already read is filled in here.
    r.current = spec->version;
    return r;
  }
  CheckResult r = checkResolved(*spec, *rr);
  // Needed for checkResolved's early failures, which leave current empty; judgePackage has already
  // set the same value.
  r.current = spec->version;
  return r;
}

}  // namespace quarnel
