// The line-by-line rewrite of an existing spec file: only the lines quarnel
// owns change, every other byte stays as the packager left it. The owned
// lines (spec/owned_lines.h builds and recognises each):
//   - Version, and the "%define commit_id" line below it (added, changed or
//     removed as the new version needs);
//   - URL, and Source0 with its "#!RemoteAsset" line, while they are in the
//     form quarnel writes;
//   - the versionless "BuildRequires:  go(x)" lines, and the versionless
//     "Requires:       go(x)" lines of the library block;
//   - in a spec written with -vendor: the "# Bundled overrides:" block
//     (update -override) right above the "# Bundled licences:" block, that block, the
//     License line, the "Provides:       bundled(golang(...))" lines, the
//     %install and %files lines of the bundled licence files; each
//     command's go build command, install and %files lines and the
//     comments above %build (spec/command_rewrite.h); the two %setup
//     lines of %prep.
//   - in a plain spec, the "%license LICENSE*" and "%doc README*" lines,
//     once a name at the root they would find is one rpm would expand:
//     then the inert names one by one.
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spec/command_rewrite.h"
#include "spec/owned_lines.h"
#include "spec/package_dir.h"
#include "spec/writer.h"
#include "source/upstream.h"

namespace quarnel {

/// The lines a spec file written with -vendor owns besides, each without
/// its line feed.
struct VendoredLines {
  std::string overridesBlock;             ///< "# Bundled overrides:" and one line an override; "" for none
  std::string licensesBlock;              ///< "# Bundled licences:" and one line a module
  std::string license;                    ///< "License:        <combined expression>"
  std::vector<std::string> provides;      ///< "Provides:       bundled(golang(...)) = ..."
  std::vector<std::string> installLines;  ///< the %install lines of the bundled licence files
  std::vector<std::string> filesLines;    ///< their %files lines
  CommandsNow commands;                   ///< the per-command lines' commands (spec/command_rewrite.h)
  std::vector<std::string> setup;         ///< the two %setup lines (the new release's top directory)
};

/// The owned lines as quarnel would write them now, each without its line
/// feed (owned_lines.h's builders).
struct OwnedLines {
  std::string gopkg;    ///< whose "Provides:       go(<gopkg>) = %{version}" line marks the library block
  std::string version;   ///< "Version:        …"
  std::string commitId;  ///< "%define commit_id …" for a snapshot, "" otherwise
  std::string url;      ///< "URL:            …"
  std::string source0;  ///< "Source0:        …", "#!RemoteAsset\n" before it for a download
  std::vector<std::string> buildRequires;  ///< sorted
  std::vector<std::string> requires_;      ///< sorted; written only where the spec has the library block
  std::optional<VendoredLines> vendored;   ///< for a spec written with -vendor
  /// false when go list failed: the requirement lines stay as they are.
  bool requirementsKnown = true;
  /// For a plain spec whose root has a licence or README name rpm would
  /// expand: the lines that replace each "%license LICENSE*" and each
  /// "%doc README*" line (docFilesLines), unset while the glob is safe.
  std::optional<std::vector<std::string>> licenseGlobLines, readmeGlobLines;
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
  std::vector<std::string> bundledAdded;    ///< bundled modules now provided ("module = version")
  std::vector<std::string> bundledRemoved;  ///< bundled modules no longer provided
  CommandRewrite commands;  ///< the commands added, removed, and the packager's go build commands kept
  /// Set when a line to change is only inside a packager's conditional
  /// ("Version is set inside %if; change it by hand"): `text` is then the
  /// input unchanged, and nothing may be written.
  std::string refusal;
};

/// Rewrites the owned lines of `text` (whose owned blocks readOwnedBlocks
/// reads without a problem: update refuses the others first). For a vendored spec also: the
/// "# Bundled licences:" block, the License line, the bundled Provides
/// (where the old ones were, else after "BuildRequires:  gcc"), and the
/// lines that install and list the bundled licence files (where the old
/// ones were, else after the commands' install lines and before their
/// %files lines); the per-command lines as rewriteCommands rewrites them. Only the main preamble (before the
/// first section) is searched for Version, the commit_id definition, URL,
/// Source0 and BuildRequires; Requires lines only in the preamble holding
/// the library block. New requirements go in sorted order among the owned
/// ones, or where the spec writer puts them when there are none (after
/// "BuildRequires:  go-rpm-macros"; after the Provides line, or the
/// BuildArch line below it in a subpackage), with the empty line the
/// writer puts after a main package's Requires added or removed with them.
///
/// The file is read and written in its own line-end style (LF, or CRLF
/// when most of its lines end so). Lines inside a conditional the packager
/// wrote (%if, %ifarch, ...; quarnel's own "%if %{with check}" block is
/// not one) are the packager's: never changed, never taken as the place
/// for new lines; a requirement found there gets no second line.
Rewrite rewriteOwnedLines(std::string_view text, const OwnedLines& now);

/// Whether the main preamble has a "Patch" tag ("Patch:", "Patch0:", ...).
bool specHasPatches(std::string_view text);

/// Why update must refuse the spec before it fetches anything: its Version
/// only inside a packager's %if, or made of macros ("Version is set with
/// macros (\"%{majorver}.%{minorver}\"); change it by hand"); "" when it
/// may go on.
std::string versionRefusal(const PackageSpec& spec);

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
