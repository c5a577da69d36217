// Checks the end-to-end tests share on whole runs of quarnel: the output
// with what differs from run to run replaced by fixed words, standard
// output with the progress indicators settled, and written files against
// their reviewed golden copies.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "golden.h"
#include "testnet.h"

namespace e2e {

/// `text` with the run's working and temporary directories as $CWD and
/// $TMP, its scratch directory as pack-tmpN and the toolchain's path as
/// plain "go ".
inline std::string normalize(const testnet::RunResult& run, std::string text) {
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replaceAll(run.cwd, "$CWD");
  replaceAll(run.tmpDir, "$TMP");
  text = std::regex_replace(text, std::regex("pack-tmp[0-9]+"), "pack-tmpN");
  return std::regex_replace(text, std::regex("/usr/(local/)?bin/go "), "go ");
}

/// Each of `texts` normalized: for lists of paths.
inline std::vector<std::string> normalizeAll(const testnet::RunResult& run, const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) out.push_back(normalize(run, text));
  return out;
}

/// Standard output with the indicators' closing "\r"s put back before the
/// summary: an indicator is never waited for, so on a busy machine its
/// last write may come after the summary.
inline std::string settled(std::string out) {
  const std::string summary = "\nPackaging successfully created in ";
  const size_t at = out.find(summary);
  if (at == std::string::npos) return out;
  size_t late = 0;
  while (!out.empty() && out.back() == '\r') {
    out.pop_back();
    ++late;
  }
  out.insert(at, std::string(late, '\r'));
  return out;
}

/// Compares a written file with its golden copy `name` below
/// tests/e2e/golden; with QUARNEL_UPDATE_GOLDEN=1 the golden copy is
/// rewritten instead.
inline void expectGolden(const std::string& actual, const std::string& name) {
  quarnel::test::expectGoldenFile(std::string(QUARNEL_E2E_GOLDEN_DIR) + "/" + name, actual);
}

}  // namespace e2e
