/*
 * Covers how a package directory and its spec are read back: the import path, the kind of version,
 * the blocks quarnel owns, and the macros used in Version. Most tests put text into a PackageSpec
 * and call parsePackageSpec, which fills in the other fields of the same object. A malformed owned
 * block is stored in the result and is no parse error, while a text without a usable
 * go_import_path is refused. The PackageDir tests go through readPackageDir and real files, where
 * the directory's name decides which spec is read.
 */
#include "spec/package_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace quarnel {
namespace {

// The text has to be set before parsing, since it is the only input. A failure is recorded and the
// spec still returned, so the caller's checks run as well.
PackageSpec parsed(const std::string& text) {
  PackageSpec spec;
  spec.text = text;
  auto err = parsePackageSpec(spec);
  EXPECT_TRUE(err.ok()) << err->message();
  return spec;
}

TEST(PackageSpec, ReadsTheFormOfTheVersion) {
  const std::string head = "%define _name           x\n%define go_import_path  github.com/o/x\n\nName:           x\n";
  auto release = parsed(head + "Version:        1.4.0\nRelease:        %autorelease\n");
  EXPECT_EQ(release.gopkg, "github.com/o/x");
  EXPECT_EQ(release.version, "1.4.0");
  EXPECT_EQ(release.packageName, "x");
  EXPECT_EQ(release.form, PackageForm::release);

  // A snapshot's version carries the date and a short id behind "0.git". The full id comes from
  // the commit_id line.
  auto snapshot = parsed(head + "Version:        0.git20231114.a91f3d0\n%define commit_id a91f3d0c6e\n");
  EXPECT_EQ(snapshot.form, PackageForm::snapshot);
  EXPECT_EQ(snapshot.commitId, "a91f3d0c6e");

  // No commit_id line here: the commit is what follows "+git" in the version itself.
  auto forced = parsed(head + "Version:        2.3.1.20240610+git5e0b7c2\n");
  EXPECT_EQ(forced.form, PackageForm::forcedPrerelease);
  EXPECT_EQ(prereleaseCommit(forced.version), "5e0b7c2");

  // A packager's realigned lines and a version tag of a subpackage.
  auto edited = parsed("%define\tgo_import_path github.com/o/y\nversion: 1.0\n%package -n z\nVersion: 9\n");
  // A tab after %define and a lower-case tag are accepted. The Version below %package belongs to
  // the subpackage and must not replace the 1.0.
  EXPECT_EQ(edited.gopkg, "github.com/o/y");
  EXPECT_EQ(edited.version, "1.0");

  auto vendored = parsed(head + "Version: 1\nSource1:        %{name}_%{version}.vendor.tar.xz\n");
  // The Source1 line ending in .vendor.tar.xz is all this text adds to the earlier ones, so that
  // is what marks the spec as vendored.
  EXPECT_TRUE(vendored.vendored);
}

// The owned blocks as update and audit take them: every line one of the
// block's forms, or the first that is not named with its number.
TEST(PackageSpec, OwnedBlocksAreReadStrictly) {
  const std::string head =
      "%define go_import_path  github.com/od/tool\nName:           tool\nVersion:        1.0.0\n"
      "Summary:        x\n";
  const std::string override = "# github.com/od/dep v1.1.0 (upstream requires v1.0.0)\n";
  const std::string licences =
      "# Bundled licences:\n# github.com/od/dep v1.1.0: MIT (LICENSE)\n# example.test/p v0.1.0: TODO (no licence files)\n";
  // Begins with a tag, which closes the block before it.
  const std::string tail =
      "License:        MIT AND TODO\nURL:            https://github.com/od/tool\n#!RemoteAsset\n"
      "Source0:        https://github.com/od/tool/archive/v%{version}.tar.gz#/%{_name}-%{version}.tar.gz\n";
  struct Case {
    std::string name;
    std::string block;  // between the head and the tail
    std::string read;   // "<overrides> | <modules>", or "line <n>: <line> | <header>"
  };
  const std::vector<Case> cases = {
      {"as written", "# Bundled overrides:\n" + override + licences,
       "github.com/od/dep v1.1.0 v1.0.0 | github.com/od/dep v1.1.0, example.test/p v0.1.0"},
      {"trailing blanks", "# Bundled overrides: \n# github.com/od/dep v1.1.0 (upstream requires v1.0.0) \t\n" + licences,
       "github.com/od/dep v1.1.0 v1.0.0 | github.com/od/dep v1.1.0, example.test/p v0.1.0"},
      {"no overrides", licences, " | github.com/od/dep v1.1.0, example.test/p v0.1.0"},
      {"a note in the block", "# Bundled overrides:\n# keep: fixes GO-2024-0001\n" + override + licences,
       "line 6: # keep: fixes GO-2024-0001 | # Bundled overrides:"},
      {"reworded", "# Bundled overrides:\n# github.com/od/dep v1.1.0 (upstream wants v1.0.0)\n" + licences,
       "line 6: # github.com/od/dep v1.1.0 (upstream wants v1.0.0) | # Bundled overrides:"},
      {"an empty line inside", "# Bundled overrides:\n\n" + override + licences, "line 6:  | # Bundled overrides:"},
      {"a note in the licences", "# Bundled overrides:\n" + override + licences + "# keep the TODO\n",
       "line 10: # keep the TODO | # Bundled licences:"},
      {"a licence line without its files", "# Bundled licences:\n# github.com/od/dep v1.1.0: MIT\n",
       "line 6: # github.com/od/dep v1.1.0: MIT | # Bundled licences:"},
      {"an empty line, then a comment", licences + "\n# packager's own\nRelease: 1\n", "line 8:  | # Bundled licences:"},
      {"empty lines after the block", licences + "\n\nRelease: 1\n# packager's own\n",
       " | github.com/od/dep v1.1.0, example.test/p v0.1.0"},
      {"a percent doubled", "# Bundled licences:\n# example.test/p v0.1.0: MIT (NOTICE 50%% [a])\n", " | example.test/p v0.1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackageSpec spec = parsed(head + c.block + tail);
    std::string got;
    // The outcome is put into one string, so a case can expect either the parsed lists or the
    // first bad line.
    if (spec.ownedBlockProblem) {
      got = "line " + std::to_string(spec.ownedBlockProblem->lineNumber) + ": " + spec.ownedBlockProblem->line + " | " +
            std::string(spec.ownedBlockProblem->header);
    } else {
      for (const auto& o : spec.bundledOverrides) got += o.module + " " + o.version + " " + o.upstreamVersion;
      got += " |";
      std::string modules;
      // The first module gets a single blank before it and later ones a comma. Without overrides
      // the string thus starts with " |", as the expected texts do.
      for (const auto& m : spec.bundledModules) modules += (modules.empty() ? " " : ", ") + m.path + " " + m.version;
      got += modules;
    }
    EXPECT_EQ(got, c.read);
    // Checked for the bad blocks too: a problem in a block does not stop the lines after it from
    // being read.
    EXPECT_EQ(spec.source0, "https://github.com/od/tool/archive/v%{version}.tar.gz#/%{_name}-%{version}.tar.gz");
  }
  PackageSpec bad = parsed(head + "# Bundled overrides:\n# keep: fixes GO-2024-0001\n" + override + licences + tail);
  // The message has the path and line number in front and ends with the accepted form, so the
  // packager can see how to correct the line.
  EXPECT_EQ(ownedBlockProblemText("tool/tool.spec", *bad.ownedBlockProblem),
            "tool/tool.spec:6: \"# keep: fixes GO-2024-0001\" is not a line of the \"# Bundled overrides:\" block; "
            "write it as \"# <module> <version> (upstream requires <version>)\" or move it out of the block");
}

TEST(PackageSpec, RefusesWhatQuarnelDidNotWrite) {
  // In turn: no import path line, one without a value, one that comes only after %description, and
  // a macro whose name merely begins like the right one.
  for (std::string text : {"Name: x\nVersion: 1\n", "%define go_import_path\nVersion: 1\n",
                           "%description\n%define go_import_path github.com/o/x\n",
                           "%define go_import_pathx github.com/o/x\nVersion: 1\n"}) {
    PackageSpec spec;
    spec.text = text;
    auto err = parsePackageSpec(spec);
    ASSERT_FALSE(err.ok()) << text;
    EXPECT_EQ(err->message(), "not a quarnel package directory") << text;
  }
}

TEST(PackageDir, NamesTheSpecAfterTheDirectory) {
  namespace fs = std::filesystem;
  test::TempDir tmp("package-dir");
  const std::string root = tmp.path;
  fs::create_directories(root + "/tool");
  test::writeFile(root + "/tool/tool.spec", "%define go_import_path  github.com/o/tool\nVersion: 1.0\n");
  fs::create_directories(root + "/other");
  // The spec is valid in itself but is named after another directory, so other/ is refused below.
  test::writeFile(root + "/other/tool.spec", "%define go_import_path  github.com/o/tool\nVersion: 1.0\n");

  // Trailing slashes are cut before the name is taken, since the text behind the last one is
  // empty.
  auto spec = readPackageDir(root + "/tool///");
  ASSERT_TRUE(spec) << spec.error().message();
  EXPECT_EQ(spec->dir, root + "/tool");
  EXPECT_EQ(spec->specPath, root + "/tool/tool.spec");

  // Here the last path element is ".", yet the name has to be that of the directory it stands for.
  auto dot = readPackageDir(root + "/tool/.");
  ASSERT_TRUE(dot) << dot.error().message();
  EXPECT_EQ(dot->name, "tool");

  // A spec with another name, a missing directory and a path to a file all end in the same
  // message.
  for (std::string dir : {root + "/other", root + "/none", root + "/tool/tool.spec"}) {
    auto refused = readPackageDir(dir);
    ASSERT_FALSE(refused) << dir;
    EXPECT_EQ(refused.error().message(), "not a quarnel package directory");
  }
}

// The packaged version through the spec's own literal macros: what rpm
// would make of them, or an error naming what quarnel does not expand.
TEST(PackageSpec, ExpandsTheSpecsOwnMacrosInVersion) {
  struct Case {
    std::string name, lines, version, error;  // error "" when it reads
  };
  const std::string head = "%define go_import_path  github.com/o/x\n";
  // In "bare names and nesting" %base ends at the dot, so 1.4 and ".0" give 1.4.0. In "conditional
  // forms" rc is 1 and adds "~rc1", the undefined nope adds nothing, and its negated form adds
  // ".1", together 2.0~rc1.1. Definitions count only if they stand above the Version line. Shell,
  // lua and built-in macros are refused and never run, and the loop of a and b ends at the nesting
  // bound.
  const std::vector<Case> cases = {
      {"global and define", "%global majorver 1\n%define minorver 2\nVersion:        %{majorver}.%{minorver}\n", "1.2", ""},
      {"bare names and nesting", "%global base 1.4\n%global full %base.0\nVersion: %full\n", "1.4.0", ""},
      {"conditional forms", "%global rc 1\nVersion: 2.0%{?rc:~rc%{rc}}%{?nope}%{!?nope:.1}\n", "2.0~rc1.1", ""},
      {"the last definition wins", "%global v 1\n%global v 2\nVersion: %{v}\n", "2", ""},
      {"escaped percent is no macro", "Version: 1.0%%x\n", "1.0%x", ""},
      {"CRLF line ends", "%global v 3.1\r\nVersion:        %{v}\r\nRelease: 1\r\n", "3.1", ""},
      {"undefined", "Version: %{nope}.1\n", "",
       "cannot read Version \"%{nope}.1\": %nope is not defined in the spec file"},
      {"defined after the Version line", "Version: %{v}\n%global v 1\n", "",
       "cannot read Version \"%{v}\": %v is not defined in the spec file"},
      {"shell", "Version: %(echo 1)\n", "", "cannot read Version \"%(echo 1)\": %( is not a plain macro"},
      {"lua", "Version: %{lua: print(1)}\n", "", "cannot read Version \"%{lua: print(1)}\": %{lua: print(1)} is not a plain macro"},
      {"built-in", "%global v 1\nVersion: %{sub %{v} 1 1}\n", "", "cannot read Version \"%{sub %{v} 1 1}\": %{sub %{v} 1 1} is not a plain macro"},
      {"a loop", "%global a %{b}\n%global b %{a}\nVersion: %{a}\n", "",
       "cannot read Version \"%{a}\": macros nested deeper than 16"},
      {"defined inside the packager's %if", "%if 0%{?fennacre}\n%global v 2\n%else\n%global v 1\n%endif\nVersion: %{v}\n", "",
       "cannot read Version \"%{v}\": %v is defined inside %if"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackageSpec spec;
    spec.text = head + c.lines;
    auto err = parsePackageSpec(spec);
    if (!c.error.empty()) {
      ASSERT_FALSE(err.ok());
      EXPECT_EQ(err->message(), c.error);
      // What the spec holds after an error is not checked.
      continue;
    }
    ASSERT_TRUE(err.ok()) << err->message();
    EXPECT_EQ(spec.version, c.version);
    // Of the cases that read, only the doubled percent sign has no macro in its version, so only
    // there the flag stays false.
    EXPECT_EQ(spec.versionFromMacros, c.name != "escaped percent is no macro");
  }
  // A growing expansion ends too.
  std::string lines = "%global a0 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
  // Every macro holds the one before it twice, so a12 would be 4096 copies of a0. The nesting of
  // 12 stays below the bound of 16, so it is the length that stops the expansion.
  for (int i = 1; i <= 12; ++i) {
    lines += "%global a" + std::to_string(i) + " %{a" + std::to_string(i - 1) + "}%{a" + std::to_string(i - 1) + "}\n";
  }
  PackageSpec big;
  big.text = head + lines + "Version: %{a12}\n";
  auto err = parsePackageSpec(big);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err->message(), "cannot read Version \"%{a12}\": the expansion is longer than 4096 bytes");
}

TEST(PackageSpec, PackagersConditionalsButNotQuarnelsCheckBlock) {
  const std::vector<std::string_view> lines = {
      "Version: 1",        "%if 0%{?fennacre}", "Version: 2", "%else", "Version: 3", "%endif",
      "%if %{with check}", "%check",            "go test",    "  %ifarch x86_64", "race", "%endif",
      "%endif",            "after"};
  // Each %if and %endif counts as part of its own block. The %if around %check is quarnel's and
  // gives false up to its %endif, except for the %ifarch inside it, which is the packager's and
  // gives true on its three lines.
  const std::vector<bool> want = {false, true, true, true, true, true, false, false,
                                  false, true, true, true, false, false};
  EXPECT_EQ(insidePackagerConditional(lines), want);

  PackageSpec spec;
  // The conditional Version comes first, so simply taking the first one would give 2.
  spec.text = "%define go_import_path  github.com/o/x\n%if 1\nVersion: 2\n%endif\nVersion: 1\n";
  ASSERT_TRUE(parsePackageSpec(spec).ok());
  EXPECT_EQ(spec.version, "1") << "the line outside the conditional";
  EXPECT_FALSE(spec.versionInConditional);
}

TEST(PackageDir, ASpecOverTheBoundIsNamedSo) {
  test::TempDir tmp("package-dir");
  std::filesystem::create_directories(tmp.path + "/big");
  std::string text = "%define go_import_path  github.com/o/big\nVersion: 1.0\n";
  // Fills the file to exactly one byte over the bound, whatever the length of the lines before.
  text += std::string(kMaxSpecBytes + 1 - text.size(), '#');
  test::writeFile(tmp.path + "/big/big.spec", text);
  auto refused = readPackageDir(tmp.path + "/big");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the spec file is 4194305 bytes, over the bound of 4194304 (4 MiB)");
  // One byte less is exactly the bound, which has to pass, so both sides of the limit are tested.
  text.pop_back();
  test::writeFile(tmp.path + "/big/big.spec", text);
  EXPECT_TRUE(readPackageDir(tmp.path + "/big")) << "the bound itself is allowed";
}

}  // namespace
}  // namespace quarnel
