#include "source/releases.h"

#include "source/version.h"

namespace quarnel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isDigit(c) || isAlpha(c); }

// The leading number of a version ("2" of "2.1.0"), -1 when it has none.
long long leadingNumber(std::string_view version) {
  long long n = 0;
  size_t i = 0;
  for (; i < version.size() && isDigit(version[i]) && i < 18; ++i) n = n * 10 + (version[i] - '0');
  return i == 0 ? -1 : n;
}

// Whether `a` should win over `b` when both derive the same version.
bool preferredTag(const std::string& a, const std::string& b) {
  bool semverA = isSemverTag(a), semverB = isSemverTag(b);
  if (semverA != semverB) return semverA;
  return a > b;
}

}  // namespace

int rpmVersionCompare(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    while (i < a.size() && !isAlnum(a[i]) && a[i] != '~' && a[i] != '^') ++i;
    while (j < b.size() && !isAlnum(b[j]) && b[j] != '~' && b[j] != '^') ++j;
    const char ca = i < a.size() ? a[i] : '\0';
    const char cb = j < b.size() ? b[j] : '\0';
    if (ca == '~' || cb == '~') {
      if (ca != '~') return 1;
      if (cb != '~') return -1;
      ++i, ++j;
      continue;
    }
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
    if (ej == j) return numeric ? 1 : -1;  // segments of different kinds
    std::string_view sa = a.substr(i, ei - i), sb = b.substr(j, ej - j);
    if (numeric) {
      while (sa.size() > 1 && sa[0] == '0') sa.remove_prefix(1);
      while (sb.size() > 1 && sb[0] == '0') sb.remove_prefix(1);
      if (sa.size() != sb.size()) return sa.size() > sb.size() ? 1 : -1;
    }
    if (int c = sa.compare(sb); c != 0) return c < 0 ? -1 : 1;
    i = ei, j = ej;
  }
  const bool endA = i >= a.size(), endB = j >= b.size();
  if (endA && endB) return 0;
  return endA ? -1 : 1;
}

bool isPrereleaseVersion(std::string_view version, std::string_view tag) {
  if (version.find('~') != std::string_view::npos) return true;
  if (!isSemverTag(tag)) return false;
  size_t plus = tag.find('+');
  return tag.substr(0, plus).find('-') != std::string_view::npos;
}

int importPathMajor(std::string_view gopkg) {
  size_t slash = gopkg.rfind('/');
  if (slash == std::string_view::npos) return 0;
  std::string_view last = gopkg.substr(slash + 1);
  if (last.size() < 2 || last[0] != 'v' || last[1] == '0') return 0;
  long long n = leadingNumber(last.substr(1));
  if (n < 2 || std::to_string(n).size() != last.size() - 1) return 0;
  return static_cast<int>(n);
}

std::optional<TagRelease> newestRelease(const std::vector<std::string>& tags, std::string_view gopkg,
                                        bool includePrereleases) {
  const int major = importPathMajor(gopkg);
  std::optional<TagRelease> best;
  for (const std::string& tag : tags) {
    if (tag.find("/v") != std::string::npos) continue;  // a nested module's, as `git describe --exclude */v*`
    std::string version = tagDerivedVersion(tag);
    if (version.empty() || version.find('/') != std::string::npos) continue;
    if (major != 0 && leadingNumber(version) != major) continue;
    if (!includePrereleases && isPrereleaseVersion(version, tag)) continue;
    int order = best ? rpmVersionCompare(version, best->version) : 1;
    if (order > 0 || (order == 0 && preferredTag(tag, best->tag))) best = TagRelease{tag, std::move(version)};
  }
  return best;
}

}  // namespace quarnel
