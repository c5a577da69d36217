#include "spec/rewrite.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "platform/format.h"
#include "spec/owned_lines.h"
#include "spec/license_line.h"
#include "spec/vendor_sections.h"
#include "spec/package_dir.h"

namespace quarnel {

namespace {

using Lines = std::vector<std::string>;


// The lines without their line ends (LF or CRLF alike); joinLines puts
// back the file's own.
Lines splitLines(std::string_view text) {
  std::vector<std::string_view> views = specLines(text);
  return Lines(views.begin(), views.end());
}

std::string joinLines(const Lines& lines, std::string_view lineEnd = "\n") {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += lineEnd;
  }
  return out;
}

std::string refusalText(std::string_view tag) {
  return std::string(tag) + " is set inside %if; change it by hand";
}

// The requirement of a BuildRequires or Requires line: both tags fill the
// 16 columns before their value.
std::string requirementText(const std::string& line) { return line.substr(16); }

size_t mainPreambleEnd(const Lines& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (isSectionLine(lines[i])) return i;
  }
  return lines.size();
}

// The line range of the preamble that holds `index`: from the main
// package's start or its %package line to the next section.
std::pair<size_t, size_t> preambleAround(const Lines& lines, size_t index) {
  size_t begin = index;
  while (begin > 0 && !isSectionLine(lines[begin])) --begin;
  if (isSectionLine(lines[begin]) && !lines[begin].starts_with("%package")) ++begin;
  size_t end = index + 1;
  while (end < lines.size() && !isSectionLine(lines[end])) ++end;
  return {begin, end};
}

// The index of the library block's Provides line, or nothing.
std::optional<size_t> findProvides(const Lines& lines, std::string_view gopkg) {
  const std::string provides = goProvidesLine(gopkg);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == provides) return i;
  }
  return std::nullopt;
}

// Merges the sorted `wanted` requirement lines into the owned ones of
// [begin, end): owned lines no longer wanted go, wanted ones that are new
// go before the first owned line that sorts after them, or after the last.
// With no owned line in the range they go after `anchor` (when set).
// Returns the new lines and records what came and went.
Lines mergeRequirements(const Lines& lines, size_t begin, size_t end, RequirementTag tag,
                        const std::vector<std::string>& wanted, std::optional<size_t> anchor, Rewrite& r,
                        bool& placed) {
  auto lineOf = [tag](std::string_view req) {
    return tag == RequirementTag::buildRequires ? buildRequiresLine(req) : requiresLine(req);
  };
  // Inside a packager's %if a requirement is theirs, as one with a version.
  const std::vector<bool> conditional = insidePackagerConditional(lines);
  std::set<std::string> constrained;
  std::vector<size_t> owned;
  std::set<std::string> present;
  for (size_t i = begin; i < end; ++i) {
    if (!ownedRequirement(lines[i], tag)) continue;
    if (conditional[i]) {
      constrained.insert(lines[i]);
      continue;
    }
    owned.push_back(i);
    present.insert(lines[i]);
  }
  // A requirement the packager states with a version constraint of their
  // own ("BuildRequires:  go(x) >= 1.2") is theirs: no second, bare line.
  const std::string_view tagName = tag == RequirementTag::buildRequires ? "BuildRequires" : "Requires";
  for (size_t i = begin; i < end; ++i) {
    auto value = tagValue(lines[i], tagName);
    if (!value || !value->starts_with("go(")) continue;
    size_t close = value->find(')');
    if (close != std::string_view::npos && close + 1 < value->size()) {
      constrained.insert(lineOf(value->substr(0, close + 1)));
    }
  }
  const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
  std::vector<std::string> fresh;
  for (const auto& w : wanted) {
    if (!present.contains(w) && !constrained.contains(w)) fresh.push_back(w);
  }
  for (const auto& p : present) {
    if (!wantedSet.contains(p)) r.removed.push_back(requirementText(p));
  }
  placed = true;
  if (owned.empty() && !fresh.empty() && !anchor) {
    placed = false;
    return lines;
  }
  for (const auto& f : fresh) r.added.push_back(requirementText(f));

  Lines out;
  size_t next = 0;  // the next of `fresh` to place
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool isOwned = std::find(owned.begin(), owned.end(), i) != owned.end();
    if (isOwned) {
      while (next < fresh.size() && fresh[next] < lines[i]) out.push_back(fresh[next++]);
      if (wantedSet.contains(lines[i])) out.push_back(lines[i]);
      if (i == owned.back()) {
        while (next < fresh.size()) out.push_back(fresh[next++]);
      }
      continue;
    }
    out.push_back(lines[i]);
    if (owned.empty() && anchor && i == *anchor) {
      while (next < fresh.size()) out.push_back(fresh[next++]);
    }
  }
  return out;
}

// The first line of the main preamble outside a packager's conditional
// for which `test` holds; `inside` tells whether one is only inside one.
std::optional<size_t> firstOwned(const Lines& lines, const std::function<bool(const std::string&)>& test,
                                 bool& inside) {
  const size_t end = mainPreambleEnd(lines);
  const std::vector<bool> conditional = insidePackagerConditional(lines);
  inside = false;
  for (size_t i = 0; i < end; ++i) {
    if (!test(lines[i])) continue;
    if (!conditional[i]) return i;
    inside = true;
  }
  return std::nullopt;
}

bool hasTag(const std::string& line, std::string_view tag) { return tagValue(line, tag).has_value(); }

// The Version line and the commit_id definition of the main preamble.
void rewriteVersion(Lines& lines, const OwnedLines& now, Rewrite& r) {
  bool versionInside = false, commitInside = false;
  auto version = firstOwned(lines, [](const std::string& l) { return hasTag(l, "Version"); }, versionInside);
  auto commit = firstOwned(lines, [](const std::string& l) { return isCommitIdLine(l); }, commitInside);
  const std::optional<std::string> commitLine =
      now.commitId.empty() ? std::nullopt : std::optional<std::string>(now.commitId);
  if (!version) {  // the reader refuses a spec with none at all
    if (versionInside) r.refusal = refusalText("Version");
    return;
  }
  if (!commit && commitInside) {
    r.refusal = refusalText("commit_id");
    return;
  }
  lines[*version] = now.version;
  if (commit && commitLine) {
    lines[*commit] = *commitLine;
  } else if (commit) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*commit));
  } else if (commitLine) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*version) + 1, *commitLine);
  }
}

// URL and Source0 (with the "#!RemoteAsset" line above it), while they are
// in the form quarnel writes.
void rewriteSource(Lines& lines, const OwnedLines& now, Rewrite& r) {
  bool urlInside = false, source0Inside = false;
  auto url = firstOwned(lines, [](const std::string& l) { return hasTag(l, "URL"); }, urlInside);
  auto source0 = firstOwned(lines, [](const std::string& l) { return hasTag(l, "Source0"); }, source0Inside);
  // Inside a packager's %if: theirs, unless quarnel would change a line of
  // its own form there, which it does not do behind their back.
  if (!source0 && source0Inside) {
    Lines fresh = splitLines(now.source0);
    bool same = false;
    for (const auto& line : lines) {
      auto value = tagValue(line, "Source0");
      if (value && isQuarnelSource0(*value) && line != fresh.back()) {
        r.refusal = refusalText("Source0");
        return;
      }
      same = same || line == fresh.back();
    }
    r.source0Kept = !same;
  }
  std::string oldSource0 = source0 ? std::string(*tagValue(lines[*source0], "Source0")) : "";
  const bool sourceOwned = source0 && isQuarnelSource0(oldSource0);
  if (url) {
    std::string value(*tagValue(lines[*url], "URL"));
    const std::string newValue(*tagValue(now.url, "URL"));
    bool owned = value == newValue || value.ends_with("/TODO/TODO") ||
                 (sourceOwned && value.starts_with("https://") && oldSource0.starts_with(value + "/"));
    if (owned) {
      lines[*url] = now.url;
    } else {
      r.urlKept = true;
    }
  } else if (urlInside) {
    r.urlKept = true;
  }
  if (!source0) return;
  if (!sourceOwned) {
    r.source0Kept = true;
    return;
  }
  size_t first = *source0;
  if (first > 0 && lines[first - 1] == kRemoteAssetLine) --first;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
              lines.begin() + static_cast<std::ptrdiff_t>(*source0) + 1);
  Lines fresh = splitLines(now.source0);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
}

void rewriteBuildRequires(Lines& lines, const OwnedLines& now, Rewrite& r) {
  const size_t end = mainPreambleEnd(lines);
  const std::vector<bool> conditional = insidePackagerConditional(lines);
  std::optional<size_t> anchor;
  for (size_t i = 0; i < end; ++i) {
    if (lines[i] == kBuildRequiresMacrosLine && !conditional[i]) anchor = i;
  }
  if (!anchor) {
    for (size_t i = 0; i < end; ++i) {
      if (tagValue(lines[i], "BuildRequires") && !conditional[i]) anchor = i;
    }
  }
  bool placed = true;
  lines = mergeRequirements(lines, 0, end, RequirementTag::buildRequires, now.buildRequires, anchor, r, placed);
  r.buildRequiresUnplaced = !placed;
}

// The Requires lines of the library block, and in the main package the
// empty line the writer puts after them.
void rewriteRequires(Lines& lines, const OwnedLines& now, Rewrite& r) {
  auto provides = findProvides(lines, now.gopkg);
  if (!provides) return;
  auto [begin, end] = preambleAround(lines, *provides);
  const bool mainPackage = !lines[begin].starts_with("%package");
  size_t anchor = *provides;
  if (!mainPackage && anchor + 1 < end && lines[anchor + 1] == kBuildArchNoarchLine) ++anchor;

  auto ownedIn = [](const Lines& ls, size_t from) {
    const std::vector<bool> conditional = insidePackagerConditional(ls);
    size_t n = 0;
    for (size_t i = from; i < ls.size() && (i == from || !isSectionLine(ls[i])); ++i) {
      n += ownedRequirement(ls[i], RequirementTag::requires_) && !conditional[i] ? 1 : 0;
    }
    return n;
  };
  const size_t ownedBefore = ownedIn(lines, begin);
  bool placed = true;
  lines = mergeRequirements(lines, begin, end, RequirementTag::requires_, now.requires_, anchor, r, placed);
  const size_t ownedAfter = ownedIn(lines, begin);
  if (!mainPackage) return;
  const size_t afterBlock = *provides + 1 + ownedAfter;
  if (ownedBefore == 0 && ownedAfter > 0) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(afterBlock), "");
  } else if (ownedBefore > 0 && ownedAfter == 0 && afterBlock + 1 < lines.size() && lines[afterBlock].empty() &&
             lines[afterBlock + 1].empty()) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(afterBlock));
  }
}

// Replaces every line of the group (`member`) by `fresh`, placed where the
// first of them was, else after `anchor` (when set). Returns the old lines.
// Lines inside a packager's conditional are never members.
Lines replaceGroup(Lines& lines, const std::function<bool(const std::string&)>& member, const Lines& fresh,
                   std::optional<size_t> anchor) {
  const std::vector<bool> conditional = insidePackagerConditional(lines);
  Lines old, out;
  bool placed = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (member(lines[i]) && !conditional[i]) {
      old.push_back(lines[i]);
      if (!placed) out.insert(out.end(), fresh.begin(), fresh.end());
      placed = true;
      continue;
    }
    out.push_back(lines[i]);
    if (!placed && anchor && i == *anchor) {
      out.insert(out.end(), fresh.begin(), fresh.end());
      placed = true;
    }
  }
  lines = std::move(out);
  return old;
}

// The first line outside a packager's conditional for which `test` holds.
std::optional<size_t> firstLineWhere(const Lines& lines, const std::function<bool(const std::string&)>& test) {
  const std::vector<bool> conditional = insidePackagerConditional(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (test(lines[i]) && !conditional[i]) return i;
  }
  return std::nullopt;
}

// The overrides block goes, then the new one (when there is one) right
// above the licences block; without that block where the old one was, or
// above the main License line.
void rewriteOverrides(Lines& lines, const std::string& block) {
  std::optional<size_t> old;
  if (auto range = ownedBlockRange(lines, kBundledOverridesHeader)) {
    old = range->begin;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->begin),
                lines.begin() + static_cast<std::ptrdiff_t>(range->end));
  }
  if (block.empty()) return;
  std::optional<size_t> at;
  if (auto range = ownedBlockRange(lines, kBundledLicensesHeader)) at = range->begin;
  if (!at) at = old;
  if (!at) {
    const size_t preamble = mainPreambleEnd(lines);
    for (size_t i = 0; i < preamble && !at; ++i) {
      if (tagValue(lines[i], "License")) at = i;
    }
  }
  if (!at) return;
  Lines fresh = splitLines(block);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*at), fresh.begin(), fresh.end());
}

void rewriteVendored(Lines& lines, const VendoredLines& now, Rewrite& r) {
  rewriteOverrides(lines, now.overridesBlock);
  // The licences block: its header and the module lines after it.
  if (auto range = ownedBlockRange(lines, kBundledLicensesHeader)) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->begin),
                lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    Lines block = splitLines(now.licensesBlock);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(range->begin), block.begin(), block.end());
  }
  bool licenseInside = false;
  if (auto license = firstOwned(lines, [](const std::string& l) { return hasTag(l, "License"); }, licenseInside)) {
    lines[*license] = now.license;
  } else if (licenseInside) {
    r.refusal = refusalText("License");
    return;
  }

  auto gcc = firstLineWhere(lines, [](const std::string& l) { return l == kBuildRequiresGccLine; });
  Lines oldProvides = replaceGroup(
      lines, [](const std::string& l) { return isBundledProvidesLine(l); }, now.provides, gcc);
  std::set<std::string> before, after;
  for (const auto& l : oldProvides) before.insert(bundledProvidesName(l));
  for (const auto& l : now.provides) after.insert(bundledProvidesName(l));
  for (const auto& b : after) {
    if (!before.contains(b)) r.bundledAdded.push_back(b);
  }
  for (const auto& b : before) {
    if (!after.contains(b)) r.bundledRemoved.push_back(b);
  }

  // After the commands' install lines, before their %files lines.
  std::optional<size_t> binaryInstall;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (isCommandInstallLine(lines[i])) binaryInstall = i;
  }
  replaceGroup(
      lines, [](const std::string& l) { return isBundledLicenseInstallLine(l); }, now.installLines, binaryInstall);
  auto binaryFiles = firstLineWhere(lines, [](const std::string& l) { return isCommandFilesLine(l); });
  std::optional<size_t> beforeBinary;
  if (binaryFiles && *binaryFiles > 0) beforeBinary = *binaryFiles - 1;
  replaceGroup(
      lines, [](const std::string& l) { return isBundledLicenseFilesLine(l); }, now.filesLines, beforeBinary);

  r.commands = rewriteCommands(lines, now.commands);
  // The top directory of a release archive names the release.
  for (auto& l : lines) {
    if (l.starts_with("%setup -q -T -D -a 1 -n ")) {
      l = now.setup.at(1);
    } else if (l.starts_with("%setup -q -n ")) {
      l = now.setup.at(0);
    }
  }
}

}  // namespace

OwnedLines ownedLinesOf(const SpecInputs& in) {
  OwnedLines now;
  now.gopkg = in.names.gopkg;
  now.version = versionLine(in.version);
  now.commitId = commitIdLine(in.version);
  now.url = urlLine(in.source);
  now.source0 = source0Lines(in.source);
  if (in.licenseFiles) now.licenseGlobLines = docFilesLines("%license", "LICENSE*", in.licenseFiles);
  if (in.readmeFiles) now.readmeGlobLines = docFilesLines("%doc", "README*", in.readmeFiles);
  if (in.vendor) {
    // A vendored spec has no go(...) lines: everything is in the archives.
    const VendoredSpec& v = *in.vendor;
    VendoredLines vendored;
    vendored.overridesBlock = bundledOverridesBlock(v.overrides);
    vendored.licensesBlock = bundledLicensesBlock(v.modules);
    vendored.license = licenseLine(licenseLineExpression(in.license, &v.modules));
    for (const auto& m : v.modules) vendored.provides.push_back(bundledProvidesLine(m));
    vendored.installLines = bundledLicenseInstallLines();
    vendored.filesLines = {bundledLicenseFilesLine()};
    vendored.commands = CommandsNow{builtCommands(v), v.leftOut, v.buildComments};
    vendored.setup = setupLines(v);
    now.vendored = std::move(vendored);
    return now;
  }
  for (const auto& dep : in.deps) {
    now.buildRequires.push_back(buildRequiresLine(dep));
    now.requires_.push_back(requiresLine(dep));
  }
  return now;
}

bool specHasPatches(std::string_view text) {
  for (std::string_view line : specLines(text)) {
    if (isSectionLine(line)) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon < 5) continue;
    std::string tag = toLowerAscii(trimSpace(line.substr(0, colon)));
    if (!tag.starts_with("patch")) continue;
    if (std::all_of(tag.begin() + 5, tag.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  }
  return false;
}

std::string mainTagValue(std::string_view text, std::string_view tag) {
  for (std::string_view line : split(text, '\n')) {
    if (isSectionLine(line)) break;
    if (auto v = tagValue(line, tag)) return std::string(*v);
  }
  return "";
}

std::string mainDescription(std::string_view text) {
  Lines lines = splitLines(text);
  auto at = std::find(lines.begin(), lines.end(), "%description");
  if (at == lines.end()) return "";
  Lines body;
  for (++at; at != lines.end() && !isSectionLine(*at); ++at) body.push_back(*at);
  while (!body.empty() && body.back().empty()) body.pop_back();
  std::string out = joinLines(body);
  if (!out.empty()) out.pop_back();
  return out;
}

packageType specPackageType(std::string_view text, std::string_view gopkg) {
  Lines lines = splitLines(text);
  const bool subpackage = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("%package");
  });
  auto provides = findProvides(lines, gopkg);
  if (!provides) return packageType::program;
  if (*provides >= mainPreambleEnd(lines)) return packageType::programLibrary;
  return subpackage ? packageType::libraryProgram : packageType::library;
}

std::string versionRefusal(const PackageSpec& spec) {
  if (spec.versionInConditional) return refusalText("Version");
  if (spec.versionFromMacros) return "Version is set with macros (" + quote(spec.versionValue) + "); change it by hand";
  return "";
}

// The plain spec's "%license LICENSE*" and "%doc README*" lines, named one
// by one once a name they would find is not inert.
void rewriteDocGlobs(Lines& lines, const OwnedLines& now) {
  Lines out;
  for (auto& l : lines) {
    const std::optional<std::vector<std::string>>* fresh = nullptr;
    if (l == "%license LICENSE*") fresh = &now.licenseGlobLines;
    if (l == "%doc README*") fresh = &now.readmeGlobLines;
    if (fresh == nullptr || !fresh->has_value()) {
      out.push_back(std::move(l));
      continue;
    }
    out.insert(out.end(), (*fresh)->begin(), (*fresh)->end());
  }
  lines = std::move(out);
}

Rewrite rewriteOwnedLines(std::string_view text, const OwnedLines& now) {
  Rewrite r;
  Lines lines = splitLines(text);
  rewriteVersion(lines, now, r);
  rewriteSource(lines, now, r);
  if (now.requirementsKnown) {
    rewriteBuildRequires(lines, now, r);
    rewriteRequires(lines, now, r);
  }
  if (now.vendored) rewriteVendored(lines, *now.vendored, r);
  rewriteDocGlobs(lines, now);
  std::sort(r.added.begin(), r.added.end());
  r.added.erase(std::unique(r.added.begin(), r.added.end()), r.added.end());
  std::sort(r.removed.begin(), r.removed.end());
  r.removed.erase(std::unique(r.removed.begin(), r.removed.end()), r.removed.end());
  if (!r.refusal.empty()) {
    r.text = std::string(text);
    return r;
  }
  const std::string_view lineEnd = usesCrlf(text) ? "\r\n" : "\n";
  r.text = joinLines(lines, lineEnd);
  // A file without a final line feed keeps it that way.
  if (!text.empty() && text.back() != '\n' && r.text.ends_with(lineEnd)) r.text.resize(r.text.size() - lineEnd.size());
  return r;
}

}  // namespace quarnel
