/*
 * Compares packaged versions with what the upstream refs offer and prints the verdicts as a table
 * or as JSON. A directory's check reads its spec, resolves the import path, lists the remote refs
 * and passes them to a judgement that needs no network; a failure on the way becomes a failed
 * result, so the other directories still get theirs. Worker threads draw directories from a shared
 * atomic index and write to separate slots of a presized vector, which keeps the results in
 * argument order without a lock.
 */
#include "update/outdated.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

#include "deps/status_line.h"
#include "platform/flags.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/process.h"

namespace quarnel {

namespace {

// Shortens the hash for display; comparisons use the full head.
constexpr size_t kShownHashDigits = 12;

// The commit the packaged snapshot or prerelease was made from: the full
// hash of its commit_id line, else the abbreviated one in the version.
std::string packagedCommit(const PackageSpec& spec) {
  // Tested first, so a forced prerelease takes its commit from the version even when the spec has
  // a commit_id.
  if (spec.form == PackageForm::forcedPrerelease) return prereleaseCommit(spec.version);
  if (!spec.commitId.empty()) return spec.commitId;
  // A version ending in ".1a2b3c4" gives "1a2b3c4"; one without a dot gives "", which sameCommit
  // treats as no match.
  size_t dot = spec.version.rfind('.');
  return dot == std::string::npos ? "" : spec.version.substr(dot + 1);
}

// A prefix test, since the packaged hash may be abbreviated. The empty check is needed because any
// string starts with "", which would make an unknown commit look up to date.
bool sameCommit(const std::string& head, const std::string& packaged) {
  return !packaged.empty() && head.starts_with(packaged);
}

std::vector<std::string> tagNames(const std::vector<RemoteRef>& refs) {
  std::vector<std::string> names;
  names.reserve(refs.size());
  for (const auto& ref : refs) names.push_back(ref.name);
  return names;
}

CheckResult failedCheck(const std::string& dir, std::string reason) {
  CheckResult r;
  r.package = packageDirName(dir);
  r.status = CheckStatus::failed;
  r.reason = std::move(reason);
  return r;
}

// Whether the packaged version is itself a prerelease is passed on, so the choice of release
// depends on what is packaged now.
std::optional<TagRelease> newestFor(const PackageSpec& spec, const std::vector<std::string>& tags) {
  return newestRelease(tags, spec.gopkg, isPrereleaseVersion(spec.version));
}

// Strictly greater: an equal version is not newer, and neither is a missing release.
bool newerThanPackaged(const std::optional<TagRelease>& release, const PackageSpec& spec) {
  return release && rpmVersionCompare(release->version, spec.version) > 0;
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

}  // namespace

std::string statusWord(CheckStatus status) {
  switch (status) {
    case CheckStatus::upToDate: return "up to date";
    case CheckStatus::newerRelease: return "newer release";
    case CheckStatus::newerCommits: return "newer commits";
    case CheckStatus::failed: break;
  }
  return "failed";
}

// A newer release is looked for first, whatever the form, so a snapshot behind both a tag and the
// head is reported as newerRelease. Commits count only when no release is ahead.
CheckResult judgePackage(const PackageSpec& spec, const std::vector<std::string>& tags,
                         const std::string& head) {
  CheckResult r;
  r.package = spec.dir;
  r.current = spec.version;
  r.release = newestFor(spec, tags);
  r.head = head;
  if (newerThanPackaged(r.release, spec)) {
    r.status = CheckStatus::newerRelease;
    r.newest = r.release->version;
    return r;
  }
  if (spec.form == PackageForm::release) {
    r.status = CheckStatus::upToDate;
    // May be lower than the packaged version, or "" when no tag qualifies; the status is up to
    // date either way.
    r.newest = r.release ? r.release->version : "";
    return r;
  }
  if (head.empty()) {
    r.status = CheckStatus::failed;
    r.reason = "the repository has no default branch";
    return r;
  }
  r.newest = "commit " + head.substr(0, kShownHashDigits);
  r.status = sameCommit(head, packagedCommit(spec)) ? CheckStatus::upToDate : CheckStatus::newerCommits;
  return r;
}

CheckResult checkResolved(const PackageSpec& spec, const RepoRoot& rr) {
  // Must come before *rr.vcs is dereferenced below.
  if (rr.vcs == nullptr) return failedCheck(spec.dir, "no version control system for " + spec.gopkg);
  // A snapshot's HEAD comes with its tags, in one request.
  auto refs = vcsRemoteTags(*rr.vcs, rr.repo, spec.form != PackageForm::release);
  if (!refs) return failedCheck(spec.dir, refs.error().message());
  return judgePackage(spec, tagNames(refs->tags), refs->head);
}

CheckResult checkPackage(const std::string& dir) {
  auto spec = readPackageDir(dir);
  if (!spec) return failedCheck(dir, spec.error().message());
  auto rr = repoRootForImportPath(spec->gopkg);
  if (!rr) {
    CheckResult r = failedCheck(dir, rr.error().message());
    r.current = spec->version;
    return r;
  }
  CheckResult r = checkResolved(*spec, *rr);
  // Failures from checkResolved leave `current` empty; the spec was read, so its version can still
  // be shown beside the reason.
  r.current = spec->version;
  return r;
}

std::vector<CheckResult> checkPackages(const std::vector<std::string>& dirs, int jobs, StatusLine* status) {
  std::vector<CheckResult> results(dirs.size());
  // Fills each slot beforehand, so a directory that no worker gets to already carries its reason.
  for (size_t i = 0; i < dirs.size(); ++i) results[i] = failedCheck(dirs[i], "interrupted");
  std::atomic<size_t> next{0};
  std::atomic<int> done{0}, running{0};
  const int total = static_cast<int>(dirs.size());
  auto report = [&] {
    if (status == nullptr) return;
    int d = done.load(), r = running.load();
    // A directory between --running and ++done is in neither counter, so another thread's report
    // counts it as waiting for that moment.
    status->setCounts(d, r, std::max(0, total - d - r));
  };
  auto work = [&](int slot) {
    // next++ gives an index to one worker only. The interrupt is tested after the index is taken,
    // so that directory keeps its prefilled result, while checks already running finish.
    for (size_t i = next++; i < dirs.size() && pendingInterrupt() == 0; i = next++) {
      ++running;
      if (status != nullptr) status->setActivity(slot, "checking " + packageDirName(dirs[i]));
      report();
      results[i] = checkPackage(dirs[i]);
      --running;
      ++done;
      report();
    }
    if (status != nullptr) status->setActivity(slot, "");
  };
  // The calling thread works too, as slot 0: 8 jobs for 3 directories give 3 threads, 2 of them in
  // the pool. With no directories the one worker finds nothing and returns.
  const int threads = std::max(1, std::min(jobs, total));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  // The workers refer to locals of this function, so they have to end before it returns.
  for (auto& t : pool) t.join();
  return results;
}

std::string outdatedTable(const std::vector<CheckResult>& results) {
  // The headings are the first row of cells, so they are laid out together with the results.
  std::vector<std::vector<std::string>> cells{{"PACKAGE", "CURRENT", "NEWEST", "STATUS"}};
  for (const auto& r : results) {
    std::string status = statusWord(r.status);
    if (r.status == CheckStatus::failed) status += ": " + r.reason;
    cells.push_back({r.package, orDash(r.current), orDash(r.newest), std::move(status)});
  }
  return columnsText(cells);
}

std::string outdatedJson(const std::vector<CheckResult>& results) {
  auto orNull = [](const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); };
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : results) {
    nlohmann::json o = nlohmann::json::object();
    o["package"] = r.package;
    o["current"] = orNull(r.current);
    o["newest"] = orNull(r.newest);
    o["status"] = statusWord(r.status);
    // Chosen by status and not by emptiness, so a failure with an empty reason still gives a
    // string.
    o["reason"] = r.status == CheckStatus::failed ? nlohmann::json(r.reason) : nlohmann::json(nullptr);
    list.push_back(std::move(o));
  }
  // Texts from outside (tag names, directory names) need not be UTF-8.
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void mainOutdated(const std::vector<std::string>& args) {
  // Set before the flag is defined, because the help text quotes it as the default.
  int jobs = processorCount();
  bool json = false;
  FlagSet set;
  set.name = "outdated";
  defineIntFlag(set, "jobs", &jobs, fmt::format("How many package directories are checked at once (default {})", jobs));
  defineBoolFlag(set, "json", &json, "Print the results as JSON instead of a table");
  set.usage = [&set] {
    writeStderr(fmt::format(
                    "Usage: {0} outdated [FLAG]... <package directory>...\n"
                    "Example: {0} outdated */\n"
                    "\n"
                    "\"{0} outdated\" checks each package directory written by \"{0} pack\"\n"
                    "against its upstream repository, without cloning it, and prints the\n"
                    "packaged version, the newest one and whether the package is up to date.\n"
                    "\n"
                    "Flags:\n",
                    programPath()) +
                flagDefaults(set));
  };
  std::vector<std::string> dirs = parseFlagsOrExit(set, args);
  if (jobs < 1) fatalf("-jobs={} must be at least 1, aborting\n", jobs);
  if (dirs.empty()) {
    set.usage();
    exitProcess(1);
  }

  std::vector<CheckResult> results;
  {
    // The inner block destroys the status line before the results are written or the process is
    // ended.
    StatusLine status("checked");
    results = checkPackages(dirs, jobs, &status);
  }
  // After an interrupt no results are printed, not even those of finished checks.
  if (pendingInterrupt() != 0) exitInterrupted({});
  writeStdout(json ? outdatedJson(results) : outdatedTable(results));
  // Outdated packages do not affect the exit status; one failed check makes it 1, after the
  // results are printed.
  bool ok = std::none_of(results.begin(), results.end(),
                         [](const CheckResult& r) { return r.status == CheckStatus::failed; });
  exitProcess(ok ? 0 : 1);
}

}  // namespace quarnel
