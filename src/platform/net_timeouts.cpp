#include "platform/net_timeouts.h"

#include <cerrno>
#include <cstdlib>

namespace quarnel {

namespace {

// A slow link may need more time, the tests of dead servers far less.
constexpr const char* kTimeoutVariable = "QUARNEL_HTTP_TIMEOUT";

// A drip of a byte a second passes the stall floor for ever; the deadline
// of a document ends it.
constexpr const char* kDocumentDeadlineVariable = "QUARNEL_DOCUMENT_DEADLINE";

// Seconds from 1 to 86400 in `name`, 0 for anything else.
long secondsIn(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] < '0' || text[0] > '9') return 0;
  char* end = nullptr;
  errno = 0;
  long seconds = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 1 || seconds > 86400) return 0;
  return seconds;
}

NetTimeouts readTimeouts() {
  NetTimeouts t;
  if (long seconds = secondsIn(kTimeoutVariable); seconds > 0) {
    t.connectSeconds = seconds;
    t.stallSeconds = seconds;
  }
  if (long seconds = secondsIn(kDocumentDeadlineVariable); seconds > 0) t.documentSeconds = seconds;
  return t;
}

}  // namespace

const NetTimeouts& netTimeouts() {
  static const NetTimeouts t = readTimeouts();
  return t;
}

}  // namespace quarnel
