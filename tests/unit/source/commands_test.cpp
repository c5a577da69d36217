/*
 * Checks how package paths become commands and how these are picked and described, on plain texts
 * without building anything. commandsOf reduces full paths to paths inside the module;
 * defaultCommands or chosenCommands then splits the commands into built and leftOut.
 * choiceLogLines words that choice, and nameClash looks for two commands with one installed name.
 * The expected lists also fix the order.
 */
#include "formats/module_path.h"
#include "source/commands.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(InstalledName, AsGoInstallNamesIt) {
  // The name is the last path element, or the one before it when the last is a major version from
  // v2 up: cmd/b/v2 gives b, but v1, v02 and v2x are names themselves. A lone v2 has nothing
  // before it, and yaml.v3 is a single element.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"github.com/cli/cli/cmd/gh", "gh"},
      {"github.com/o/r/cmd/b/v2", "b"},
      {"mvdan.cc/sh/v3/cmd/shfmt", "shfmt"},
      {"mvdan.cc/sh/v3", "sh"},
      {"github.com/o/r/cmd/v1", "v1"},
      {"github.com/o/r/cmd/v0", "v0"},
      {"github.com/o/r/cmd/v02", "v02"},
      {"github.com/o/r/cmd/v2x", "v2x"},
      {"github.com/o/r/v10", "r"},
      {"v2", "v2"},
      {"gopkg.in/yaml.v3", "yaml.v3"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(installedName(path), name) << path;
}

std::vector<std::string> packages(const std::vector<ProgramCommand>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(c.package);
  return out;
}

TEST(DefaultCommands, RootAndCmdElseEverythingOutsideHelpers) {
  struct Case {
    std::vector<std::string> mains;
    std::vector<std::string> built;
    std::vector<std::string> leftOut;
  };
  const std::string m = "example.test/m";
  // In the first row root and cmd/ commands exist, so tool is left out though it is no helper.
  // Helpers are matched by whole path elements: x/tools2 is built, srv/internal/y is not. Another
  // module's path shows up in neither list.
  const std::vector<Case> cases = {
      {{m, m + "/cmd/a", m + "/cmd/b/v2", m + "/examples/demo", m + "/internal/gen", m + "/tool"},
       {".", "cmd/a", "cmd/b/v2"},
       {"examples/demo", "internal/gen", "tool"}},
      // Below cmd/ at any depth, and cmd/ itself is no command.
      {{m + "/cmd/x/y/z", m + "/internal/cmd/q"}, {"cmd/x/y/z"}, {"internal/cmd/q"}},
      // Neither: everything but upstream's helpers, in any element.
      {{m + "/example/a", m + "/examples/b", m + "/sample/c", m + "/samples/d", m + "/testdata/e",
        m + "/internal/f", m + "/test/g", m + "/tests/h", m + "/tools/i", m + "/hack/j", m + "/scripts/k",
        m + "/app", m + "/x/tools2", m + "/srv/internal/y"},
       {"app", "x/tools2"},
       {"example/a", "examples/b", "sample/c", "samples/d", "testdata/e", "internal/f", "test/g", "tests/h",
        "tools/i", "hack/j", "scripts/k", "srv/internal/y"}},
      // Outside the module (another module's path that merely begins alike).
      {{"example.test/mx/cmd/a", m + "/cmd/a"}, {"cmd/a"}, {}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    CommandChoice choice = defaultCommands(commandsOf(c.mains, m, "m"));
    EXPECT_EQ(packages(choice.built), c.built) << testing::PrintToString(c.mains);
    EXPECT_EQ(choice.leftOut, c.leftOut) << testing::PrintToString(c.mains);
  }
}

TEST(ChosenCommands, ByNameOrPathInTheOrderGiven) {
  auto all = commandsOf({"example.test/m", "example.test/m/cmd/a", "example.test/m/cmd/b/v2", "example.test/m/internal/gen"},
                        "example.test/m", "m");
  struct Case {
    std::vector<std::string> entries;
    std::vector<std::string> built;
    std::vector<std::string> leftOut;
  };
  // The entries set the order of built, while leftOut keeps the order of all. A leading ./ and a
  // final slash do not matter, m names the root command, and b with cmd/b/v2 means one command,
  // built once.
  const std::vector<Case> cases = {
      {{"a"}, {"cmd/a"}, {".", "cmd/b/v2", "internal/gen"}},
      {{"gen", "./cmd/b/v2/", "m"}, {"internal/gen", "cmd/b/v2", "."}, {"cmd/a"}},
      {{"b", "cmd/b/v2"}, {"cmd/b/v2"}, {".", "cmd/a", "internal/gen"}},
      {{"."}, {"."}, {"cmd/a", "cmd/b/v2", "internal/gen"}},
  };
  for (const auto& c : cases) {
    auto choice = chosenCommands(all, c.entries, "example.test/m");
    ASSERT_TRUE(choice.ok()) << choice.error().message();
    EXPECT_EQ(packages(choice->built), c.built) << testing::PrintToString(c.entries);
    EXPECT_EQ(choice->leftOut, c.leftOut) << testing::PrintToString(c.entries);
  }
  // One unknown entry fails the whole choice although a is known. The message repeats the third
  // argument as passed, which here differs from the path given to commandsOf.
  auto unknown = chosenCommands(all, {"a", "cmd"}, "github.com/o/m");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(),
            "No command cmd in github.com/o/m; its commands: m (.), a (cmd/a), b (cmd/b/v2), gen (internal/gen)");
}

TEST(NameClash, NamesTheFirstSharedNameAndBothPaths) {
  auto all = commandsOf({"example.test/m", "example.test/m/cmd/x", "example.test/m/cmd/m", "example.test/m/old/x"},
                        "example.test/m", "m");
  // The installed names are m, x, m, x, and only the clash met first is reported. Without the
  // root, x is the shared one; without old/x too, none is.
  EXPECT_EQ(nameClash(all), "Two commands would be installed as m: . and cmd/m; choose with -commands");
  all.erase(all.begin());
  EXPECT_EQ(nameClash(all), "Two commands would be installed as x: cmd/x and old/x; choose with -commands");
  all.pop_back();
  EXPECT_EQ(nameClash(all), "");
}

TEST(ChoiceLogLines, WhatIsBuiltAndWhatWasLeftOut) {
  auto all = commandsOf({"github.com/cli/cli/cmd/gen-docs", "github.com/cli/cli/cmd/gh", "github.com/cli/cli/internal/tool/x"},
                        "github.com/cli/cli", "cli");
  auto choice = chosenCommands(all, {"gh", "gen-docs"}, "github.com/cli/cli");
  ASSERT_TRUE(choice.ok());
  EXPECT_EQ(choiceLogLines(*choice), (std::vector<std::string>{"Building 2 commands: gh (cmd/gh), gen-docs (cmd/gen-docs)",
                                                               "Left out: internal/tool/x (use -commands to choose)"}));
  EXPECT_EQ(choiceLogLines(defaultCommands({all[1]})), (std::vector<std::string>{"Building 1 command: gh (cmd/gh)"}));
}

TEST(CommandEntries, CommaSeparatedBlanksAndEmptiesDropped) {
  // Splitting at the commas gives five pieces; trimmed, three of them are empty and go, which
  // leaves two entries in their order.
  EXPECT_EQ(commandEntries(" gh , ,cmd/gen-docs,,"), (std::vector<std::string>{"gh", "cmd/gen-docs"}));
  EXPECT_EQ(commandEntries(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarnel
