#include "deps/pack_jobs.h"

#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "deps/status_line.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/process.h"

namespace quarnel {

namespace {

// What a pack run's log may hold before only its end is read.
constexpr size_t kLogTailBytes = 64 * 1024;

enum class JobState { waiting, running, finished };

std::string selfExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/proc/self/exe";
  return std::string(buf, static_cast<size_t>(n));
}

std::string readTail(const std::string& path) {
  auto fd = openRead(path);
  if (!fd) return "";
  off_t size = ::lseek(fd->fd, 0, SEEK_END);
  off_t from = size > static_cast<off_t>(kLogTailBytes) ? size - static_cast<off_t>(kLogTailBytes) : 0;
  ::lseek(fd->fd, from, SEEK_SET);
  std::string text(kLogTailBytes, '\0');
  Result<size_t> n = readFull(fd->fd, path, text.data(), text.size());
  text.resize(n ? *n : 0);
  return text;
}

bool isTimestamp(std::string_view s) {
  // "YYYY/MM/DD HH:MM:SS "
  if (s.size() < 20) return false;
  const std::string_view pattern = "dddd/dd/dd dd:dd:dd ";
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != pattern[i]) return false;
  }
  return true;
}

struct Runner {
  const std::vector<PackJob>& jobs;
  const PackSettings& settings;
  const std::string program;
  std::vector<JobState> state;
  std::vector<PackRow> rows;
  std::vector<bool> ok;
  std::mutex mutex;
  std::condition_variable changed;

  void showCounts() {
    if (!settings.status) return;
    int counts[3] = {0, 0, 0};
    for (JobState s : state) ++counts[static_cast<int>(s)];
    settings.status->setCounts(counts[2], counts[1], counts[0]);
  }

  bool ready(size_t i) const {
    if (state[i] != JobState::waiting) return false;
    for (size_t a : jobs[i].after) {
      if (state[a] != JobState::finished) return false;
    }
    return true;
  }

  // The first ready job, or jobs.size() when none is; `anyWaiting` tells
  // whether any job has not started yet.
  size_t nextReady(bool& anyWaiting) const {
    anyWaiting = false;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (state[i] == JobState::waiting) anyWaiting = true;
      if (ready(i)) return i;
    }
    return jobs.size();
  }

  void pack(size_t i) {
    const PackJob& job = jobs[i];
    Command cmd;
    cmd.program = program;
    cmd.args = {"pack"};
    if (settings.allowUnknownHoster) cmd.args.push_back("-allow_unknown_hoster");
    if (settings.forcePrerelease) cmd.args.push_back("-force_prerelease");
    cmd.args.push_back("--");
    cmd.args.push_back(job.module);
    cmd.stdoutMode = StdoutMode::file;
    cmd.stdoutFile = job.packageName + ".log";
    cmd.stderrMode = StderrMode::mergeIntoStdout;
    ProcessResult r = runCommand(cmd);
    std::string result;
    if (!r.error) {
      result = "packed";
    } else {
      std::string reason = lastLogLine(readTail(cmd.stdoutFile));
      result = "failed: " + (reason.empty() ? r.error->message() : reason) + " (see " + cmd.stdoutFile + ")";
    }
    std::lock_guard lock(mutex);
    ok[i] = !r.error;
    rows[i].result = std::move(result);
  }

  void work(int slot) {
    std::unique_lock lock(mutex);
    for (;;) {
      // Interrupted, nothing new starts; the runs going on get the signal
      // from runCommand and clean up as pack does.
      if (pendingInterrupt() != 0) {
        changed.notify_all();
        return;
      }
      bool anyWaiting = false;
      size_t i = nextReady(anyWaiting);
      if (!anyWaiting) return;
      if (i == jobs.size()) {
        changed.wait(lock);
        continue;
      }
      state[i] = JobState::running;
      showCounts();
      lock.unlock();
      if (settings.status) settings.status->setActivity(slot, "packing " + jobs[i].module);
      pack(i);
      if (settings.status) settings.status->setActivity(slot, "");
      lock.lock();
      state[i] = JobState::finished;
      showCounts();
      changed.notify_all();
    }
  }
};

}  // namespace

std::string lastLogLine(const std::string& logText) {
  std::string_view rest = logText;
  while (!rest.empty()) {
    size_t end = rest.find_last_not_of("\r\n");
    if (end == std::string_view::npos) return "";
    rest = rest.substr(0, end + 1);
    size_t start = rest.find_last_of('\n');
    std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
    // A progress line ends in "\r": only what follows the last one counts.
    if (size_t cr = line.find_last_of('\r'); cr != std::string_view::npos) line = line.substr(cr + 1);
    line = trimSpace(line);
    if (!line.empty()) {
      std::string reason(isTimestamp(line) ? line.substr(20) : line);
      // Shown on the terminal: no control character from the log gets there.
      std::erase_if(reason, [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; });
      return reason;
    }
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
  }
  return "";
}

std::vector<PackRow> runPackJobs(const std::vector<PackJob>& jobs, const PackSettings& settings, bool& allOk) {
  Runner runner{jobs, settings, selfExecutable(), {}, {}, {}, {}, {}};
  runner.state.assign(jobs.size(), JobState::waiting);
  runner.ok.assign(jobs.size(), false);
  for (const auto& job : jobs) runner.rows.push_back({job.module, job.packageName, job.version, ""});

  // Two modules that pack would give the same package name would write into
  // one directory and one log: only the first is packed.
  std::map<std::string, size_t> byName;
  for (size_t i = 0; i < jobs.size(); ++i) {
    auto [it, fresh] = byName.emplace(jobs[i].packageName, i);
    if (fresh) continue;
    runner.state[i] = JobState::finished;
    runner.rows[i].result = "not packed: " + jobs[it->second].module + " has the same package name";
  }
  runner.showCounts();

  std::vector<std::thread> workers;
  for (int slot = 0; slot < settings.jobs; ++slot) {
    try {
      workers.emplace_back([&runner, slot] { runner.work(slot); });
    } catch (const std::system_error&) {
      if (workers.empty()) runner.work(slot);
      break;
    }
  }
  for (auto& t : workers) t.join();

  allOk = true;
  for (size_t i = 0; i < jobs.size(); ++i) allOk = allOk && runner.ok[i];
  return std::move(runner.rows);
}

}  // namespace quarnel
