#include "terminal/progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/fs.h"

namespace quarnel {

std::string humanizeBytes(int64_t b) {
  const double n = static_cast<double>(b);
  if (b > (int64_t{1} << 40)) return fmt::format("{:.2f} TiB", std::ldexp(n, -40));
  if (b > (int64_t{1} << 30)) return fmt::format("{:.2f} GiB", std::ldexp(n, -30));
  if (b > (int64_t{1} << 20)) return fmt::format("{:.2f} MiB", std::ldexp(n, -20));
  return fmt::format("{:.2f} KiB", std::ldexp(n, -10));
}

namespace {

constexpr std::chrono::milliseconds passInterval{250};

// Straight to fd 1 with write(2): unbuffered, and no shared stream or lock
// that could be torn down under the thread at exit.
void writeOut(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to show the line; the step goes on regardless
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The bytes in regular files at and below `path`; links are not followed and
// whatever cannot be examined (or does not exist yet) counts nothing.
int64_t diskUsage(const std::string& path) {
  int64_t usage = 0;
  walkTree(path, [&usage](const WalkEntry& entry) {
    if (entry.error.ok() && entry.kind == EntryKind::regular) usage += entry.size;
    return WalkAction::next;
  });
  return usage;
}

// One pass of the size line: the previous line wiped, the new one drawn.
// Writes nothing when standard output is not a terminal.
struct SizeLine {
  SizeLine(std::string prefix, std::string path) : prefix(std::move(prefix)), path(std::move(path)) {}

  std::string prefix;
  std::string path;
  bool tty = ::isatty(STDOUT_FILENO) == 1;
  size_t previous = 0;

  void draw() {
    if (!tty) return;
    const int64_t usage = diskUsage(path);
    std::string wipe(previous + 1, ' ');
    wipe[0] = '\r';
    writeOut(wipe);
    const std::string line = fmt::format("\r{}: {}", prefix, humanizeBytes(usage));
    writeOut(line);
    previous = line.size();
  }
};

void closeLine() { writeOut("\r"); }

}  // namespace

void progressSize(const std::string& prefix, const std::string& path, StopNotification& done) {
  SizeLine line(prefix, path);
  redrawUntil(passInterval, done, [&line] { line.draw(); }, closeLine);
}

std::shared_ptr<StopNotification> startProgress(std::string prefix, std::string path) {
  auto line = std::make_shared<SizeLine>(std::move(prefix), std::move(path));
  return startDetachedRedraw(passInterval, [line] { line->draw(); }, closeLine);
}

ProgressIndicator::ProgressIndicator(std::string prefix, std::string path)
    : done_(startProgress(std::move(prefix), std::move(path))) {}

ProgressIndicator::~ProgressIndicator() { stop(); }

void ProgressIndicator::stop() { done_->give(); }

}  // namespace quarnel
