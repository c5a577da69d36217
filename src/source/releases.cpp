/*
 * Decides from tag names which release of a Go module is newest and whether a packaged version
 * came from such a tag. moduleTagsOf splits the module path into a tag prefix and a major version,
 * goVersionOfTag uses these to filter tags, and newestRelease ranks what is left with
 * compareGoVersions. That order and isGoVersion both rest on splitGoVersion, so a text is valid
 * exactly when it can be ordered as a version. rpmVersionCompare is a separate order, for RPM
 * version texts.
 */
#include "source/releases.h"

#include <algorithm>

#include "formats/module_path.h"
#include "platform/format.h"
#include "platform/pattern.h"
#include "source/version.h"

#include "platform/format.h"

namespace quarnel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isDigit(c) || isAlpha(c); }

// The leading number of a version ("2" of "2.1.0"), -1 when it has none.
long long leadingNumber(std::string_view version) {
  long long n = 0;
  size_t i = 0;
  // Stopping after 18 digits keeps n below 10^18, which fits a long long; later digits are
  // ignored.
  for (; i < version.size() && isDigit(version[i]) && i < 18; ++i) n = n * 10 + (version[i] - '0');
  return i == 0 ? -1 : n;
}

}  // namespace

// Compares one run of digits or letters per round, after skipping separators, so "1.0" and "1_0"
// are equal although their texts differ.
int rpmVersionCompare(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    while (i < a.size() && !isAlnum(a[i]) && a[i] != '~' && a[i] != '^') ++i;
    while (j < b.size() && !isAlnum(b[j]) && b[j] != '~' && b[j] != '^') ++j;
    const char ca = i < a.size() ? a[i] : '\0';
    const char cb = j < b.size() ? b[j] : '\0';
    // This has to come before the end-of-text check below: for "1.0~rc1" against "1.0", ca is "~"
    // and cb is the end, and the result must be -1.
    if (ca == '~' || cb == '~') {
      if (ca != '~') return 1;
      if (cb != '~') return -1;
      ++i, ++j;
      continue;
    }
    // The end is tested first because "^" is newer than the end but older than anything else:
    // "1.0^a" beats "1.0" and loses to "1.0.1".
    if (ca == '^' || cb == '^') {
      if (ca == '\0') return -1;
      if (cb == '\0') return 1;
      if (ca != '^') return 1;
      if (cb != '^') return -1;
      ++i, ++j;
      continue;
    }
    if (ca == '\0' || cb == '\0') break;
    const bool numeric = isDigit(ca);
    auto segmentEnd = [numeric](std::string_view s, size_t k) {
      while (k < s.size() && (numeric ? isDigit(s[k]) : isAlpha(s[k]))) ++k;
      return k;
    };
    const size_t ei = segmentEnd(a, i), ej = segmentEnd(b, j);
    // The kind of run is taken from a, so an empty run in b means that b has the other kind here.
    if (ej == j) return numeric ? 1 : -1;  // segments of different kinds
    std::string_view sa = a.substr(i, ei - i), sb = b.substr(j, ej - j);
    if (numeric) {
      while (sa.size() > 1 && sa[0] == '0') sa.remove_prefix(1);
      while (sb.size() > 1 && sb[0] == '0') sb.remove_prefix(1);
      // Without leading zeros the longer number is the larger one (10 against 9), so no conversion
      // is needed that could overflow.
      if (sa.size() != sb.size()) return sa.size() > sb.size() ? 1 : -1;
    }
    if (int c = sa.compare(sb); c != 0) return c < 0 ? -1 : 1;
    i = ei, j = ej;
  }
  // The side with text left is newer: "1.0.1" beats "1.0".
  const bool endA = i >= a.size(), endB = j >= b.size();
  if (endA && endB) return 0;
  return endA ? -1 : 1;
}

bool isPrereleaseVersion(std::string_view version, std::string_view tag) {
  if (version.find('~') != std::string_view::npos) return true;
  if (!isSemverTag(tag)) return false;
  // Build metadata may contain a dash too, so it is cut off first: "v1.0.0+a-b" is not a
  // prerelease.
  size_t plus = tag.find('+');
  return tag.substr(0, plus).find('-') != std::string_view::npos;
}

ModuleTags moduleTagsOf(std::string_view modulePath, std::string_view repoRoot) {
  ModuleTags m;
  m.pathMajor = importPathMajor(modulePath);
  m.dotMajor = m.pathMajor != 0 && modulePath.starts_with("gopkg.in/");
  std::string_view base = modulePath;
  // The last match is the suffix, so "example.com/x/v2" gives the base "example.com/x".
  if (m.pathMajor != 0) base = modulePath.substr(0, modulePath.rfind(m.dotMajor ? ".v" : "/v"));
  m.base = std::string(base);
  // Working on the base keeps the major suffix out of the prefix: "example.com/x/sub/v2" under
  // "example.com/x" gives "sub/". The slash test stops "example.com/xy" from counting as a
  // directory below "example.com/x".
  if (base.size() > repoRoot.size() && base.starts_with(repoRoot) && base[repoRoot.size()] == '/') {
    m.prefix = std::string(base.substr(repoRoot.size() + 1)) + "/";
  }
  return m;
}

std::string modulePathForMajor(const ModuleTags& module, int major) {
  return module.base + (module.dotMajor ? ".v" : "/v") + std::to_string(major);
}

std::string goVersionOfTag(std::string_view tag, const ModuleTags& module) {
  if (!tag.starts_with(module.prefix)) return "";
  std::string_view v = tag.substr(module.prefix.size());
  if (!v.starts_with('v') || !isGoVersion(v) || v.find('+') != std::string_view::npos) return "";
  // Canonical: all three numbers (v1.2 is the short form of v1.2.0).
  std::string_view core = v.substr(0, v.find('-'));
  if (std::count(core.begin(), core.end(), '.') != 2 || isPseudoVersion(v)) return "";
  return std::string(v);
}

bool isPseudoVersion(std::string_view version) {
  // The pattern alone would accept leading zeros such as "v01", so isGoVersion has to agree as
  // well.
  static const RE2& pseudo = newPattern(
      R"(^v[0-9]+\.(0\.0-|\d+\.\d+-([^+]*\.)?0\.)\d{14}-[A-Za-z0-9]+(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  return isGoVersion(version) && RE2::FullMatch(version, pseudo);
}

// The cap of 2^30 keeps the cast to int in range for very long numbers; -1 passes through
// unchanged.
int leadingMajor(std::string_view version) { return static_cast<int>(std::min<long long>(leadingNumber(version), 1 << 30)); }

namespace {

// The major version of a Go version ("v2.3.0" → 2).
int goMajor(std::string_view v) { return leadingMajor(v.substr(1)); }

// With a major suffix only that major belongs to the module. Without one, 0 and 1 do, and also the
// packaged major from 2 up: packaged 3 accepts v3 tags but not v2.
bool ownMajor(int major, const ModuleTags& module, int packagedMajor) {
  if (module.pathMajor != 0) return major == module.pathMajor;
  return major <= 1 || (packagedMajor >= 2 && major == packagedMajor);
}

}  // namespace

ReleaseFinding newestRelease(const std::vector<std::string>& tags, const ModuleTags& module, int packagedMajor,
                             bool includePrereleases) {
  ReleaseFinding found;
  std::string bestGo, otherGo;
  for (const std::string& tag : tags) {
    const std::string v = goVersionOfTag(tag, module);
    if (v.empty()) continue;
    const bool prerelease = v.find('-') != std::string::npos;
    if (prerelease && !includePrereleases) continue;
    const int major = goMajor(v);
    if (!ownMajor(major, module, packagedMajor)) {
      // Only majors above both the path's and the packaged one are reported, so v1 tags are passed
      // over silently for a /v2 module. The first candidate beats the empty otherGo because an
      // invalid text sorts lowest.
      if (major > std::max(module.pathMajor, std::max(packagedMajor, 1)) && compareGoVersions(v, otherGo) > 0) {
        otherGo = v;
      }
      continue;
    }
    std::string version = tagDerivedVersion(v);
    // Skipping before bestGo changes keeps a tag without a derived version from hiding an older
    // usable one.
    if (version.empty()) continue;
    if (bestGo.empty() || compareGoVersions(v, bestGo) > 0) {
      bestGo = v;
      found.newest = TagRelease{tag, std::move(version)};
    }
  }
  if (!otherGo.empty()) {
    found.otherMajor = otherGo + " exists as " + modulePathForMajor(module, goMajor(otherGo)) + ", another module";
  }
  return found;
}

// Tags that derive the version decide first: one accepted tag is enough, and if none of them is
// accepted the answer is false. The form of the version counts only when no tag derives it.
bool packagedFromGoVersion(std::string_view version, const std::vector<std::string>& tags, const ModuleTags& module,
                           int packagedMajor) {
  bool derived = false;
  for (const std::string& tag : tags) {
    if (tagDerivedVersion(tag) != version) continue;
    derived = true;
    const std::string v = goVersionOfTag(tag, module);
    if (!v.empty() && ownMajor(goMajor(v), module, packagedMajor)) return true;
  }
  if (derived) return false;
  static const RE2& goShape = newPattern(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)([~-][0-9A-Za-z.~-]+)?$)");
  return RE2::FullMatch(version, goShape);
}

namespace {

// A version split for Go's order: the three numbers as digit texts (no
// leading zeros) and the prerelease, "" for a release.
struct GoVersionParts {
  // These are views into the text given to splitGoVersion, which must outlive them.
  std::string_view major, minor, patch, prerelease;
};

bool isNumber(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool isPrereleaseIdentifier(std::string_view s) {
  if (s.empty()) return false;
  bool digitsOnly = true;
  for (char c : s) {
    if (!isAlnum(c) && c != '-') return false;
    digitsOnly = digitsOnly && isDigit(c);
  }
  // An identifier of digits only must not have leading zeros: "01" fails, while "0" and "01a"
  // pass.
  return !digitsOnly || isNumber(s);
}

bool isBuildIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isAlnum(c) && c != '-') return false;
  }
  return true;
}

// Every identifier of a dot-separated list passes `test`.
template <class Test>
bool allIdentifiers(std::string_view list, Test test) {
  size_t start = 0;
  while (true) {
    size_t dot = list.find('.', start);
    // An empty list, a doubled dot or a trailing dot reaches the test as an empty identifier,
    // which both identifier tests refuse.
    if (!test(list.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::optional<GoVersionParts> splitGoVersion(std::string_view v) {
  if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
  GoVersionParts p;
  // Build metadata goes first, so that a dash inside it is not taken for the start of a
  // prerelease.
  if (size_t plus = v.find('+'); plus != std::string_view::npos) {
    if (!allIdentifiers(v.substr(plus + 1), isBuildIdentifier)) return std::nullopt;
    v = v.substr(0, plus);
  }
  std::string_view core = v;
  if (size_t dash = v.find('-'); dash != std::string_view::npos) {
    core = v.substr(0, dash);
    p.prerelease = v.substr(dash + 1);
    if (!allIdentifiers(p.prerelease, isPrereleaseIdentifier)) return std::nullopt;
  }
  std::string_view* parts[] = {&p.major, &p.minor, &p.patch};
  int n = 0;
  for (std::string_view rest = core; n < 3; ++n) {
    size_t dot = rest.find('.');
    *parts[n] = rest.substr(0, dot);
    if (!isNumber(*parts[n])) return std::nullopt;
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
    if (n == 2) return std::nullopt;
  }
  // The short forms "v1" and "v1.2" carry no prerelease in Go's order.
  if (p.patch.empty() && !p.prerelease.empty()) return std::nullopt;
  if (p.minor.empty()) p.minor = "0";
  if (p.patch.empty()) p.patch = "0";
  return p;
}

// Both texts must be free of leading zeros, as isNumber ensures; then length decides first and
// equal lengths compare bytewise.
int compareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int comparePrerelease(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;  // a release after its prereleases
  if (b.empty()) return -1;
  // Going by identifier puts "rc.2" before "rc.10", which a plain text comparison would reverse.
  // When one list is the start of the other, the shorter comes first: "rc" before "rc.1".
  std::vector<std::string_view> x = split(a, '.'), y = split(b, '.');
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    bool nx = isNumber(x[i]), ny = isNumber(y[i]);
    if (nx != ny) return nx ? -1 : 1;  // numeric identifiers first
    int c = nx ? compareNumbers(x[i], y[i]) : x[i].compare(y[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

}  // namespace

bool isGoVersion(std::string_view version) { return splitGoVersion(version).has_value(); }

int compareGoVersions(std::string_view a, std::string_view b) {
  std::optional<GoVersionParts> x = splitGoVersion(a), y = splitGoVersion(b);
  if (!x || !y) return x ? 1 : (y ? -1 : 0);
  if (int c = compareNumbers(x->major, y->major)) return c;
  if (int c = compareNumbers(x->minor, y->minor)) return c;
  if (int c = compareNumbers(x->patch, y->patch)) return c;
  return comparePrerelease(x->prerelease, y->prerelease);
}

}  // namespace quarnel
