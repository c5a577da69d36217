#include "license.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "platform/format.h"
#include "platform/fs.h"

namespace quarnel {

namespace {

// READMEs larger than this are not searched for dual-licence wording.
constexpr size_t kMaxReadmeBytes = 1024 * 1024;

// A leading line of at most this many words that names a licence is its title.
constexpr size_t kMaxTitleWords = 10;
constexpr int kMaxTitleLines = 3;

bool isAsciiWordChar(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The length of the UTF-8 sequence at `at` when it is punctuation or a
// blank that separates words (Latin-1 punctuation, general punctuation such
// as curly quotes and dashes, the byte order mark), else 0.
size_t unicodeSeparatorLength(std::string_view s, size_t at) {
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  unsigned char b0 = byte(at);
  if (b0 == 0xC2 && byte(at + 1) >= 0xA0 && byte(at + 1) <= 0xBF) return 2;
  if (b0 == 0xC3 && (byte(at + 1) == 0x97 || byte(at + 1) == 0xB7)) return 2;  // x and division sign
  if (b0 == 0xE2 && (byte(at + 1) == 0x80 || byte(at + 1) == 0x81)) return 3;
  if (b0 == 0xEF && byte(at + 1) == 0xBB && byte(at + 1 + 1) == 0xBF) return 3;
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

bool hasPhrase(const std::vector<std::string>& words, std::initializer_list<std::string_view> phrase) {
  size_t n = phrase.size();
  for (size_t i = 0; i + n <= words.size(); ++i) {
    if (std::equal(phrase.begin(), phrase.end(), words.begin() + static_cast<long>(i))) return true;
  }
  return false;
}

// Whether what follows a copyright sign names a year, a holder template or
// the word itself: "(c) 2020 A", "(C) <year>"; not "(c) You must retain".
bool startsCopyrightNotice(std::string_view rest, const std::vector<std::string>& words) {
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  if (rest.empty() || rest.starts_with("<") || rest.starts_with("copyright") || rest.starts_with("(c)") ||
      rest.starts_with("\xc2\xa9") || (rest[0] >= '0' && rest[0] <= '9')) {
    return true;
  }
  return containsYear(words) || hasPhrase(words, {"all", "rights", "reserved"});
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

bool isTitleLine(const std::vector<std::string>& words) {
  if (words.empty() || words.size() > kMaxTitleWords) return false;
  if (words[0] == "version" || words[0] == "v") return true;
  return std::find(words.begin(), words.end(), "license") != words.end();
}

// The words of a text as runs of lines.
std::vector<std::vector<std::string>> textLines(std::string_view text) {
  std::vector<std::vector<std::string>> lines;
  for (std::string_view raw : split(text, '\n')) {
    // Tested first, since "(c)" also reads as a list marker.
    std::string_view trimmed = raw.substr(std::min(raw.find_first_not_of(" \t"), raw.size()));
    std::vector<std::string> words = lineWords(trimmed);
    if (words.empty() || isCopyrightLine(trimmed, words)) continue;
    std::string_view line = withoutListMarkers(raw);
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

// The distinct pairs of neighbouring words, as sorted hashes.
std::vector<uint64_t> wordPairs(const std::vector<std::string>& words) {
  std::vector<uint64_t> pairs;
  pairs.reserve(words.size());
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    uint64_t a = wordHash(words[i]);
    uint64_t b = wordHash(words[i + 1]);
    pairs.push_back((a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2)));
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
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

struct Reference {
  std::string_view id;
  std::vector<std::string> words;
  std::vector<uint64_t> pairs;
};

// The reference texts, normalised once per run, on first use.
const std::vector<Reference>& references() {
  static const std::vector<Reference> refs = [] {
    std::vector<Reference> out;
    for (const ReferenceLicense& r : referenceLicenses()) {
      Reference ref{r.id, licenseWords(r.text), {}};
      ref.pairs = wordPairs(ref.words);
      out.push_back(std::move(ref));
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

LicenseScore scorePairs(const std::vector<uint64_t>& pairs) {
  LicenseScore score;
  if (pairs.empty()) return score;
  for (const Reference& ref : references()) {
    size_t total = pairs.size() + ref.pairs.size();
    // Prefilter: texts of very different sizes cannot come close.
    double bound = 2.0 * static_cast<double>(std::min(pairs.size(), ref.pairs.size())) / static_cast<double>(total);
    if (bound <= score.runnerUp) continue;
    double similarity = 2.0 * static_cast<double>(commonCount(pairs, ref.pairs)) / static_cast<double>(total);
    if (similarity > score.similarity) {
      score.runnerUp = score.similarity;
      score.similarity = similarity;
      score.id = std::string(ref.id);
    } else if (similarity > score.runnerUp) {
      score.runnerUp = similarity;
    }
  }
  return score;
}

std::string matchOf(const LicenseScore& score) {
  if (score.similarity < kLicenseMatchThreshold) return "";
  if (score.similarity - score.runnerUp < kLicenseMatchMargin) return "";
  return score.id;
}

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

// "at your option" that offers a choice between licences, not the GNU
// licences' "(at your option) any later version".
size_t choiceCount(const std::vector<std::string>& words) {
  return phraseCount(words, {"at", "your", "option"}, {"any", "later"});
}

size_t laterVersionCount(const std::vector<std::string>& words) {
  return phraseCount(words, {"any", "later", "version"});
}

bool isGnuLicense(std::string_view id) {
  return id.starts_with("GPL-") || id.starts_with("LGPL-") || id.starts_with("AGPL-");
}

bool hasCodeExtension(std::string_view lowerName) {
  size_t dot = lowerName.rfind('.');
  if (dot == std::string_view::npos) return false;
  static const std::set<std::string_view, std::less<>> kCode = {"go",   "json", "yaml", "yml", "sh", "py",
                                                                "js",   "html", "xml",  "toml", "tmpl", "tpl",
                                                                "sum",  "mod",  "c",    "h",   "rs"};
  return kCode.contains(lowerName.substr(dot + 1));
}

bool isReadmeFileName(std::string_view name) { return toLowerAscii(name).starts_with("readme"); }

// The file's content when it is a regular file (not a link) of at most
// `maxBytes`; nothing otherwise.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
  auto info = statPath(path, false);
  if (!info || info->kind != EntryKind::regular || info->size < 0 ||
      static_cast<uint64_t>(info->size) > maxBytes) {
    return std::nullopt;
  }
  auto content = readFileUpTo(path, maxBytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> licenseWords(std::string_view text) {
  std::vector<std::string> words;
  for (auto& line : textLines(text)) {
    words.insert(words.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
  }
  return words;
}

LicenseScore scoreLicenseText(std::string_view text) { return scorePairs(wordPairs(licenseWords(text))); }

std::string matchLicenseText(std::string_view text) { return matchOf(scoreLicenseText(text)); }

bool isLicenseFileName(std::string_view name) {
  std::string lower = toLowerAscii(name);
  if (hasCodeExtension(lower)) return false;
  for (std::string_view stem : {"unlicense", "license", "licence", "copying"}) {
    if (!lower.starts_with(stem)) continue;
    std::string_view rest = std::string_view(lower).substr(stem.size());
    // Names of plain characters only: they are written into the log.
    bool plain = std::all_of(rest.begin(), rest.end(), [](char c) {
      return isAsciiWordChar(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
    return plain && (rest.empty() || rest[0] == '.' || rest[0] == '-' || rest[0] == '_');
  }
  return false;
}

DetectedLicense detectLicense(const std::string& dir) {
  auto names = listDir(dir);
  if (!names) return {};
  std::set<std::string> ids;
  std::vector<std::string> files;
  size_t choices = 0;
  size_t laterVersions = 0;
  size_t licenseFiles = 0;
  for (const std::string& name : *names) {
    bool license = isLicenseFileName(name);
    if (!license && !isReadmeFileName(name)) continue;
    if (license && ++licenseFiles > kMaxLicenseFiles) return {};
    auto content = readRegularFile(joinPath(dir, name), license ? kMaxLicenseFileBytes : kMaxReadmeBytes);
    if (!content) continue;
    std::vector<std::string> words = licenseWords(*content);
    if (!license) {
      choices += choiceCount(words);
      laterVersions += laterVersionCount(words);
      continue;
    }
    if (words.empty()) continue;
    std::string id = matchOf(scorePairs(wordPairs(words)));
    if (id.empty()) {
      // A short note that offers the other files' licences to choose from
      // names no licence of its own; any other text is one we cannot name.
      if (choiceCount(words) == 0) return {};
      ++choices;
      continue;
    }
    // Wording beyond the reference's own: "at your option", "any later version".
    const Reference* ref = findReference(id);
    if (choiceCount(words) > choiceCount(ref->words)) ++choices;
    if (laterVersionCount(words) > laterVersionCount(ref->words)) ++laterVersions;
    ids.insert(id);
    files.push_back(name);
  }
  if (ids.empty()) return {};
  // The Lesser GPL 3.0 is the GPL 3.0 with extra permissions and ships with it.
  if (ids.contains("LGPL-3.0-only")) ids.erase("GPL-3.0-only");
  std::string expression;
  for (const std::string& raw : ids) {
    std::string id = raw;
    if (laterVersions > 0 && isGnuLicense(id) && id.ends_with("-only")) {
      id = id.substr(0, id.size() - 5) + "-or-later";
    }
    if (!expression.empty()) expression += choices > 0 ? " OR " : " AND ";
    expression += id;
  }
  return DetectedLicense{expression, joinedNames(files)};
}

}  // namespace quarnel
