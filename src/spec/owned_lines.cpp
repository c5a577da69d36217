/*
 * Writes the spec lines that belong to the tool and recognises them again when an existing spec is
 * read back. Both directions share constants, and some recognisers call the writer itself, so a
 * changed form has to be changed on both sides. Specs written earlier are still read, which is why
 * several recognisers also accept an older layout, spelled in the constants that start with kOld.
 * Text for the shell goes through shellQuoted or ldflagWord, which both apply rpmTagValue as well,
 * since rpm expands the line before the shell runs it.
 */
#include "spec/owned_lines.h"

#include <algorithm>

#include "platform/format.h"
#include "source/vendoring.h"
#include "spec/vendor_sections.h"
#include "spec/writer.h"

namespace quarnel {

namespace {

// The blanks that align the values are part of the match, so a requirement spaced otherwise is not
// taken for the tool's.
constexpr std::string_view kBuildRequiresGoPrefix = "BuildRequires:  go(";
constexpr std::string_view kRequiresGoPrefix = "Requires:       go(";
constexpr std::string_view kBundledProvidesPrefix = "Provides:       bundled(golang(";
// Where earlier specs installed each bundled licence file by name.
constexpr std::string_view kOldBundledLicenseDir = "%{_datadir}/licenses/%{name}/vendor/";
constexpr std::string_view kLicenseInstallPrefix = "install -D -p -m 0644 ";
// The forms before the binaries went to a directory of their own.
constexpr std::string_view kOldBinaryInstallPrefix = "install -D -p -m 0755 %{_name} ";
constexpr std::string_view kOldProgramBuildPrefix = "    -o %{_name} ";

// A single-quoted word of the shell: `macros` (the tool's own text) as it
// is, then `text` from outside made safe; rpm expands the macros and "%%"
// first, then the shell sees the quotes.
std::string shellQuoted(std::string_view text, std::string_view macros = "") {
  std::string out = "'" + std::string(macros);
  for (char c : rpmTagValue(text)) {
    if (c == '\'') {
      // Closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// One linker flag word for go's -ldflags splitting (quotes only at a
// word's start, none inside), then for the shell's double quotes, then for
// rpm.
std::string ldflagWord(std::string_view word) {
  std::string go(word);
  const bool needsQuotes = word.empty() || word.find_first_of(" \t") != std::string_view::npos ||
                           word.front() == '\'' || word.front() == '"';
  // A word with a single quote inside gets double quotes, one without gets single quotes; an empty
  // word becomes ''.
  if (needsQuotes) go = word.find('\'') == std::string_view::npos ? "'" + go + "'" : "\"" + go + "\"";
  std::string sh;
  // Go's own double quotes are escaped along with the rest, since the word lands inside the
  // shell's. For example it's $x leaves the loop as \"it's \$x\".
  for (char c : go) {
    if (c == '\\' || c == '$' || c == '`' || c == '"') sh += '\\';
    sh += c;
  }
  return rpmTagValue(sh);
}

std::string joinedTags(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& t : tags) out += (out.empty() ? "" : ",") + t;
  return out;
}

// Where go build writes a command, seen from the directory it runs in
// (`up` leads from a nested module's directory back to the top).
std::string outputPath(const ProgramCommand& c, std::string_view up) {
  return std::string(up) + std::string(kBuildOutputDir) + "/" + (c.root ? "%{_name}" : shellQuoted(c.name));
}

}  // namespace

// Returns three lines, the last without a line feed. `moduleDir` is where go build runs: for
// "tools/gen" two "../" lead back to the top, so the binary still goes to the common output
// directory; empty and "." add none.
std::string commandBuildLines(const ProgramCommand& c, std::string_view moduleDir) {
  std::string f = "go build -mod=vendor -trimpath -buildmode=pie";
  if (!c.tags.empty()) f += " -tags " + shellQuoted(joinedTags(c.tags));
  f += " \\\n    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'";
  for (const auto& word : c.ldflags) f += " " + ldflagWord(word);
  f += "\" \\\n";
  std::string up;
  if (!moduleDir.empty() && moduleDir != ".") {
    for (size_t i = 0; i < split(moduleDir, '/').size(); ++i) up += "../";
  }
  // The leading "./" makes go read the package as a directory rather than as an import path.
  return f + "    -o " + outputPath(c, up) + " " + shellQuoted(c.package == "." ? "." : "./" + c.package);
}

std::string commandInstallLine(const ProgramCommand& c) {
  if (c.root) return binaryInstallLine();
  return "install -D -p -m 0755 " + outputPath(c, "") + " %{buildroot}%{_bindir}/" + shellQuoted(c.name);
}

std::string oldCommandInstallLine(const ProgramCommand& c) {
  if (c.root) return std::string(kOldBinaryInstallPrefix) + "%{buildroot}%{_bindir}/%{_name}";
  return "install -D -p -m 0755 " + shellQuoted(c.name) + " %{buildroot}%{_bindir}/" + shellQuoted(c.name);
}

std::string commandFilesLine(const ProgramCommand& c) {
  return c.root ? std::string(kBinaryFilesLine) : "%{_bindir}/" + rpmTagValue(c.name);
}

// Accepts digits and single dots with at least one dot, then optionally lower-case letters
// followed by digits. A pre-release gets a tilde, which rpm sorts before the final version:
// "1.22rc1" gives "1.22~rc1", while "1.21.0" stays as it is. "1", "1.", "1.22rc" and text over 32
// characters give "".
std::string rpmGoVersion(std::string_view goLine) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  size_t i = 0;
  bool lastDot = true;
  for (; i < goLine.size() && (digit(goLine[i]) || (goLine[i] == '.' && !lastDot)); ++i) lastDot = goLine[i] == '.';
  if (i == 0 || lastDot || goLine.substr(0, i).find('.') == std::string_view::npos || goLine.size() > 32) return "";
  std::string_view pre = goLine.substr(i);
  if (pre.empty()) return std::string(goLine);
  size_t letters = 0;
  while (letters < pre.size() && letter(pre[letters])) ++letters;
  if (letters == 0 || letters == pre.size() || !std::all_of(pre.begin() + letters, pre.end(), digit)) return "";
  return std::string(goLine.substr(0, i)) + "~" + std::string(pre);
}

std::string buildRequiresGoLine(std::string_view goLine) {
  const std::string version = rpmGoVersion(goLine);
  // A go version that cannot be read leaves the requirement without a lower bound instead of
  // failing.
  return version.empty() ? std::string(kBuildRequiresGoLine) : std::string(kBuildRequiresGoLine) + " >= " + version;
}

bool isBuildRequiresGoLine(std::string_view line) {
  if (line == kBuildRequiresGoLine) return true;
  const std::string prefix = std::string(kBuildRequiresGoLine) + " >= ";
  if (!line.starts_with(prefix)) return false;
  std::string v(line.substr(prefix.size()));
  // Taking the tilde out restores go's spelling, so the same parser can check it: "1.22~rc1" is
  // tested as "1.22rc1".
  if (size_t tilde = v.find('~'); tilde != std::string::npos) v.erase(tilde, 1);
  return !rpmGoVersion(v).empty();
}

std::string pkgConfigRequiresLine(std::string_view name) { return "BuildRequires:  pkgconfig(" + rpmTagValue(name) + ")"; }

// rpm expands macros in comments too, so the text needs the same treatment as a tag value. Folding
// its line breaks keeps a second line from becoming part of the spec.
std::string commentLine(std::string_view text) { return rpmTagValue("# " + std::string(text)); }

std::string versionLines(const PackageVersion& version) {
  std::string commit = commitIdLine(version);
  return versionLine(version) + (commit.empty() ? "" : "\n" + commit);
}

std::string versionLine(const PackageVersion& version) { return "Version:        " + rpmVersionValue(version.text); }

std::string commitIdLine(const PackageVersion& version) {
  return version.commitId.empty() ? "" : "%define commit_id " + version.commitId;
}

std::string urlLine(const SourceLines& source) { return "URL:            " + source.url; }

std::string source0Lines(const SourceLines& source) {
  std::string lines = source.remote ? std::string(kRemoteAssetLine) + "\n" : "";
  return lines + "Source0:        " + source.source0;
}

std::string licenseLine(std::string_view expression) { return "License:        " + rpmTagValue(expression); }

std::string buildRequiresLine(std::string_view dep) { return "BuildRequires:  " + rpmTagValue(dep); }

std::string requiresLine(std::string_view dep) { return "Requires:       " + rpmTagValue(dep); }

std::string goProvidesLine(std::string_view gopkg) {
  return "Provides:       go(" + std::string(gopkg) + ") = %{version}";
}

std::string bundledProvidesLine(const BundledModule& m) {
  return std::string(kBundledProvidesPrefix) + rpmTagValue(m.path) + ")) = " +
         rpmTagValue(rpmBundledVersion(m.version));
}

// Writes "# x/m v1.2.0: MIT (LICENSE)", the shape parseBundledLicenseLine looks for. A missing
// licence or file list is filled in with words, so the shape holds then too.
std::string bundledLicenseLine(const BundledModule& m) {
  std::string files;
  for (const auto& f : m.licenseFiles) files += (files.empty() ? "" : ", ") + f;
  if (files.empty()) files = "no licence files";
  return rpmTagValue("# " + m.path + " " + m.version + ": " + (m.license.empty() ? "TODO" : m.license) + " (" +
                     files + ")");
}

std::string bundledLicensesBlock(const std::vector<BundledModule>& modules) {
  std::string out(kBundledLicensesHeader);
  for (const auto& m : modules) out += "\n" + bundledLicenseLine(m);
  return out;
}

std::string bundledOverrideLine(const BundledOverride& o) {
  return rpmTagValue("# " + o.module + " " + o.version + " (upstream requires " + o.upstreamVersion + ")");
}

std::string bundledOverridesBlock(const std::vector<BundledOverride>& overrides) {
  std::string out;
  for (const auto& o : overrides) {
    // Only kept overrides are listed; with none the result is empty, without the header.
    if (o.kept) out += "\n" + bundledOverrideLine(o);
  }
  return out.empty() ? out : std::string(kBundledOverridesHeader) + out;
}

std::vector<std::string> bundledLicenseInstallLines() {
  // The directory has to exist before cp can create "vendor" in it.
  return {"install -d -m 0755 %{buildroot}%{_licensedir}/%{name}",
          "cp -pr " + std::string(kVendorLicenseTree) + " %{buildroot}%{_licensedir}/%{name}/vendor"};
}

std::string bundledLicenseFilesLine() { return "%license %{_licensedir}/%{name}/vendor"; }

std::string prepRemoveLine(std::string_view moduleDir) {
  // Takes the first path element of kBuildOutputDir, so the whole output tree goes and not just
  // its last directory.
  std::string line = "rm -rf vendor " + std::string(kVendorLicenseTree) + " " + std::string(split(kBuildOutputDir, '/')[0]);
  if (!moduleDir.empty() && moduleDir != ".") line += " " + shellQuoted(std::string(moduleDir) + "/vendor");
  return line;
}

// Only the start is compared, so a line with further directories still counts. One that ends in a
// backslash does not, since its command goes on in the next line.
bool isPrepRemoveLine(std::string_view line) {
  return line.starts_with("rm -rf vendor " + std::string(kVendorLicenseTree)) && !line.ends_with("\\");
}

std::string binaryInstallLine() {
  return "install -D -p -m 0755 " + std::string(kBuildOutputDir) + "/%{_name} %{buildroot}%{_bindir}/%{_name}";
}

std::string programBuildLine(std::string_view programDir) {
  return "    -o " + std::string(kBuildOutputDir) + "/%{_name} " + shellQuoted(programDir.empty() ? "." : programDir);
}

bool isCommitIdLine(std::string_view line) {
  constexpr std::string_view define = "%define";
  if (!line.starts_with(define)) return false;
  std::string_view rest = trimSpace(line.substr(define.size()));
  // Index 9 is the character after "commit_id". A blank is required there, so "commit_id2" and a
  // define without a value do not match.
  return rest.starts_with("commit_id") && rest.size() > 9 && (rest[9] == ' ' || rest[9] == '\t');
}

std::optional<std::string> ownedRequirement(std::string_view line, RequirementTag tag) {
  const std::string_view prefix = tag == RequirementTag::buildRequires ? kBuildRequiresGoPrefix : kRequiresGoPrefix;
  if (!line.starts_with(prefix) || !line.ends_with(")")) return std::nullopt;
  std::string_view inner = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  // Blanks or brackets inside mean more than one plain requirement, as with two on a line. A
  // version bound behind the bracket has already failed the test for a closing ")".
  if (inner.empty() || inner.find_first_of(" \t()") != std::string_view::npos) return std::nullopt;
  return std::string(line.substr(prefix.size() - 3));  // "go(...)"
}

bool isQuarnelSource0(std::string_view value) {
  if (value == "%{name}_%{version}.orig.tar.gz" || value == "%{name}_%{version}.orig.tar.xz") return true;
  if (value.find_first_of(" \t") != std::string_view::npos) return false;
  return value.starts_with("https://") && value.find("/archive/") != std::string_view::npos &&
         value.ends_with(".tar.gz#/%{_name}-%{version}.tar.gz");
}

bool isBundledProvidesLine(std::string_view line) { return line.starts_with(kBundledProvidesPrefix); }

// Needs a line that isBundledProvidesLine accepts; on one shorter than the prefix substr would
// throw. Only the "))" is cut out and the version stays: "bundled(golang(x/m)) = 1.2" gives "x/m =
// 1.2".
std::string bundledProvidesName(std::string_view line) {
  std::string rest(line.substr(kBundledProvidesPrefix.size()));
  size_t close = rest.find("))");
  return close == std::string::npos ? rest : rest.substr(0, close) + rest.substr(close + 2);
}

namespace {

std::string_view withoutTrailingSpace(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

}  // namespace

// Undoes only the doubling: "%%" becomes "%", a lone "%" stays, and a "%{?nil}" put in by
// rpmTagValue is left in place.
std::string undoublePercent(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
  }
  return out;
}

std::optional<BundledModule> parseBundledLicenseLine(std::string_view line) {
  line = withoutTrailingSpace(line);
  if (!line.starts_with("# ") || !line.ends_with(")")) return std::nullopt;
  // Kept in a variable because `words` holds views into it; they are copied into strings before it
  // goes away.
  const std::string text = undoublePercent(line.substr(2));
  const size_t colon = text.find(": ");
  if (colon == std::string::npos || text.find(" (", colon) == std::string::npos) return std::nullopt;
  std::vector<std::string_view> words = splitFields(std::string_view(text).substr(0, colon));
  if (words.size() != 2) return std::nullopt;
  // Licence and files stay empty: the line is read back for path and version alone.
  return BundledModule{std::string(words[0]), std::string(words[1]), "", {}};
}

// Reads "# x/m v1.3.0 (upstream requires v1.2.0)" into module, version and upstream version, each
// a single word. `kept` is set to true because bundledOverridesBlock writes no others.
std::optional<BundledOverride> parseBundledOverrideLine(std::string_view line) {
  constexpr std::string_view kRequires = " (upstream requires ";
  line = withoutTrailingSpace(line);
  if (!line.starts_with("# ") || !line.ends_with(")")) return std::nullopt;
  size_t at = line.find(kRequires);
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> words = splitFields(line.substr(2, at - 2));
  std::string_view upstream = line.substr(at + kRequires.size());
  upstream.remove_suffix(1);
  if (words.size() != 2 || upstream.empty() || upstream.find(' ') != std::string_view::npos) return std::nullopt;
  return BundledOverride{std::string(words[0]), std::string(words[1]), std::string(upstream), true};
}

bool isBundledLicenseInstallLine(std::string_view line) {
  const std::vector<std::string> now = bundledLicenseInstallLines();
  if (std::find(now.begin(), now.end(), line) != now.end()) return true;
  // One line per file, as earlier specs have them.
  return line.starts_with(kLicenseInstallPrefix) &&
         line.find("%{buildroot}" + std::string(kOldBundledLicenseDir)) != std::string_view::npos;
}

bool isBundledLicenseFilesLine(std::string_view line) {
  return line == bundledLicenseFilesLine() || line.starts_with("%license \"" + std::string(kOldBundledLicenseDir));
}

// Only the start is compared, so a line whose destination the packager changed still counts. The
// blank after %{_name} keeps out longer file names.
bool isBinaryInstallLine(std::string_view line) {
  return line.starts_with(kOldBinaryInstallPrefix) ||
         line.starts_with("install -D -p -m 0755 " + std::string(kBuildOutputDir) + "/%{_name} ");
}

bool isProgramBuildLine(std::string_view line) {
  if (line.starts_with(kOldProgramBuildPrefix)) return true;
  // Past the older form, the seven characters of "    -o " and any run of "../" are skipped, so a
  // build from a nested module's directory counts as well.
  std::string_view rest = line;
  if (!rest.starts_with("    -o ")) return false;
  rest.remove_prefix(7);
  while (rest.starts_with("../")) rest.remove_prefix(3);
  return rest.starts_with(std::string(kBuildOutputDir) + "/%{_name} ");
}

}  // namespace quarnel
