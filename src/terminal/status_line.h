// The progress line of a deps run: how many modules are done, running and
// waiting, and what one of the running jobs is doing. Shown on standard
// output only when it is a terminal, rewritten in place every 250 ms by a
// redraw thread (redraw.h) that stop() joins.
//
// Thread rules: setCounts and setActivity are safe from any thread; build,
// stop and destroy the line on one thread. text() is pure.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "terminal/redraw.h"

namespace quarnel {

class StatusLine {
 public:
  /// `word`: what "done" means in the line ("analysed", "packed").
  explicit StatusLine(std::string word);
  /// A line of another form: `format` makes it from the counts (called on
  /// the redraw thread; it must be pure).
  using Format = std::function<std::string(int done, int running, int waiting)>;
  StatusLine(std::string word, Format format);
  ~StatusLine();  ///< stop()
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  /// The counts, from any thread.
  void setCounts(int done, int running, int waiting);
  /// What job `slot` is doing now ("cloning github.com/a/b"); "" when idle.
  void setActivity(int slot, std::string text);
  /// Wipes the line and ends the drawing thread; later calls do nothing.
  void stop();

  /// The line's text (pure, for tests): "analysed 3, running 2, waiting 5: cloning x".
  static std::string text(const std::string& word, int done, int running, int waiting,
                          const std::string& activity);

 private:
  void draw();
  void wipe();

  std::string word_;
  Format format_;
  std::mutex mutex_;
  int done_ = 0, running_ = 0, waiting_ = 0;
  std::map<int, std::string> activities_;
  size_t shown_ = 0;  ///< length of the line on the terminal; redraw thread only
  RedrawThread redraw_;  ///< last: stopped before the state above goes
};

}  // namespace quarnel
