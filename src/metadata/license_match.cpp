#include "metadata/license_match.h"

#include <algorithm>
#include <optional>
#include <set>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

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
  // Most words are none of these: a look at the first letter spares the
  // lookup (this runs for every word of every licence file).
  if (word.size() < 5 || std::string_view("labofhs").find(word[0]) == std::string_view::npos) return word;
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

// Whether what follows a copyright sign names a year, a holder template in
// any bracket style or the word itself: "(c) 2020 A", "(C) <year>",
// "[yyyy]", "{yyyy}" (older copies of the Apache licence); not "(c) You
// must retain".
bool startsCopyrightNotice(std::string_view rest, const std::vector<std::string>& words) {
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  if (rest.empty() || rest.starts_with("<") || rest.starts_with("[") || rest.starts_with("{") ||
      rest.starts_with("copyright") ||
      rest.starts_with("(c)") ||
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
uint64_t pairHash(uint64_t a, uint64_t b) {
  return (a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
}

std::vector<uint64_t> pairSet(const std::vector<uint64_t>& hashes) {
  std::vector<uint64_t> pairs;
  pairs.reserve(hashes.size());
  for (size_t i = 1; i < hashes.size(); ++i) pairs.push_back(pairHash(hashes[i - 1], hashes[i]));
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

// One form a reference is compared in: the whole text, or the text without
// its optional closing part.
struct ReferenceForm {
  HashedWords hashed;
  std::vector<uint64_t> pairs;  ///< distinct pairs of neighbouring words, sorted
};

struct Reference {
  std::string_view id;
  std::vector<ReferenceForm> forms;  ///< the whole text first
  size_t choices = 0;                ///< choiceCount of its words
  size_t laterVersions = 0;          ///< laterVersionCount of its words
  /// Matched only word for word (numbers and a lead-in apart): near
  /// relatives differ in one word, too little for the margin.
  bool exact = false;
};

ReferenceForm formOf(const std::vector<std::string>& words) {
  HashedWords hashed = hashWords(words);
  std::vector<uint64_t> pairs = pairSet(hashed.hashes);
  return {std::move(hashed), std::move(pairs)};
}

Reference referenceOf(std::string_view id, std::string_view text) {
  std::vector<std::string> words = licenseWords(text);
  Reference r{id, {formOf(words)}, choiceCount(words), laterVersionCount(words)};
  // The closing parts that SPDX's matching guidelines make optional: how
  // to apply the licence to one's own work.
  for (std::string_view marker : {"APPENDIX: How to apply the Apache License", "How to Apply These Terms to Your New"}) {
    size_t at = text.find(marker);
    if (at != std::string_view::npos) r.forms.push_back(formOf(licenseWords(text.substr(0, at))));
  }
  return r;
}

// The reference texts, normalised once per run, on first use.
const std::vector<Reference>& references() {
  static const std::vector<Reference> refs = [] {
    std::vector<Reference> out;
    for (const ReferenceLicense& r : referenceLicenses()) out.push_back(referenceOf(r.id, r.text));
    return out;
  }();
  return refs;
}

// The notice each GNU licence's "How to Apply These Terms" gives, in the
// words that matter (punctuation and line breaks do not), with each ending
// its copies have had: the Foundation's postal addresses over the years,
// or its web site.
struct GnuNotice {
  std::string_view id;
  std::string_view work;  ///< "program" or "library"
  std::string_view name;  ///< the licence's name
  std::string_view version;
};

constexpr GnuNotice kGnuNotices[] = {
    {"GPL-2.0-only", "program", "GNU General Public License", "2"},
    {"GPL-3.0-only", "program", "GNU General Public License", "3"},
    {"LGPL-2.0-only", "library", "GNU Library General Public License", "2"},
    {"LGPL-2.1-only", "library", "GNU Lesser General Public License", "2.1"},
    {"LGPL-3.0-only", "program", "GNU Lesser General Public License", "3"},
    {"AGPL-3.0-only", "program", "GNU Affero General Public License", "3"},
};

Reference gnuNoticeReference(const GnuNotice& n) {
  const std::string body = fmt::format(
      "This {0} is free software; you can redistribute it and/or modify it under the terms of the {1} as published "
      "by the Free Software Foundation; either version {2} of the License, or (at your option) any later version.\n\n"
      "This {0} is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the "
      "implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the {1} for more details.\n\n"
      "You should have received a copy of the {1} along with this {0}",
      n.work, n.name, n.version);
  Reference r = referenceOf(n.id, body + ". If not, see <http://www.gnu.org/licenses/>.");
  r.exact = true;
  for (std::string_view address : {"51 Franklin Street, Fifth Floor, Boston, MA 02110-1301 USA",
                                   "59 Temple Place, Suite 330, Boston, MA 02111-1307 USA",
                                   "675 Mass Ave, Cambridge, MA 02139, USA"}) {
    r.forms.push_back(formOf(licenseWords(body + "; if not, write to the Free Software Foundation, Inc., " +
                                          std::string(address))));
  }
  return r;
}

// The standard licence notices SPDX lists for the licences above (the
// header a project puts in its source files, or in place of the text):
// alone in a licence file, or as one of its parts, they name the licence.
const std::vector<Reference>& notices() {
  static const std::vector<Reference> refs = [] {
    std::vector<Reference> out;
    out.push_back(referenceOf(
        "Apache-2.0",
        // Laid out as SPDX gives it: its first line reads as a title when
        // it opens a file, and is dropped there like one.
        "Licensed under the Apache License, Version 2.0 (the \"License\");\n"
        "you may not use this file except in compliance with the License.\n"
        "You may obtain a copy of the License at\n\n"
        "    http://www.apache.org/licenses/LICENSE-2.0\n\n"
        "Unless required by applicable law or agreed to in writing, software\n"
        "distributed under the License is distributed on an \"AS IS\" BASIS,\n"
        "WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.\n"
        "See the License for the specific language governing permissions and\n"
        "limitations under the License.\n"));
    out.push_back(referenceOf(
        "MPL-2.0",
        "This Source Code Form is subject to the terms of the Mozilla Public License, v. 2.0. If a copy of the MPL "
        "was not distributed with this file, You can obtain one at http://mozilla.org/MPL/2.0/."));
    for (const GnuNotice& notice : kGnuNotices) out.push_back(gnuNoticeReference(notice));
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

// The share of word pairs two texts have in common (Dice's coefficient).
double dice(const std::vector<uint64_t>& pairs, const std::vector<uint64_t>& refPairs) {
  size_t total = pairs.size() + refPairs.size();
  return total == 0 ? 0 : 2.0 * static_cast<double>(commonCount(pairs, refPairs)) / static_cast<double>(total);
}

// The form of `ref` closest to the text, and its similarity.
std::pair<const ReferenceForm*, double> closestForm(const Reference& ref, const std::vector<uint64_t>& pairs,
                                                    double floor) {
  const ReferenceForm* best = nullptr;
  double bestSimilarity = 0;
  for (const ReferenceForm& form : ref.forms) {
    size_t total = pairs.size() + form.pairs.size();
    // Prefilter: texts of very different sizes cannot come close.
    double bound = 2.0 * static_cast<double>(std::min(pairs.size(), form.pairs.size())) / static_cast<double>(total);
    if (bound <= floor || bound <= bestSimilarity) continue;
    double similarity = dice(pairs, form.pairs);
    if (similarity > bestSimilarity) {
      bestSimilarity = similarity;
      best = &form;
    }
  }
  return {best, bestSimilarity};
}

LicenseScore scoreHashed(const HashedWords& hashed, const std::vector<Reference>& refs) {
  LicenseScore score;
  std::vector<uint64_t> pairs = pairSet(hashed.hashes);
  if (pairs.empty()) return score;
  const ReferenceForm* best = nullptr;
  for (const Reference& ref : refs) {
    auto [form, similarity] = closestForm(ref, pairs, score.runnerUp);
    if (form == nullptr) continue;
    if (similarity > score.similarity) {
      score.runnerUp = score.similarity;
      score.similarity = similarity;
      score.id = std::string(ref.id);
      best = form;
    } else if (similarity > score.runnerUp) {
      score.runnerUp = similarity;
    }
  }
  if (!best || score.similarity < kLicenseMatchThreshold) return score;  // no alignment needed
  Divergence d = divergence(hashed, best->hashed);
  score.longestAdded = d.longestAdded;
  score.longestMissing = d.longestMissing;
  score.longestInserted = d.longestInserted;
  return score;
}

LicenseScore scoreWords(const std::vector<std::string>& words) { return scoreHashed(hashWords(words), references()); }

std::string matchOf(const LicenseScore& score) {
  if (score.similarity < kLicenseMatchThreshold) return "";
  if (score.similarity - score.runnerUp < kLicenseMatchMargin) return "";
  if (score.longestAdded > kMaxLicenseDivergence || score.longestMissing > kMaxLicenseDivergence) return "";
  if (score.longestInserted > kMaxLicenseInsertion) return "";
  return score.id;
}

// Whether words[i] is the "terms" of "under the terms of", "under the
// following terms", "under these terms" or "under the same terms": words
// that point at a licence's terms, stating none.
bool refersToTerms(const std::vector<std::string>& words, size_t from, size_t i) {
  if (words[i] != "terms" || i < from + 2) return false;
  const std::string& before = words[i - 1];
  if (words[i - 2] == "under") return before == "the" || before == "these";
  return i >= from + 3 && words[i - 3] == "under" && words[i - 2] == "the" &&
         (before == "following" || before == "same");
}

// Words in a text between licences that state terms of their own: such a
// text is another licence, or a condition added to one.
bool statesTerms(const std::vector<std::string>& words, size_t from, size_t to) {
  static const std::set<std::string_view, std::less<>> kTermWords = {
      "shall", "must", "not", "may", "grant", "granted", "grants", "permission", "permitted", "permit",
      "condition", "conditions", "restriction", "restrictions", "prohibited", "except", "sell", "warranty",
      "warranties", "liability", "liable", "terms", "redistribute", "redistribution", "use", "copy", "modify"};
  for (size_t i = from; i < to; ++i) {
    if (kTermWords.contains(words[i]) && !refersToTerms(words, from, i)) return true;
  }
  return false;
}

// The most words around and between the licences of a file that may say
// which files each covers ("The following files were ported ..."), as
// long as they state no terms.
constexpr size_t kMaxExplanationWords = 60;

// One licence found in a stretch of a text: where its copy lies.
struct FoundPart {
  std::string id;
  size_t from = 0, to = 0;
  bool notice = false;  ///< a licence notice, not the licence's text
};

// Where the copy of `form` lies in words [from, to) of the text: from its
// first to its last word aligned with the form, widened by what of the
// form lies before and after those; nothing when no word aligns.
std::optional<std::pair<size_t, size_t>> copySpan(const HashedWords& text, size_t from, size_t to,
                                                  const ReferenceForm& form, bool oneCopy = false) {
  // One copy, with room for the words a copy may add.
  if (oneCopy) to = std::min(to, from + form.hashed.hashes.size() + form.hashed.hashes.size() / 8 + 8);
  auto chain = longestRisingChain(uniqueCommonWords(text, from, to, form.hashed, 0, form.hashed.hashes.size()));
  if (chain.empty()) return std::nullopt;
  auto [i0, j0] = chain.front();
  auto [i1, j1] = chain.back();
  size_t begin = i0 - std::min(i0 - from, j0);
  size_t end = std::min(to, i1 + 1 + (form.hashed.hashes.size() - j1 - 1));
  return std::make_pair(begin, end);
}

// The first word of [from, to) that begins a word pair of `form`; `to`
// when none does.
size_t firstPairOf(const HashedWords& text, size_t from, size_t to, const ReferenceForm& form) {
  for (size_t i = from; i + 1 < to; ++i) {
    if (std::binary_search(form.pairs.begin(), form.pairs.end(), pairHash(text.hashes[i], text.hashes[i + 1]))) {
      return i;
    }
  }
  return to;
}

// The numbers that follow the word "version" in words [from, to), in
// order ("version 2.1" gives 2 and 1).
std::vector<uint64_t> versionNumbers(const HashedWords& text, size_t from, size_t to) {
  static const uint64_t kVersion = wordHash("version");
  std::vector<uint64_t> out;
  for (size_t i = from; i < to; ++i) {
    if (text.hashes[i] != kVersion) continue;
    for (size_t j = i + 1; j < to && text.numeric[j]; ++j) out.push_back(text.hashes[j]);
  }
  return out;
}

// The notices grouped by the numbers after "version" in them.
const std::map<std::vector<uint64_t>, std::vector<Reference>>& noticesByVersion() {
  static const std::map<std::vector<uint64_t>, std::vector<Reference>> groups = [] {
    std::map<std::vector<uint64_t>, std::vector<Reference>> out;
    for (const Reference& ref : notices()) {
      const HashedWords& words = ref.forms[0].hashed;
      out[versionNumbers(words, 0, words.hashes.size())].push_back(ref);
    }
    return out;
  }();
  return groups;
}

// Whether words [from, to) are the licence `ref` (a full text, with the
// run-up margin over every other reference, or a notice).
bool isCopyOf(const HashedWords& text, size_t from, size_t to, const Reference& ref, bool notice) {
  HashedWords part;
  part.hashes.assign(text.hashes.begin() + static_cast<std::ptrdiff_t>(from),
                     text.hashes.begin() + static_cast<std::ptrdiff_t>(to));
  part.numeric.assign(text.numeric.begin() + static_cast<std::ptrdiff_t>(from),
                       text.numeric.begin() + static_cast<std::ptrdiff_t>(to));
  if (!notice) return matchOf(scoreHashed(part, references())) == ref.id;
  // Notices are compared with those of the same version, for the margin
  // between near relatives (the GPL's and the Lesser GPL's): the GNU
  // notices of two versions differ in little but the number.
  const auto& groups = noticesByVersion();
  auto group = groups.find(versionNumbers(part, 0, part.hashes.size()));
  if (group == groups.end()) return false;
  const LicenseScore score = scoreHashed(part, group->second);
  if (!ref.exact) return matchOf(score) == ref.id;
  return score.id == ref.id && score.similarity >= kLicenseMatchThreshold && score.longestAdded == 0 &&
         score.longestMissing == 0 && score.longestInserted == 0;
}

// Explains words [from, to) as licences one after the other, each a whole
// reference text or a notice, with at most short explanations between
// them; false when some stretch is neither.
bool findParts(const std::vector<std::string>& words, const HashedWords& text, size_t from, size_t to,
               std::vector<FoundPart>& found, int depth) {
  if (to - from <= kMaxExplanationWords && !statesTerms(words, from, to)) return true;
  if (depth > 8) return false;
  std::vector<uint64_t> pairs = pairSet(std::vector<uint64_t>(text.hashes.begin() + static_cast<std::ptrdiff_t>(from),
                                                              text.hashes.begin() + static_cast<std::ptrdiff_t>(to)));
  struct Candidate {
    const Reference* ref;
    const ReferenceForm* form;
    bool notice;
    double held;  // the share of the form's pairs the stretch holds
  };
  std::vector<Candidate> candidates;
  for (bool notice : {false, true}) {
    for (const Reference& ref : notice ? notices() : references()) {
      for (const ReferenceForm& form : ref.forms) {
        if (form.pairs.empty() || form.pairs.size() > pairs.size()) continue;
        double held = static_cast<double>(commonCount(pairs, form.pairs)) / static_cast<double>(form.pairs.size());
        if (held >= kLicenseMatchThreshold) candidates.push_back({&ref, &form, notice, held});
      }
    }
  }
  // The most completely held first, and of those the longest: a licence
  // that holds another (X11 holds MIT) before the one it holds.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.held != b.held) return a.held > b.held;
    return a.form->pairs.size() > b.form->pairs.size();
  });
  for (const Candidate& c : candidates) {
    auto span = copySpan(text, from, to, *c.form);
    if (!span || !isCopyOf(text, span->first, span->second, *c.ref, c.notice)) {
      // Where the licence stands twice, no word is unique to align on: look
      // again from its first word pair on, as far as one copy reaches.
      span = copySpan(text, firstPairOf(text, from, to, *c.form), to, *c.form, true);
      if (!span || !isCopyOf(text, span->first, span->second, *c.ref, c.notice)) continue;
    }
    std::vector<FoundPart> parts = found;
    parts.push_back({std::string(c.ref->id), span->first, span->second, c.notice});
    if (findParts(words, text, from, span->first, parts, depth + 1) &&
        findParts(words, text, span->second, to, parts, depth + 1)) {
      found = std::move(parts);
      return true;
    }
  }
  return false;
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

namespace {

// What the texts matched so far were, by the hash of their normalised
// words: the licence files of a vendor tree repeat (dozens of modules of one
// author ship one LICENSE, copyright lines apart). Bounded, and guarded for
// callers on several threads.
struct MatchMemo {
  std::mutex mu;
  std::unordered_map<uint64_t, LicenseTextMatch> byText;
};
constexpr size_t kMaxMemoEntries = 4096;

MatchMemo& matchMemo() {
  static MatchMemo memo;
  return memo;
}

uint64_t textKey(const HashedWords& hashed) {
  uint64_t key = hashed.hashes.size();
  for (uint64_t h : hashed.hashes) key = pairHash(key, h);
  return key;
}

LicenseTextMatch matchWords(const std::vector<std::string>& words, const HashedWords& hashed);

}  // namespace

LicenseTextMatch matchLicenseFileText(std::string_view text) {
  std::vector<std::string> words = licenseWords(text);
  if (words.empty()) return {};
  HashedWords hashed = hashWords(words);
  const uint64_t key = textKey(hashed);
  MatchMemo& memo = matchMemo();
  {
    std::lock_guard<std::mutex> lock(memo.mu);
    if (auto it = memo.byText.find(key); it != memo.byText.end()) return it->second;
  }
  LicenseTextMatch m = matchWords(words, hashed);
  std::lock_guard<std::mutex> lock(memo.mu);
  if (memo.byText.size() >= kMaxMemoEntries) memo.byText.clear();
  memo.byText.emplace(key, m);
  return m;
}

namespace {

LicenseTextMatch matchWords(const std::vector<std::string>& words, const HashedWords& hashed) {
  LicenseTextMatch m;
  m.hasWords = true;
  size_t choices = 0, laterVersions = 0;  // what the licences found say themselves
  if (std::string whole = matchOf(scoreHashed(hashed, references())); !whole.empty()) {
    m.ids = {whole};
    if (const Reference* ref = findReference(whole); ref != nullptr) {
      choices = ref->choices;
      laterVersions = ref->laterVersions;
    }
  } else {
    std::vector<FoundPart> parts;
    if (findParts(words, hashed, 0, words.size(), parts, 0)) {
      for (const FoundPart& part : parts) m.ids.push_back(part.id);
      std::sort(m.ids.begin(), m.ids.end());
      m.ids.erase(std::unique(m.ids.begin(), m.ids.end()), m.ids.end());
      // A notice's "any later version" is an offer, not the licence's own words.
      for (const FoundPart& part : parts) {
        if (part.notice) continue;
        std::vector<std::string> own(words.begin() + static_cast<std::ptrdiff_t>(part.from),
                                     words.begin() + static_cast<std::ptrdiff_t>(part.to));
        choices += choiceCount(own);
        laterVersions += laterVersionCount(own);
      }
    }
  }
  if (m.ids.size() == 1) m.id = m.ids[0];
  m.offersChoice = choiceCount(words) > choices;
  m.offersLaterVersion = laterVersionCount(words) > laterVersions;
  return m;
}

}  // namespace

LicenseOffers licenseOffers(std::string_view text) {
  std::vector<std::string> words = licenseWords(text);
  return {choiceCount(words), laterVersionCount(words)};
}

}  // namespace quarnel
