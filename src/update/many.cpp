/*
 * Runs one child process of this program for each directory and gathers what they print.
 * updateMany fills a row and an output slot per index from the worker pool, updateOne builds the
 * child's command, runs it and reads the packaged version before and after, and nothing a child
 * wrote is printed until the pool has finished. Logs and summaries then go out in argument order,
 * followed by updateTable's text. The exit status comes from the rows alone.
 */
#include "update/many.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/worker_pool.h"
#include "spec/package_dir.h"
#include "terminal/status_line.h"

namespace quarnel {

namespace {

// What every run prints first, which the whole run has printed already.
constexpr std::string_view kCommandNote = "Executing 'update' command...\n";

std::string selfExecutable() {
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. On
  // failure the link's own path serves as the program.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/proc/self/exe";
  return std::string(buf, static_cast<size_t>(n));
}

bool isTimestamp(std::string_view s) {
  // Here 'd' stands for any digit and other characters for themselves. The pattern is 20
  // characters long, blank included, which is the length lastRunLine cuts off.
  const std::string_view pattern = "dddd/dd/dd dd:dd:dd ";
  if (s.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != pattern[i]) return false;
  }
  return true;
}

std::string packagedVersion(const std::string& dir) {
  // A package directory that cannot be read gives "", which the table shows as "-".
  auto spec = readPackageDir(dir);
  return spec ? spec->version : "";
}

// The run of one directory, as `quarnel update` alone, with the options
// that apply to every directory; the directory after "--".
Command updateCommand(const UpdateOptions& o, const std::string& dir) {
  // Looked up once: initialising a function's static is thread-safe, which matters because the
  // workers call this concurrently.
  static const std::string program = selfExecutable();
  Command cmd;
  cmd.program = program;
  cmd.args = {"update"};
  // The revision, prerelease and override options are not passed on, since parseUpdateOptions
  // refuses them with several directories; the jobs count concerns this process only.
  if (o.allowUnknownHoster) cmd.args.push_back("-allow_unknown_hoster");
  // Each value gets its own flag: a and b become "-provides a -provides b".
  for (const auto& p : o.provides) cmd.args.insert(cmd.args.end(), {"-provides", p});
  cmd.args.insert(cmd.args.end(), {"--", dir});
  return cmd;
}

// A run's output: its log without the command note, and its summary.
struct RunOutput {
  std::string log;
  std::string summary;
};

UpdateRow updateOne(const UpdateOptions& o, const std::string& dir, RunOutput& out) {
  UpdateRow row;
  row.package = packageDirName(dir);
  // Must be read before the run, which may rewrite the spec file this version comes from.
  row.from = packagedVersion(dir);
  ProcessResult r = runCommand(updateCommand(o, dir));
  out.summary = std::move(r.stdoutText);
  out.log = std::move(r.stderrText);
  if (std::string_view(out.log).starts_with(kCommandNote)) out.log.erase(0, kCommandNote.size());
  if (r.error.ok()) {
    row.to = packagedVersion(dir);
    // A successful run is told apart only by how its standard output begins. If that wording
    // changes in the command, it must change here too, or current packages are listed as updated.
    row.result = out.summary.starts_with("Already at version ") ? UpdateResult::upToDate : UpdateResult::updated;
  } else {
    row.reason = lastRunLine(out.log);
    // A run that failed without logging any text still needs a reason, so the process error stands
    // in.
    if (row.reason.empty()) row.reason = terminalSafe(r.error->message());
  }
  return row;
}

}  // namespace

std::string lastRunLine(const std::string& log) {
  const std::vector<std::string_view> lines = specLines(log);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::string_view text = *line;
    // A progress line ends in "\r": only what follows the last one counts.
    if (size_t cr = text.find_last_of('\r'); cr != std::string_view::npos) text = text.substr(cr + 1);
    text = trimSpace(text);
    if (text.empty()) continue;
    // Drops the date, the time and the blank after each: 10 + 1 + 8 + 1 = 20 characters.
    return terminalSafe(isTimestamp(text) ? text.substr(20) : text);
  }
  return "";
}

std::string updateTable(const std::vector<UpdateRow>& rows) {
  auto orDash = [](const std::string& s) { return s.empty() ? std::string("-") : terminalText(s); };
  std::vector<std::vector<std::string>> cells{{"PACKAGE", "FROM", "TO", "RESULT"}};
  for (const auto& r : rows) {
    // The reason is appended as it is because updateOne has already made it terminal-safe, unlike
    // the package and versions, which are converted here.
    std::string result = r.result == UpdateResult::updated    ? "updated"
                         : r.result == UpdateResult::upToDate ? "up to date"
                                                              : "failed: " + r.reason;
    cells.push_back({terminalText(r.package), orDash(r.from), orDash(r.to), std::move(result)});
  }
  return columnsText(cells);
}

int updateMany(const UpdateOptions& o) {
  // Both vectors get their full size before any worker starts, so each worker writes its own index
  // without a lock and no element moves.
  std::vector<UpdateRow> rows(o.dirs.size());
  std::vector<RunOutput> outputs(o.dirs.size());
  for (size_t i = 0; i < o.dirs.size(); ++i) {
    rows[i].package = packageDirName(o.dirs[i]);
    rows[i].reason = "interrupted";
  }
  {
    // The enclosing block ends the status line's lifetime before the logs are written below.
    StatusLine status("updated");
    std::atomic<int> done{0}, running{0};
    const int total = static_cast<int>(o.dirs.size());
    auto report = [&] {
      int d = done.load(), r = running.load();
      // Whatever is neither done nor running is waiting: of 5 directories with 2 done and 2
      // running, 1 waits.
      status.setCounts(d, r, std::max(0, total - d - r));
    };
    auto update = [&](int slot, size_t i) {
      // Checked before a child is started; one already running is waited for, and its output is
      // kept.
      if (pendingInterrupt() != 0) return false;
      ++running;
      status.setActivity(slot, "updating " + terminalText(rows[i].package));
      report();
      rows[i] = updateOne(o, o.dirs[i], outputs[i]);
      --running;
      ++done;
      report();
      return true;
    };
    forEachIndex(o.dirs.size(), o.jobs, update, [&status](int slot) { status.setActivity(slot, ""); });
  }
  std::string summaries;
  for (const auto& out : outputs) {
    writeStderr(out.log);
    writeStdout(out.summary);
    summaries += out.summary;
  }
  // Comes after the logs and summaries so that finished runs are still shown, and before the
  // table, which an interrupted run does not print.
  if (pendingInterrupt() != 0) exitInterrupted({});
  // The table stands apart from the last summary.
  if (!summaries.empty() && !summaries.ends_with("\n\n")) writeStdout("\n");
  writeStdout(updateTable(rows));
  const bool ok = std::none_of(rows.begin(), rows.end(),
                               [](const UpdateRow& r) { return r.result == UpdateResult::failed; });
  return ok ? 0 : 1;
}

}  // namespace quarnel
