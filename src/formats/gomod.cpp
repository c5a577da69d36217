/*
 * Turns go.mod text into lists of directives and orders version strings. Parsing works line by
 * line: each line is cut into unquoted words, and the verb, taken from the line itself or from the
 * block it stands in, decides which field the remaining words fill. Version comparison is separate
 * from parsing: it splits both strings at their first suffix mark, compares the dotted release
 * parts, and looks at the suffixes only when those tie.
 */
#include "formats/gomod.h"

#include <vector>

#include "platform/format.h"

namespace quarnel {

namespace {

// Counting '\r' as a blank is what drops the CR of a CRLF line end.
bool isGoModSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of one line, quotes removed, up to a "//" comment outside
// quotes. A quote left open runs to the end of the line.
std::vector<std::string> lineWords(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (isGoModSpace(line[i])) {
      ++i;
      continue;
    }
    if (line.substr(i).starts_with("//")) break;
    std::string word;
    // Quoted and bare stretches that touch form one word: a"b c"d gives "ab cd".
    while (i < line.size() && !isGoModSpace(line[i]) && !line.substr(i).starts_with("//")) {
      const char quote = line[i];
      if (quote != '"' && quote != '`') {
        word += line[i++];
        continue;
      }
      for (++i; i < line.size() && line[i] != quote; ++i) {
        if (quote == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
      if (i < line.size()) ++i;  // the closing quote
    }
    // Pushed even when empty, so a quoted "" still counts as a word.
    words.push_back(std::move(word));
  }
  return words;
}

void addDirective(GoModFile& f, std::string_view verb, const std::vector<std::string>& w) {
  if (verb == "module") {
    // The first module directive wins, whereas a later go directive overwrites an earlier one.
    if (w.size() == 1 && f.module.empty()) f.module = w[0];
  } else if (verb == "go") {
    if (w.size() == 1) f.go = w[0];
  } else if (verb == "require") {
    if (w.size() == 2) f.require.push_back({w[0], w[1]});
  } else if (verb == "replace") {
    // old [version] => new [version]
    const size_t arrow = w.size() >= 3 && w[1] == "=>" ? 1 : w.size() >= 4 && w[2] == "=>" ? 2 : 0;
    // Zero can mean "no arrow" because w[0] is the old path. For "a v1 => b v2" the arrow is 2 and
    // two words follow it, so w[4] is the new version.
    if (arrow == 0 || w.size() - arrow - 1 > 2) return;
    GoModReplace r{w[0], arrow == 2 ? w[1] : "", w[arrow + 1], w.size() == arrow + 3 ? w[arrow + 2] : ""};
    f.replace.push_back(std::move(r));
  }
}

// The release part ("1.2.3") and what follows it, with the kind of suffix:
// -1 prerelease, +1 snapshot after the release, 0 none.
struct SplitVersion {
  std::string_view release;
  std::string_view rest;
  int suffixKind = 0;
};

SplitVersion splitVersion(std::string_view v) {
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  size_t at = v.find_first_of("-~^+");
  if (at == std::string_view::npos) return {v, {}, 0};
  return {v.substr(0, at), v.substr(at + 1), (v[at] == '-' || v[at] == '~') ? -1 : 1};
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Both arguments must be all digits. With leading zeros gone the longer number is the larger, so
// numbers of any length compare without overflow.
int compareNumbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compareElements(std::string_view a, std::string_view b) {
  if (allDigits(a) && allDigits(b)) return compareNumbers(a, b);
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareDotted(std::string_view a, std::string_view b) {
  std::vector<std::string_view> x = split(a, '.');
  std::vector<std::string_view> y = split(b, '.');
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    // A missing element counts as "0", which makes "1.2" equal to "1.2.0".
    std::string_view p = i < x.size() ? x[i] : "0";
    std::string_view q = i < y.size() ? y[i] : "0";
    if (int c = compareElements(p, q)) return c;
  }
  return 0;
}

}  // namespace

GoModFile parseGoMod(std::string_view text) {
  GoModFile f;
  std::string block;  // the verb of the open block, "" outside one
  size_t start = 0;
  // With "<=", empty text gets one pass over an empty line; start then moves past the end and
  // stops the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string> words = lineWords(text.substr(start, end - start));
    start = end + 1;
    if (words.empty()) continue;
    // Inside a block the verb is the block's, so the first word is already an argument.
    if (!block.empty()) {
      if (words.size() == 1 && words[0] == ")") {
        block.clear();
      } else {
        addDirective(f, block, words);
      }
      continue;
    }
    const std::string verb = words[0];
    words.erase(words.begin());
    if (words.size() == 1 && words[0] == "(") {
      block = verb;
    } else {
      addDirective(f, verb, words);
    }
  }
  return f;
}

std::map<std::string, std::string, std::less<>> goModRequirements(std::string_view goMod) {
  std::map<std::string, std::string, std::less<>> out;
  // The loop keeps the temporary GoModFile alive, so moving out of its entries is fine.
  for (auto& r : parseGoMod(goMod).require) out[std::move(r.path)] = std::move(r.version);
  return out;
}

int compareVersions(std::string_view a, std::string_view b) {
  SplitVersion x = splitVersion(a);
  SplitVersion y = splitVersion(b);
  if (int c = compareDotted(x.release, y.release)) return c;
  // For "v1.2.3-rc1" against "1.2.3" the releases tie and -1 < 0 puts the first one earlier.
  if (x.suffixKind != y.suffixKind) return x.suffixKind < y.suffixKind ? -1 : 1;
  return compareDotted(x.rest, y.rest);
}

}  // namespace quarnel
