#include "platform/net_timeouts.h"

#include <cerrno>
#include <cstdlib>

namespace quarnel {

namespace {

// A slow link may need more time, the tests of dead servers far less.
constexpr const char* kTimeoutVariable = "QUARNEL_HTTP_TIMEOUT";

NetTimeouts readTimeouts() {
  NetTimeouts t;
  const char* text = std::getenv(kTimeoutVariable);
  if (text == nullptr || text[0] < '0' || text[0] > '9') return t;
  char* end = nullptr;
  errno = 0;
  long seconds = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 1 || seconds > 86400) return t;
  t.connectSeconds = seconds;
  t.stallSeconds = seconds;
  return t;
}

}  // namespace

const NetTimeouts& netTimeouts() {
  static const NetTimeouts t = readTimeouts();
  return t;
}

}  // namespace quarnel
