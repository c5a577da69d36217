#include "spec/rewrite.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "platform/format.h"
#include "spec/owned_lines.h"
#include "spec/vendor_sections.h"
#include "spec/package_dir.h"

namespace quarnel {

namespace {

using Lines = std::vector<std::string>;


Lines splitLines(std::string_view text) {
  Lines lines;
  for (std::string_view l : split(text, '\n')) lines.emplace_back(l);
  // A final line feed leaves one empty piece: it is put back on joining.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string joinLines(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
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
  std::vector<size_t> owned;
  std::set<std::string> present;
  for (size_t i = begin; i < end; ++i) {
    if (auto req = ownedRequirement(lines[i], tag)) {
      owned.push_back(i);
      present.insert(lines[i]);
    }
  }
  // A requirement the packager states with a version constraint of their
  // own ("BuildRequires:  go(x) >= 1.2") is theirs: no second, bare line.
  std::set<std::string> constrained;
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

// The Version line and the commit_id definition of the main preamble.
void rewriteVersion(Lines& lines, const OwnedLines& now) {
  const size_t end = mainPreambleEnd(lines);
  std::optional<size_t> version, commit;
  for (size_t i = 0; i < end; ++i) {
    if (!version && tagValue(lines[i], "Version")) version = i;
    if (!commit && isCommitIdLine(lines[i])) commit = i;
  }
  const std::optional<std::string> commitLine =
      now.commitId.empty() ? std::nullopt : std::optional<std::string>(now.commitId);
  if (!version) return;  // the reader refuses such a spec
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
  const size_t end = mainPreambleEnd(lines);
  std::optional<size_t> url, source0;
  for (size_t i = 0; i < end; ++i) {
    if (!url && tagValue(lines[i], "URL")) url = i;
    if (!source0 && tagValue(lines[i], "Source0")) source0 = i;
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
  std::optional<size_t> anchor;
  for (size_t i = 0; i < end; ++i) {
    if (lines[i] == kBuildRequiresMacrosLine) anchor = i;
  }
  if (!anchor) {
    for (size_t i = 0; i < end; ++i) {
      if (tagValue(lines[i], "BuildRequires")) anchor = i;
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
    size_t n = 0;
    for (size_t i = from; i < ls.size() && (i == from || !isSectionLine(ls[i])); ++i) {
      n += ownedRequirement(ls[i], RequirementTag::requires_) ? 1 : 0;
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
Lines replaceGroup(Lines& lines, const std::function<bool(const std::string&)>& member, const Lines& fresh,
                   std::optional<size_t> anchor) {
  Lines old, out;
  bool placed = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (member(lines[i])) {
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

std::optional<size_t> firstLineWhere(const Lines& lines, const std::function<bool(const std::string&)>& test) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (test(lines[i])) return i;
  }
  return std::nullopt;
}

void rewriteVendored(Lines& lines, const VendoredLines& now, Rewrite& r) {
  // The licences block: its header and the module lines after it.
  if (auto header = firstLineWhere(lines, [](const std::string& l) { return l == kBundledLicensesHeader; })) {
    size_t end = *header + 1;
    while (end < lines.size() && isBundledLicenseLine(lines[end])) ++end;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*header), lines.begin() + static_cast<std::ptrdiff_t>(end));
    Lines block = splitLines(now.licensesBlock);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*header), block.begin(), block.end());
  }
  const size_t preamble = mainPreambleEnd(lines);
  for (size_t i = 0; i < preamble; ++i) {
    if (tagValue(lines[i], "License")) {
      lines[i] = now.license;
      break;
    }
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

  auto binaryInstall = firstLineWhere(lines, [](const std::string& l) { return isBinaryInstallLine(l); });
  replaceGroup(
      lines, [](const std::string& l) { return isBundledLicenseInstallLine(l); }, now.installLines, binaryInstall);
  auto binaryFiles = firstLineWhere(lines, [](const std::string& l) { return l == kBinaryFilesLine; });
  std::optional<size_t> beforeBinary;
  if (binaryFiles && *binaryFiles > 0) beforeBinary = *binaryFiles - 1;
  replaceGroup(
      lines, [](const std::string& l) { return isBundledLicenseFilesLine(l); }, now.filesLines, beforeBinary);

  if (auto build = firstLineWhere(lines, [](const std::string& l) { return isProgramBuildLine(l); })) {
    if (lines[*build] != now.buildLine) {
      r.oldBuildLine = lines[*build];
      r.newBuildLine = now.buildLine;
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
  if (in.vendor) {
    // A vendored spec has no go(...) lines: everything is in the archives.
    const VendoredSpec& v = *in.vendor;
    VendoredLines vendored;
    vendored.licensesBlock = bundledLicensesBlock(v.modules);
    vendored.license = licenseLine(combinedLicenseExpression(in.license, v.modules));
    for (const auto& m : v.modules) vendored.provides.push_back(bundledProvidesLine(m));
    vendored.installLines = bundledLicenseInstallLines();
    vendored.filesLines = {bundledLicenseFilesLine()};
    vendored.buildLine = programBuildLine(v.programDir);
    now.vendored = std::move(vendored);
    return now;
  }
  for (const auto& dep : in.deps) {
    now.buildRequires.push_back(buildRequiresLine(dep));
    now.requires_.push_back(requiresLine(dep));
  }
  return now;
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

Rewrite rewriteOwnedLines(std::string_view text, const OwnedLines& now) {
  Rewrite r;
  Lines lines = splitLines(text);
  rewriteVersion(lines, now);
  rewriteSource(lines, now, r);
  rewriteBuildRequires(lines, now, r);
  rewriteRequires(lines, now, r);
  if (now.vendored) rewriteVendored(lines, *now.vendored, r);
  std::sort(r.added.begin(), r.added.end());
  r.added.erase(std::unique(r.added.begin(), r.added.end()), r.added.end());
  std::sort(r.removed.begin(), r.removed.end());
  r.removed.erase(std::unique(r.removed.begin(), r.removed.end()), r.removed.end());
  r.text = joinLines(lines);
  // A file without a final line feed keeps it that way.
  if (!text.empty() && text.back() != '\n' && !r.text.empty()) r.text.pop_back();
  return r;
}

}  // namespace quarnel
