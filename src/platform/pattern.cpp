/*
 * Compiles RE2 patterns and counts them in one process-wide atomic, which the
 * environment-controlled report prints through the log module.
 */
#include "platform/pattern.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>

#include "platform/log.h"

namespace quarnel {

namespace {

std::atomic<int> compiledCount{0};

}  // namespace

const RE2& newPattern(std::string_view text) {
  // Relaxed order is enough, because the count guards no other data.
  compiledCount.fetch_add(1, std::memory_order_relaxed);
  return *new RE2(re2::StringPiece(text.data(), text.size()));
}

int patternsCompiled() { return compiledCount.load(std::memory_order_relaxed); }

void reportPatternsCompiled() {
  const char* wanted = std::getenv("QUARNEL_COUNT_PATTERNS");
  if (wanted == nullptr || std::string_view(wanted) != "1") return;
  writeStderr(fmt::format("patterns compiled: {}\n", patternsCompiled()));
}

}  // namespace quarnel
