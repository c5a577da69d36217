/*
 * Checks that an existing spec can be brought to new facts by changing just the lines quarnel
 * owns. The main method compares two paths: specText writes a spec for the old facts,
 * rewriteOwnedLines applies ownedLinesOf the new ones, and the result must equal specText of the
 * new facts, so the writer serves as the reference. Handwritten specs then cover what the writer
 * never produces: a packager's own lines, conditionals and missing places. Further tests cover the
 * functions that read patches, type, description and bundled blocks back from a spec.
 */
#include "spec/rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spec/writer.h"
#include "spec_cases.h"

namespace quarnel {
namespace {

// Builds the facts for one made-up module; tests vary type, version, dependencies and tag, and the
// rest stays fixed so that it can't cause a difference between two specs. An empty tag means that
// the source isn't taken from a tag.
SpecInputs inputs(packageType t, std::string version, std::vector<std::string> deps, std::string tag = "") {
  SpecInputs in;
  // The first name depends on the type: program and programLibrary give "tool", the other two give
  // "go-github-o-tool".
  in.names = {"github.com/o/tool", t == packageType::program || t == packageType::programLibrary ? "tool" : "go-github-o-tool",
              "go-github-o-tool", "tool"};
  in.pkgType = t;
  in.version = test::versionOf(version);
  in.deps = std::move(deps);
  in.summary = "A tool";
  in.longdesc = "Tool.\n";
  in.license = "MIT";
  const bool snapshot = in.version.kind == VersionKind::snapshot;
  // The two tag conditions differ only for a snapshot version that has a tag: the first is then
  // false, the second true.
  in.source = sourceLines(SourceFacts{{}, "o", "tool", tag, in.version, !snapshot && !tag.empty(), !tag.empty(), TarballCompression::gz});
  return in;
}

// The version and its commit_id definition travel in one string split by a newline, so that a step
// can give both through its version member.
const std::string kSnapshot = "0.git20260101.abc1234\n%define commit_id abc1234def";

// An unedited spec rewritten for other facts is the spec pack writes for
// them: every type, requirements coming, going and replaced, release and
// snapshot both ways.
TEST(RewriteOwnedLines, UneditedSpecBecomesWhatPackWrites) {
  // One side of a rewrite. The name is filled in on the "from" side only, as the trace prints no
  // other.
  struct Step {
    std::string name;
    std::string version;
    std::vector<std::string> deps;
    std::string tag;
  };
  // "none to some" has no old go(...) dependency whose place the new lines could take, and "some
  // to none" must leave no gap behind. The snapshot steps also make the commit_id line come and
  // go.
  const std::vector<std::pair<Step, Step>> steps = {
      {{"one dep replaced", "1.0.0", {"go(a/b/c)", "go(x/y/z)"}, "v1.0.0"},
       {"", "1.1.0", {"go(a/b/c)", "go(m/n/o)"}, "v1.1.0"}},
      {{"none to some", "1.0.0", {}, "v1.0.0"}, {"", "1.1.0", {"go(a/b/c)", "go(b/c/d)"}, "v1.1.0"}},
      {{"some to none", "1.0.0", {"go(a/b/c)"}, "v1.0.0"}, {"", "1.1.0", {}, "v1.1.0"}},
      {{"all replaced", "1.0.0", {"go(k/k/k)"}, "v1.0.0"}, {"", "1.1.0", {"go(a/a/a)", "go(z/z/z)"}, "v1.1.0"}},
      {{"snapshot to release", kSnapshot, {"go(a/b/c)"}, ""}, {"", "1.0.0", {"go(a/b/c)"}, "v1.0.0"}},
      {{"release to snapshot", "1.0.0", {"go(a/b/c)"}, "v1.0.0"},
       {"", "0.git20260201.fff0000\n%define commit_id fff0000aaa", {"go(a/b/c)"}, ""}},
      {{"release to prerelease", "1.0.0", {}, "v1.0.0"}, {"", "1.0.0.20260201+gitfff0000", {}, "v1.0.0"}},
  };
  // Seven steps for each of four types give 28 rewrites, because the type decides which lines a
  // spec holds.
  for (packageType t : {packageType::library, packageType::program, packageType::libraryProgram,
                        packageType::programLibrary}) {
    for (const auto& [from, to] : steps) {
      SCOPED_TRACE(from.name + ", type " + std::to_string(static_cast<int>(t)));
      SpecInputs before = inputs(t, from.version, from.deps, from.tag);
      SpecInputs after = inputs(t, to.version, to.deps, to.tag);
      Rewrite r = rewriteOwnedLines(specText(before), ownedLinesOf(after));
      EXPECT_EQ(r.text, specText(after));
      // The writer produced the URL and Source0 lines itself, so neither may be taken for a
      // packager's own.
      EXPECT_FALSE(r.urlKept || r.source0Kept || r.buildRequiresUnplaced);
    }
  }
}

TEST(RewriteOwnedLines, NamesWhatCameAndWentAndKeepsThePackagersLines) {
  // Mixes lines in the writer's form with a packager's: another URL and Source0, a versioned
  // requirement, make, and go(q/q/q) with a single space after the colon. That last one has to
  // survive although the new dependencies don't include it.
  const std::string text =
      "%define go_import_path  github.com/o/tool\n"
      "Name:           go-github-o-tool\n"
      "Version:        1.0.0\n"
      "URL:            https://tool.example.org\n"
      "Source0:        tool-%{version}.tar.gz\n"
      "BuildRequires:  go\n"
      "BuildRequires:  go(a/b/c) >= 1.2\n"
      "BuildRequires:  make\n"
      "BuildRequires:  go(k/k/k)\n"
      "BuildRequires: go(q/q/q)\n"
      "\n"
      "Provides:       go(github.com/o/tool) = %{version}\n"
      "Requires:       go(k/k/k)\n"
      "Requires:       golang(bin)\n"
      "\n"
      "%description\nTool.\n";
  SpecInputs now = inputs(packageType::library, "1.1.0", {"go(a/b/c)", "go(z/z/z)"}, "v1.1.0");
  Rewrite r = rewriteOwnedLines(text, ownedLinesOf(now));
  // Among the build requirements go(z/z/z) takes the exact place of go(k/k/k), between make and
  // go(q/q/q). Among the Requires lines the one line for go(k/k/k) gives way to two, and
  // golang(bin) stays after them.
  EXPECT_EQ(r.text,
            "%define go_import_path  github.com/o/tool\n"
            "Name:           go-github-o-tool\n"
            "Version:        1.1.0\n"
            "URL:            https://tool.example.org\n"
            "Source0:        tool-%{version}.tar.gz\n"
            "BuildRequires:  go\n"
            "BuildRequires:  go(a/b/c) >= 1.2\n"
            "BuildRequires:  make\n"
            "BuildRequires:  go(z/z/z)\n"
            "BuildRequires: go(q/q/q)\n"
            "\n"
            "Provides:       go(github.com/o/tool) = %{version}\n"
            "Requires:       go(a/b/c)\n"
            "Requires:       go(z/z/z)\n"
            "Requires:       golang(bin)\n"
            "\n"
            "%description\nTool.\n");
  // go(a/b/c) is new to the Requires lines only: the packager's own
  // versioned build requirement stands for it.
  EXPECT_EQ(r.added, (std::vector<std::string>{"go(a/b/c)", "go(z/z/z)"}));
  // go(k/k/k) left both the build and the runtime requirements but is named once, just as
  // go(z/z/z) is in the added list.
  EXPECT_EQ(r.removed, (std::vector<std::string>{"go(k/k/k)"}));
  // These flags tell the caller that the old URL and Source0 were left alone, though the new facts
  // would give others.
  EXPECT_TRUE(r.urlKept);
  EXPECT_TRUE(r.source0Kept);
}

TEST(RewriteOwnedLines, SpecWithoutBuildRequiresCannotPlaceThem) {
  SpecInputs now = inputs(packageType::program, "1.1.0", {"go(a/b/c)"}, "v1.1.0");
  // With no BuildRequires line there is no anchor for new ones. The rest still goes ahead: Version
  // is rewritten, with the writer's column padding in place of the single space.
  Rewrite r = rewriteOwnedLines("%define go_import_path  github.com/o/tool\nVersion: 1.0\n", ownedLinesOf(now));
  EXPECT_TRUE(r.buildRequiresUnplaced);
  // The list reports what reached the text, so the wanted go(a/b/c) must not appear in it.
  EXPECT_EQ(r.added, std::vector<std::string>{});
  EXPECT_EQ(r.text, "%define go_import_path  github.com/o/tool\nVersion:        1.1.0\n");
}

// Adds bundled modules to a program spec. The go(a/b/c) dependency is passed on purpose: a
// vendored spec has no go(...) lines, and the tests check that none is reported. The tag and the
// "tool-1.0.0" directory stay fixed whatever version is given.
SpecInputs vendored(std::string version, std::vector<BundledModule> modules, std::string programDir = "./cmd/tool") {
  SpecInputs in = inputs(packageType::program, std::move(version), {"go(a/b/c)"}, "v1.0.0");
  in.vendor = VendoredSpec{std::move(modules), {"LICENSE"}, {"README.md"}, "tool-1.0.0", std::move(programDir), {}, {}, {}, {}, {}};
  return in;
}

TEST(RewriteOwnedLines, VendoredSpecBecomesWhatPackWrites) {
  const BundledModule a{"example.test/a", "v1.0.0", "MIT", {"LICENSE"}};
  const BundledModule b{"example.test/b", "v0.2.0", "Apache-2.0", {"LICENSE", "NOTICE"}};
  // The same module path as b with another version, licence and file list, so going from b to b2
  // is an update of one module.
  const BundledModule b2{"example.test/b", "v0.3.0", "BSD-3-Clause", {"COPYING"}};
  // No licence and no licence files, together with a prerelease version: a module with gaps must
  // be written and rewritten like the others.
  const BundledModule c{"example.test/c", "v2.0.0-rc.1", "", {}};
  // The first step drops a, updates b and adds c at once. The next two create and empty the
  // bundled lists, and in the last only the package version changes.
  const std::vector<std::pair<std::vector<BundledModule>, std::vector<BundledModule>>> steps = {
      {{a, b}, {b2, c}}, {{}, {a, b}}, {{a, b}, {}}, {{a}, {a}}};
  for (const auto& [from, to] : steps) {
    SCOPED_TRACE(testing::PrintToString(from.size()) + " to " + testing::PrintToString(to.size()));
    SpecInputs after = vendored("1.1.0", to);
    Rewrite r = rewriteOwnedLines(specText(vendored("1.0.0", from)), ownedLinesOf(after));
    EXPECT_EQ(r.text, specText(after));
    EXPECT_TRUE(r.added.empty() && r.removed.empty()) << "no go(...) lines in a vendored spec";
    EXPECT_TRUE(r.commands.added.empty() && r.commands.removed.empty() && r.commands.kept.empty());
  }
  // An update counts as one removal and one addition: b going from v0.2.0 to v0.3.0 appears in
  // both lists. Entries carry the version without its leading v.
  Rewrite r = rewriteOwnedLines(specText(vendored("1.0.0", {a, b})), ownedLinesOf(vendored("1.1.0", {b2})));
  EXPECT_EQ(r.bundledAdded, (std::vector<std::string>{"example.test/b = 0.3.0"}));
  EXPECT_EQ(r.bundledRemoved, (std::vector<std::string>{"example.test/a = 1.0.0", "example.test/b = 0.2.0"}));

  // Only the program directory differs in kind here: "./cmd/tool" becomes ".", and the report
  // names the old one without "./".
  Rewrite moved = rewriteOwnedLines(specText(vendored("1.0.0", {a})), ownedLinesOf(vendored("1.1.0", {a}, ".")));
  // The go build command is quarnel's: the program package that moved is built where it is now.
  EXPECT_EQ(moved.text, specText(vendored("1.1.0", {a}, ".")));
  EXPECT_EQ(moved.commands.removed, (std::vector<std::string>{"%{_name} (cmd/tool)"}));
  EXPECT_EQ(moved.commands.added, (std::vector<std::string>{"%{_name} (.)"}));
}

// A spec written when each bundled licence file had its own %install and
// %files line: update puts the licence tree's lines where the first of
// them were, and no line naming a file stays.
TEST(RewriteOwnedLines, PerFileLicenceLinesBecomeTheLicenceTree) {
  const BundledModule a{"example.test/a", "v1.0.0", "MIT", {"LICENSE"}};
  // The space, percent sign and brackets test the quoting. A literal percent sign is doubled in a
  // spec, so the old lines below have "50%%" where the file name has "50%".
  const BundledModule b{"example.test/b", "v0.2.0", "Apache-2.0", {"LICENSE", "NOTICE 50% [a]"}};
  std::string old = specText(vendored("1.0.0", {a, b}));
  // Swaps the first match of a piece of the writer's output for its older form. The assertion
  // stops a changed writer from leaving the text as it was, which would make the test pass without
  // old lines. It returns from the lambda only, so the test body carries on after a failure.
  auto replace = [&old](const std::string& from, const std::string& to) {
    size_t at = old.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    old.replace(at, from.size(), to);
  };
  // Three install lines, one for each licence file, stand in for the two lines that copy the whole
  // tree.
  replace("install -d -m 0755 %{buildroot}%{_licensedir}/%{name}\n"
          "cp -pr vendor-licenses %{buildroot}%{_licensedir}/%{name}/vendor\n",
          "install -D -p -m 0644 'vendor/example.test/a/LICENSE' "
          "'%{buildroot}%{_datadir}/licenses/%{name}/vendor/example.test/a/LICENSE'\n"
          "install -D -p -m 0644 'vendor/example.test/b/LICENSE' "
          "'%{buildroot}%{_datadir}/licenses/%{name}/vendor/example.test/b/LICENSE'\n"
          "install -D -p -m 0644 'vendor/example.test/b/NOTICE 50%% [a]' "
          "'%{buildroot}%{_datadir}/licenses/%{name}/vendor/example.test/b/NOTICE 50%% [a]'\n");
  // The three %license lines must likewise shrink to a single one when rewritten.
  replace("%license %{_licensedir}/%{name}/vendor\n",
          "%license \"%{_datadir}/licenses/%{name}/vendor/example.test/a/LICENSE\"\n"
          "%license \"%{_datadir}/licenses/%{name}/vendor/example.test/b/LICENSE\"\n"
          "%license \"%{_datadir}/licenses/%{name}/vendor/example.test/b/NOTICE 50%% [a]\"\n");
  SpecInputs after = vendored("1.1.0", {a, b});
  EXPECT_EQ(rewriteOwnedLines(old, ownedLinesOf(after)).text, specText(after));
}

// The overrides block comes, changes and goes as the writer writes it,
// above the licences; an override that is not kept is not written.
TEST(RewriteOwnedLines, OverridesBlock) {
  const BundledModule a{"example.test/a", "v1.1.0", "MIT", {"LICENSE"}};
  const BundledModule b{"example.test/b", "v0.3.0", "", {}};
  // After the module come the version used, the version upstream requires, and whether the
  // override is kept.
  const BundledOverride oa{"example.test/a", "v1.1.0", "v1.0.0", true};
  const BundledOverride ob{"example.test/b", "v0.3.0", "v0.2.0", true};
  // The last member is false, so this override must leave no trace in the spec, even as the only
  // one in the list.
  const BundledOverride dropped{"example.test/b", "v0.3.0", "v0.4.0", false};
  using Overrides = std::vector<BundledOverride>;
  // Covers a block that appears, grows, shrinks and disappears. Going from oa to dropped must
  // remove the whole block, heading included, since no entry is left to write.
  const std::vector<std::pair<Overrides, Overrides>> steps = {
      {{}, {oa}}, {{oa}, {oa, ob}}, {{oa, ob}, {ob}}, {{oa}, {}}, {{oa}, {dropped}}, {{oa, ob}, {oa, dropped}}};
  for (const auto& [from, to] : steps) {
    SCOPED_TRACE(testing::PrintToString(from.size()) + " to " + testing::PrintToString(to.size()));
    // Both sides share version and modules, so the overrides block alone can make the texts
    // differ.
    SpecInputs before = vendored("1.0.0", {a, b});
    before.vendor->overrides = from;
    SpecInputs after = vendored("1.0.0", {a, b});
    after.vendor->overrides = to;
    const std::string text = specText(before);
    EXPECT_EQ(rewriteOwnedLines(text, ownedLinesOf(after)).text, specText(after));
    // Reads the block back from the text before the rewrite. No "from" list contains dropped, so
    // every entry was written and the sizes must agree; the size assertion also guards the
    // indexing below.
    Overrides read = readOwnedBlocks(specLines(text)).overrides;
    ASSERT_EQ(read.size(), from.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].module, from[i].module);
      EXPECT_EQ(read[i].version, from[i].version);
      EXPECT_EQ(read[i].upstreamVersion, from[i].upstreamVersion);
    }
  }
  SpecInputs with = vendored("1.0.0", {a, b});
  with.vendor->overrides = {oa};
  const std::string text = specText(with);
  EXPECT_NE(text.find("# Bundled overrides:\n# example.test/a v1.1.0 (upstream requires v1.0.0)\n# Bundled licences:\n"),
            std::string::npos)
      << text;
  // The module list has to come from the licences block alone: example.test/a is also named among
  // the overrides, yet two modules are expected, not three. Module b is read back although its
  // licence is empty.
  std::vector<BundledModule> modules = readOwnedBlocks(specLines(text)).modules;
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].path + " " + modules[0].version, "example.test/a v1.1.0");
  EXPECT_EQ(modules[1].path + " " + modules[1].version, "example.test/b v0.3.0");
}

TEST(SpecReading, Patches) {
  // The tag counts in any letter case, with or without a number, and with no space after the
  // colon; a letter in place of the number, a comment, or a line after %description doesn't count.
  // With CRLF ends the section heading must still be recognised, or the patch line below it would
  // count.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Name: x\nPatch0: a.patch\n", true},
      {"Name: x\npatch:  a.patch\n", true},
      {"Name: x\nPATCH12:a.patch\n", true},
      {"Name: x\nPatchA: a.patch\n", false},
      {"Name: x\n# Patch0: a.patch\n", false},
      {"Name: x\n%description\nPatch0: a.patch\n", false},
      {"Name: x\r\n%description\r\nPatch0: a.patch\r\n", false},
      {"Name: x\r\nPatch0: a.patch\r\n", true},
      {"Name: x\n", false},
  };
  for (const auto& [text, has] : cases) EXPECT_EQ(specHasPatches(text), has) << text;
}

TEST(SpecReading, TypeSummaryAndDescription) {
  for (packageType t : {packageType::library, packageType::program, packageType::libraryProgram,
                        packageType::programLibrary}) {
    // Writes a spec and reads it back, so writer and readers have to agree for all four types. The
    // description goes in as "Tool.\n" and comes back without its final newline.
    std::string text = specText(inputs(t, "1.0.0", {"go(a/b/c)"}, "v1.0.0"));
    EXPECT_EQ(specPackageType(text, "github.com/o/tool"), t);
    EXPECT_EQ(mainTagValue(text, "summary"), "A tool");
    EXPECT_EQ(mainDescription(text), "Tool.");
  }
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// Puts a carriage return before every newline. The input must have plain LF ends, as existing CRLF
// pairs would get a second carriage return.
std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// rpm reads CRLF line ends as it reads LF: so does the rewrite, and it
// writes the file back in its own style, every step as for LF.
TEST(RewriteOwnedLines, CrlfSpecGivesTheLfResultInCrlf) {
  for (packageType t : {packageType::library, packageType::libraryProgram, packageType::programLibrary}) {
    SCOPED_TRACE(static_cast<int>(t));
    SpecInputs before = inputs(t, "1.0.0", {"go(a/b/c)", "go(k/k/k)"}, "v1.0.0");
    SpecInputs after = inputs(t, "1.1.0", {"go(a/b/c)", "go(z/z/z)"}, "v1.1.0");
    // The LF rewrite is the baseline for the lists: an entry that kept a carriage return from its
    // line would differ from it.
    Rewrite lf = rewriteOwnedLines(specText(before), ownedLinesOf(after));
    Rewrite crlf = rewriteOwnedLines(withCrlf(specText(before)), ownedLinesOf(after));
    EXPECT_EQ(crlf.text, withCrlf(specText(after)));
    EXPECT_EQ(crlf.added, lf.added);
    EXPECT_EQ(crlf.removed, lf.removed);
    EXPECT_EQ(crlf.urlKept || crlf.source0Kept || crlf.buildRequiresUnplaced, false);
  }
  // Without a final line end it stays without one.
  SpecInputs now = inputs(packageType::program, "1.1.0", {}, "v1.1.0");
  // Version is the last line here, so replacing it must not add a line end, while the first line
  // keeps its CRLF. There is no BuildRequires line either, so nothing but Version changes.
  EXPECT_EQ(rewriteOwnedLines("%define go_import_path  x\r\nVersion: 1.0", ownedLinesOf(now)).text,
            "%define go_import_path  x\r\nVersion:        1.1.0");
}

const std::string kHead = "%define go_import_path  github.com/o/tool\nName:           go-github-o-tool\n";
// The Source0 line as the writer gives it for a version tag. It refers to %{version} rather than a
// number, so the same text is right for 1.0.0 and 1.1.0 and needs no change between them.
const std::string kForgeSource0 =
    "#!RemoteAsset\nSource0:        https://github.com/o/tool/archive/v%{version}.tar.gz#/%{_name}-%{version}.tar.gz\n";

// A packager's conditional holds the packager's lines: never changed; when
// the line to change is only there, nothing is changed and the rewrite
// says why.
TEST(RewriteOwnedLines, LinesInsideThePackagersConditionalsAreTheirs) {
  struct Case {
    // A case that expects a refusal leaves want empty, because the text to compare with is then
    // the input itself.
    std::string name, text, want, refusal;
  };
  // The old tail has no go(...) dependency; newTail is the same with the two that the new facts
  // ask for.
  const std::string tail = "BuildRequires:  go\nBuildRequires:  go-rpm-macros\n\n%description\nTool.\n";
  const std::string newTail =
      "BuildRequires:  go\nBuildRequires:  go-rpm-macros\nBuildRequires:  go(m/m/m)\nBuildRequires:  go(z/z/z)\n\n"
      "%description\nTool.\n";
  // A conditional alone is no reason to refuse. With a Version outside, that one is changed and
  // the 0.9.0 inside stays; a Source0 inside that already reads as it should also passes. A
  // commit_id inside is refused because the new release version has no use for it. In the last
  // case go(m/m/m) replaces go(a/b/c) outside, go(k/k/k) stays inside though no longer needed, and
  // go(z/z/z) inside spares a second line.
  const std::vector<Case> cases = {
      {"Version in both branches",
       kHead + "%if 0%{?fennacre}\nVersion:        1.0.0\n%else\nVersion:        1.0.1\n%endif\n" + tail, "",
       "Version is set inside %if; change it by hand"},
      {"Version outside and inside",
       kHead + "Version:        1.0.0\n%ifarch s390x\nVersion:        0.9.0\n%endif\n" + tail,
       kHead + "Version:        1.1.0\n%ifarch s390x\nVersion:        0.9.0\n%endif\n" + newTail, ""},
      {"commit_id only inside",
       kHead + "Version:        1.0.0\n%if 1\n%define commit_id abc\n%endif\n" + tail, "",
       "commit_id is set inside %if; change it by hand"},
      {"Source0 of quarnel's form only inside, to change",
       kHead + "Version:        1.0.0\n%if 0%{?fennacre}\nSource0:        mirror.tar.gz\n%else\n"
               "Source0:        https://github.com/o/tool/archive/%{commit_id}.tar.gz#/%{_name}-%{version}.tar.gz\n"
               "%endif\n" + tail,
       "", "Source0 is set inside %if; change it by hand"},
      {"Source0 of quarnel's form only inside, as it would be",
       kHead + "Version:        1.0.0\n%if 0%{?fennacre}\nSource0:        mirror.tar.gz\n%else\n" + kForgeSource0 +
           "%endif\n" + tail,
       kHead + "Version:        1.1.0\n%if 0%{?fennacre}\nSource0:        mirror.tar.gz\n%else\n" + kForgeSource0 +
           "%endif\n" + newTail,
       ""},
      {"requirements inside are kept, and get no second line",
       kHead + "Version:        1.0.0\n" + kForgeSource0 +
           "BuildRequires:  go\nBuildRequires:  go-rpm-macros\nBuildRequires:  go(a/b/c)\n%if %{with tests}\n"
           "BuildRequires:  go(k/k/k)\nBuildRequires:  go(z/z/z)\n%endif\n\n%description\nTool.\n",
       kHead + "Version:        1.1.0\n" + kForgeSource0 +
           "BuildRequires:  go\nBuildRequires:  go-rpm-macros\nBuildRequires:  go(m/m/m)\n%if %{with tests}\n"
           "BuildRequires:  go(k/k/k)\nBuildRequires:  go(z/z/z)\n%endif\n\n%description\nTool.\n",
       ""},
  };
  SpecInputs now = inputs(packageType::program, "1.1.0", {"go(m/m/m)", "go(z/z/z)"}, "v1.1.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rewrite r = rewriteOwnedLines(c.text, ownedLinesOf(now));
    EXPECT_EQ(r.refusal, c.refusal);
    // A refusal is all or nothing: the text comes back unchanged, even where other lines could
    // have been updated.
    EXPECT_EQ(r.text, c.refusal.empty() ? c.want : c.text);
    if (c.refusal.empty()) {
      EXPECT_FALSE(r.source0Kept);
    }
  }
  // Relies on the requirements case staying last in the table. go(z/z/z) is not reported as added,
  // since the conditional already had it, and go(k/k/k) is not reported as removed.
  Rewrite kept = rewriteOwnedLines(cases.back().text, ownedLinesOf(now));
  EXPECT_EQ(kept.added, std::vector<std::string>{"go(m/m/m)"});
  EXPECT_EQ(kept.removed, std::vector<std::string>{"go(a/b/c)"});
}

TEST(VersionRefusal, ConditionalAndMacroVersions) {
  struct Case {
    std::string text, refusal;
  };
  // "1.0%%x" holds an escaped percent sign and no macro, so it is accepted. For a version built
  // from macros the message quotes the value as written, not expanded.
  const std::vector<Case> cases = {
      {kHead + "Version:        1.0.0\n", ""},
      {kHead + "Version:        1.0%%x\n", ""},
      {kHead + "%if 1\nVersion: 1\n%else\nVersion: 2\n%endif\n", "Version is set inside %if; change it by hand"},
      {kHead + "%global majorver 1\n%global minorver 2\nVersion:        %{majorver}.%{minorver}\n",
       "Version is set with macros (\"%{majorver}.%{minorver}\"); change it by hand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PackageSpec spec;
    spec.text = c.text;
    // The text has to be parsed into the spec before versionRefusal is asked; a failed parse ends
    // the test here.
    ASSERT_TRUE(parsePackageSpec(spec).ok());
    EXPECT_EQ(versionRefusal(spec), c.refusal);
  }
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// The vendored lines follow the same rules: CRLF as LF, and the License
// line only inside the packager's %if is refused.
TEST(RewriteOwnedLines, VendoredSpecInCrlfAndInsideConditionals) {
  const BundledModule a{"example.test/a", "v1.0.0", "MIT", {"LICENSE"}};
  const BundledModule b{"example.test/b", "v0.2.0", "Apache-2.0", {"LICENSE", "NOTICE"}};
  // Package version and bundled module change together, so the version, License and bundled lines
  // all have to be rewritten in CRLF.
  SpecInputs after = vendored("1.1.0", {b});
  const std::string before = specText(vendored("1.0.0", {a}));
  EXPECT_EQ(rewriteOwnedLines(withCrlf(before), ownedLinesOf(after)).text, withCrlf(specText(after)));

  std::string wrapped = before;
  const size_t at = wrapped.find("\nLicense:");
  ASSERT_NE(at, std::string::npos);
  // The %endif goes in first, after the License line, because an insertion further on leaves the
  // position in "at" valid. The other order would shift the text and put %endif in the wrong
  // place.
  wrapped.insert(wrapped.find('\n', at + 1) + 1, "%endif\n");
  wrapped.insert(at + 1, "%if 0%{?fennacre}\n");
  Rewrite r = rewriteOwnedLines(wrapped, ownedLinesOf(after));
  EXPECT_EQ(r.refusal, "License is set inside %if; change it by hand");
  // The version and the bundled lines lie outside the conditional, yet they stay as they were too:
  // a spec is never left half updated.
  EXPECT_EQ(r.text, wrapped);
}

}  // namespace
}  // namespace quarnel
