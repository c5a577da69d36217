#include "terminal/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

TEST(HumanizeBytes, UnitsAndBoundaries) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "0.00 KiB"},
      {5, "0.00 KiB"},
      {6, "0.01 KiB"},
      {512, "0.50 KiB"},
      {1024, "1.00 KiB"},
      {1048576, "1024.00 KiB"},
      {1048577, "1.00 MiB"},
      {3670016, "3.50 MiB"},
      {1073741824, "1024.00 MiB"},
      {1073741825, "1.00 GiB"},
      {1099511627776, "1024.00 GiB"},
      {1099511627777, "1.00 TiB"},
      {int64_t{5} << 50, "5120.00 TiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(humanizeBytes(c.bytes), c.text) << c.bytes;
}

// A scratch directory removed at the end of the test.
struct ScratchDir {
  test::TempDir dir{"progress-test"};
  fs::path path = dir.path;
  void write(const std::string& rel, size_t bytes) const {
    fs::create_directories((path / rel).parent_path());
    std::ofstream(path / rel, std::ios::binary) << std::string(bytes, 'x');
  }
};

// Puts `fd` on standard output for the lifetime of the object.
struct StdoutRedirect {
  int saved;
  explicit StdoutRedirect(int fd) : saved(::dup(STDOUT_FILENO)) { ::dup2(fd, STDOUT_FILENO); }
  ~StdoutRedirect() {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
};

// A pseudo-terminal in raw mode: the slave goes onto standard output, the
// test reads what the indicator wrote from the master.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) ADD_FAILURE() << "openpty failed";
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // Reads until `until` returns true for everything read so far, or the
  // bound passes (a hang guard, not a check of speed).
  std::string readUntil(std::string& seen, const std::function<bool(const std::string&)>& until) const {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!until(seen) && std::chrono::steady_clock::now() < bound) readSome(seen, 100);
    return seen;
  }
  // Whatever is still buffered.
  void drain(std::string& seen) const {
    while (readSome(seen, 50)) {
    }
  }

 private:
  bool readSome(std::string& seen, int timeoutMs) const {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
    return true;
  }
};

// Runs one indicator on the calling thread with the notification already
// given: exactly one pass, then the closing "\r".
void onePassOn(int fd, const std::string& prefix, const std::string& path) {
  StopNotification done;
  done.give();
  StdoutRedirect redirect(fd);
  progressSize(prefix, path, done);
}

TEST(ProgressSize, NotATerminalGetsOnlyTheClosingReturn) {
  ScratchDir dir;
  dir.write("file", 5000);
  const fs::path out = dir.path / "stdout";
  struct Case {
    const char* name;
    std::chrono::milliseconds stopAfter;  // 0: given before the task starts
  };
  for (const Case& c : std::vector<Case>{{"given first", std::chrono::milliseconds(0)},
                                         {"given after several waits", std::chrono::milliseconds(700)}}) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
      StopNotification done;
      if (c.stopAfter.count() == 0) done.give();
      std::thread giver([&] {
        std::this_thread::sleep_for(c.stopAfter);
        done.give();
      });
      StdoutRedirect redirect(fd);
      progressSize("Download", dir.path.string(), done);
      giver.join();
    }
    ::close(fd);
    EXPECT_EQ(test::readFile(out), "\r") << c.name;
  }
}

TEST(ProgressSize, OnATerminalOneLineOfRegularFileBytes) {
  ScratchDir outside;
  outside.write("big", 1 << 20);
  struct Case {
    const char* name;
    std::function<std::string(const ScratchDir&)> setup;  // returns the path to measure
    const char* written;
  };
  const std::vector<Case> cases = {
      {"path not made yet", [](const ScratchDir& d) { return (d.path / "src").string(); },
       "\r\rgo get: 0.00 KiB\r"},
      {"a single file",
       [](const ScratchDir& d) {
         d.write("archive", 1536);
         return (d.path / "archive").string();
       },
       "\r\rgo get: 1.50 KiB\r"},
      {"links and directories count nothing",
       [&outside](const ScratchDir& d) {
         d.write("src/a/one", 1000);
         d.write("src/a/b/c/two", 24);
         fs::create_directories(d.path / "src/empty");
         fs::create_symlink(outside.path / "big", d.path / "src/a/link-to-file");
         fs::create_directory_symlink(outside.path, d.path / "src/link-to-dir");
         return (d.path / "src").string();
       },
       "\r\rgo get: 1.00 KiB\r"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = c.setup(dir);
    Pty pty;
    onePassOn(pty.slave, "go get", path);
    std::string seen;
    pty.drain(seen);
    EXPECT_EQ(seen, c.written) << c.name;
  }
}

// What a terminal shows after `output`: "\r" returns to column 0, every
// other byte overwrites one cell.
std::string screenLine(const std::string& output) {
  std::string screen;
  size_t col = 0;
  for (char ch : output) {
    if (ch == '\r') {
      col = 0;
      continue;
    }
    if (col == screen.size()) screen += ch;
    else screen[col] = ch;
    ++col;
  }
  return screen;
}

TEST(ProgressSize, LineRewrittenInPlaceAndWipedWhenShorter) {
  ScratchDir dir;
  dir.write("archive", 1048576);
  const std::string path = (dir.path / "archive").string();

  Pty pty;
  StopNotification done;
  std::string seen;
  {
    StdoutRedirect redirect(pty.slave);
    std::thread task([&] { progressSize("Download", path, done); });
    pty.readUntil(seen, [](const std::string& s) { return s.find("1024.00 KiB") != std::string::npos; });
    std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
    pty.readUntil(seen, [](const std::string& s) { return s.find("1.00 MiB") != std::string::npos; });
    done.give();
    task.join();
  }
  pty.drain(seen);

  // Every pass is a wipe of exactly the previous line's bytes, then the new
  // line; the run ends with a lone "\r" and never writes a newline.
  const std::regex pass("\r( *)\r(Download: [0-9.]+ [KMGT]iB)");
  size_t previous = 0;
  size_t at = 0;
  std::vector<std::string> lines;
  for (std::sregex_iterator it(seen.begin(), seen.end(), pass), end; it != end; ++it) {
    ASSERT_EQ(static_cast<size_t>(it->position()), at) << "unexpected bytes in " << testing::PrintToString(seen);
    EXPECT_EQ((*it)[1].length(), previous);
    previous = 1 + (*it)[2].length();
    if (lines.empty() || lines.back() != (*it)[2]) lines.push_back((*it)[2]);
    at += it->length();
  }
  EXPECT_EQ(seen.substr(at), "\r");
  EXPECT_EQ(lines, (std::vector<std::string>{"Download: 1024.00 KiB", "Download: 1.00 MiB"}));

  const std::string screen = screenLine(seen);
  EXPECT_EQ(screen.substr(0, screen.find_last_not_of(' ') + 1), "Download: 1.00 MiB");
}

TEST(ProgressIndicator, StopWakesTheTaskAndEndsTheRun) {
  ScratchDir dir;
  dir.write("archive", 2048);
  Pty pty;
  std::string seen;
  {
    StdoutRedirect redirect(pty.slave);
    ProgressIndicator indicator("Download", (dir.path / "archive").string());
    pty.readUntil(seen, [](const std::string& s) { return s.find("2.00 KiB") != std::string::npos; });
    indicator.stop();
    indicator.stop();  // a second stop changes nothing
    // The task writes its closing "\r" on its own; wait for it to show.
    pty.readUntil(seen, [](const std::string& s) { return s.ends_with("KiB\r"); });
  }
  EXPECT_TRUE(seen.ends_with("\rDownload: 2.00 KiB\r")) << testing::PrintToString(seen);
}

// The process may end while an indicator is still in a pass: neither a
// crash nor a hang, whichever way the process leaves.
TEST(ProgressIndicator, ProcessEndsWhileAnIndicatorIsMidPass) {
  struct Case {
    const char* name;
    void (*leave)();
  };
  const std::vector<Case> cases = {
      {"exitProcess", [] { exitProcess(0); }},
      {"exit with static destructors", [] { std::exit(0); }},
  };
  for (const Case& c : cases) {
    Pty pty;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pty.slave, STDOUT_FILENO);
      // A large tree keeps the first pass busy while the process leaves.
      ProgressIndicator indicator("go get", "/usr");
      indicator.stop();
      c.leave();
    }
    std::string seen;
    int status = 0;
    // Keep the pty drained so the task can never block on a full buffer.
    while (::waitpid(child, &status, WNOHANG) == 0) pty.drain(seen);
    EXPECT_TRUE(WIFEXITED(status)) << c.name << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
  }
}

}  // namespace
}  // namespace quarnel
