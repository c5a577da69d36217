// The line-by-line rewrite of an existing spec file: only the lines quarnel
// owns change (the Version line and the commit_id definition below it,
// Source0 and URL while they are in the form quarnel writes, the
// versionless go(...) requirement lines); every other byte stays as the
// packager left it. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "spec.h"
#include "upstream.h"

namespace quarnel {

/// The owned lines as quarnel would write them now, each without its line
/// feed (spec.h's versionLines, urlLine, source0Lines, buildRequiresLine,
/// requiresLine).
struct OwnedLines {
  std::string gopkg;    ///< whose "Provides:       go(<gopkg>) = %{version}" line marks the library block
  std::string version;  ///< "Version:        …", and "\n%define commit_id …" for a snapshot
  std::string url;      ///< "URL:            …"
  std::string source0;  ///< "Source0:        …", "#!RemoteAsset\n" before it for a download
  std::vector<std::string> buildRequires;  ///< sorted
  std::vector<std::string> requires_;      ///< sorted; written only where the spec has the library block
};

/// The owned lines of the spec file the spec writer makes of `in`.
OwnedLines ownedLinesOf(const SpecInputs& in);

/// What the rewrite did.
struct Rewrite {
  std::string text;
  std::vector<std::string> added;    ///< requirements now written (the go(...) text), sorted
  std::vector<std::string> removed;  ///< requirements no longer written, sorted
  bool urlKept = false;      ///< the URL line is the packager's: left as it was
  bool source0Kept = false;  ///< the Source0 line is the packager's: left as it was
  bool buildRequiresUnplaced = false;  ///< new go(...) build requirements found no place
};

/// Rewrites the owned lines of `text`. Only the main preamble (before the
/// first section) is searched for Version, the commit_id definition, URL,
/// Source0 and BuildRequires; Requires lines only in the preamble holding
/// the library block. New requirements go in sorted order among the owned
/// ones, or where the spec writer puts them when there are none (after
/// "BuildRequires:  go-rpm-macros"; after the Provides line, or the
/// BuildArch line below it in a subpackage), with the empty line the
/// writer puts after a main package's Requires added or removed with them.
Rewrite rewriteOwnedLines(std::string_view text, const OwnedLines& now);

/// Whether a Source0 value is one quarnel writes: a forge archive ending in
/// "#/%{_name}-%{version}.tar.gz" or the orig tarball "%{name}_%{version}.orig.tar.gz|xz".
bool isQuarnelSource0(std::string_view value);

/// The value of the first "<tag>:" line of the main preamble (tag names
/// compared without case), "" when there is none.
std::string mainTagValue(std::string_view text, std::string_view tag);

/// The body of the main "%description" section up to the next section,
/// without its trailing empty lines.
std::string mainDescription(std::string_view text);

/// The package type the spec file was written for: by where its
/// "Provides: go(<gopkg>)" line is and whether it has a subpackage.
packageType specPackageType(std::string_view text, std::string_view gopkg);

}  // namespace quarnel
