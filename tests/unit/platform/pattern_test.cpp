/*
 * Checks that newPattern counts each pattern it compiles, that a function-local static compiles
 * once, and that the tool's sources construct patterns in no other way. The first two cases
 * compare patternsCompiled() before and after, since the count belongs to the whole process and
 * need not start at zero. The last reads the source tree as text.
 */
#include "platform/pattern.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

TEST(Pattern, CountsWhatItCompiles) {
  const int before = patternsCompiled();
  static const RE2& digits = newPattern(R"(^(\d+)-)");
  EXPECT_EQ(patternsCompiled(), before + 1);
  ASSERT_TRUE(digits.ok());
  int n = 0;
  EXPECT_TRUE(RE2::PartialMatch("42-x", digits, &n));
  EXPECT_EQ(n, 42);
}

TEST(Pattern, FunctionLocalStaticCompilesOnceFromManyThreads) {
  auto match = [] {
    // The language lets one thread initialise the static while the others wait, so eight threads
    // add one to the count.
    static const RE2& word = newPattern(R"(\w+)");
    return RE2::FullMatch("abc", word);
  };
  const int before = patternsCompiled();
  std::vector<std::thread> threads;
  // Not vector<bool>, which packs elements into shared words, so that threads writing neighbouring
  // results would race.
  std::vector<char> matched(8, 0);
  for (size_t i = 0; i < matched.size(); ++i) threads.emplace_back([&, i] { matched[i] = match(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(patternsCompiled(), before + 1);
  EXPECT_EQ(matched, std::vector<char>(8, 1));
}

// A pattern made any other way would be compiled without being counted,
// and one at namespace scope at every start: below src/ only newPattern
// constructs an RE2.
TEST(Pattern, EveryPatternOfTheToolIsMadeByNewPattern) {
  namespace fs = std::filesystem;
  const std::string src = std::string(QUARNEL_SOURCE_DIR) + "/src";
  // A reference such as "const RE2& re" does not match, because blanks and a name must follow RE2
  // directly.
  const RE2 declaration(R"((^|[^:\w])RE2\s+\w+\s*[({])");  // "static const RE2 re(...)"
  const RE2 temporary(R"(RE2\s*[({]\s*R?")");             // "RE2(R\"(...)\")"
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string rel = fs::relative(entry.path(), src).string();
    if (!entry.is_regular_file() || rel == "platform/pattern.cpp") continue;
    std::ifstream in(entry.path());
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      const bool constructs = line.find("new RE2") != std::string::npos ||
                              RE2::PartialMatch(line, declaration) || RE2::PartialMatch(line, temporary);
      EXPECT_FALSE(constructs) << rel << ":" << lineNumber << ": " << line;
    }
  }
}

}  // namespace
}  // namespace quarnel
