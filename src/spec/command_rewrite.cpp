/*
 * Brings the command lines of an existing spec, held one line per element, up to a new upstream
 * release. The old spec is read into OldCommands, planCommands weighs that against what upstream
 * now offers, and the resulting Plan drives the edits, made in place. The steps share indexes into
 * the line vector, so their order matters: %build is edited first, below its header, then the
 * comments above it, and %install and %files are looked up only after both edits have shifted the
 * lines.
 */
#include "spec/command_rewrite.h"

#include <algorithm>
#include <optional>
#include <set>

#include "formats/module_path.h"
#include "platform/format.h"
#include "source/commands.h"
#include "spec/owned_lines.h"
#include "spec/package_dir.h"

namespace quarnel {

namespace {

using Lines = std::vector<std::string>;

// This and the next constant repeat, character for character, how commandBuildLines opens its
// first two lines. Change one side alone and isOwnedBuildHead or isOwnedLdflags no longer accepts
// them.
constexpr std::string_view kBuildHead = "go build -mod=vendor -trimpath -buildmode=pie";
constexpr std::string_view kLdflagsHead = "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'";
constexpr std::string_view kLeftOutHead = "# Left out: ";
constexpr std::string_view kLeftOutTail = " (use -commands to choose)";

// The first two lines of a go build command as commandBuildLines writes
// them, whatever tags and linker flags they carry.
bool isOwnedBuildHead(std::string_view line) {
  if (!line.starts_with(kBuildHead) || !line.ends_with(" \\")) return false;
  std::string_view rest = line.substr(kBuildHead.size(), line.size() - kBuildHead.size() - 2);
  // Without tags nothing is left between head and backslash. Otherwise the rest must be one quoted
  // word: index 7 is the opening quote of " -tags 'a,b'", so a blank from there on, as before a
  // further option, makes the line the packager's.
  return rest.empty() || (rest.starts_with(" -tags '") && rest.ends_with("'") &&
                          rest.find_first_of(" ", 7) == std::string_view::npos);
}

// A comment line the writer makes of the release configuration's comments.
bool isReleaseConfigComment(std::string_view line) {
  for (std::string_view file : {".config/goreleaser.yml", ".config/goreleaser.yaml", ".goreleaser.yml",
                                ".goreleaser.yaml", "goreleaser.yml", "goreleaser.yaml"}) {
    if (line.starts_with("# " + std::string(file) + ": ")) return true;
  }
  return false;
}

bool isOwnedLdflags(std::string_view line) { return line.starts_with(kLdflagsHead) && line.ends_with("\" \\"); }

// The text between one pair of single quotes at the start of `s`; the rest after it.
std::optional<std::string> quotedWord(std::string_view& s) {
  // A failed match leaves `s` untouched. The word ends at the very next quote, so the escaped
  // 'it'\''s' yields "it" and leaves a rest that builtPackageOf rejects.
  if (!s.starts_with("'")) return std::nullopt;
  size_t close = s.find('\'', 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string word(s.substr(1, close - 1));
  s.remove_prefix(close + 1);
  return word;
}

ProgramCommand commandAt(const std::string& package, bool root) {
  ProgramCommand c;
  c.package = package;
  c.root = root;
  if (!c.root) c.name = installedName(package);
  return c;
}

std::string describe(const ProgramCommand& c) {
  return (c.root ? std::string("%{_name}") : c.name) + " (" + c.package + ")";
}

struct OldBlock {
  size_t start;  // the go build line
  std::string package;
  bool root;  // installed as %{_name}
};

size_t lineIndex(const Lines& lines, std::string_view line, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == line) return i;
  }
  return lines.size();
}

size_t sectionEnd(const Lines& lines, size_t start) {
  size_t i = start + 1;
  while (i < lines.size() && !isSectionLine(lines[i])) ++i;
  return i;
}

void insertAt(Lines& lines, size_t at, const Lines& fresh) {
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min(at, lines.size())), fresh.begin(), fresh.end());
}

// Removes the lines of [begin, end) equal to one of `gone`; adds `fresh`
// after the last line for which `owned` holds, else at the group's start
// (or end, `atEnd`).
void editGroup(Lines& lines, size_t begin, size_t end, const std::set<std::string>& gone, const Lines& fresh,
               bool (*owned)(std::string_view), bool atEnd) {
  // Going backwards keeps the indexes still to be visited valid while lines are erased, and `end`
  // shrinks each time so that the search below stays inside the group.
  for (size_t i = end; i-- > begin;) {
    if (!gone.contains(lines[i])) continue;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    --end;
  }
  size_t at = atEnd ? end : begin;
  for (size_t i = begin; i < end; ++i) {
    if (owned(lines[i])) at = i + 1;
  }
  insertAt(lines, at, fresh);
}

}  // namespace

bool isCommandInstallLine(std::string_view line) {
  return line == binaryInstallLine() ||
         (line.starts_with("install -D -p -m 0755 '") && line.find("%{buildroot}%{_bindir}/'") != std::string_view::npos);
}

bool isCommandFilesLine(std::string_view line) {
  return line.starts_with("%{_bindir}/") && line.find_first_of(" \"'") == std::string_view::npos;
}

// Reads two words after the seven characters of "    -o ": the output, either the macro or a
// quoted name, and the quoted package directory, where the line must end. "    -o 'gh' './cmd/gh'"
// gives "cmd/gh"; an extra argument gives "", which readOldCommands files under `kept`.
std::string builtPackageOf(const std::string& outputLine) {
  std::string_view s = outputLine;
  if (!s.starts_with("    -o ")) return "";
  s.remove_prefix(7);
  if (s.starts_with("%{_name} ")) {
    s.remove_prefix(9);
  } else if (!quotedWord(s) || !s.starts_with(" ")) {
    return "";
  } else {
    s.remove_prefix(1);
  }
  auto dir = quotedWord(s);
  if (!dir || !s.empty()) return "";
  std::string_view d = *dir;
  while (d.starts_with("./")) d.remove_prefix(2);
  return d.empty() ? "." : std::string(d);
}

namespace {

// What the spec builds now, as the rewrite reads it.
struct OldCommands {
  size_t commentsStart = 0;             // the first owned comment line above %build
  std::set<std::string> leftOut;        // the packages of its "# Left out:" comments
  std::vector<OldBlock> owned;          // go build commands in quarnel's form
  std::set<std::string> present;        // every package the spec builds
  std::vector<std::string> kept;        // the packager's go build commands
};

// Reads upwards from %build first: the left-out comments stand nearest to it and the release
// configuration's above them, the order in which writeComments puts them. The first line of
// another form, a blank one included, ends the run; with no such comment commentsStart equals
// `build`.
OldCommands readOldCommands(const Lines& lines, size_t build) {
  OldCommands old;
  size_t comments = build;
  while (comments > 0 && lines[comments - 1].starts_with(kLeftOutHead) && lines[comments - 1].ends_with(kLeftOutTail)) {
    --comments;
    const std::string& l = lines[comments];
    old.leftOut.insert(l.substr(kLeftOutHead.size(), l.size() - kLeftOutHead.size() - kLeftOutTail.size()));
  }
  while (comments > 0 && isReleaseConfigComment(lines[comments - 1])) --comments;
  old.commentsStart = comments;
  for (size_t i = build + 1; i < sectionEnd(lines, build); ++i) {
    if (!lines[i].starts_with("    -o ")) continue;
    std::string package = builtPackageOf(lines[i]);
    // From build + 3 on, both lines before the "-o" line lie inside the section, so the %build
    // header is never taken for part of a block.
    if (i >= build + 3 && !package.empty() && isOwnedBuildHead(lines[i - 2]) && isOwnedLdflags(lines[i - 1])) {
      old.owned.push_back({i - 2, package, lines[i].starts_with("    -o %{_name} ")});
    } else {
      old.kept.emplace_back(trimSpace(lines[i]));
    }
    // A command in the packager's own form counts as present too, which stops planCommands from
    // adding the same package a second time.
    if (!package.empty()) old.present.insert(package);
  }
  return old;
}

// The commands the new spec builds and the lines that come and go.
struct Plan {
  std::vector<ProgramCommand> built;
  std::set<std::string> goneInstall, goneFiles;
  Lines freshInstall, freshFiles;
};

Plan planCommands(const OldCommands& old, const CommandsNow& now, CommandRewrite& r) {
  auto upstream = [&now](const std::string& package) -> const ProgramCommand* {
    for (const auto& c : now.built) {
      if (c.package == package) return &c;
    }
    return nullptr;
  };
  Plan plan;
  for (const auto& b : old.owned) {
    if (const ProgramCommand* c = upstream(b.package)) {
      plan.built.push_back(*c);
    } else if (std::find(now.leftOut.begin(), now.leftOut.end(), b.package) != now.leftOut.end()) {
      plan.built.push_back(commandAt(b.package, b.root));  // the packager chose it
    } else {
      ProgramCommand gone = commandAt(b.package, b.root);
      r.removed.push_back(describe(gone));
      plan.goneInstall.insert(commandInstallLine(gone));
      plan.goneFiles.insert(commandFilesLine(gone));
    }
  }
  for (const auto& c : now.built) {
    if (old.present.contains(c.package) || old.leftOut.contains(c.package)) continue;
    plan.built.push_back(c);
    r.added.push_back(describe(c));
    plan.freshInstall.push_back(commandInstallLine(c));
    plan.freshFiles.push_back(commandFilesLine(c));
  }
  // A command that moved keeps its install and files lines.
  auto cancel = [](std::set<std::string>& gone, Lines& fresh) {
    for (auto it = fresh.begin(); it != fresh.end();) {
      // Example: cmd/gh moves to gh and is still installed as gh, so its install line is both gone
      // and fresh. Dropping it from both sides leaves the old line where it stands, while the
      // summary still reports a removal and an addition.
      it = gone.erase(*it) > 0 ? fresh.erase(it) : it + 1;
    }
  };
  cancel(plan.goneInstall, plan.freshInstall);
  cancel(plan.goneFiles, plan.freshFiles);
  return plan;
}

// %build: the owned commands replaced where the first one was.
void writeBuild(Lines& lines, size_t build, const OldCommands& old, const Plan& plan) {
  // With no owned block the new ones go after the first line below %build, or at the section's end
  // if that comes sooner: for %build at 10 that is 12, or 11 when the section is empty.
  size_t at = old.owned.empty() ? std::min(build + 2, sectionEnd(lines, build)) : old.owned.front().start;
  // Last block first, so that the starts of the earlier ones, and `at`, stay right.
  for (auto it = old.owned.rbegin(); it != old.owned.rend(); ++it) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(it->start),
                lines.begin() + static_cast<std::ptrdiff_t>(it->start) + 3);
  }
  Lines blocks;
  for (const auto& c : plan.built) {
    const std::string text = commandBuildLines(c);
    for (std::string_view l : split(text, '\n')) blocks.emplace_back(l);
  }
  insertAt(lines, at, blocks);
}

// The comments above %build: the release configuration's, then what
// upstream now has and the spec does not build.
void writeComments(Lines& lines, size_t build, const OldCommands& old, const Plan& plan, const CommandsNow& now) {
  std::set<std::string> builtNow;
  for (const auto& c : plan.built) builtNow.insert(c.package);
  std::set<std::string> candidates(now.leftOut.begin(), now.leftOut.end());
  // Commands upstream builds are candidates too: one the packager declined gets its comment again
  // here, which is what keeps it out at the next update. The set sorts the packages and drops
  // duplicates.
  for (const auto& c : now.built) candidates.insert(c.package);
  Lines comments;
  for (const auto& c : now.comments) comments.push_back(commentLine(c));
  for (const auto& p : candidates) {
    if (!builtNow.contains(p) && !old.present.contains(p)) {
      // commentLine puts "# " in front itself, so those two characters are cut from the head.
      comments.push_back(commentLine(std::string(kLeftOutHead.substr(2)) + p + std::string(kLeftOutTail)));
    }
  }
  // `build` still points at the header, because writeBuild changed only lines below it.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(old.commentsStart),
              lines.begin() + static_cast<std::ptrdiff_t>(build));
  insertAt(lines, old.commentsStart, comments);
}

}  // namespace

CommandRewrite rewriteCommands(Lines& lines, const CommandsNow& now) {
  CommandRewrite r;
  const size_t build = lineIndex(lines, "%build");
  if (build == lines.size()) return r;
  const OldCommands old = readOldCommands(lines, build);
  r.kept = old.kept;
  const Plan plan = planCommands(old, now, r);
  writeBuild(lines, build, old, plan);
  writeComments(lines, build, old, plan, now);

  const size_t install = lineIndex(lines, "%install");
  if (install != lines.size()) {
    editGroup(lines, install + 1, sectionEnd(lines, install), plan.goneInstall, plan.freshInstall,
              isCommandInstallLine, false);
  }
  // Only a bare "%files" matches; the list of a named subpackage is not touched.
  const size_t files = lineIndex(lines, "%files");
  if (files != lines.size()) {
    // Blank lines at the end stay outside the group, so an added line lands directly under the
    // list and not after the gap before the next section.
    size_t end = sectionEnd(lines, files);
    while (end > files + 1 && lines[end - 1].empty()) --end;
    editGroup(lines, files + 1, end, plan.goneFiles, plan.freshFiles, isCommandFilesLine, true);
  }
  return r;
}

}  // namespace quarnel
