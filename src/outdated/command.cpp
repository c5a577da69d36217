/*
 * Checks package directories against their upstreams in parallel and prints the outcome as a table
 * or as JSON. mainOutdated parses the options, runs checkPackages under a live status line,
 * filters with behindOnly when asked, and derives the exit status from the same results it
 * printed. Results keep the order of the directories throughout.
 */
#include "outdated/command.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

#include "outdated/options.h"
#include "terminal/status_line.h"
#include "platform/flags.h"
#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/worker_pool.h"

namespace quarnel {

namespace {

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

}  // namespace

std::vector<CheckResult> checkPackages(const std::vector<std::string>& dirs, int jobs, StatusLine* status) {
  std::vector<CheckResult> results(dirs.size());
  // Prefilled so that an index not started because of an interrupt still holds a failed result
  // naming its directory.
  for (size_t i = 0; i < dirs.size(); ++i) results[i] = failedCheck(dirs[i], "interrupted");
  std::atomic<int> done{0}, running{0};
  const int total = static_cast<int>(dirs.size());
  // A check leaves running before it enters done, so a report from another worker in between
  // counts it as waiting: of 5 directories with 2 done and 1 running, the waiting count can
  // briefly read 3 instead of 2.
  auto report = [&] {
    if (status == nullptr) return;
    int d = done.load(), r = running.load();
    status->setCounts(d, r, std::max(0, total - d - r));
  };
  auto check = [&](int slot, size_t i) {
    if (pendingInterrupt() != 0) return false;
    ++running;
    if (status != nullptr) status->setActivity(slot, "checking " + terminalText(packageDirName(dirs[i])));
    report();
    // Each index writes its own element of a vector sized up front, so results keep the input
    // order whichever check ends first.
    results[i] = checkPackage(dirs[i]);
    --running;
    ++done;
    report();
    return true;
  };
  forEachIndex(dirs.size(), jobs, check, [status](int slot) {
    if (status != nullptr) status->setActivity(slot, "");
  });
  return results;
}

std::string outdatedTable(const std::vector<CheckResult>& results) {
  std::vector<std::vector<std::string>> cells{{"PACKAGE", "CURRENT", "NEWEST", "STATUS"}};
  for (const auto& r : results) {
    std::string status = statusWord(r.status);
    if (r.status == CheckStatus::failed) status += ": " + r.reason;
    for (const auto& note : r.notes) status += "; " + terminalText(note);
    // Names from outside (directory names, tags) cannot split a row.
    cells.push_back({terminalText(r.package), terminalText(orDash(r.current)), terminalText(orDash(r.newest)),
                     std::move(status)});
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
    o["reason"] = r.status == CheckStatus::failed ? nlohmann::json(r.reason) : nlohmann::json(nullptr);
    std::string notes;
    // The parentheses matter, since + binds tighter than ?:. Notes "a" and "b" give "a; b", and no
    // notes leave the text empty, which orNull turns into null.
    for (const auto& note : r.notes) notes += (notes.empty() ? "" : "; ") + note;
    o["note"] = orNull(notes);
    list.push_back(std::move(o));
  }
  // Texts from outside (tag names, directory names) need not be UTF-8.
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::vector<CheckResult> behindOnly(std::vector<CheckResult> results) {
  std::erase_if(results, [](const CheckResult& r) { return r.status == CheckStatus::upToDate; });
  return results;
}

int mainOutdated(const std::vector<std::string>& args) {
  const OutdatedOptions o = parseOutdatedOptions(args);
  std::vector<CheckResult> results;
  {
    StatusLine status("checked");
    results = checkPackages(o.dirs, o.jobs, &status);
  }
  // Comes before the output, so the prefilled "interrupted" results are not printed as findings.
  if (pendingInterrupt() != 0) exitInterrupted({});
  if (o.behind) results = behindOnly(std::move(results));
  writeStdout(o.json ? outdatedJson(results) : outdatedTable(results));
  auto any = [&results](auto holds) { return std::any_of(results.begin(), results.end(), holds); };
  // Tested before the -behind status, so one failure among packages that are behind gives 1, not
  // 3. behindOnly keeps failed results, so filtering cannot hide one.
  if (any([](const CheckResult& r) { return r.status == CheckStatus::failed; })) return 1;
  // Without -behind, a package behind upstream is a finding, not a failure.
  if (o.behind && any([](const CheckResult& r) { return r.status != CheckStatus::upToDate; })) return 3;
  return 0;
}

}  // namespace quarnel
