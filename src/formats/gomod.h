// The one reader of go.mod files (its module, require and replace
// directives), and versions compared the way a packager reads them (a
// go.mod "v1.2.3" against a distribution's "1.2.3"). Pure functions, safe
// from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

/// One requirement: "require <path> <version>".
struct GoModRequire {
  std::string path;
  std::string version;
  bool operator==(const GoModRequire&) const = default;
};

/// One replacement: "replace <oldPath> [<oldVersion>] => <newPath> [<newVersion>]"
/// (go gives a directory target, isDirectoryReplacement, no version).
struct GoModReplace {
  std::string oldPath;
  std::string oldVersion;  ///< "" when every version is replaced
  std::string newPath;
  std::string newVersion;  ///< "" for a directory
  bool operator==(const GoModReplace&) const = default;
};

/// What a go.mod text says, in the order of the file.
struct GoModFile {
  std::string module;  ///< the first module directive's path, "" when none
  std::vector<GoModRequire> require;
  std::vector<GoModReplace> replace;
  std::string go = {};  ///< the go directive's version ("1.21rc1"), "" when none
  bool operator==(const GoModFile&) const = default;
};

/// Reads a go.mod text as go's own reader splits it: directives in one-line
/// and block ("verb (" ... ")") form, "//" comments, words quoted with
/// "..." (a backslash takes the next character as it is) or `...`, LF or
/// CRLF line ends. Never fails: a line it cannot read is skipped (go
/// itself refuses such a file). Linear in the size of the text.
GoModFile parseGoMod(std::string_view text);

/// The requirements of a go.mod text: module path -> minimum version (the
/// last of several for one path).
std::map<std::string, std::string, std::less<>> goModRequirements(std::string_view goMod);

/// Orders two versions: a leading "v" ignored, the release numbers compared
/// as numbers, a prerelease ("-rc1", "~rc1", a Go pseudo-version's
/// "-0.2024...") before its release, a snapshot after it ("^", "+").
/// Negative, zero or positive.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace quarnel
