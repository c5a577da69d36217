// What every fuzz target shares: a property check that reports the failing
// input the way libFuzzer reports a crash, and a clock for time bounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace quarnel::fuzz {

/// Ends the run when a property does not hold: libFuzzer then saves the
/// input as a crash file, and the line says which property failed.
inline void check(bool holds, std::string_view property, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "\nPROPERTY VIOLATED: %.*s\n", static_cast<int>(property.size()), property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail: %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

/// Milliseconds since some fixed point, for time bounds.
inline double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

/// The text with bytes outside printable ASCII as \xNN, for details.
inline std::string shown(std::string_view s, size_t max = 400) {
  std::string out;
  for (unsigned char c : s.substr(0, max)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  if (s.size() > max) out += "...";
  return out;
}

/// The lines of a text, split at line feeds ("" gives one empty line).
inline std::vector<std::string_view> linesOf(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

/// The headers of an answer written as "Name: value" lines; lines without
/// a colon are skipped.
inline std::vector<HttpHeader> headerLines(std::string_view text) {
  std::vector<HttpHeader> out;
  for (std::string_view line : linesOf(text)) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    out.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return out;
}

/// The input cut at NUL bytes: the fields of a multi-part input (seed files
/// are written with printf '...\0...').
inline std::vector<std::string> fieldsOf(const uint8_t* data, size_t size, size_t maxFields = 64) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && out.size() < maxFields) {
      out.emplace_back();
    } else {
      out.back() += static_cast<char>(data[i]);
    }
  }
  return out;
}

/// Whether the text holds a control character (C0 but tab and line feed,
/// DEL, or a C1 control in UTF-8 form) that could steer a terminal.
inline bool hasTerminalControl(std::string_view s, bool allowLineFeed = true) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '\t' || (c == '\n' && allowLineFeed)) continue;
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) < 0xa0) {
      return true;
    }
  }
  return false;
}

/// The shortest of up to three timings of `run` in milliseconds, stopping
/// early once one is under `boundMs`: one slow run on a busy machine is no
/// finding, three are.
template <class F>
double quickestMs(double boundMs, F&& run) {
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    double start = nowMs();
    run();
    double ms = nowMs() - start;
    best = i == 0 ? ms : std::min(best, ms);
    if (best < boundMs) break;
  }
  return best;
}

}  // namespace quarnel::fuzz
