#include "license_match.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "platform/format.h"

namespace quarnel {

namespace {

// A leading line of at most this many words that names a licence is its title.
constexpr size_t kMaxTitleWords = 10;
constexpr int kMaxTitleLines = 3;

// A line of at most this many words right under a copyright notice, with no
// empty line between, is the notice's continuation.
constexpr size_t kMaxNoticeContinuationWords = 6;

// Words a text may have before its first word in common with its reference.
constexpr size_t kMaxLeadingWords = 8;

bool isAsciiWordChar(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The length of the UTF-8 sequence at `at` when it is punctuation or a
// blank that separates words (Latin-1 punctuation, general punctuation such
// as curly quotes and dashes, the byte order mark), else 0.
size_t unicodeSeparatorLength(std::string_view s, size_t at) {
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  unsigned char b0 = byte(at);
  if (b0 == 0xC2 && byte(at + 1) >= 0xA0 && byte(at + 1) <= 0xBF) return 2;
  if (b0 == 0xC3 && (byte(at + 1) == 0x97 || byte(at + 1) == 0xB7)) return 2;  // multiplication and division signs
  if (b0 == 0xE2 && (byte(at + 1) == 0x80 || byte(at + 1) == 0x81)) return 3;
  if (b0 == 0xEF && byte(at + 1) == 0xBB && byte(at + 2) == 0xBF) return 3;
  return 0;
}

// Words spelt two ways in licence texts, mapped to one form.
std::string_view canonicalWord(std::string_view word) {
  static const std::map<std::string_view, std::string_view, std::less<>> kVarieties = {
      {"licence", "license"},
      {"licences", "licenses"},
      {"licenced", "licensed"},
      {"sublicence", "sublicense"},
      {"acknowledgement", "acknowledgment"},
      {"acknowledgements", "acknowledgments"},
      {"behaviour", "behavior"},
      {"organisation", "organization"},
      {"organisations", "organizations"},
      {"authorisation", "authorization"},
      {"authorised", "authorized"},
      {"favour", "favor"},
      {"https", "http"},
  };
  auto it = kVarieties.find(word);
  return it == kVarieties.end() ? word : it->second;
}

// The words of one line, lower case, punctuation dropped.
std::vector<std::string> lineWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  auto endWord = [&] {
    if (!word.empty()) words.emplace_back(canonicalWord(word));
    word.clear();
  };
  for (size_t i = 0; i < line.size();) {
    unsigned char c = static_cast<unsigned char>(toLowerAscii(line[i]));
    if (c < 0x80) {
      if (isAsciiWordChar(c)) {
        word += static_cast<char>(c);
      } else {
        endWord();
      }
      ++i;
      continue;
    }
    if (size_t n = unicodeSeparatorLength(line, i)) {
      endWord();
      i += n;
      continue;
    }
    word += static_cast<char>(c);  // letters of other scripts stay in their words
    ++i;
  }
  endWord();
  return words;
}

bool isBulletChar(char c) { return c == '*' || c == '-' || c == '+' || c == '#' || c == '>' || c == '='; }

bool isRomanNumeral(std::string_view s) {
  return !s.empty() && s.size() <= 5 && s.find_first_not_of("ivx") == std::string_view::npos;
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A list marker's text: "1", "1.2", "a", "iv".
bool isNumbering(std::string_view s) {
  if (s.size() == 1 && s[0] >= 'a' && s[0] <= 'z') return true;
  if (isRomanNumeral(s)) return true;
  for (std::string_view part : split(s, '.')) {
    if (!isDigits(part)) return false;
  }
  return true;
}

// The line without its leading blanks, bullets, heading and quote marks
// and list numbering ("1.", "(a)", "iv)", "1.2.").
std::string_view withoutListMarkers(std::string_view line) {
  for (;;) {
    size_t start = line.find_first_not_of(" \t\r\f\v");
    if (start == std::string_view::npos) return {};
    line.remove_prefix(start);
    if (isBulletChar(line[0])) {
      line.remove_prefix(line.find_first_not_of(line[0]) == std::string_view::npos ? line.size()
                                                                                    : line.find_first_not_of(line[0]));
      continue;
    }
    if (line.starts_with("\xe2\x80\xa2") || line.starts_with("\xc2\xb7")) {  // bullet, middle dot
      line.remove_prefix(line[0] == '\xe2' ? 3 : 2);
      continue;
    }
    size_t open = line[0] == '(' ? 1 : 0;
    size_t close = line.find_first_of(".)", open);
    if (close == std::string_view::npos || close == open) return line;
    // "1.2." is one marker: take the dots that join digits.
    while (line[close] == '.' && close + 1 < line.size() && line[close + 1] >= '0' && line[close + 1] <= '9') {
      close = line.find_first_of(".)", close + 1);
      if (close == std::string_view::npos) return line;
    }
    std::string marker = toLowerAscii(line.substr(open, close - open));
    bool blankAfter = close + 1 >= line.size() || line[close + 1] == ' ' || line[close + 1] == '\t';
    if (!isNumbering(marker) || !blankAfter) return line;
    line.remove_prefix(close + 1);
  }
}

bool containsYear(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) {
    return w.size() >= 4 && isDigits(w.substr(0, 4)) && (w.starts_with("19") || w.starts_with("20"));
  });
}

// How often `phrase` stands in the words, leaving out the times it is
// followed by `notFollowedBy`.
size_t phraseCount(const std::vector<std::string>& words, std::initializer_list<std::string_view> phrase,
                   std::initializer_list<std::string_view> notFollowedBy = {}) {
  size_t count = 0;
  size_t n = phrase.size();
  for (size_t i = 0; i + n <= words.size(); ++i) {
    if (!std::equal(phrase.begin(), phrase.end(), words.begin() + static_cast<long>(i))) continue;
    size_t m = notFollowedBy.size();
    bool followed = m > 0 && i + n + m <= words.size() &&
                    std::equal(notFollowedBy.begin(), notFollowedBy.end(), words.begin() + static_cast<long>(i + n));
    if (!followed) ++count;
  }
  return count;
}

// Whether what follows a copyright sign names a year, a holder template or
// the word itself: "(c) 2020 A", "(C) <year>"; not "(c) You must retain".
bool startsCopyrightNotice(std::string_view rest, const std::vector<std::string>& words) {
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  if (rest.empty() || rest.starts_with("<") || rest.starts_with("copyright") || rest.starts_with("(c)") ||
      rest.starts_with("\xc2\xa9") || (rest[0] >= '0' && rest[0] <= '9')) {
    return true;
  }
  return containsYear(words) || phraseCount(words, {"all", "rights", "reserved"}) > 0;
}

// A copyright notice or "All rights reserved": the holders differ from
// file to file and say nothing about the licence. `line` has no leading
// blanks.
bool isCopyrightLine(std::string_view line, const std::vector<std::string>& words) {
  std::string lower = toLowerAscii(line.substr(0, 80));
  if (lower.starts_with("\xc2\xa9")) return true;
  if (lower.starts_with("(c)")) return startsCopyrightNotice(std::string_view(lower).substr(3), words);
  if (words.size() >= 3 && words[0] == "all" && words[1] == "rights" && words[2] == "reserved") return true;
  if (words.empty() || words[0] != "copyright") return false;
  size_t at = lower.find("copyright");
  if (at == std::string::npos) return containsYear(words);
  return startsCopyrightNotice(std::string_view(lower).substr(at + 9), words);
}

// The line without a copyright notice within it: "does. Copyright (C)
// yyyy name of author" loses the notice to the end of the line when little
// follows it, else the sign and the year after it (the line may go on with
// licence text where another copy breaks it).
std::string withoutCopyrightNotice(std::string_view line) {
  std::string lower = toLowerAscii(line);
  for (std::string_view notice : {"copyright (c)", "copyright \xc2\xa9"}) {
    size_t at = lower.find(notice);
    if (at == std::string::npos || at == 0) continue;
    size_t end = at + notice.size();
    if (lineWords(line.substr(end)).size() <= 8) return std::string(line.substr(0, at));
    size_t year = lower.find_first_not_of(' ', end);
    year = year == std::string::npos ? lower.size() : std::min(lower.find(' ', year), lower.size());
    return std::string(line.substr(0, at)) + " " + std::string(line.substr(year));
  }
  return std::string(line);
}

bool isTitleLine(const std::vector<std::string>& words) {
  if (words.empty() || words.size() > kMaxTitleWords) return false;
  if (words[0] == "version" || words[0] == "v") return true;
  return std::find(words.begin(), words.end(), "license") != words.end();
}

// The words of a text as runs of lines.
std::vector<std::vector<std::string>> textLines(std::string_view text) {
  std::vector<std::vector<std::string>> lines;
  bool inNotice = false;  // the line before was a copyright notice
  for (std::string_view raw : split(text, '\n')) {
    // Tested first, since "(c)" also reads as a list marker.
    std::string_view trimmed = raw.substr(std::min(raw.find_first_not_of(" \t"), raw.size()));
    std::vector<std::string> words = lineWords(trimmed);
    if (words.empty()) {
      inNotice = false;
      continue;
    }
    // A short line right under a notice is the rest of it ("<http://fsf.org/>").
    if (isCopyrightLine(trimmed, words) || (inNotice && words.size() <= kMaxNoticeContinuationWords)) {
      inNotice = true;
      continue;
    }
    inNotice = false;
    std::string kept = withoutCopyrightNotice(raw);
    std::string_view line = withoutListMarkers(kept);
    if (line.size() != trimmed.size()) {
      words = lineWords(line);
      if (words.empty() || isCopyrightLine(line, words)) continue;
    }
    lines.push_back(std::move(words));
  }
  for (int i = 0; i < kMaxTitleLines && !lines.empty() && isTitleLine(lines.front()); ++i) {
    lines.erase(lines.begin());
  }
  return lines;
}

uint64_t wordHash(std::string_view word) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : word) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// The words of a text as hashes, and which of them are numbers (parts of
// postal addresses and dates, which vary between copies of a licence).
struct HashedWords {
  std::vector<uint64_t> hashes;
  std::vector<char> numeric;
};

HashedWords hashWords(const std::vector<std::string>& words) {
  HashedWords out;
  out.hashes.reserve(words.size());
  out.numeric.reserve(words.size());
  for (const std::string& w : words) {
    out.hashes.push_back(wordHash(w));
    out.numeric.push_back(isDigits(w) ? 1 : 0);
  }
  return out;
}

// The distinct pairs of neighbouring words, sorted.
std::vector<uint64_t> pairSet(const std::vector<uint64_t>& hashes) {
  std::vector<uint64_t> pairs;
  pairs.reserve(hashes.size());
  for (size_t i = 1; i < hashes.size(); ++i) {
    uint64_t a = hashes[i - 1];
    pairs.push_back((a * 0x9E3779B97F4A7C15ull) ^ (hashes[i] + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2)));
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

// Where a text departs from its reference, in words (numbers not counted):
// the longest stretch it adds, and the longest stretch of the reference it
// leaves out (before the reference's end and after its start, since
// references carry optional parts such as a title or an appendix).
struct Divergence {
  size_t longestInserted = 0;  ///< added where the reference has nothing in its place
  size_t longestAdded = 0;
  size_t longestMissing = 0;
};

size_t countWords(const HashedWords& w, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; ++i) n += w.numeric[i] ? 0 : 1;
  return n;
}

// The words that occur once in a[a0,a1) and once in b[b0,b1), as
// (position in a, position in b), in the order of a.
std::vector<std::pair<size_t, size_t>> uniqueCommonWords(const HashedWords& a, size_t a0, size_t a1,
                                                         const HashedWords& b, size_t b0, size_t b1) {
  std::unordered_map<uint64_t, std::pair<size_t, size_t>> seen;  // hash -> (count in a, position in a)
  seen.reserve(a1 - a0);
  for (size_t i = a0; i < a1; ++i) {
    auto& entry = seen[a.hashes[i]];
    ++entry.first;
    entry.second = i;
  }
  std::unordered_map<uint64_t, std::pair<size_t, size_t>> inB;  // hash -> (count in b, position in b)
  inB.reserve(b1 - b0);
  for (size_t j = b0; j < b1; ++j) {
    auto it = seen.find(b.hashes[j]);
    if (it == seen.end() || it->second.first != 1) continue;
    auto& entry = inB[b.hashes[j]];
    ++entry.first;
    entry.second = j;
  }
  std::vector<std::pair<size_t, size_t>> common;
  for (const auto& [hash, entry] : inB) {
    if (entry.first == 1) common.emplace_back(seen[hash].second, entry.second);
  }
  std::sort(common.begin(), common.end());
  return common;
}

// The longest chain of matches whose positions rise in both texts.
std::vector<std::pair<size_t, size_t>> longestRisingChain(const std::vector<std::pair<size_t, size_t>>& matches) {
  std::vector<size_t> tails;  // index into matches of the smallest tail of each chain length
  std::vector<size_t> before(matches.size(), SIZE_MAX);
  for (size_t i = 0; i < matches.size(); ++i) {
    auto at = std::lower_bound(tails.begin(), tails.end(), matches[i].second,
                               [&](size_t k, size_t value) { return matches[k].second < value; });
    if (at != tails.begin()) before[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<std::pair<size_t, size_t>> chain;
  for (size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = before[i]) chain.push_back(matches[i]);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Aligns the text with its reference the way a patience diff does: words
// unique to both anchor the alignment, recursively between anchors, after
// common beginnings and ends are taken off.
Divergence divergence(const HashedWords& text, const HashedWords& ref) {
  Divergence d;
  struct Span {
    size_t a0, a1, b0, b1;
  };
  std::vector<Span> pending{{0, text.hashes.size(), 0, ref.hashes.size()}};
  while (!pending.empty()) {
    Span s = pending.back();
    pending.pop_back();
    while (s.a0 < s.a1 && s.b0 < s.b1 && text.hashes[s.a0] == ref.hashes[s.b0]) ++s.a0, ++s.b0;
    while (s.a0 < s.a1 && s.b0 < s.b1 && text.hashes[s.a1 - 1] == ref.hashes[s.b1 - 1]) --s.a1, --s.b1;
    auto chain = s.a0 < s.a1 && s.b0 < s.b1 ? longestRisingChain(uniqueCommonWords(text, s.a0, s.a1, ref, s.b0, s.b1))
                                            : std::vector<std::pair<size_t, size_t>>{};
    if (chain.empty()) {
      size_t added = countWords(text, s.a0, s.a1);
      size_t missing = countWords(ref, s.b0, s.b1);
      // Before the first word in common: what is left of a copyright notice
      // or a title that the lines did not show as such.
      if (s.a0 == 0 && added <= kMaxLeadingWords) added = 0;
      bool optional = s.b0 == 0 || s.b1 == ref.hashes.size();
      if (missing == 0) d.longestInserted = std::max(d.longestInserted, added);
      if (optional) missing = 0;
      d.longestAdded = std::max(d.longestAdded, added);
      d.longestMissing = std::max(d.longestMissing, missing);
      continue;
    }
    size_t a = s.a0, b = s.b0;
    for (const auto& [i, j] : chain) {
      pending.push_back({a, i, b, j});
      a = i + 1;
      b = j + 1;
    }
    pending.push_back({a, s.a1, b, s.b1});
  }
  return d;
}

size_t commonCount(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  size_t common = 0;
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++common;
      ++i;
      ++j;
    }
  }
  return common;
}

// "at your option" that offers a choice between licences, not the GNU
// licences' "(at your option) any later version".
size_t choiceCount(const std::vector<std::string>& words) {
  return phraseCount(words, {"at", "your", "option"}, {"any", "later"});
}

size_t laterVersionCount(const std::vector<std::string>& words) {
  return phraseCount(words, {"any", "later", "version"});
}

struct Reference {
  std::string_view id;
  HashedWords hashed;
  std::vector<uint64_t> pairs;  ///< distinct pairs of neighbouring words, sorted
  size_t choices = 0;           ///< choiceCount of its words
  size_t laterVersions = 0;     ///< laterVersionCount of its words
};

// The reference texts, normalised once per run, on first use.
const std::vector<Reference>& references() {
  static const std::vector<Reference> refs = [] {
    std::vector<Reference> out;
    for (const ReferenceLicense& r : referenceLicenses()) {
      std::vector<std::string> words = licenseWords(r.text);
      HashedWords hashed = hashWords(words);
      std::vector<uint64_t> pairs = pairSet(hashed.hashes);
      out.push_back({r.id, std::move(hashed), std::move(pairs), choiceCount(words), laterVersionCount(words)});
    }
    return out;
  }();
  return refs;
}

const Reference* findReference(std::string_view id) {
  for (const Reference& r : references()) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

LicenseScore scoreWords(const std::vector<std::string>& words) {
  LicenseScore score;
  HashedWords hashed = hashWords(words);
  std::vector<uint64_t> pairs = pairSet(hashed.hashes);
  if (pairs.empty()) return score;
  const Reference* best = nullptr;
  for (const Reference& ref : references()) {
    size_t total = pairs.size() + ref.pairs.size();
    // Prefilter: texts of very different sizes cannot come close.
    double bound = 2.0 * static_cast<double>(std::min(pairs.size(), ref.pairs.size())) / static_cast<double>(total);
    if (bound <= score.runnerUp) continue;
    double similarity = 2.0 * static_cast<double>(commonCount(pairs, ref.pairs)) / static_cast<double>(total);
    if (similarity > score.similarity) {
      score.runnerUp = score.similarity;
      score.similarity = similarity;
      best = &ref;
    } else if (similarity > score.runnerUp) {
      score.runnerUp = similarity;
    }
  }
  if (!best) return score;
  score.id = std::string(best->id);
  if (score.similarity < kLicenseMatchThreshold) return score;  // no alignment needed
  Divergence d = divergence(hashed, best->hashed);
  score.longestAdded = d.longestAdded;
  score.longestMissing = d.longestMissing;
  score.longestInserted = d.longestInserted;
  return score;
}

std::string matchOf(const LicenseScore& score) {
  if (score.similarity < kLicenseMatchThreshold) return "";
  if (score.similarity - score.runnerUp < kLicenseMatchMargin) return "";
  if (score.longestAdded > kMaxLicenseDivergence || score.longestMissing > kMaxLicenseDivergence) return "";
  if (score.longestInserted > kMaxLicenseInsertion) return "";
  return score.id;
}

}  // namespace

std::vector<std::string> licenseWords(std::string_view text) {
  std::vector<std::string> words;
  for (auto& line : textLines(text)) {
    words.insert(words.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
  }
  return words;
}

LicenseScore scoreLicenseText(std::string_view text) { return scoreWords(licenseWords(text)); }

std::string matchLicenseText(std::string_view text) { return matchOf(scoreLicenseText(text)); }

LicenseTextMatch matchLicenseFileText(std::string_view text) {
  LicenseTextMatch m;
  std::vector<std::string> words = licenseWords(text);
  if (words.empty()) return m;
  m.hasWords = true;
  m.id = matchOf(scoreWords(words));
  const Reference* ref = m.id.empty() ? nullptr : findReference(m.id);
  m.offersChoice = choiceCount(words) > (ref ? ref->choices : 0);
  m.offersLaterVersion = laterVersionCount(words) > (ref ? ref->laterVersions : 0);
  return m;
}

LicenseOffers licenseOffers(std::string_view text) {
  std::vector<std::string> words = licenseWords(text);
  return {choiceCount(words), laterVersionCount(words)};
}

}  // namespace quarnel
