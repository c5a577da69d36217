#include "formats/gomod.h"

#include <vector>

#include "platform/format.h"

namespace quarnel {

namespace {

std::string_view withoutComment(std::string_view line) {
  size_t at = line.find("//");
  return at == std::string_view::npos ? line : line.substr(0, at);
}

std::string unquoted(std::string_view word) {
  if (word.size() >= 2 && (word.front() == '"' || word.front() == '`') && word.back() == word.front()) {
    return std::string(word.substr(1, word.size() - 2));
  }
  return std::string(word);
}

void addRequirement(std::map<std::string, std::string, std::less<>>& out,
                    const std::vector<std::string_view>& words, size_t first) {
  if (words.size() < first + 2) return;
  out[unquoted(words[first])] = std::string(words[first + 1]);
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
    std::string_view p = i < x.size() ? x[i] : "0";
    std::string_view q = i < y.size() ? y[i] : "0";
    if (int c = compareElements(p, q)) return c;
  }
  return 0;
}

}  // namespace

std::map<std::string, std::string, std::less<>> goModRequirements(std::string_view goMod) {
  std::map<std::string, std::string, std::less<>> out;
  bool inBlock = false;
  for (std::string_view raw : split(goMod, '\n')) {
    std::vector<std::string_view> words = splitFields(withoutComment(raw));
    if (words.empty()) continue;
    if (inBlock) {
      if (words[0] == ")") {
        inBlock = false;
        continue;
      }
      addRequirement(out, words, 0);
      continue;
    }
    if (words[0] != "require") continue;
    if (words.size() >= 2 && words[1] == "(") {
      inBlock = true;
      continue;
    }
    addRequirement(out, words, 1);
  }
  return out;
}

int compareVersions(std::string_view a, std::string_view b) {
  SplitVersion x = splitVersion(a);
  SplitVersion y = splitVersion(b);
  if (int c = compareDotted(x.release, y.release)) return c;
  if (x.suffixKind != y.suffixKind) return x.suffixKind < y.suffixKind ? -1 : 1;
  return compareDotted(x.rest, y.rest);
}

}  // namespace quarnel
