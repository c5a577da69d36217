// update and the per-command lines of a vendored spec.
#include "spec/command_rewrite.h"

#include <gtest/gtest.h>

#include "spec/rewrite.h"
#include "spec/writer.h"
#include "spec_cases.h"

namespace quarnel {
namespace {

// The name is the last element of the package path: "cmd/a" gives "a" and "internal/gen" gives
// "gen". A path without a slash is kept whole, since npos + 1 wraps to 0.
ProgramCommand cmd(std::string package, std::vector<std::string> ldflags = {}) {
  ProgramCommand c;
  c.root = package == ".";
  c.name = c.root ? "tool" : package.substr(package.rfind('/') + 1);
  // Moved only now, because root and name above are read from package.
  c.package = std::move(package);
  c.ldflags = std::move(ldflags);
  return c;
}

// Everything but the four parameters is the same in each call, apart from the source lines, which
// follow the version. Two specs made here therefore differ only in what a test varies, and whole
// texts can be compared.
SpecInputs spec(std::string version, std::vector<ProgramCommand> built, std::vector<std::string> leftOut,
                std::vector<std::string> comments = {}) {
  SpecInputs in;
  in.names = {"github.com/o/tool", "tool", "go-github-o-tool", "tool"};
  in.pkgType = packageType::program;
  in.version = test::versionOf(version);
  in.summary = "A tool";
  in.longdesc = "Tool.\n";
  in.license = "MIT";
  in.source = sourceLines(SourceFacts{{}, "o", "tool", "v" + version, in.version, true, true, TarballCompression::gz});
  // The values are matched to the members by position, so a member added to VendoredSpec in the
  // middle shifts them. The lists a test chooses are filled in by name below.
  in.vendor = VendoredSpec{{{"example.test/a", "v1.0.0", "MIT", {"LICENSE"}}}, {"LICENSE"}, {}, "tool", ".", {}, {}, {}, {}, {}, {}, {}};
  in.vendor->commands = std::move(built);
  in.vendor->leftOut = std::move(leftOut);
  in.vendor->buildComments = std::move(comments);
  return in;
}

// From one release to the next, unedited: what pack writes for the new
// release, with the packager's choice of commands kept.
TEST(RewriteCommands, CommandsComeGoAndTheChoiceStays) {
  struct Case {
    std::string name;
    SpecInputs before;
    SpecInputs upstream;  // what pack -vendor would write now
    SpecInputs expected;
    std::vector<std::string> added, removed;
  };
  // Whether a command is new is judged by both lists of the old spec. In the first case cmd/c is
  // in neither, so it is added and reported. In "left out stays out" cmd/a was named as left out,
  // so it stays out although upstream's list would build it. "chosen stays in" works both ways:
  // internal/gen is kept though upstream leaves it out, while "." and cmd/a stay out. Linker flags
  // and the configuration's comments are taken from the new release.
  const std::vector<Case> cases = {
      {"one comes, one goes", spec("1.0.0", {cmd("."), cmd("cmd/a"), cmd("cmd/b")}, {"internal/gen"}),
       spec("1.1.0", {cmd("."), cmd("cmd/a"), cmd("cmd/c")}, {"internal/gen"}),
       spec("1.1.0", {cmd("."), cmd("cmd/a"), cmd("cmd/c")}, {"internal/gen"}), {"c (cmd/c)"}, {"b (cmd/b)"}},
      {"left out stays out", spec("1.0.0", {cmd(".")}, {"cmd/a", "internal/gen"}),
       spec("1.1.0", {cmd("."), cmd("cmd/a")}, {"internal/gen"}),
       spec("1.1.0", {cmd(".")}, {"cmd/a", "internal/gen"}), {}, {}},
      {"chosen stays in", spec("1.0.0", {cmd("internal/gen")}, {".", "cmd/a"}),
       spec("1.1.0", {cmd("."), cmd("cmd/a")}, {"internal/gen"}),
       spec("1.1.0", {cmd("internal/gen")}, {".", "cmd/a"}), {}, {}},
      {"stamps follow the release", spec("1.0.0", {cmd("cmd/a", {"-X", "main.version=1.0.0"})}, {}),
       spec("1.1.0", {cmd("cmd/a", {"-X", "main.version=1.1.0"})}, {}),
       spec("1.1.0", {cmd("cmd/a", {"-X", "main.version=1.1.0"})}, {}), {}, {}},
      {"the configuration's comments are replaced",
       spec("1.0.0", {cmd("cmd/a")}, {"cmd/m"}, {".goreleaser.yaml: build \"m\" left out: not built for linux"}),
       spec("1.1.0", {cmd("cmd/a")}, {"cmd/m"}, {".goreleaser.yaml: build \"a\": flag \"-v\" not used"}),
       spec("1.1.0", {cmd("cmd/a")}, {"cmd/m"}, {".goreleaser.yaml: build \"a\": flag \"-v\" not used"}), {}, {}},
      {"the root goes", spec("1.0.0", {cmd("."), cmd("cmd/a")}, {}), spec("1.1.0", {cmd("cmd/a")}, {}),
       spec("1.1.0", {cmd("cmd/a")}, {}), {}, {"%{_name} (.)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old text is all the rewrite gets to know about the packager's choice, so that choice has
    // to be read back from the build commands and the comment naming what was left out.
    Rewrite r = rewriteOwnedLines(specText(c.before), ownedLinesOf(c.upstream));
    // Equality of the whole text also shows that nothing else moved: install lines, %files and
    // comments have to agree with the changed commands.
    EXPECT_EQ(r.text, specText(c.expected));
    EXPECT_EQ(r.commands.added, c.added);
    EXPECT_EQ(r.commands.removed, c.removed);
    // Only a command the packager edited is listed as kept, and none of these specs has one.
    EXPECT_EQ(r.commands.kept, std::vector<std::string>{});
  }
}

// A go build command the packager changed is theirs: left as it is, named,
// and not built a second time.
TEST(RewriteCommands, PackagersGoBuildIsLeftAndNamed) {
  std::string before = specText(spec("1.0.0", {cmd("."), cmd("cmd/a")}, {}));
  const std::string ours = "go build -mod=vendor -trimpath -buildmode=pie \\\n"
                           "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'\" \\\n"
                           "    -o _build/bin/'a' './cmd/a'\n";
  // Differs from the written form by " -v" alone, the smallest edit that makes the command the
  // packager's.
  const std::string theirs = "go build -mod=vendor -trimpath -buildmode=pie -v \\\n"
                             "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'\" \\\n"
                             "    -o _build/bin/'a' './cmd/a'\n";
  // Without this check a changed writer would make find return npos, and replace would throw
  // instead of failing with a clear message.
  ASSERT_NE(before.find(ours), std::string::npos);
  before.replace(before.find(ours), ours.size(), theirs);
  Rewrite r = rewriteOwnedLines(before, ownedLinesOf(spec("1.1.0", {cmd("."), cmd("cmd/a")}, {})));
  // The command is named by its output line, which also tells which package it builds. That is how
  // cmd/a counts as built and is not added again beside the edited command.
  EXPECT_EQ(r.commands.kept, std::vector<std::string>{"-o _build/bin/'a' './cmd/a'"});
  EXPECT_TRUE(r.commands.added.empty()) << r.text;
  std::string expected = specText(spec("1.1.0", {cmd("."), cmd("cmd/a")}, {}));
  // The rest of the spec is expected as for the new release, with the packager's command in the
  // same place.
  expected.replace(expected.find(ours), ours.size(), theirs);
  EXPECT_EQ(r.text, expected);
}

// A spec written when the binaries went into the top directory itself.
std::string earlierForm(std::string text) {
  // Each pair turns today's form into the earlier one, so "-o _build/bin/'a'" becomes "-o 'a'".
  // The trailing newline in the last pair ties it to the end of the removal line.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"    -o _build/bin/", "    -o "},
           {"install -D -p -m 0755 _build/bin/", "install -D -p -m 0755 "},
           {"rm -rf vendor vendor-licenses _build\n", "rm -rf vendor vendor-licenses\n"}}) {
    // The search goes on behind the replacement, so inserted text is not looked at again and the
    // loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// update rewrites the earlier -o, install and %prep lines to the build
// directory's; a go build command the packager changed keeps its own
// output and install line.
TEST(RewriteCommands, EarlierOutputLinesMoveToTheBuildDirectory) {
  const SpecInputs before = spec("1.0.0", {cmd("."), cmd("cmd/a"), cmd("cmd/b")}, {});
  const SpecInputs after = spec("1.1.0", {cmd("."), cmd("cmd/a"), cmd("cmd/c")}, {});
  const std::string old = earlierForm(specText(before));
  // Both checks guard the fixture: if earlierForm matched nothing, the test below would pass
  // without any earlier line in its input.
  ASSERT_NE(old, specText(before));
  ASSERT_NE(old.find("    -o 'a' './cmd/a'\n"), std::string::npos) << old;
  Rewrite r = rewriteOwnedLines(old, ownedLinesOf(after));
  // The old lines are moved in the same pass that drops cmd/b and adds cmd/c, so a command has to
  // be recognised in its earlier form too. Otherwise cmd/a would be written twice.
  EXPECT_EQ(r.text, specText(after));
  EXPECT_EQ(r.commands.added, std::vector<std::string>{"c (cmd/c)"});
  EXPECT_EQ(r.commands.removed, std::vector<std::string>{"b (cmd/b)"});

  const std::string theirs = "go build -mod=vendor -trimpath -buildmode=pie -v \\\n"
                             "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'\" \\\n"
                             "    -o 'a' './cmd/a'\n";
  std::string edited = old;
  // Searching from behind the root's output line finds the next command, which is the one for
  // cmd/a.
  const size_t at = edited.find("go build", edited.find("%{_name} '.'"));
  // The original is as long as theirs without " -v", hence the 3 characters less. This replaces
  // exactly the old command without spelling it out again.
  edited.replace(at, theirs.size() - 3, theirs);
  ASSERT_NE(edited.find(theirs), std::string::npos) << edited;
  r = rewriteOwnedLines(edited, ownedLinesOf(spec("1.1.0", {cmd("."), cmd("cmd/a")}, {})));
  EXPECT_EQ(r.commands.kept, std::vector<std::string>{"-o 'a' './cmd/a'"});
  // The edited command still writes to 'a' in the top directory, so its install line must go on
  // taking the file from there. The root's command was not edited, so its output and install line
  // both move to _build/bin.
  EXPECT_NE(r.text.find("\ninstall -D -p -m 0755 _build/bin/%{_name} %{buildroot}%{_bindir}/%{_name}\n"
                        "install -D -p -m 0755 'a' %{buildroot}%{_bindir}/'a'\n"),
            std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("\n    -o _build/bin/%{_name} '.'\n"), std::string::npos) << r.text;
}

TEST(BuiltPackageOf, TheOutputLinesQuarnelWrites) {
  // A line is accepted when the output is %{_name} or a quoted name, alone or below _build/bin/
  // with any ../ in front of that directory, and the package is quoted and ends the line. The
  // leading "./" is dropped from the result. An unquoted name, a trailing flag, or ../ without
  // _build/bin/ gives "", which stands for no package.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"    -o _build/bin/%{_name} '.'", "."},
      {"    -o _build/bin/%{_name} './cmd/tool'", "cmd/tool"},
      {"    -o _build/bin/'gh' './cmd/gh'", "cmd/gh"},
      {"    -o ../../_build/bin/'chroma' '.'", "."},
      {"    -o ../_build/bin/%{_name} './x'", "x"},
      {"    -o %{_name} '.'", "."},
      {"    -o %{_name} './cmd/tool'", "cmd/tool"},
      {"    -o 'gh' './cmd/gh'", "cmd/gh"},
      {"    -o gh ./cmd/gh", ""},
      {"    -o ../'gh' './cmd/gh'", ""},
      {"    -o _build/bin/gh './cmd/gh'", ""},
      {"    -o 'gh' './cmd/gh' -v", ""},
      {"    -o _build/bin/'gh' './cmd/gh' -v", ""},
      {"go build ./cmd/gh", ""},
  };
  for (const auto& [line, package] : cases) EXPECT_EQ(builtPackageOf(line), package) << line;
}

}  // namespace
}  // namespace quarnel
