/*
 * Turns the results of a build run into a terminal table and a JSON list. Both walk the results
 * once in the given order and take the result word from outcomeWord, so the two outputs agree on
 * it. The table cuts paths down to file names and shows whole seconds, while the JSON keeps full
 * paths and tenths of a second.
 */
#include "build/report.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/format.h"

namespace quarnel {

std::string outcomeWord(BuildOutcome outcome) {
  switch (outcome) {
    case BuildOutcome::built: return "built";
    case BuildOutcome::failed: return "failed";
    case BuildOutcome::refused: return "refused";
  }
  return "failed";
}

std::string durationText(double seconds) {
  // Rounding comes before the split into units, so 59.6 becomes 60 and prints "1m00s", not "60s".
  // Negative times count as 0.
  const long total = std::lround(std::max(0.0, seconds));
  const long h = total / 3600, m = total / 60 % 60, s = total % 60;
  if (h > 0) return fmt::format("{}h{:02}m{:02}s", h, m, s);
  if (m > 0) return fmt::format("{}m{:02}s", m, s);
  return fmt::format("{}s", s);
}

std::string buildTable(const std::vector<BuildResult>& results) {
  std::vector<std::vector<std::string>> cells{{"PACKAGE", "RESULT", "TIME", "PACKAGES"}};
  for (const auto& r : results) {
    std::string result = outcomeWord(r.outcome);
    if (r.outcome != BuildOutcome::built) result += ": " + r.reason;
    std::string names;
    // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    for (const auto& p : r.packages) names += (names.empty() ? "" : " ") + terminalText(p.substr(p.rfind('/') + 1));
    cells.push_back({terminalText(r.package), std::move(result),
                     r.outcome == BuildOutcome::refused ? "-" : durationText(r.seconds),
                     names.empty() ? "-" : names});
  }
  return columnsText(cells);
}

std::string buildJson(const std::vector<BuildResult>& results) {
  auto orNull = [](const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); };
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : results) {
    nlohmann::json o = nlohmann::json::object();
    o["package"] = r.package;
    o["result"] = outcomeWord(r.outcome);
    o["reason"] = r.outcome == BuildOutcome::built ? nlohmann::json(nullptr) : nlohmann::json(r.reason);
    // Tenths of a second: 12.34 becomes 123.4, rounds to 123 and is written as 12.3.
    o["seconds"] = std::round(r.seconds * 10) / 10;
    o["results_dir"] = orNull(r.resultsDir);
    o["packages"] = r.packages;
    o["log"] = orNull(r.log);
    list.push_back(std::move(o));
  }
  // Names from outside (directories, build output) need not be UTF-8.
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace quarnel
