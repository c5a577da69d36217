// The live size line on standard output while a checkout or download runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quarnel {

/// A byte count in KiB, MiB, GiB or TiB with two decimals; exact powers
/// fall into the lower unit.
std::string humanizeBytes(int64_t b);

/// A one-shot stop notification, shared between a step and its indicator.
struct StopNotification;

/// Starts an indicator task for `path` under `prefix`; the returned handle
/// gives the stop notification when `give` is called (once) or when it is
/// destroyed. The caller never waits for the task.
class ProgressIndicator {
 public:
  ProgressIndicator(std::string prefix, std::string path);
  ~ProgressIndicator();
  ProgressIndicator(const ProgressIndicator&) = delete;
  ProgressIndicator& operator=(const ProgressIndicator&) = delete;
  /// Gives the stop notification; later calls do nothing.
  void stop();

 private:
  std::shared_ptr<StopNotification> done_;
};

}  // namespace quarnel
