/*
 * Packs one analysed module by running this same program again as a "pack" child on the checkout
 * the analysis left behind. packAnalysed claims the package name, writes the prepared workspace,
 * runs the child with its output in a log file and records a PackRow; when the child fails, the
 * end of that log supplies the reason. Calls come from several threads, so the maps and the
 * counter in PackState are touched only under its mutex, which is not held while a child runs. The
 * workspace must exist until the child has ended.
 */
#include "deps/pack_jobs.h"

#include <unistd.h>

#include "source/prepared.h"
#include "source/tar_xz.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace quarnel {

namespace {

// What a pack run's log may hold before only its end is read.
constexpr size_t kLogTailBytes = 64 * 1024;

std::string selfExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/proc/self/exe";
  // readlink writes no terminating zero, so the length it returned is used.
  return std::string(buf, static_cast<size_t>(n));
}

std::string readTail(const std::string& path) {
  auto fd = openRead(path);
  if (!fd) return "";
  off_t size = ::lseek(fd->fd, 0, SEEK_END);
  // A log of 100 KiB is read from byte 36864 on. If the size cannot be found (-1), reading starts
  // at 0.
  off_t from = size > static_cast<off_t>(kLogTailBytes) ? size - static_cast<off_t>(kLogTailBytes) : 0;
  ::lseek(fd->fd, from, SEEK_SET);
  std::string text(kLogTailBytes, '\0');
  Result<size_t> n = readFull(fd->fd, path, text.data(), text.size());
  // Cut to what was really read; a read error gives "", and runPack then falls back on the error
  // of the process.
  text.resize(n ? *n : 0);
  return text;
}

// Checks the shape only, not the ranges of month or hour. The size test keeps the indexing below
// in bounds and makes substr(20) valid for the caller.
bool isTimestamp(std::string_view s) {
  // "YYYY/MM/DD HH:MM:SS "
  if (s.size() < 20) return false;
  const std::string_view pattern = "dddd/dd/dd dd:dd:dd ";
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != pattern[i]) return false;
  }
  return true;
}

// The pack child, its output in `logFile`; "" on success, else the reason.
std::string runPack(const PackSettings& settings, const std::string& module, const std::string& gopath,
                    const std::string& logFile, int packsRunning) {
  // Looked up once and shared by all calls; the initialisation of a local static is thread-safe.
  static const std::string program = selfExecutable();
  Command cmd;
  cmd.program = program;
  cmd.args = {"pack"};
  if (settings.allowUnknownHoster) cmd.args.push_back("-allow_unknown_hoster");
  if (settings.forcePrerelease) cmd.args.push_back("-force_prerelease");
  // Ends the flags, so that the module path cannot be read as one.
  cmd.args.push_back("--");
  cmd.args.push_back(module);
  cmd.env = environmentWith(kPreparedWorkspaceVariable, gopath);
  // The child's xz shares the processors with the other packs.
  std::erase_if(*cmd.env, [](const std::string& e) { return e.starts_with(std::string(kPacksRunningVariable) + "="); });
  // Any inherited value was erased above, so the child sees exactly one. It is a snapshot from the
  // start of this pack and does not change when others end.
  cmd.env->push_back(std::string(kPacksRunningVariable) + "=" + std::to_string(packsRunning));
  cmd.stdoutMode = StdoutMode::file;
  cmd.stdoutFile = logFile;
  // Errors go to the same file, because the reason for a failure is looked for there.
  cmd.stderrMode = StderrMode::mergeIntoStdout;
  ProcessResult r = runCommand(cmd);
  if (r.error.ok()) return "";
  std::string reason = lastLogLine(readTail(logFile));
  return reason.empty() ? r.error->message() : reason;
}

}  // namespace

void packAnalysed(PackState& state, const ModuleResult& m, const upstream& u, const std::string& gopath,
                  const std::string& analysisLog) {
  PackRow row{m.root, m.packageName, m.version, PackResult::notPacked, "", "", ""};
  {
    std::lock_guard lock(state.mutex);
    // The first module to claim a package name keeps it. A second one would write to the same log
    // file, so it gets a row naming the owner and no child is started.
    auto [owner, fresh] = state.moduleOfPackage.emplace(m.packageName, m.root);
    if (!fresh) {
      row.result = PackResult::notPacked;
      row.reason = owner->second + " has the same package name";
      state.rows[m.root] = std::move(row);
      return;
    }
  }
  row.log = m.packageName + ".log";
  if (auto err = writePreparedWorkspace(gopath, u, analysisLog); !err.ok()) {
    row.result = PackResult::failed;
    row.reason = "could not hand the checkout to pack: " + err->message();
    // No child ran, so there is no log file to point to.
    row.log.clear();
  } else {
    int running = 0;
    {
      std::lock_guard lock(state.mutex);
      // Counts this pack too: the first gets 1, a third one beside two others gets 3.
      running = ++state.packsRunning;
    }
    std::string reason = runPack(state.settings, m.root, gopath, row.log, running);
    {
      std::lock_guard lock(state.mutex);
      --state.packsRunning;
    }
    row.result = reason.empty() ? PackResult::packed : PackResult::failed;
    row.reason = std::move(reason);
  }
  std::lock_guard lock(state.mutex);
  state.rows[m.root] = std::move(row);
}

// Searches backwards for the last line with text, and drops its timestamp. "2001/02/03 04:05:06
// clone failed\n\n" gives "clone failed", and "10%\r50%\rfetch failed\n" gives "fetch failed".
std::string lastLogLine(const std::string& logText) {
  std::string_view rest = logText;
  while (!rest.empty()) {
    // Trailing line breaks go first, so a final progress line such as "50%\r" keeps its text
    // instead of counting as empty.
    size_t end = rest.find_last_not_of("\r\n");
    if (end == std::string_view::npos) return "";
    rest = rest.substr(0, end + 1);
    size_t start = rest.find_last_of('\n');
    std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
    // A progress line ends in "\r": only what follows the last one counts.
    if (size_t cr = line.find_last_of('\r'); cr != std::string_view::npos) line = line.substr(cr + 1);
    line = trimSpace(line);
    if (!line.empty()) {
      // Shown on the terminal: no control character from the log gets there.
      return terminalSafe(isTimestamp(line) ? line.substr(20) : line);
    }
    // The line held only blanks: go on with the text before it, or end the loop if it was the
    // first.
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
  }
  return "";
}

}  // namespace quarnel
