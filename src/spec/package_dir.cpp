/*
 * Turns a spec file's text into a PackageSpec by reading lines, without running rpm, a shell or
 * Lua. readPackageDir finds, bounds and loads the file; parsePackageSpec then cuts the text into
 * lines, marks those inside a packager's conditional and reads the preamble's tags. The Version
 * line goes through findVersionLine and readVersion, which expand its macros with the definitions
 * collected above it. The owned comment blocks are searched for in the whole file, and an
 * unreadable line there is stored in the spec, not returned as an error. The line views point into
 * spec.text, so that text must stay unchanged while they are in use.
 */
#include "spec/package_dir.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "platform/format.h"
#include "platform/fs.h"
#include "spec/owned_lines.h"

namespace quarnel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value of a "%define <name> <value>" line, or nothing.
std::optional<std::string_view> defineValue(std::string_view line, std::string_view name) {
  constexpr std::string_view define = "%define";
  if (!line.starts_with(define)) return std::nullopt;
  line.remove_prefix(define.size());
  if (line.empty() || !isBlank(line[0])) return std::nullopt;
  while (!line.empty() && isBlank(line[0])) line.remove_prefix(1);
  if (!line.starts_with(name)) return std::nullopt;
  line.remove_prefix(name.size());
  // The blank after the name keeps a longer name from matching: "commit_id" does not take the
  // value of "%define commit_id_old x". A name with nothing after it gives no value either.
  if (line.empty() || !isBlank(line[0])) return std::nullopt;
  return trimSpace(line);
}

// The name and body of a "%global <name> <body>" or "%define <name> <body>"
// line, or nothing.
std::optional<MacroDefinition> macroDefinition(std::string_view line) {
  line = trimSpace(line);
  for (std::string_view keyword : {"%global", "%define"}) {
    // Comparing sizes before indexing keeps the read of the character after the keyword inside the
    // line; a bare "%global" is no definition.
    if (!line.starts_with(keyword) || line.size() == keyword.size() || !isBlank(line[keyword.size()])) continue;
    std::string_view rest = trimSpace(line.substr(keyword.size()));
    size_t end = 0;
    while (end < rest.size() && !isBlank(rest[end])) ++end;
    if (end == 0) return std::nullopt;
    // The conditional flag is a placeholder that findVersionLine sets. A parametric "name(opts)"
    // is stored with its parentheses, so no use can match it and expanding one reports it as
    // undefined.
    return MacroDefinition{std::string(rest.substr(0, end)), std::string(trimSpace(rest.substr(end))), false};
  }
  return std::nullopt;
}

bool isMacroNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The conditional keyword a line starts with ("%if", "%else", ...), "" for none.
std::string_view conditionalKeyword(std::string_view line) {
  static constexpr std::array<std::string_view, 10> kKeywords = {
      "%ifarch", "%ifnarch", "%ifos", "%ifnos", "%if", "%elifarch", "%elifos", "%elif", "%else", "%endif"};
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  for (std::string_view k : kKeywords) {
    // A whole word is required after the prefix match, so "%if" does not claim "%ifarch" and the
    // order of the list does not matter.
    if (line.starts_with(k) && (line.size() == k.size() || isBlank(line[k.size()]))) return k;
  }
  return "";
}

// The depth bound ends definitions that name themselves, directly or in a circle. The byte bound
// ends short definitions that each use the one before twice, which would double the output at
// every level.
constexpr int kMaxMacroDepth = 16;
constexpr size_t kMaxExpansionBytes = 4096;

Status expandInto(std::string_view value, const std::vector<MacroDefinition>& defs, int depth, std::string& out);

const MacroDefinition* findDefinition(const std::vector<MacroDefinition>& defs, std::string_view name) {
  // The last definition before the use wins, as rpm reads them in order.
  for (auto it = defs.rbegin(); it != defs.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

// One "%{...}" or "%name" use, `body` without the braces.
Status expandUse(std::string_view body, const std::vector<MacroDefinition>& defs, int depth, std::string& out) {
  bool test = false, negate = false;
  // "!?" asks for the macro to be undefined, "?" for it to be defined; both set test, which also
  // makes an undefined name acceptable.
  if (body.starts_with("!?")) test = negate = true, body.remove_prefix(2);
  else if (body.starts_with("?")) test = true, body.remove_prefix(1);
  size_t colon = body.find(':');
  std::string_view name = body.substr(0, colon);
  std::optional<std::string_view> alternative;
  if (colon != std::string_view::npos) alternative = body.substr(colon + 1);
  // Text after a colon is accepted only with a test, so "%{name:arg}", a call with an argument, is
  // refused. The name check also refuses forms such as "%{lua:...}" and "%{name arg}".
  if (name.empty() || !std::all_of(name.begin(), name.end(), isMacroNameChar) || (alternative && !test)) {
    return makeError("%{" + std::string(body) + "} is not a plain macro");
  }
  const MacroDefinition* def = findDefinition(defs, name);
  // This comes before the tests are decided, because a definition under %if leaves open even
  // whether the macro exists, so "%{?name:text}" has no sure result.
  if (def != nullptr && def->conditional) return makeError("%" + std::string(name) + " is defined inside %if");
  if (!test) {
    if (def == nullptr) return makeError("%" + std::string(name) + " is not defined in the spec file");
    return expandInto(def->body, defs, depth + 1, out);
  }
  // The test fails when presence equals negate: with x defined, "%{!?x:text}" gives nothing and
  // "%{?x:text}" gives text. With x undefined it is the other way round.
  if ((def != nullptr) == negate) return {};
  if (alternative) return expandInto(*alternative, defs, depth + 1, out);
  // Reached without alternative text: "%{?x}" gives the body of x, and "%{!?x}" of an undefined x
  // gives nothing.
  return def == nullptr ? Status() : expandInto(def->body, defs, depth + 1, out);
}

// Appends the expansion of value to out, calling expandUse for each macro, which calls back here
// one level deeper for a body or alternative text. On an error, out keeps what was written so far;
// expandSpecMacros drops it.
Status expandInto(std::string_view value, const std::vector<MacroDefinition>& defs, int depth, std::string& out) {
  if (depth > kMaxMacroDepth) return makeError("macros nested deeper than " + std::to_string(kMaxMacroDepth));
  for (size_t i = 0; i < value.size();) {
    // Checked before each step on the output shared by all levels, so nested expansions count
    // together. The message spells the number out and must change along with kMaxExpansionBytes.
    if (out.size() > kMaxExpansionBytes) return makeError("the expansion is longer than 4096 bytes");
    if (value[i] != '%') {
      out += value[i++];
      continue;
    }
    if (i + 1 < value.size() && value[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (i + 1 < value.size() && value[i + 1] == '{') {
      size_t close = i + 2;
      // Counting braces finds the partner of the opening one: in "%{?a:%{b}}" the count goes 1, 2,
      // 1, 0 and stops at index 9, so the body is "?a:%{b}" and not "?a:%{b".
      for (int open = 1; close < value.size(); ++close) {
        open += value[close] == '{' ? 1 : value[close] == '}' ? -1 : 0;
        if (open == 0) break;
      }
      if (close >= value.size()) return makeError("an unclosed %{");
      std::string_view body = value.substr(i + 2, close - i - 2);
      if (auto err = expandUse(body, defs, depth, out); !err.ok()) return err;
      i = close + 1;
      continue;
    }
    size_t end = i + 1;
    while (end < value.size() && isMacroNameChar(value[end])) ++end;
    // Nothing that can be a name follows the "%", as in "%(date)" or a "%" at the very end; the
    // substr is then one character or empty.
    if (end == i + 1) return makeError("%" + std::string(value.substr(i + 1, 1)) + " is not a plain macro");
    if (auto err = expandUse(value.substr(i + 1, end - i - 1), defs, depth, out); !err.ok()) return err;
    i = end;
  }
  return {};
}

// The text with every "%" doubled: a Version value of the writer's own
// escaping, no macro in it.
std::string doubledPercentOf(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace

std::optional<std::string_view> tagValue(std::string_view line, std::string_view tag) {
  // The colon must follow the tag directly, so "Source1" does not match "Source10: x". The size
  // check comes first to keep the index inside the line.
  if (line.size() <= tag.size() || line[tag.size()] != ':') return std::nullopt;
  if (toLowerAscii(line.substr(0, tag.size())) != toLowerAscii(tag)) return std::nullopt;
  return trimSpace(line.substr(tag.size() + 1));
}

bool isSectionLine(std::string_view line) {
  static constexpr std::array<std::string_view, 26> kSections = {
      "%package", "%description", "%prep", "%generate_buildrequires", "%conf", "%build", "%install",
      "%check", "%clean", "%files", "%changelog", "%pre", "%post", "%preun", "%postun", "%pretrans",
      "%posttrans", "%preuntrans", "%postuntrans", "%verifyscript", "%triggerprein", "%triggerin",
      "%triggerun", "%triggerpostun", "%sourcelist", "%patchlist"};
  for (std::string_view s : kSections) {
    if (line.starts_with(s) && (line.size() == s.size() || isBlank(line[s.size()]))) return true;
  }
  // These trigger sections come with several endings, so a prefix is enough for them.
  return line.starts_with("%filetrigger") || line.starts_with("%transfiletrigger");
}

std::vector<std::string_view> specLines(std::string_view text) {
  std::vector<std::string_view> lines = split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (auto& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return lines;
}

bool usesCrlf(std::string_view text) {
  size_t lf = 0, crlf = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++lf;
    if (i > 0 && text[i - 1] == '\r') ++crlf;
  }
  // A tie counts as CRLF: with four line feeds, two after "\r" are enough. A text without any
  // "\r\n" is never CRLF.
  return crlf > 0 && crlf * 2 >= lf;
}

std::vector<bool> insidePackagerConditional(const std::vector<std::string_view>& lines) {
  std::vector<bool> inside(lines.size(), false);
  // One entry per open conditional lets each %endif undo exactly what its %if added; packagers is
  // the number of true entries.
  std::vector<bool> open;  // for each open conditional: whether it is the packager's
  size_t packagers = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view keyword = conditionalKeyword(lines[i]);
    if (keyword.starts_with("%if")) {
      // The comparison is with the exact text, so the same condition spelled with other spacing
      // counts as the packager's.
      const bool ours = trimSpace(lines[i]) == "%if %{with check}";
      open.push_back(!ours);
      packagers += ours ? 0 : 1;
      inside[i] = packagers > 0;
      continue;
    }
    // Set before the %endif is popped, so the line that closes a packager's conditional still
    // counts as inside. An %endif without an open %if changes nothing.
    inside[i] = packagers > 0;
    if (keyword == "%endif" && !open.empty()) {
      packagers -= open.back() ? 1 : 0;
      open.pop_back();
    }
  }
  return inside;
}

std::vector<bool> insidePackagerConditional(const std::vector<std::string>& lines) {
  return insidePackagerConditional(std::vector<std::string_view>(lines.begin(), lines.end()));
}

Result<std::string> expandSpecMacros(std::string_view value, const std::vector<MacroDefinition>& definitions) {
  std::string out;
  if (auto err = expandInto(value, definitions, 0, out); !err.ok()) return *err;
  return out;
}

std::string packageDirName(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return std::string(dir);
}

namespace {

// The preamble's Version line: the first outside a packager's conditional,
// else the first inside one.
struct VersionLine {
  std::string value;
  bool inConditional = false;
  std::vector<MacroDefinition> definitions;  ///< those made before it
};

std::optional<VersionLine> findVersionLine(const std::vector<std::string_view>& lines,
                                           const std::vector<bool>& conditional, size_t end) {
  std::optional<VersionLine> found;
  std::vector<MacroDefinition> definitions;
  for (size_t i = 0; i < end; ++i) {
    if (auto def = macroDefinition(lines[i])) {
      def->conditional = conditional[i];
      definitions.push_back(std::move(*def));
    } else if (auto v = tagValue(lines[i], "Version")) {
      // A Version inside a conditional is provisional and gives way to the first one outside; once
      // that is found, later ones are ignored. The definitions are copied here, so those made
      // further down do not affect the value.
      if (!found || (found->inConditional && !conditional[i])) {
        found = VersionLine{std::string(*v), conditional[i], definitions};
      }
    }
  }
  return found;
}

Status readVersion(PackageSpec& spec, const VersionLine& line) {
  // The raw value and its flags are stored before expansion, so they are filled even when the
  // macros cannot be read.
  spec.versionValue = line.value;
  spec.versionInConditional = line.inConditional;
  const std::string plain = undoublePercent(line.value);
  // Undoing and redoing the escaping tells escapes from macros: "1%%2" becomes "1%2" and again
  // "1%%2", so it is plain, while "1%{x}" comes back as "1%%{x}" and differs, so it is expanded.
  spec.versionFromMacros = std::string_view(line.value).find('%') != std::string_view::npos &&
                           line.value != doubledPercentOf(plain);
  if (!spec.versionFromMacros) {
    spec.version = plain;
    return {};
  }
  auto expanded = expandSpecMacros(line.value, line.definitions);
  if (!expanded) return makeError("cannot read Version " + quote(line.value) + ": " + expanded.error().message());
  spec.version = std::string(trimSpace(*expanded));
  return {};
}

}  // namespace

namespace {

std::string_view withoutTrailingBlanks(std::string_view line) {
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  return line;
}

bool isOwnedHeader(std::string_view line) {
  line = withoutTrailingBlanks(line);
  return line == kBundledOverridesHeader || line == kBundledLicensesHeader;
}

template <typename Line>
std::optional<LineRange> blockRange(const std::vector<Line>& lines, std::string_view header) {
  const std::vector<bool> conditional = insidePackagerConditional(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (conditional[i] || withoutTrailingBlanks(lines[i]) != header) continue;
    // The end moves only on a non-empty line, so blanks between comments are included and trailing
    // ones are not. With the header at index 4, comments at 5 and 7, blanks at 6 and 8 and a tag
    // at 9, the range is [4, 8).
    LineRange r{i, i + 1};
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const std::string_view line = trimSpace(lines[j]);
      if ((!line.empty() && !line.starts_with('#')) || isOwnedHeader(line)) break;
      if (!line.empty()) r.end = j + 1;
    }
    return r;
  }
  return std::nullopt;
}

// Fills `out` from one block's lines with `parse`; the first line that is
// none of its forms is the problem.
template <typename Parsed>
void readBlock(const std::vector<std::string_view>& lines, std::string_view header, std::string_view form,
               std::optional<Parsed> (*parse)(std::string_view), std::vector<Parsed>& out,
               std::optional<OwnedBlockProblem>& problem) {
  auto range = blockRange(lines, header);
  if (!range) return;
  for (size_t i = range->begin + 1; i < range->end; ++i) {
    auto parsed = parse(lines[i]);
    if (!parsed) {
      // Both blocks report into the same problem, and the smaller line number wins, whichever
      // block is read first. The header and form are kept as views, so they must outlive the
      // problem, as the constants passed here do.
      if (!problem || problem->lineNumber > i + 1) problem = OwnedBlockProblem{i + 1, std::string(lines[i]), header, form};
      return;
    }
    out.push_back(std::move(*parsed));
  }
}

}  // namespace

std::optional<LineRange> ownedBlockRange(const std::vector<std::string_view>& lines, std::string_view header) {
  return blockRange(lines, header);
}

std::optional<LineRange> ownedBlockRange(const std::vector<std::string>& lines, std::string_view header) {
  return blockRange(lines, header);
}

OwnedBlocks readOwnedBlocks(const std::vector<std::string_view>& lines) {
  OwnedBlocks b;
  readBlock(lines, kBundledOverridesHeader, kBundledOverrideLineForm, parseBundledOverrideLine, b.overrides, b.problem);
  readBlock(lines, kBundledLicensesHeader, kBundledLicenseLineForm, parseBundledLicenseLine, b.modules, b.problem);
  return b;
}

std::string ownedBlockProblemText(const std::string& specPath, const OwnedBlockProblem& p) {
  return fmt::format("{}:{}: {} is not a line of the {} block; write it as {} or move it out of the block",
                     specPath, p.lineNumber, quote(p.line), quote(p.header), quote(p.form));
}

// Expects a spec whose other parsed fields are still at their defaults, since Source0, commitId
// and form are not reset here.
Status parsePackageSpec(PackageSpec& spec) {
  const std::vector<std::string_view> lines = specLines(spec.text);
  const std::vector<bool> conditional = insidePackagerConditional(lines);
  size_t end = 0;
  while (end < lines.size() && !isSectionLine(lines[end])) ++end;
  for (size_t i = 0; i < end; ++i) {
    const std::string_view line = lines[i];
    if (auto v = defineValue(line, "go_import_path")) {
      spec.gopkg = std::string(*v);
    } else if (auto v = defineValue(line, "commit_id")) {
      spec.commitId = std::string(*v);
    } else if (auto v = tagValue(line, "Name")) {
      spec.packageName = std::string(*v);
    } else if (auto v = tagValue(line, "Source1")) {
      // A later go_import_path, commit_id, Name or Source1 line replaces an earlier one, whereas
      // Source0 keeps its first non-empty value.
      spec.source1 = std::string(*v);
    } else if (auto v = tagValue(line, "Source0"); v && spec.source0.empty()) {
      spec.source0 = std::string(*v);
    }
  }
  OwnedBlocks blocks = readOwnedBlocks(lines);
  spec.bundledModules = std::move(blocks.modules);
  spec.bundledOverrides = std::move(blocks.overrides);
  spec.ownedBlockProblem = std::move(blocks.problem);
  // Tested before the Version line, so a foreign spec is reported as no package directory even
  // when it also lacks a Version.
  if (spec.gopkg.empty()) return makeError(std::string(kNotPackageDirectory));
  auto version = findVersionLine(lines, conditional, end);
  if (!version) return makeError("no Version line");
  if (auto err = readVersion(spec, *version); !err.ok()) return err;
  spec.vendored = spec.source1.ends_with(".vendor.tar.xz");
  // A commit_id or a "0.git" version decides for snapshot before the prerelease form is tried;
  // when neither fits, form stays release.
  if (!spec.commitId.empty() || spec.version.starts_with("0.git")) {
    spec.form = PackageForm::snapshot;
  } else if (!prereleaseCommit(spec.version).empty()) {
    spec.form = PackageForm::forcedPrerelease;
  }
  return {};
}

Result<PackageSpec> readPackageDir(std::string_view dir) {
  PackageSpec spec;
  spec.dir = packageDirName(dir);
  // "." and "../x/.." name their directory only once made absolute.
  spec.absoluteDir = spec.dir;
  if (!spec.absoluteDir.starts_with('/')) {
    auto cwd = currentDir();
    if (!cwd) return wrap("get cwd", cwd.error());
    spec.absoluteDir = joinPath(*cwd, spec.absoluteDir);
  }
  spec.absoluteDir = cleanPath(spec.absoluteDir);
  size_t slash = spec.absoluteDir.rfind('/');
  // For "." in /work/foo the clean path is /work/foo and the name foo; for "/" the name is empty
  // and is refused below.
  spec.name = slash == std::string::npos ? spec.absoluteDir : spec.absoluteDir.substr(slash + 1);
  if (spec.name.empty()) return makeError(std::string(kNotPackageDirectory));
  spec.specPath = joinPath(spec.dir, spec.name + ".spec");
  auto info = statPath(spec.specPath);
  if (!info || info->kind != EntryKind::regular) return makeError(std::string(kNotPackageDirectory));
  // Checked ahead of the read so that an oversized file gets its own message with its size. The
  // read is bounded again because the file can change in between.
  if (info->size > static_cast<int64_t>(kMaxSpecBytes)) {
    return makeError(fmt::format("the spec file is {} bytes, over the bound of {} (4 MiB)", info->size, kMaxSpecBytes));
  }
  auto text = readFileUpTo(spec.specPath, kMaxSpecBytes);
  if (!text) return makeError(std::string(kNotPackageDirectory));
  spec.text = std::move(*text);
  if (auto err = parsePackageSpec(spec); !err.ok()) return *err;
  return spec;
}

}  // namespace quarnel
