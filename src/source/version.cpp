/*
 * Turns the state of a git checkout into a package version by running git and reading its output.
 * pkgVersionFromGit drives the work: it looks for a tag, and releaseVersion records that tag in
 * the upstream and shapes it into version text. When no tag is found or a prerelease is forced,
 * snapshotVersion goes on to build a version from the date and hash of HEAD. That order matters,
 * because snapshotVersion branches on the hasRelease flag that releaseVersion sets. The integer
 * parsers, date conversion and tag patterns serve these steps.
 */
#include "source/version.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include "source/upstream.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/pattern.h"
#include "platform/process.h"

namespace quarnel {

namespace {

Error numError(std::string_view func, std::string_view s, std::string_view reason) {
  return makeError(fmt::format("strconv.{}: parsing {}: {}", func, quote(s), reason));
}

// Whether the underscores of an integer literal stand only between digits
// or between a base prefix and a digit.
bool underscoresOK(std::string_view s) {
  // The class of the previous character is enough to judge an underscore: "1__2" fails at the
  // second one because saw is still '_', and "_1" fails because saw is '^'.
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'b' || p == 'o' || p == 'x') {
      i = 2;
      // The prefix counts as a digit, so "0x_1F" passes.
      saw = '0';
      hex = p == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    char lower = static_cast<char>(c | 0x20);
    if ((c >= '0' && c <= '9') || (hex && lower >= 'a' && lower <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

enum class UintStatus { ok, syntax, range };

// The unsigned part of parseIntAnyBase; `base` 0 picks it from the prefix.
UintStatus parseUnsigned(std::string_view s, int base, uint64_t& out) {
  out = 0;
  if (s.empty()) return UintStatus::syntax;
  const bool base0 = base == 0;
  const std::string_view whole = s;
  if (base0) {
    base = 10;
    if (s[0] == '0') {
      // A prefix needs a character after it, so a bare "0x" takes the octal path, where 'x'
      // becomes 33 and fails the digit test. A plain "0" takes it too, leaves nothing for the loop
      // and gives 0.
      char p = s.size() >= 3 ? static_cast<char>(s[1] | 0x20) : '\0';
      if (p == 'b' || p == 'o' || p == 'x') {
        base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  }
  // The smallest n whose product with the base no longer fits in 64 bits. For base 10 it is
  // 1844674407370955162, and ten times that is just above UINT64_MAX.
  const uint64_t cutoff = UINT64_MAX / static_cast<uint64_t>(base) + 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    char lower = static_cast<char>(c | 0x20);
    // With a fixed base an underscore falls through to the syntax error. With base 0 it is skipped
    // here and its placement is checked after the loop, on the text that still has its prefix.
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower >= 'a' && lower <= 'z') {
      d = static_cast<unsigned>(lower - 'a' + 10);
    } else {
      return UintStatus::syntax;
    }
    if (d >= static_cast<unsigned>(base)) return UintStatus::syntax;
    // Overflow ends the scan at once, so bad characters further on are not seen and the status is
    // range, not syntax.
    if (n >= cutoff) return UintStatus::range;
    n *= static_cast<uint64_t>(base);
    uint64_t n1 = n + d;
    // The product fits but the sum may wrap: 18446744073709551610 + 6 gives 0, which is less than
    // n.
    if (n1 < n) return UintStatus::range;
    n = n1;
  }
  if (underscores && !underscoresOK(whole)) return UintStatus::syntax;
  out = n;
  return UintStatus::ok;
}

// Strips one sign and leaves the digits to parseUnsigned, so a lone "-" or a second sign is
// invalid syntax. Errors quote the text with its sign.
Result<int64_t> parseSigned(std::string_view s, int base, std::string_view func) {
  const std::string_view whole = s;
  if (s.empty()) return numError(func, whole, "invalid syntax");
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t un = 0;
  UintStatus st = parseUnsigned(s, base, un);
  if (st == UintStatus::syntax) return numError(func, whole, "invalid syntax");
  // The negative side reaches one further than the positive: 2^63 is accepted after "-" and out of
  // range without it.
  constexpr uint64_t limit = uint64_t{1} << 63;
  if (st == UintStatus::range || (!negative && un >= limit) || (negative && un > limit))
    return numError(func, whole, "value out of range");
  if (negative) return static_cast<int64_t>(0 - un);  // wraps to INT64_MIN for 2^63
  return static_cast<int64_t>(un);
}

ProcessResult runGit(const std::string& gitdir, std::vector<std::string> args,
                     StderrMode stderrMode = StderrMode::capture) {
  Command cmd;
  cmd.program = "git";
  cmd.args = std::move(args);
  cmd.dir = gitdir;
  cmd.stderrMode = stderrMode;
  return runCommand(cmd);
}

// The revision the user asked for, when the checkout lists it as a tag or a
// branch of the default remote; "" otherwise.
std::string preferredTag(const std::string& gitdir, const upstream& u, const std::string& preferredRev) {
  if (!u.rr || !u.rr->vcs) return "";
  auto tags = vcsTags(*u.rr->vcs, gitdir);
  if (!tags) return "";
  bool listed = std::find(tags->begin(), tags->end(), preferredRev) != tags->end();
  return listed ? preferredRev : "";
}

// The tag nearest to HEAD, leaving out the tags of nested modules
// ("api/v0.9.0"); "" when there is none.
std::string nearestTag(const std::string& gitdir) {
  auto out = runGit(gitdir, {"describe", "--abbrev=0", "--tags", "--exclude", "*/v*"});
  if (!out.error.ok()) return "";
  return std::string(trimSpace(out.stdoutText));
}

// Records the release tag and returns the version it stands for.
Result<std::string> releaseVersion(const std::string& gitdir, upstream& u, const std::string& tag) {
  // Set before git is asked anything, so both fields stay set when a later step fails.
  u.hasRelease = true;
  u.tag = tag;
  logLine("Found latest tag " + quote(tag));
  if (!isSemverTag(tag)) logLine("WARNING: Latest tag " + quote(tag) + " is not a valid SemVer version\n");

  // The tag comes from the repository: "--end-of-options" keeps a tag
  // named like an option from being read as one.
  auto revList = runGit(gitdir, {"rev-list", "--count", "--end-of-options", tag + "..HEAD"});
  if (!revList.error.ok()) return wrap("git rev-list", *revList.error);
  auto commitsAhead = parseDecimal(trimSpace(revList.stdoutText));
  if (!commitsAhead) return wrap("parse commits ahead", commitsAhead.error());
  if (*commitsAhead == 0) {
    logLine("Latest tag " + quote(tag) + " matches master");
  } else {
    logLine(fmt::format("INFO: master is ahead of {} by {} commits", quote(tag), *commitsAhead));
  }
  return tagDerivedVersion(tag);
}

// The abbreviated hash of HEAD: from `git describe` when a tag is reachable,
// else from `git rev-parse --short`.
Result<std::string> abbreviatedHead(const std::string& gitdir) {
  // With --long the suffix is there even when HEAD is the tagged commit, as in
  // "v1.2.0-0-ga91f3d0", so the pattern below fits both cases. It is tied to the end of the
  // output, so hyphens within the tag do no harm.
  auto describe = runGit(gitdir, {"describe", "--long", "--tags"});
  if (!describe.error.ok()) {
    auto revParse = runGit(gitdir, {"rev-parse", "--short", "HEAD"}, StderrMode::inherit);
    if (!revParse.error.ok()) return wrap("git rev-parse", *revParse.error);
    return std::string(trimSpace(revParse.stdoutText));
  }
  static const RE2& describeRegexp = newPattern(R"(-\d+-g([0-9a-f]+)\s*$)");
  std::string hash;
  if (!RE2::PartialMatch(describe.stdoutText, describeRegexp, &hash)) {
    return makeError("git describe output " + quote(describe.stdoutText) +
                     " does not match expected format");
  }
  return hash;
}

// The version of the commit at HEAD: after `releaseBase` when a tag was
// found, else a snapshot that also carries the full hash for the spec file.
Result<PackageVersion> snapshotVersion(const std::string& gitdir, const upstream& u,
                                       const std::string& releaseBase) {
  auto lastCommitUnix = headCommitTime(gitdir);
  if (!lastCommitUnix) return lastCommitUnix.error();
  const std::string dateStr = utcDateDigits(*lastCommitUnix);

  auto lastCommitHash = abbreviatedHead(gitdir);
  if (!lastCommitHash) return lastCommitHash.error();

  auto revParse = runGit(gitdir, {"rev-parse", "HEAD"});
  if (!revParse.error.ok()) return wrap("git rev-parse HEAD", *revParse.error);
  const std::string_view fullCommitHash = trimSpace(revParse.stdoutText);

  // With base "1.2.0" this gives "1.2.0.20231114+gita91f3d0"; without a tag the text is
  // "0.git20231114.a91f3d0".
  if (u.hasRelease) {
    return PackageVersion{fmt::format("{}.{}+git{}", releaseBase, dateStr, *lastCommitHash), "",
                          VersionKind::prerelease};
  }
  return PackageVersion{fmt::format("0.git{}.{}", dateStr, *lastCommitHash), std::string(fullCommitHash),
                        VersionKind::snapshot};
}

}  // namespace

// gitHubArchiveRef in spec.cpp takes a line feed in the version as the sign of a snapshot, so the
// commit line must appear for snapshots only.
std::string versionWithCommitLine(const PackageVersion& v) {
  if (v.commitId.empty()) return v.text;
  return v.text + "\n%define commit_id " + v.commitId;
}

// Searches from the right and accepts lower-case hex only. prereleaseHash in spec.cpp applies the
// same rule, so change both together.
std::string prereleaseCommit(std::string_view versionText) {
  size_t at = versionText.rfind("+git");
  if (at == std::string_view::npos) return "";
  std::string_view hash = versionText.substr(at + 4);
  bool hex = !hash.empty() && std::all_of(hash.begin(), hash.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  return hex ? std::string(hash) : "";
}

Result<int64_t> headCommitTime(const std::string& gitdir) {
  // --no-show-signature overrides a git configuration that would print signature text along with
  // the number and break the parse.
  auto log = runGit(gitdir, {"log", "--pretty=format:%ct", "-n1", "--no-show-signature"});
  if (!log.error.ok()) return wrap("git log", *log.error);
  auto seconds = parseIntAnyBase(trimSpace(log.stdoutText));
  if (!seconds) return wrap("parse last commit date", seconds.error());
  return *seconds;
}

// "v1.2.0-rc.1" becomes "v1.2.0~rc1" and then "1.2.0~rc1", which rpm sorts before "1.2.0". The
// pattern must end the tag, so "v1.0-rc1-fix" keeps its hyphens.
std::string tagDerivedVersion(std::string_view tag) {
  static const RE2& uversionPrereleaseRegexp =
      newPattern(R"((\d)[_\.\-\+]?(RC|rc|pre|dev|beta|alpha)[.]?(\d*)$)");
  std::string s(tag);
  RE2::GlobalReplace(&s, uversionPrereleaseRegexp, R"(\1~\2\3)");
  return std::string(fromFirstNumber(s));
}

// The anchors make the partial match cover the whole tag: "v1.2" and "v01.2.3" are refused. In
// this file the answer only decides whether a warning is logged.
bool isSemverTag(std::string_view tag) {
  static const RE2& semverRegexp = newPattern(
      R"(^v(?P<major>0|[1-9]\d*)\.(?P<minor>0|[1-9]\d*)\.(?P<patch>0|[1-9]\d*))"
      R"((?:-(?P<prerelease>(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+(?P<buildmetadata>[0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  return RE2::PartialMatch(tag, semverRegexp);
}

// Base 0 turns on prefixes and underscores: "010" is 8 here but 10 in parseDecimal.
Result<int64_t> parseIntAnyBase(std::string_view s) { return parseSigned(s, 0, "ParseInt"); }

Result<int64_t> parseDecimal(std::string_view s) { return parseSigned(s, 10, "Atoi"); }

std::string utcDateDigits(int64_t unixSeconds) {
  // Days since 1970-01-01 to the proleptic Gregorian calendar, in integers,
  // so that no time zone and no range limit of the C library enters.
  int64_t days = unixSeconds / 86400;
  // Division truncates toward zero, so times before 1970 need a step down: -1 gives day 0 with
  // remainder -1, hence day -1 and 19691231.
  if (unixSeconds % 86400 < 0) --days;
  // Shifts the count to start at 0000-03-01. With years starting in March the leap day comes last
  // and the month lengths follow one formula.
  const int64_t z = days + 719468;
  // An era is 400 years, or 146097 days. The adjustment for negative z makes the division round
  // down, which keeps doe within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. For 1700000000, z is 739143, era 5, doe 8658
  // and yoe 23; then doy 258 and mp 8 give 20231114.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year that began the calendar year before.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // The sign is written apart so that it does not use up one of the four padded digits.
  const std::string yearText = year < 0 ? fmt::format("-{:04d}", -year) : fmt::format("{:04d}", year);
  return fmt::format("{}{:02d}{:02d}", yearText, month, day);
}

Result<PackageVersion> pkgVersionFromGit(const std::string& gitdir, upstream& u,
                                         const std::string& preferredRev, bool forcePrerelease) {
  std::string latestTag = preferredTag(gitdir, u, preferredRev);
  if (latestTag.empty()) latestTag = nearestTag(gitdir);

  std::string releaseBase;
  if (!latestTag.empty()) {
    auto release = releaseVersion(gitdir, u, latestTag);
    if (!release) return release.error();
    releaseBase = *release;
    // A forced prerelease overwrites this below. isRelease is then not set while hasRelease is,
    // the pair by which gitHubArchiveRef picks the commit's archive over the tag's.
    u.version = PackageVersion{releaseBase, "", VersionKind::release};
    if (!forcePrerelease) {
      u.isRelease = true;
      return u.version;
    }
    logLine("INFO: Force packaging master (prerelease) as requested by user");
  }

  // Without a tag releaseBase is empty and hasRelease must still be false; nothing here clears it,
  // so pass an upstream that has not been through this before.
  auto snapshot = snapshotVersion(gitdir, u, releaseBase);
  if (!snapshot) return snapshot.error();
  u.version = *snapshot;
  return u.version;
}

}  // namespace quarnel
