/*
 * Runs the audit from arguments to exit status. mainAudit reads the database index before the
 * packages, because the index decides which modules are worth keeping; the packages found then
 * decide which entries are fetched, and both go into the findings and the report. A directory that
 * cannot be read is collected as a DirectoryError and the run goes on, while a database failure
 * ends the process. Workers that see an interrupt just stop, so the code after a parallel phase
 * has to ask for it before it trusts the results.
 */
#include "audit/command.h"

#include <algorithm>
#include <atomic>

#include "audit/archive_cache.h"
#include "audit/database.h"
#include "audit/findings.h"
#include "audit/options.h"
#include "audit/report.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/worker_pool.h"
#include "terminal/status_line.h"

namespace quarnel {

namespace {

// An interrupt makes a fetch fail as well, so it is asked for first; otherwise it would be shown
// as a database error.
[[noreturn]] void exitDatabaseError(const Error& err) {
  if (pendingInterrupt() != 0) exitInterrupted({});
  fatalf("Could not read the vulnerability database: {}\n", terminalSafe(err.message()));
}

// Reads every directory; one that cannot be read is reported with its
// reason and left out, so that the others are still audited.
std::vector<ShippedPackage> readPackages(const AuditOptions& o, const std::string& cacheDir, const ModuleFilter& keep,
                                         std::vector<DirectoryError>& errors) {
  std::vector<Result<ShippedPackage>> read;
  {
    // The block destroys the status line before anything below is logged.
    StatusLine status("read");
    read = readShippedPackages(o.dirs, o.jobs, cacheDir, keep, &status);
  }
  // After an interrupt the directories not reached hold "interrupted" errors, which the loop below
  // would log as unreadable.
  if (pendingInterrupt() != 0) exitInterrupted({});
  std::vector<ShippedPackage> packages;
  packages.reserve(read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    if (!read[i]) {
      errors.push_back({packageDirName(o.dirs[i]), read[i].error().message()});
      logf("Cannot audit {}: {}\n", quote(errors.back().dir), terminalSafe(errors.back().error));
      continue;
    }
    packages.push_back(std::move(read[i].value()));
  }
  return packages;
}

EntryTable entriesOrExit(VulnDatabase& db, const std::vector<std::string>& ids, int jobs) {
  Result<std::vector<OsvEntry>> entries = makeError("interrupted");
  {
    const int total = static_cast<int>(ids.size());
    StatusLine status("read", [total](int done, int, int) {
      return fmt::format("Reading the database: {} of {} entries", done, total);
    });
    entries = fetchEntries(db, ids, jobs, [&status](int done) { status.setCounts(done, 0, 0); });
  }
  if (!entries) exitDatabaseError(entries.error());
  EntryTable table;
  for (auto& e : *entries) {
    // A withdrawn entry is no advisory.
    if (e.withdrawn.empty()) table.emplace(e.id, std::move(e));
  }
  return table;
}

}  // namespace

std::vector<Result<ShippedPackage>> readShippedPackages(const std::vector<std::string>& dirs, int jobs,
                                                        const std::string& cacheDir, const ModuleFilter& keep,
                                                        StatusLine* status) {
  // A slot that no worker reaches keeps this error.
  std::vector<Result<ShippedPackage>> results(dirs.size(), Result<ShippedPackage>(makeError("interrupted")));
  std::atomic<int> done{0};
  const int total = static_cast<int>(dirs.size());
  // Each call writes its own slot, so `results` needs no lock. `keep` is shared by the workers and
  // must allow calls at the same time; the filter from mainAudit merely looks into the index.
  forEachIndex(dirs.size(), jobs, [&](int, size_t i) {
    if (pendingInterrupt() != 0) return false;
    results[i] = readShippedPackage(dirs[i], cacheDir);
    if (keep && results[i]) {
      auto& modules = results[i]->modules;
      modules.erase(std::remove_if(modules.begin(), modules.end(), [&](const auto& m) { return !keep(m); }),
                    modules.end());
    }
    int d = ++done;
    if (status != nullptr) status->setCounts(d, 0, total - d);
    return true;
  });
  return results;
}

int mainAudit(const std::vector<std::string>& args) {
  const AuditOptions o = parseAuditOptions(args);
  const std::string cacheDir = userCacheDir();
  auto db = openVulnDatabase(o.db, cacheDir);
  if (!db) exitDatabaseError(db.error());
  auto index = readVulnIndex(*db);
  if (!index) exitDatabaseError(index.error());

  // The table names only modules with advisories: the others need not be
  // kept while thousands of packages are read. JSON lists every module.
  ModuleFilter keep;
  if (!o.json) {
    keep = [&index](const ShippedModule& m) { return index->modules.find(m.checkPath) != index->modules.end(); };
  }
  std::vector<DirectoryError> errors;
  std::vector<ShippedPackage> packages = readPackages(o, cacheDir, keep, errors);
  // The report follows directory names, not the order of the arguments; equal names keep the order
  // they were given in.
  std::stable_sort(packages.begin(), packages.end(), [](const auto& a, const auto& b) { return a.dir < b.dir; });
  const EntryTable entries = entriesOrExit(*db, neededEntryIds(packages, index->modules), o.jobs);
  // This has to run before findVulnerabilities, which takes the packages over by move.
  if (auto unlisted = entryWithoutListedModule(packages, index->modules, entries)) {
    exitDatabaseError(makeError(fmt::format("{}: no affected element for {}, the module the index lists it under",
                                            documentUrl(*db, "ID/" + unlisted->id + ".json"),
                                            quote(unlisted->module))));
  }

  const std::vector<PackageFindings> findings = findVulnerabilities(std::move(packages), index->modules, entries, o.platforms);
  const std::vector<std::string> fixes = fixLines(findings);
  writeStdout(o.json ? auditJson(findings, fixes, errors, db->url, index->modified)
                     : auditText(findings, fixes, index->modified));
  // An unreadable directory outranks findings: the report is already written, but its list is not
  // whole, so the status is 1 even when something vulnerable was found.
  if (!errors.empty()) return 1;
  return countFindings(findings).affected > 0 ? 3 : 0;
}

}  // namespace quarnel
