// The tag and number rules of the version derivation, on any tag text.
// Properties: the derived version is empty or starts at a number and is its
// own fixed point; isSemverTag agrees with a separate reading of SemVer
// 2.0.0 with a leading "v"; the integer readers agree with std::from_chars
// on plain decimals and read back what they print; the UTC date agrees with
// gmtime over the years it covers.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include "source/version.h"
#include "fuzz_support.h"
#include "platform/format.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool numericPart(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), isDigit)) return false;
  return s.size() == 1 || s[0] != '0';
}

// Dot-separated identifiers; numeric ones without leading zeros when asked.
bool identifiers(std::string_view s, bool prerelease) {
  if (s.empty()) return false;
  for (std::string_view id : split(s, '.')) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), isIdentChar)) return false;
    bool numeric = std::all_of(id.begin(), id.end(), isDigit);
    if (prerelease && numeric && !numericPart(id)) return false;
  }
  return true;
}

bool semverByHand(std::string_view tag) {
  if (!tag.starts_with('v')) return false;
  tag.remove_prefix(1);
  size_t plus = tag.find('+');
  if (plus != std::string_view::npos) {
    if (!identifiers(tag.substr(plus + 1), false)) return false;
    tag = tag.substr(0, plus);
  }
  size_t dash = tag.find('-');
  if (dash != std::string_view::npos) {
    if (!identifiers(tag.substr(dash + 1), true)) return false;
    tag = tag.substr(0, dash);
  }
  std::vector<std::string_view> core = split(tag, '.');
  return core.size() == 3 && numericPart(core[0]) && numericPart(core[1]) && numericPart(core[2]);
}

bool plainDecimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

std::string gmtimeDate(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view tag(reinterpret_cast<const char*>(data), size);
  if (size > 4096) return 0;

  std::string version = tagDerivedVersion(tag);
  check(version.empty() || fromFirstNumber(version) == version, "a derived version starts at a number",
        shown(version));
  check(tagDerivedVersion(version) == version, "a derived version is its own fixed point", shown(tag));
  check(isSemverTag(tag) == semverByHand(tag), "isSemverTag reads SemVer 2.0.0", shown(tag));

  Result<int64_t> any = parseIntAnyBase(tag);
  Result<int64_t> dec = parseDecimal(tag);
  if (plainDecimal(tag)) {
    std::string_view digits = tag[0] == '+' ? tag.substr(1) : tag;
    int64_t want = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), want);
    bool fits = ec == std::errc() && ptr == digits.data() + digits.size();
    check(dec.ok() == fits && (!fits || *dec == want), "parseDecimal agrees with from_chars", shown(tag));
  } else {
    check(!dec.ok(), "parseDecimal takes only decimals", shown(tag));
  }
  if (!dec.ok()) {
    std::string m = dec.error().message();
    check(m == "strconv.Atoi: parsing " + quote(tag) + ": invalid syntax" ||
              m == "strconv.Atoi: parsing " + quote(tag) + ": value out of range",
          "parseDecimal's error names the text", m);
  }
  if (any.ok()) {
    check(parseIntAnyBase(std::to_string(*any)).ok() && *parseIntAnyBase(std::to_string(*any)) == *any,
          "parseIntAnyBase reads back what it printed", shown(tag));
  }
  if (dec.ok()) {
    bool leadingZero = tag.find_first_not_of("+-") != std::string_view::npos &&
                       tag[tag.find_first_not_of("+-")] == '0' && tag.size() - tag.find_first_not_of("+-") > 1;
    // "010" is octal to ParseInt with base 0, decimal to Atoi.
    check(leadingZero || (any.ok() && *any == *dec), "both readers agree on decimals", shown(tag));
  }

  // Dates: the input's first eight bytes as a time within gmtime's years.
  int64_t t = 0;
  std::memcpy(&t, data, std::min(size, sizeof t));
  t %= int64_t{253402300800};  // up to year 9999, either side of 1970
  if (t >= -30610224000) {    // from year 1000: gmtime writes no leading zeros
    check(utcDateDigits(t) == gmtimeDate(t), "the UTC date agrees with gmtime", std::to_string(t));
  }
  return 0;
}
