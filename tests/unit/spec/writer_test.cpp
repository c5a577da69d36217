#include "spec/writer.h"

#include "formats/module_path.h"
#include "metadata/description.h"
#include "metadata/lookup.h"
#include "spec/spec_file.h"
#include "source/tarball.h"
#include "platform/format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "spec_cases.h"
#include "golden.h"
#include "test_support.h"

namespace quarnel {
namespace {

struct DepsCase {
  std::vector<std::string> given;
  std::vector<std::string> want;
};

// A path is cut to its first three elements, or to four when the fourth starts with a lower-case
// "v", whatever follows it: "validate" and a bare "v" are kept like "v2", while "V2" is cut off.
// Then the text is lower-cased, wrapped in go(), sorted and freed of duplicates, so Owner/Repo/a
// and owner/repo/b give one requirement.
TEST(ConvertDependenciesToRPM, OneSortedLowerCaseRequirementPerModuleLikePrefix) {
  const std::vector<DepsCase> cases = {
      {{"host/owner/repo/internal/util"}, {"go(host/owner/repo)"}},
      {{"host/owner/repo/v2/sub"}, {"go(host/owner/repo/v2)"}},
      {{"host/owner/repo/validate"}, {"go(host/owner/repo/validate)"}},
      {{"host/owner/repo/v"}, {"go(host/owner/repo/v)"}},
      {{"host/owner/repo/V2/sub"}, {"go(host/owner/repo)"}},
      {{"host/Owner/Repo/a", "host/owner/repo/b"}, {"go(host/owner/repo)"}},
      {{"host/pkg"}, {"go(host/pkg)"}},
      {{"host"}, {"go(host)"}},
      {{"host/owner/repo/v2", "host/owner/repo"}, {"go(host/owner/repo)", "go(host/owner/repo/v2)"}},
      // the v test is made before lower-casing
      {{"Host/Owner/Repo/vX/y"}, {"go(host/owner/repo/vx)"}},
      // empty elements count; an empty 4th element is no v element
      {{"/a/b/c"}, {"go(/a/b)"}},
      {{"h//x/v1"}, {"go(h//x/v1)"}},
      {{"h/o/r//v1"}, {"go(h/o/r)"}},
      // byte order of the whole text: ")" sorts before "-", "." and "/"
      {{"h/o/r-x", "h/o/r.x", "h/o/r/v1", "h/o/r"},
       {"go(h/o/r)", "go(h/o/r-x)", "go(h/o/r.x)", "go(h/o/r/v1)"}},
      // ... but after "!" and "%", which end up before ")"
      {{"h/o/r", "h/o/r!"}, {"go(h/o/r!)", "go(h/o/r)"}},
      {{"h/Ä/Ö/x"}, {"go(h/ä/ö)"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convertDependenciesToRPM(c.given), c.want) << testing::PrintToString(c.given);
  }
}

struct TextCase {
  std::string given;
  std::string want;
};

// Each line loses one leading space at most, and a line that is then just "." becomes empty. So "
// continued" keeps three spaces, "  ." becomes " ." and is not emptied, and " . " keeps its dot
// because of the space behind it. A tab is not taken for the leading space.
TEST(ConvertLongDescriptionForRPM, UndoesTheControlFormat) {
  const std::vector<TextCase> cases = {
      {" Intro.\n .\n  * item\n", "Intro.\n\n * item\n"},
      {"    continued", "   continued"},
      {".", ""},
      {" .", ""},
      {"  .", " ."},
      {" ..", ".."},
      {" . ", ". "},
      {"\t.", "\t."},
      {"TODO: long description", "TODO: long description"},
      {"", ""},
      {"\n\n", "\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convertLongDescriptionForRPM(c.given), c.want) << testing::PrintToString(c.given);
  }
}

// The globs stay while every name they find is inert; one name that is not
// makes the list name the inert ones only, in every %files list.
TEST(DocFilesByName, GlobOnlyWhileEveryMatchIsInert) {
  using Names = std::vector<std::string>;
  // No value means the glob can stay. A list means these names are written one by one, and an
  // empty list means that matches exist but none of them is inert.
  struct Case {
    Names root;
    std::optional<Names> licenses, readmes;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt},
      {{"LICENSE", "LICENSE-APACHE", "README.md"}, std::nullopt, std::nullopt},
      {{"LICENSE", "LICENSE%(touch x)", "README.md"}, Names{"LICENSE"}, std::nullopt},
      {{"LICENSE%{_bindir}", "README x"}, Names{}, Names{}},
      {{"LICENSES", "LICENSE\"q\"", "README", "READMEfirst", "README$(id)"}, Names{"LICENSES"},
       Names{"README", "READMEfirst"}},
      {{"license%(x)", "Readme%(x)"}, std::nullopt, std::nullopt},  // globs match by case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.root));
    // The prefix decides what belongs to a list, so LICENSES and READMEfirst count as matches.
    // Each prefix is judged by itself: "LICENSE%(touch x)" turns the licences into a list while
    // the README glob stays.
    EXPECT_EQ(docFilesByName(c.root, "LICENSE"), c.licenses);
    EXPECT_EQ(docFilesByName(c.root, "README"), c.readmes);
  }
  // A library with a program has two file lists, and both must name the same licences. The empty
  // README list has to leave out the %doc line altogether instead of falling back to the glob.
  SpecInputs in;
  in.licenseFiles = Names{"LICENSE", "LICENSES"};
  in.readmeFiles = Names{};
  std::string f;
  writeRPMFilesSection(f, "golang-x-devel", "x", packageType::libraryProgram, in);
  EXPECT_EQ(f,
            "%files\n%license \"LICENSE\"\n%license \"LICENSES\"\n%{go_sys_gopath}/%{go_import_path}\n\n"
            "%files -n x\n%license \"LICENSE\"\n%license \"LICENSES\"\n%{_bindir}/%{_name}\n\n");
}

// The last element is skipped only if it is a lower-case "v" followed by nothing but digits, so
// "v10" gives way to "lib" while "v", "V2" and "v2beta" are names themselves. The rule needs no
// third element: "host/v2" gives "host".
TEST(UpstreamNameOf, SkipsOnlyAMajorVersionLastElement) {
  const std::vector<TextCase> cases = {
      {"github.com/owner/lib", "lib"},
      {"host/lib/v2", "lib"},
      {"host/lib/v10", "lib"},
      {"host/lib/v2beta", "v2beta"},
      {"host/lib/V2", "V2"},
      {"host/lib/v", "v"},
      {"host/v2", "host"},
      {"single", "single"},
  };
  for (const auto& c : cases) EXPECT_EQ(upstreamNameOf(c.given), c.want) << c.given;
}

TEST(RpmEscaping, TagValuesStayOneLineWithoutMacros) {
  // A tag value ends at the line break, so each newline and each carriage return becomes a space,
  // which is why "\r\n" leaves two. Tabs stay, other control characters vanish, and each "%" is
  // doubled so that rpm prints it instead of expanding it.
  const std::vector<TextCase> cases = {
      {"100% pure %{_name} %(touch x)", "100%% pure %%{_name} %%(touch x)"},
      {"one\ntwo\r\nthree", "one two  three"},
      {"\x1b]0;title\x07red\x1b[2J\ttab\x7f", "]0;titlered[2J\ttab"},
      // C1 controls in UTF-8 form go too (U+009B starts a sequence on some
      // terminals); the no-break space and other letters stay
      {"a\xc2\x9b" "31mb\xc2\x80\xc2\x9f \xc2\xa0\xc3\xa9\xc2", "a31mb \xc2\xa0\xc3\xa9\xc2"},
      // ... also where dropping one would join the bytes around it into one
      {"x\xc2\xc2\x9f\x9f\xc2\x01\x9b" "y", "xy"},
      {"plain", "plain"},
      {"", ""},
      // rpm's reader would take "\\%%{" for an open macro: the empty macro ends that
      {"C:\\%{APPDATA}", "C:\\%{?nil}%%{APPDATA}"},
      {"a\\\x01%(id", "a\\%{?nil}%%(id"},
      {"\\\\%%", "\\\\%{?nil}%%%%"},
  };
  // Control characters have to go before the "%" is looked at: in "a\\\x01%(id" the backslash
  // meets the "%" only once \x01 is gone, and the empty macro must still come between them.
  // Removal also repeats on what it joins: in \xc2\xc2\x9f\x9f the inner pair goes first, then the
  // outer two bytes form a pair and go too.
  for (const auto& c : cases) EXPECT_EQ(rpmTagValue(c.given), c.want) << c.given;
}

TEST(RpmEscaping, DescriptionLinesStartingWithPercentOrHashAreNoDirectives) {
  // The no-break space goes in front of the indentation, because rpm skips ordinary blanks before
  // a directive and would still find "  %include". Only a line whose first visible character is
  // "%" or "#" gets it; "x %post" just has its "%" doubled. Line breaks survive here, unlike in
  // tag values, and a carriage return is dropped.
  const std::string nbsp = "\xc2\xa0";
  const std::vector<TextCase> cases = {
      {"%post", nbsp + "%%post"},
      {"a\n%if 0\nb\n  %include /etc/passwd\n\t%endif\n",
       "a\n" + nbsp + "%%if 0\nb\n" + nbsp + "  %%include /etc/passwd\n" + nbsp + "\t%%endif\n"},
      {"x %post 100%\n", "x %%post 100%%\n"},
      {"# heading\n  # shell comment\n\t#!\nx # y\n", nbsp + "# heading\n" + nbsp + "  # shell comment\n" + nbsp + "\t#!\nx # y\n"},
      {"\x1b[31mred\x1b[0m\r\n\tcode\x08\n", "[31mred[0m\n\tcode\n"},
      // a control character in front of the "%" is dropped, not a shield
      {"\x07%if 0\n\t\x01%include x\n\x1b %post\n\xc2\x9b%files",
       nbsp + "%%if 0\n" + nbsp + "\t%%include x\n" + nbsp + " %%post\n" + nbsp + "%%files"},
      {"TODO: long description", "TODO: long description"},
      {"", ""},
      {"dir \\%[x\n\\%post", "dir \\%{?nil}%%[x\n\\%{?nil}%%post"},
  };
  for (const auto& c : cases) EXPECT_EQ(rpmDescriptionBody(c.given), c.want) << c.given;
}

// Only the value on the first line is escaped. The %define line behind it must keep its single
// "%", since the Source0 of a snapshot refers to %{commit_id}.
TEST(RpmEscaping, VersionKeepsTheSnapshotMacroLine) {
  const std::vector<TextCase> cases = {
      {"1.2.3", "Version:        1.2.3"},
      {"1%{x}", "Version:        1%%{x}"},
      {"0.0~git20240102.abc1234\n%define commit_id abc1234def",
       "Version:        0.0~git20240102.abc1234\n%define commit_id abc1234def"},
      {"1%(id)\n%define commit_id abc", "Version:        1%%(id)\n%define commit_id abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(versionLines(test::versionOf(c.given)), c.want) << c.given;
}

// The URL and Source0 values of a GitHub repository whose tag is unknown.
SourceLines gitHubSource(const std::string& owner, const std::string& repo) {
  // Tag and version stay unset, and sourceLines then assumes a tag of the form v%{version}, which
  // the complete file below shows in Source0.
  SourceFacts f;
  f.owner = owner;
  f.repo = repo;
  return sourceLines(f);
}

// The complete library file of the packaging conventions, with the texts
// as the lookups would give them.
TEST(SpecText, LibraryFileByteForByte) {
  SpecInputs v;
  v.names = {"github.com/owner/lib", "golang-github-owner-lib", "golang-github-owner-lib-devel", "lib"};
  v.version = {"1.2.3"};
  v.pkgType = packageType::library;
  v.summary = "A library.";
  v.longdesc = convertLongDescriptionForRPM(" Hello.\n");
  v.license = "MIT";
  v.source = gitHubSource("owner", "lib");
  // Requirements are given in their finished go() form; a library prints them twice, as
  // BuildRequires and as Requires.
  v.deps = {"go(golang.org/x/y)"};
  EXPECT_EQ(specText(v), R"(# SPDX-FileCopyrightText: (C) 2026 The Fennacre Project
# SPDX-FileCopyrightText: (C) 2026 Fennacre Project Contributors
# SPDX-FileContributor: 
#
# SPDX-License-Identifier: MIT

%define _name           lib
%define go_import_path  github.com/owner/lib

Name:           golang-github-owner-lib
Version:        1.2.3
Release:        %autorelease
Summary:        A library.
License:        MIT
URL:            https://github.com/owner/lib
#!RemoteAsset
Source0:        https://github.com/owner/lib/archive/v%{version}.tar.gz#/%{_name}-%{version}.tar.gz
BuildArch:      noarch
BuildSystem:    golangmodules

BuildRequires:  go
BuildRequires:  go-rpm-macros
BuildRequires:  go(golang.org/x/y)

Provides:       go(github.com/owner/lib) = %{version}
Requires:       go(golang.org/x/y)


%description
Hello.


%files
%license LICENSE*
%doc README*
%{go_sys_gopath}/%{go_import_path}

%changelog
%{?autochangelog}

)");
}

// Every outside text on its way into the file: no macro, no extra line.
TEST(SpecText, OutsideTextsCannotAddMacrosOrLines) {
  SpecInputs v;
  v.names = {"example.org/lib", "golang-example-lib", "golang-example-lib-devel", "lib"};
  v.version = {"1%{x}"};
  // This type also writes a -devel subpackage, so the description appears twice and both copies
  // have to be escaped.
  v.pkgType = packageType::programLibrary;
  v.summary = "%(id)\n%post";
  v.longdesc = "%{_name}\n%post";
  v.license = "MIT%{?y}";
  v.source = gitHubSource("o%x", "r\n%post");
  v.deps = {"go(a/%{b})", "go(c\n%post)"};
  std::string text = specText(v);
  const std::string nbsp = "\xc2\xa0";
  EXPECT_THAT(text, testing::HasSubstr("\nVersion:        1%%{x}\n"));
  EXPECT_THAT(text, testing::HasSubstr("\nSummary:        %%(id) %%post\n"));
  EXPECT_THAT(text, testing::HasSubstr("\nLicense:        MIT%%{?y}\n"));
  EXPECT_THAT(text, testing::HasSubstr("\nURL:            https://github.com/o%%x/r %%post\n"));
  EXPECT_THAT(text, testing::HasSubstr("\nRequires:       go(a/%%{b})\nRequires:       go(c %%post)\n"));
  EXPECT_THAT(text, testing::HasSubstr("\n%description\n" + nbsp + "%%{_name}\n" + nbsp + "%%post\n"));
  EXPECT_THAT(text, testing::HasSubstr("\n%description -n golang-example-lib-devel\n" + nbsp +
                                       "%%{_name}\n" + nbsp + "%%post\n"));
  // Apart from the tool's own lines, no line starts with a single "%".
  for (size_t at = 0; (at = text.find("\n%", at)) != std::string::npos; ++at) {
    // A "%" from outside is doubled by the escaping, so a line that starts with "%%" would be
    // outside text that got to the start of a line, where only the writer's own directives belong.
    // The search finds each line starting with "%" and looks at the next character; stepping one
    // further keeps it from finding the same line again.
    ASSERT_NE(text.compare(at + 2, 1, "%"), 0) << text.substr(at, 40);
  }
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// A snapshot version carries a second line that defines the full commit; the short hash in the
// first line is the beginning of it.
const std::string kSnapshotVersion = "0.git20231114.a91f3d0\n%define commit_id a91f3d0c6e2b48f7d15a9e0b3c7d2f6e8a4b1c95";
// rpm names a downloaded source after the last part of its URL, so this fragment gives the archive
// the package's name instead of one like v1.2.0.tar.gz. The server does not get to see it.
constexpr std::string_view kRename = "#/%{_name}-%{version}.tar.gz";

struct SourceCase {
  std::string what;
  std::string repoUrl;  ///< "" : GitHub by owner/repo
  std::string tag;
  std::string version;
  bool isRelease;
  bool hasRelease;
  std::string compression;
  std::string url;
  // For a remote source this leaves out the kRename ending, which the test adds; for a local
  // tarball it is the complete value.
  std::string source0;
  bool remote = true;
};

SourceFacts factsOf(const SourceCase& c) {
  SourceFacts f;
  f.forge = forgeRepoOf(c.repoUrl);
  // Owner and repository are the same in all cases. For a forge the expected addresses come from
  // repoUrl: the GitLab release yields group/project and not owner/name.
  f.owner = "owner";
  f.repo = "name";
  f.tag = c.tag;
  f.version = test::versionOf(c.version);
  f.isRelease = c.isRelease;
  f.hasRelease = c.hasRelease;
  f.compression = test::compressionNamed(c.compression);
  return f;
}

const std::vector<SourceCase>& sourceCases() {
  const std::string gh = "https://github.com/owner/name";
  // Where the version occurs in the tag it is replaced by %{version}: release-1.2.0 becomes
  // release-%{version}, but 1.0.0~rc1 is not found in v1.0.0-rc1, which is written out. Special
  // characters are first escaped for the URL and then for rpm, so the "%#" of v1.0%#x becomes
  // "%25%23" and then "%%25%%23". Without a release GitHub is asked for the commit, even if a tag
  // is known, while the forges here fall back to the local tarball.
  static const std::vector<SourceCase> cases = {
      {"GitHub release of v+version", "", "v1.2.0", "1.2.0", true, true, "gz", gh,
       gh + "/archive/v%{version}.tar.gz"},
      {"GitHub release of a bare version tag", "", "1.2.0", "1.2.0", true, true, "gz", gh,
       gh + "/archive/%{version}.tar.gz"},
      {"GitHub release of a prefixed tag", "", "release-1.2.0", "1.2.0", true, true, "gz", gh,
       gh + "/archive/release-%{version}.tar.gz"},
      {"GitHub release packed locally (Godeps)", "", "v1.2.0", "1.2.0", true, true, "xz", gh,
       gh + "/archive/v%{version}.tar.gz"},
      {"GitHub tag the version does not appear in", "", "v1.0.0-rc1", "1.0.0~rc1", true, true, "gz", gh,
       gh + "/archive/v1.0.0-rc1.tar.gz"},
      {"GitHub tag with characters escaped in URLs", "", "v1.0%#x", "1.0", true, true, "gz", gh,
       gh + "/archive/v%{version}%%25%%23x.tar.gz"},
      {"GitHub snapshot", "", "", kSnapshotVersion, false, false, "xz", gh, gh + "/archive/%{commit_id}.tar.gz"},
      {"GitHub forced prerelease", "", "v1.1.0", "1.1.0.20260102+gita91f3d0", false, true, "xz", gh,
       gh + "/archive/a91f3d0.tar.gz"},
      {"tag not known to the caller", "", "", "1.2.3", false, false, "", gh, gh + "/archive/v%{version}.tar.gz"},
      {"GitLab release", "https://gitlab.com/group/project.git", "v1.4.0", "1.4.0", true, true, "gz",
       "https://gitlab.com/group/project",
       "https://gitlab.com/group/project/-/archive/v%{version}/project-v%{version}.tar.gz"},
      {"GitLab subgroup, named as the tarball step names it", "https://gitlab.com/group/sub/project", "v1.4.0",
       "1.4.0", true, true, "gz", "https://gitlab.com/group/sub/project",
       "https://gitlab.com/group/sub/project/-/archive/v%{version}/sub-v%{version}.tar.gz"},
      {"Salsa tag with a slash", "https://salsa.debian.org/go-team/tool.git", "debian/1.0", "1.0", true, true, "gz",
       "https://salsa.debian.org/go-team/tool",
       "https://salsa.debian.org/go-team/tool/-/archive/debian/%{version}/tool-debian/%{version}.tar.gz"},
      {"Codeberg release", "https://codeberg.org/owner/name", "1.1.0", "1.1.0", true, true, "gz",
       "https://codeberg.org/owner/name", "https://codeberg.org/owner/name/archive/%{version}.tar.gz"},
      {"SourceHut release", "https://git.sr.ht/~owner/name", "v2.0.0", "2.0.0", true, true, "gz",
       "https://git.sr.ht/~owner/name", "https://git.sr.ht/~owner/name/archive/v%{version}.tar.gz"},
      {"Bitbucket release: no archive, the local tarball", "https://bitbucket.org/ws/name", "v1.1.0", "1.1.0", true,
       true, "xz", "https://bitbucket.org/ws/name", "%{name}_%{version}.orig.tar.xz", false},
      {"GitLab snapshot: the local tarball", "https://gitlab.com/group/project", "", kSnapshotVersion, false, false,
       "xz", "https://gitlab.com/group/project", "%{name}_%{version}.orig.tar.xz", false},
      {"Codeberg forced prerelease: the local tarball", "https://codeberg.org/owner/name", "v1.1.0",
       "1.1.0.20260102+gita91f3d0", false, true, "xz", "https://codeberg.org/owner/name",
       "%{name}_%{version}.orig.tar.xz", false},
  };
  return cases;
}

TEST(SourceLines, PointWhereTheModuleLivesAndAtTheArchiveItsReleaseHas) {
  for (const auto& c : sourceCases()) {
    SCOPED_TRACE(c.what);
    SourceLines got = sourceLines(factsOf(c));
    EXPECT_EQ(got.url, c.url);
    // Local tarballs have no address to download from, so they must come without the renaming
    // fragment.
    EXPECT_EQ(got.source0, c.remote ? c.source0 + std::string(kRename) : c.source0);
    EXPECT_EQ(got.remote, c.remote);
  }
}

// With %{version} expanded, a forge's Source0 is the very archive the
// tarball step downloaded.
TEST(SourceLines, ForgeArchivesAreWhatTheTarballStepDownloads) {
  for (const auto& c : sourceCases()) {
    // Leaves the cases of a forge that offers an archive; only these have both a repository URL
    // for tarballUrl and a remote Source0 to compare.
    if (c.repoUrl.empty() || !c.remote) continue;
    SCOPED_TRACE(c.what);
    upstream u;
    // The module root has nothing to do with the repository here, so a match shows that the
    // address comes from the repository URL.
    u.rr = std::make_shared<const RepoRoot>(RepoRoot{&gitVcs(), c.repoUrl, "example.org/x"});
    u.tag = c.tag;
    u.compression = test::compressionNamed(c.compression);
    auto expected = tarballUrl(u);
    ASSERT_TRUE(expected.ok()) << expected.error().message();
    std::string source0 = sourceLines(factsOf(c)).source0;
    // Removes the renaming fragment by its length. This relies on the check above having skipped
    // the local sources, which do not end in it.
    source0.resize(source0.size() - kRename.size());
    // 10 is the length of "%{version}". The search starts anew after each replacement because a
    // GitLab address holds the version twice: v%{version}/project-v%{version} needs two rounds to
    // become v1.4.0/project-v1.4.0. It ends because no version in the table contains the macro
    // itself.
    for (size_t at; (at = source0.find("%{version}")) != std::string::npos;) source0.replace(at, 10, c.version);
    EXPECT_EQ(source0, *expected);
  }
}

TEST(SpecText, LocalSourceHasNoRemoteAssetMark) {
  SpecInputs v;
  v.names.gopkg = "bitbucket.org/ws/name";
  v.names.fennacreSrc = "golang-bitbucket-ws-name";
  v.version = {"1.1.0"};
  v.source = {"https://bitbucket.org/ws/name", "%{name}_%{version}.orig.tar.xz", false};
  std::string text = specText(v);
  // Both lines are searched as one text, so nothing may stand between URL and Source0, where a
  // remote source has its mark.
  EXPECT_NE(text.find("\nURL:            https://bitbucket.org/ws/name\n"
                      "Source0:        %{name}_%{version}.orig.tar.xz\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("#!RemoteAsset"), std::string::npos);
}

// A golden file of the end-to-end tests, by its path below tests/e2e/golden.
std::string e2eGolden(const std::string& path) {
  return test::readGoldenFile(std::string(QUARNEL_SOURCE_DIR) + "/tests/e2e/golden/" + path);
}

std::string specGolden(const std::string& name) { return e2eGolden("spec/" + name + ".spec"); }

std::string specTextOf(const test::SpecCall& call, const ModuleMetadata& m, const upstream& facts = {}) {
  // Version and dependencies are taken from the call and overwrite those in the facts; tag,
  // release flags and compression remain as given. With default facts the tag is empty, so Source0
  // has to be built from the version alone.
  upstream u = facts;
  u.version = test::versionOf(call.version);
  u.repoDeps = call.repoDeps;
  PackageNames names{call.gopkg, call.fennacreSrc, call.fennacreLib, call.fennacreProgram};
  return specText(specInputsOf(names, call.pkgType, u, m));
}

// What the GitHub lookups make of a repository: its description trimmed,
// the README in control format, the SPDX identifier of its licence key.
ModuleMetadata gitHubMetadataOf(const testnet::GitHubRepoFixture& r) {
  ModuleMetadata m;
  m.summary = std::string(trimSpace(r.description));
  auto longdesc = longDescriptionFromReadme(r.readmeName, r.readmeContent);
  // The ASSERT macros return without a value and cannot be used in a function that returns one. A
  // README that fails to convert is therefore reported here, and the long description stays empty.
  EXPECT_TRUE(longdesc.ok()) << longdesc.error().message();
  if (longdesc) m.longDescription = *longdesc;
  const auto& table = githubLicenseToSPDXLicense();
  auto spdx = table.find(r.licenseKey);
  // A licence key that the table does not know becomes the same placeholder as a licence that was
  // not found.
  m.license = spdx == table.end() ? "TODO" : spdx->second;
  m.owner = r.owner;
  m.repo = r.repo;
  return m;
}

// The pure text of each end-to-end case, from the inputs the lookups would
// give it, is that case's golden file byte for byte.
TEST(SpecText, GoldenFilesOfTheWriteSpecCases) {
  for (const test::SpecGoldenCase& c : test::specGoldenCases()) {
    SCOPED_TRACE(c.golden);
    EXPECT_EQ(specTextOf(c.call, gitHubMetadataOf(c.repo)), specGolden(c.golden));
  }
  SCOPED_TRACE("placeholders");
  // Owner and repository are placeholders too, as in a run where no lookup gave an answer.
  ModuleMetadata none{"TODO: short description", "TODO: long description", "TODO", {}, "TODO", "TODO"};
  EXPECT_EQ(specTextOf(test::placeholdersCall(), none), specGolden("placeholders"));
}

// The spec files of whole runs: the inputs as the preparation and the
// lookups of each run make them (the bundled tidewater module on GitHub and
// on each forge, the licence-file modules, a run whose lookups all failed).
struct RunGolden {
  std::string golden;  ///< below tests/e2e/golden
  test::SpecCall call;
  std::string repoUrl;  ///< the resolver's repository URL: GitHub's, or the forge the lookups went to
  std::string tag;
  // The Bitbucket runs use "xz", matching the locally packed tarball that the source cases expect
  // for that host; the others use "gz".
  std::string compression;
  std::string summary;
  std::string readme;  ///< README.md; "" : its placeholder
  std::string license;
  std::string owner;  ///< on GitHub
  std::string repo;
};

const std::string kNoSummary = "TODO: short description";

const std::vector<RunGolden>& runGoldens() {
  // The table is built on the first call and then kept, so the README fixture is read once, while
  // a test is running, and not at program start.
  static const std::vector<RunGolden> cases = [] {
    const std::string tidewaterReadme = test::readFile(std::string(QUARNEL_SOURCE_DIR) +
                                                       "/tests/support/fixtures/tidewater/README.md");
    const std::vector<std::string> tidewaterImports = {"github.com/spf13/pflag", "github.com/stretchr/testify/assert",
                                                       "golang.org/x/text/unicode/norm"};
    // Only the module path differs between these runs; package name, version and imports are the
    // same, so their golden files differ by host and by what the lookups found. The library
    // package is empty because this is a program.
    auto tidewater = [&](const std::string& gopkg) {
      return test::SpecCall{gopkg, "tidewater", "", "tidewater", "1.1.0", packageType::program, tidewaterImports};
    };
    auto charts = [](const std::string& name) {
      return test::SpecCall{"github.com/quarnel-demo/" + name, "go-github-quarnel-demo-" + name,
                            "go-github-quarnel-demo-" + name, name, "1.0.0", packageType::library, {}};
    };
    const std::string summary = "Tide tables for European harbours";
    // The forge entries end before owner and repository, which leaves both empty; their addresses
    // have to come from the repository URL.
    return std::vector<RunGolden>{
        {"pack/tidewater-program.spec", tidewater("github.com/quarnel-demo/tidewater"),
         "https://github.com/quarnel-demo/tidewater", "v1.1.0", "gz", summary, tidewaterReadme, "MIT",
         "quarnel-demo", "tidewater"},
        {"netfaults/tidewater-no-metadata.spec", tidewater("github.com/quarnel-demo/tidewater"),
         "https://github.com/quarnel-demo/tidewater", "v1.1.0", "gz", kNoSummary, "", "TODO", "quarnel-demo",
         "tidewater"},
        {"pack/forge-gitlab.spec", tidewater("gitlab.com/quarnel-demo/tidewater"),
         "https://gitlab.com/quarnel-demo/tidewater.git", "v1.1.0", "gz", summary, tidewaterReadme, "Apache-2.0"},
        {"pack/forge-codeberg.spec", tidewater("codeberg.org/quarnel-demo/tidewater"),
         "https://codeberg.org/quarnel-demo/tidewater.git", "1.1.0", "gz", summary, tidewaterReadme, "MIT"},
        {"pack/forge-bitbucket.spec", tidewater("bitbucket.org/quarnel-demo/tidewater"),
         "https://bitbucket.org/quarnel-demo/tidewater", "v1.1.0", "xz", summary, tidewaterReadme, "TODO"},
        {"pack/forge-sourcehut.spec", tidewater("git.sr.ht/~quarnel-demo/tidewater"),
         "https://git.sr.ht/~quarnel-demo/tidewater", "v1.1.0", "gz", kNoSummary, tidewaterReadme, "TODO"},
        {"pack/tidewater-placeholders.spec", tidewater("bitbucket.org/quarnel-demo/tidewater"),
         "https://bitbucket.org/quarnel-demo/tidewater", "v1.1.0", "xz", kNoSummary, "", "TODO"},
        {"license/bsd-3-clause.spec", charts("shoal"), "https://github.com/quarnel-demo/shoal", "v1.0.0", "gz",
         "Charts of shoal", "# shoal\n\nCharts shoals.\n", "BSD-3-Clause", "quarnel-demo", "shoal"},
        {"license/apache-or-mit.spec", charts("sandbar"), "https://github.com/quarnel-demo/sandbar", "v1.0.0", "gz",
         "Charts of sandbar",
         "# sandbar\n\nCharts sandbars.\n\n## License\n\nLicensed under either of\n\n"
         " * Apache License, Version 2.0 (LICENSE-APACHE)\n * MIT license (LICENSE-MIT)\n\nat your option.\n",
         "Apache-2.0 OR MIT", "quarnel-demo", "sandbar"},
        {"license/own-license.spec", charts("skerry"), "https://github.com/quarnel-demo/skerry", "v1.0.0", "gz",
         "Charts of skerry", "# skerry\n\nCharts skerries.\n", "TODO", "quarnel-demo", "skerry"},
    };
  }();
  return cases;
}

TEST(SpecText, GoldenFilesOfWholeRuns) {
  for (const RunGolden& c : runGoldens()) {
    SCOPED_TRACE(c.golden);
    upstream u;
    u.tag = c.tag;
    u.isRelease = u.hasRelease = true;
    u.compression = test::compressionNamed(c.compression);
    ModuleMetadata m;
    m.forge = forgeRepoOf(c.repoUrl);
    m.summary = c.summary;
    m.longDescription = "TODO: long description";
    // Without a README the placeholder set above stays, as after a lookup that failed.
    if (!c.readme.empty()) {
      auto longdesc = longDescriptionFromReadme("README.md", c.readme);
      // A failure ends the whole test here, the remaining runs included, because the next line
      // needs the converted text.
      ASSERT_TRUE(longdesc.ok()) << longdesc.error().message();
      m.longDescription = *longdesc;
    }
    m.license = c.license;
    m.owner = c.owner;
    m.repo = c.repo;
    EXPECT_EQ(specTextOf(c.call, m, u), e2eGolden(c.golden));
  }
}

}  // namespace
}  // namespace quarnel
