// Release templates and Go time layouts. Only what a reproducible build
// can know is expanded: the tag, the version and the commit; anything
// else is refused by name, so that the caller can leave out that one word.
#include "formats/release_template.h"

#include <array>
#include <optional>
#include <utility>

#include "platform/format.h"

namespace quarnel {
namespace {

// A moment in UTC; the defaults are Unix time 0, which was a Thursday. Months and days count from
// 1, so kMonths is read at `month - 1`, but kWeekdays at `weekday` itself.
struct CivilTime {
  int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0, weekday = 4;  // weekday 0: Sunday
};

// Division that rounds down, where "/" rounds toward zero. For times before 1970 this matters:
// second -1 becomes day -1 with 86399 seconds left, which is 23:59:59, instead of day 0 with a
// negative rest.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilTime civilFromUnix(int64_t unixTime) {
  CivilTime t;
  const int64_t days = floorDiv(unixTime, 86400);
  const int64_t secs = unixTime - days * 86400;
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  // `days % 7` lies between -6 and 6, so adding 11 keeps the sum positive. 11 is 4 for the
  // Thursday of day 0 plus a full week: day 0 gives 4, day -1 gives 10 % 7 = 3, a Wednesday.
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);
  // Moves the origin to 1 March of year 0. With years starting in March the leap day comes last
  // and does not shift the months before it. Day 0 gives z = 719468, era 4, doe 135080, yoe 369,
  // doy 306 and mp 10, hence day 1, month 1 and year 369 + 1600 + 1 = 1970.
  const int64_t z = days + 719468;
  // The calendar repeats every 400 years, which are 146097 days; `floorDiv` keeps `doe` in 0 to
  // 146096 for early dates too.
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365, which gives a year of the era
  // from 0 to 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counts months from March as 0. Five months in a row from there have 153 days, which lets one
  // formula stand in for a table of lengths.
  const int64_t mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the year that began the March before, so the calendar year is
  // one higher.
  t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
  return t;
}

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// False past the end of the text, so a caller can look ahead without a length check.
bool isLower(std::string_view s, size_t i) { return i < s.size() && s[i] >= 'a' && s[i] <= 'z'; }
bool isDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// The length of the layout token Go's layout reader sees at `i`, or 0 for
// a literal byte; the same precedence as Go's own scan.
size_t tokenLength(std::string_view s, size_t i) {
  auto at = [&](std::string_view word) { return s.substr(i, word.size()) == word; };
  switch (s[i]) {
    case 'J':
      if (at("January")) return 7;
      // "Jan" followed by a lower-case letter is part of a word: "Janet" stays literal.
      return at("Jan") && !isLower(s, i + 3) ? 3 : 0;
    case 'M':
      if (at("Monday")) return 6;
      if (at("Mon") && !isLower(s, i + 3)) return 3;
      return at("MST") ? 3 : 0;
    case '0':
      // Takes "01" to "06", also those that formatToken has no answer for; they then become an
      // error instead of being copied as text.
      if (i + 1 < s.size() && s[i + 1] >= '1' && s[i + 1] <= '6') return 2;
      return at("002") ? 3 : 0;
    case '1': return at("15") ? 2 : 1;
    case '2': return at("2006") ? 4 : 1;
    case '_':
      // Only the "_" is literal here: the next call starts at the "2" and reads the year. Without
      // this test "_2" would match and split "2006".
      if (at("_2006")) return 0;
      if (at("_2")) return 2;
      return at("__2") ? 3 : 0;
    case '3': case '4': case '5': return 1;
    case 'P': return at("PM") ? 2 : 0;
    case 'p': return at("pm") ? 2 : 0;
    case '-':
    case 'Z':
      // A longer form stands before its own prefix. With "07" first, "-0700" would be read as
      // "-07" and a literal "00".
      for (std::string_view tail : {"070000", "07:00:00", "0700", "07:00", "07"}) {
        if (s.substr(i + 1, tail.size()) == tail) return tail.size() + 1;
      }
      return 0;
    case '.':
    case ',': {
      if (i + 1 >= s.size() || (s[i + 1] != '0' && s[i + 1] != '9')) return 0;
      size_t j = i + 1;
      while (j < s.size() && s[j] == s[i + 1]) ++j;
      // A run of equal digits is a fraction unless another digit follows. ".000" has length 4, but
      // in ".05" the dot is literal and "05" is read next as the seconds.
      return isDigit(s, j) ? 0 : j - i;
    }
    default: return 0;
  }
}

// Gives nothing for a token that tokenLength knows but this function cannot write, such as "3" or
// ".000", and formatGoTime turns that into an error. The zone tokens have fixed answers because
// CivilTime is in UTC.
std::optional<std::string> formatToken(std::string_view token, const CivilTime& t) {
  if (token == "2006") return fmt::format("{:04}", t.year);
  if (token == "01") return fmt::format("{:02}", t.month);
  if (token == "02") return fmt::format("{:02}", t.day);
  if (token == "15") return fmt::format("{:02}", t.hour);
  if (token == "04") return fmt::format("{:02}", t.minute);
  if (token == "05") return fmt::format("{:02}", t.second);
  if (token == "January") return std::string(kMonths[t.month - 1]);
  if (token == "Jan") return std::string(kMonths[t.month - 1]).substr(0, 3);
  if (token == "Monday") return std::string(kWeekdays[t.weekday]);
  if (token == "Mon") return std::string(kWeekdays[t.weekday]).substr(0, 3);
  if (token == "MST") return std::string("UTC");
  if (token == "Z07:00") return std::string("Z");
  if (token == "-0700") return std::string("+0000");
  return std::nullopt;
}

// The layout of a Go string literal, double-quoted (\" and \\ escapes
// only) or back-quoted, making up all of `text`.
std::optional<std::string> stringLiteral(std::string_view text) {
  // The length test refuses a lone quote mark, which would otherwise be both front and back.
  if (text.size() < 2 || text.front() != text.back()) return std::nullopt;
  const std::string_view inner = text.substr(1, text.size() - 2);
  if (text.front() == '`') {
    if (inner.find('`') != std::string_view::npos) return std::nullopt;
    return std::string(inner);
  }
  if (text.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    // A bare quote inside means the literal ended earlier and more text follows, as in "a" "b".
    if (inner[i] == '"') return std::nullopt;
    if (inner[i] == '\\') {
      // Steps over the backslash, so the escaped character is what gets pushed. A backslash at the
      // very end means that the closing quote was itself escaped.
      if (++i >= inner.size() || (inner[i] != '"' && inner[i] != '\\')) return std::nullopt;
    }
    out.push_back(inner[i]);
  }
  return out;
}

std::optional<std::string> fieldValue(std::string_view name, const TemplateFacts& f) {
  if (name == ".Version") return f.version;
  if (name == ".Tag") return f.tag;
  if (name == ".Commit" || name == ".FullCommit") return f.fullCommit;
  if (name == ".ShortCommit") return f.shortCommit;
  // Both names give the commit's time, so the result is the same whenever the build runs.
  if (name == ".Date" || name == ".CommitDate") {
    auto text = formatGoTime("2006-01-02T15:04:05Z07:00", f.commitTime);
    return text.ok() ? std::optional<std::string>(*text) : std::nullopt;
  }
  if (name == ".Timestamp" || name == ".CommitTimestamp") return std::to_string(f.commitTime);
  // An empty project name counts as unknown, so the action is refused instead of expanding to
  // nothing.
  if (name == ".ProjectName" && !f.projectName.empty()) return f.projectName;
  return std::nullopt;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One action's text between the braces, trim markers already removed.
Result<std::string> evaluateAction(std::string_view action, std::string_view written, const TemplateFacts& f) {
  const Error notUnderstood = makeError("template " + quote(written) + " not understood");
  const std::string_view body = trimSpace(action);
  if (auto value = fieldValue(body, f)) return *value;
  // The blank is required, so a longer name that merely begins with "time" is not taken for the
  // function.
  if (body.substr(0, 4) == "time" && body.size() > 4 && isBlank(body[4])) {
    auto layout = stringLiteral(trimSpace(body.substr(5)));
    if (!layout) return notUnderstood;
    auto text = formatGoTime(*layout, f.commitTime);
    if (!text.ok()) return wrap("template " + quote(written), text.error());
    return *text;
  }
  return notUnderstood;
}

}  // namespace

Result<std::string> formatGoTime(std::string_view layout, int64_t unixTime) {
  const CivilTime t = civilFromUnix(unixTime);
  std::string out;
  // No step in the loop header, since each pass moves on by a byte or a whole token. "2006.01" at
  // time 0 reads the year, keeps the dot as a literal because "01" follows it, then reads the
  // month: "1970.01".
  for (size_t i = 0; i < layout.size();) {
    const size_t length = tokenLength(layout, i);
    if (length == 0) {
      out.push_back(layout[i++]);
      continue;
    }
    const std::string_view token = layout.substr(i, length);
    auto text = formatToken(token, t);
    if (!text) return makeError("layout token " + quote(token) + " not understood");
    out += *text;
    i += length;
  }
  return out;
}

Result<std::string> expandTemplates(std::string_view text, const TemplateFacts& facts) {
  std::string out;
  // Carries a "-}}" over to the next pass, where the literal text after that action is trimmed.
  bool trimNext = false;
  while (!text.empty()) {
    const size_t open = text.find("{{");
    std::string_view literal = text.substr(0, open);
    if (trimNext) {
      while (!literal.empty() && isBlank(literal.front())) literal.remove_prefix(1);
    }
    out += literal;
    if (open == std::string_view::npos) break;
    const size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      return makeError("template " + quote(text.substr(open)) + " not closed");
    }
    // Taken before the trim markers are removed, so that errors quote the action as it stands in
    // the text.
    const std::string_view written = text.substr(open, close + 2 - open);
    std::string_view action = text.substr(open + 2, close - open - 2);
    // The "-" is a trim marker only with a blank beside it, as in Go's templates. "a {{- .Tag -}}
    // b" with the tag "v1" gives "av1b".
    if (action.size() >= 2 && action[0] == '-' && isBlank(action[1])) {
      while (!out.empty() && isBlank(out.back())) out.pop_back();
      action.remove_prefix(1);
    }
    trimNext = action.size() >= 2 && action.back() == '-' && isBlank(action[action.size() - 2]);
    if (trimNext) action.remove_suffix(1);
    auto value = evaluateAction(action, written, facts);
    // The first action that is refused ends the expansion, and no partial text is returned.
    if (!value.ok()) return value.error();
    out += *value;
    // Goes on behind the action in the input. The value went to `out` and is not scanned again, so
    // braces in it would stay as they are.
    text.remove_prefix(close + 2);
  }
  return out;
}

namespace {

// The end of the {{ … }} action at `at` (just after its "}}"), npos when
// it is not closed.
size_t actionEnd(std::string_view text, size_t at) {
  const size_t close = text.find("}}", at + 2);
  return close == std::string_view::npos ? close : close + 2;
}

}  // namespace

// Splits at blanks but keeps a template action in one piece, so -X=v={{ .Version }} is one word. A
// quote groups only at the start of a word; further in it is an ordinary character, so x="a b"
// gives two words.
Result<std::vector<std::string>> splitFlagWords(std::string_view text, bool asWritten) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    if (text[i] == '\'' || text[i] == '"') {
      const char q = text[i++];
      while (i < text.size() && text[i] != q) {
        // Jumps over the whole action, since quotes inside it, as around a time layout, must not
        // end the word.
        if (text.substr(i, 2) == "{{") {
          i = actionEnd(text, i);
          if (i == std::string_view::npos) return makeError("unterminated {{ action");
        } else {
          ++i;
        }
      }
      if (i >= text.size()) return makeError(std::string("unterminated ") + q + " quote");
      ++i;  // the closing quote ends the word, a blank or not after it
      // For 'a b' at 0, `i` is now 5: as written that is all five characters, otherwise the three
      // from position 1. An empty pair of quotes gives an empty word.
      words.emplace_back(asWritten ? text.substr(start, i - start) : text.substr(start + 1, i - start - 2));
      continue;
    }
    while (i < text.size() && !isBlank(text[i])) {
      if (text.substr(i, 2) == "{{") {
        i = actionEnd(text, i);
        if (i == std::string_view::npos) return makeError("unterminated {{ action");
      } else {
        ++i;
      }
    }
    words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace quarnel
