// Benchmark of the tool's start (not a test: it prints numbers). What a
// start that does nothing costs is set by the loader: mapping the shared
// libraries and running their constructors. startup_empty_main is an empty
// main() linked against the same libraries (checked here: both must load
// the same list), so the distance between `quarnel help` and it is what
// quarnel itself does before printing its help. The runs are interleaved
// (help, -h, empty main, /bin/true, and again), so that a change in the
// machine's load touches all of them alike; the figures are medians.
//
// Usage: startup_bench [runs]   (default 201; at least 101)
// Exit status 1 when `quarnel help` takes more than 1.15 times the empty
// main, or the two load different libraries.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kGoal = 1.15;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "startup_bench: %s\n", what.c_str());
  std::exit(2);
}

struct Program {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> millis;
};

// Runs argv with its output going to /dev/null (or, given `out`, into a
// pipe read to the end); false when it could not start or did not exit 0.
bool runOnce(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, std::string* out) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  if (out && ::pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    ::close(pipeFds[1]);
    char buf[4096];
    for (ssize_t n; rc == 0 && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) out->append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
  }
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The shared objects the loader maps for a program, as ldd lists them.
std::string loadedLibraries(const std::string& program) {
  std::string out;
  if (!runOnce({program}, {"LD_TRACE_LOADED_OBJECTS=1"}, &out)) die("cannot list the libraries of " + program);
  // Addresses differ from run to run: keep the names only.
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? out.size() : nl + 1;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    names.push_back(line.substr(start, line.find(' ', start) - start));
  }
  // The order follows the link line, which differs; the set is what counts.
  std::sort(names.begin(), names.end());
  std::string list;
  for (const auto& n : names) list += n + "\n";
  return list;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 201;
  if (runs < 101) die("at least 101 runs");
  if (loadedLibraries(QUARNEL_BINARY) != loadedLibraries(QUARNEL_EMPTY_MAIN)) {
    std::fprintf(stderr, "startup_bench: quarnel and the empty main load different libraries:\n%s---\n%s",
                 loadedLibraries(QUARNEL_BINARY).c_str(), loadedLibraries(QUARNEL_EMPTY_MAIN).c_str());
    return 1;
  }

  std::vector<Program> programs = {
      {"quarnel help", {QUARNEL_BINARY, "help"}, {}},
      {"quarnel -h", {QUARNEL_BINARY, "-h"}, {}},
      {"empty main, same libraries", {QUARNEL_EMPTY_MAIN}, {}},
      {"/bin/true", {"/bin/true"}, {}},
  };
  // `quarnel -h` exits 0 after its usage; a failed start would spoil the figures.
  for (auto& p : programs) {
    if (!runOnce(p.argv, {}, nullptr)) die(p.argv[0] + " did not run");
  }
  for (int i = 0; i < runs; ++i) {
    for (auto& p : programs) {
      auto start = std::chrono::steady_clock::now();
      runOnce(p.argv, {}, nullptr);
      p.millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }

  std::printf("median of %d interleaved runs each:\n", runs);
  for (const auto& p : programs) std::printf("  %-28s %7.3f ms\n", p.label.c_str(), median(p.millis));
  const double help = median(programs[0].millis);
  const double empty = median(programs[2].millis);
  const double ratio = help / empty;
  std::printf("quarnel help / empty main: %.3f (goal: at most %.2f)\n", ratio, kGoal);
  std::printf("empty main / /bin/true:    %.3f\n", empty / median(programs[3].millis));
  return ratio <= kGoal ? 0 : 1;
}
