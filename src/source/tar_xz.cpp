/*
 * Writes a tar stream through xz into a file, sharing the processors among packs that run at the
 * same time. takePacksRunning has to run before writeTarXz for the announced number of packs to
 * count; until then one pack is assumed.
 */
#include "source/tar_xz.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>

#include "platform/interrupt.h"

namespace quarnel {

namespace {

std::atomic<int> packsRunning{1};

}  // namespace

void takePacksRunning() {
  const std::string text = envOrEmpty(kPacksRunningVariable);
  ::unsetenv(kPacksRunningVariable);
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Empty text, trailing characters, overflow, zero and negative numbers all fall back to one
  // pack.
  packsRunning = ec == std::errc() && end == text.data() + text.size() && n > 0 ? n : 1;
}

// The inner max prevents a division by zero, the outer one a count of zero: 16 processors and 3
// packs give 5 threads, 2 and 4 give 1.
int xzThreadsFor(int processors, int packs) { return std::max(1, processors / std::max(1, packs)); }

int xzThreads() { return xzThreadsFor(processorCount(), packsRunning.load()); }

Command xzCommand(XzSettings settings, int threads) {
  Command xz;
  xz.program = "xz";
  // "+" keeps one thread in the multi-threaded encoder; it changes no
  // other count.
  xz.args = {"--threads=+" + std::to_string(std::max(1, threads)), "--block-size=" + std::string(kXzBlockSize),
             "-c"};
  if (settings == XzSettings::fixed) {
    // A memory limit that the threads alone cannot meet is an error
    // rather than other bytes.
    xz.args.insert(xz.args.begin(), {"-6", "--no-adjust"});
    // xz takes extra options from these variables, which could change the output of fixed
    // settings.
    xz.env = environmentWithout({"XZ_OPT", "XZ_DEFAULTS"});
  }
  xz.stderrMode = StderrMode::inherit;
  return xz;
}

Status writeTarXz(const Command& tar, const std::string& output, XzSettings settings,
                  std::string_view tarContext) {
  Command xz = xzCommand(settings, xzThreads());
  xz.stdoutMode = StdoutMode::file;
  xz.stdoutFile = output;
  PipelineResult r = runPipeline(tar, xz);
  // An interrupt is checked first because it can make both processes fail. The error from xz comes
  // before tar's, since tar also fails when its reader is gone.
  if (pendingInterrupt() != 0) return errInterrupted();
  if (!r.second.error.ok()) return wrap("xz", *r.second.error);
  if (r.first.error.ok() || tarContext.empty()) return r.first.error;
  return wrap(std::string(tarContext), *r.first.error);
}

}  // namespace quarnel
