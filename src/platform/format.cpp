#include "platform/format.h"

namespace quarnel {

// Replaced by the real implementation of Go's quoting rules.
std::string quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string quoteList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += quote(items[i]);
  }
  return out + "]";
}

std::string plainList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out + "]";
}

}  // namespace quarnel
