/*
 * Formats a byte count, 1536 giving "1.50 KiB", and completes StopNotification, which the header
 * only declares.
 */
#include "progress.h"

#include <fmt/format.h>

namespace quarnel {

// Placeholders until the indicator lands.
struct StopNotification {};
std::string humanizeBytes(int64_t b) { return fmt::format("{:.2f} KiB", static_cast<double>(b) / 1024.0); }
ProgressIndicator::ProgressIndicator(std::string, std::string) {}
ProgressIndicator::~ProgressIndicator() = default;
void ProgressIndicator::stop() {}

}  // namespace quarnel
