/*
 * Callers store counts and activities under a mutex, and a redraw thread started by the
 * constructor turns them into one line rewritten in place. The setters never write to the terminal
 * themselves. Stopping joins that thread after it has wiped the line, so later output starts on an
 * empty row.
 */
#include "terminal/status_line.h"

#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "platform/log.h"

namespace quarnel {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);
// Kept below the narrowest usual terminal, so that the line never wraps
// and "\r" always returns to its start.
constexpr size_t kMaxWidth = 79;

}  // namespace

StatusLine::StatusLine(std::string word) : StatusLine(std::move(word), Format{}) {}

StatusLine::StatusLine(std::string word, Format format) : word_(std::move(word)), format_(std::move(format)) {
  if (::isatty(STDOUT_FILENO) != 1) return;
  redraw_.start(kInterval, [this] { draw(); }, [this] { wipe(); });
}

StatusLine::~StatusLine() { stop(); }

void StatusLine::setCounts(int done, int running, int waiting) {
  std::lock_guard lock(mutex_);
  done_ = done;
  running_ = running;
  waiting_ = waiting;
}

void StatusLine::setActivity(int slot, std::string text) {
  std::lock_guard lock(mutex_);
  if (text.empty()) {
    activities_.erase(slot);
  } else {
    activities_[slot] = std::move(text);
  }
}

void StatusLine::stop() { redraw_.stop(); }

std::string StatusLine::text(const std::string& word, int done, int running, int waiting,
                             const std::string& activity) {
  std::string line = fmt::format("{} {}, running {}, waiting {}", word, done, running, waiting);
  if (!activity.empty()) line += ": " + activity;
  if (line.size() > kMaxWidth) line.resize(kMaxWidth);
  return line;
}

void StatusLine::draw() {
  std::string line;
  {
    // Released before the write, so a slow terminal cannot hold up the setters; format_ runs under
    // it and must not call them.
    std::lock_guard lock(mutex_);
    // The highest busy slot is shown: of 1 and 4, that is 4.
    std::string activity = activities_.empty() ? "" : activities_.rbegin()->second;
    line = format_ ? format_(done_, running_, waiting_) : text(word_, done_, running_, waiting_, activity);
  }
  std::string out = "\r" + line;
  // After 30 characters, a line of 24 needs 6 blanks over the old tail; writing it again leaves
  // the cursor right behind its text.
  if (line.size() < shown_) out += std::string(shown_ - line.size(), ' ') + "\r" + line;
  shown_ = line.size();
  writeStdout(out);
}

void StatusLine::wipe() { writeStdout("\r" + std::string(shown_, ' ') + "\r"); }

}  // namespace quarnel
