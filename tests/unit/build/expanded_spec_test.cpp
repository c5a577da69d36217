/*
 * Checks what is read from a spec file after rpmspec has expanded its macros: name, version,
 * sources, bundled provides and the commands under /usr/bin. readExpandedSpec has to follow the
 * sections, because the same words mean something else in a description or a subpackage.
 * dependencyItems and isSource0 are small helpers, tested on their own.
 */
#include "build/expanded_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// What rpmspec -P prints of a vendored spec with a subpackage, a
// description that looks like a preamble and %files directives.
constexpr const char* kExpanded =
    "Name:           tool\n"
    "Version:        1.2.0\n"
    "Release:        1\n"
    "Source0:        https://github.com/o/tool/archive/v1.2.0.tar.gz#/tool-1.2.0.tar.gz\n"
    "Source1:        tool_1.2.0.vendor.tar.xz\n"
    "SOURCE7:        https://example.test/files/extra.conf\n"
    "Source:         plain.tar.gz\n"
    "Patch3:         0001-fix.patch\n"
    "Provides:       bundled(golang(example.test/a)) = 1.0.0, bundled(golang(example.test/b)) = 0.0.0~1\n"
    "Provides:       tool-compat >= 2 bundled(golang(example.test/c))\n"
    "\n"
    "%description\n"
    "Source9: not a tag in a description\n"
    "%package -n tool-extra\n"
    "Summary: x\n"
    "Version: 9.9\n"
    "Provides: bundled(golang(example.test/sub)) = 2\n"
    "%description -n tool-extra\n"
    "x\n"
    "%install\n"
    "install -D tool /tmp/BUILDROOT/usr/bin/tool\n"
    "%files\n"
    "%license LICENSE /usr/bin/notacommand\n"
    "%doc README.md\n"
    "%attr(0755,root,root) /usr/bin/tool\n"
    "\"/usr/bin/two words\"\n"
    "%dir /usr/share/tool\n"
    "%exclude /usr/bin/excluded\n"
    "%files -n tool-extra\n"
    "/usr/bin/extra-*\n"
    "%changelog\n"
    "* Mon Jan 01 2024 A <a@b> - 1\n";

TEST(ExpandedSpec, SourcesUnderRpmsNamesProvidesAndCommands) {
  const ExpandedSpec spec = readExpandedSpec(kExpanded);
  EXPECT_EQ(spec.name, "tool");
  // The subpackage's own Version, 9.9, must not replace that of the main package.
  EXPECT_EQ(spec.version, "1.2.0");
  std::vector<std::vector<std::string>> sources;
  // The tag keeps the spelling of the spec, as SOURCE7 and the bare Source show. The file name is
  // the last part of the address, or what follows "#/" where that is given.
  for (const auto& s : spec.sources) sources.push_back({s.tag, s.fileName});
  EXPECT_EQ(sources, (std::vector<std::vector<std::string>>{{"Source0", "tool-1.2.0.tar.gz"},
                                                             {"Source1", "tool_1.2.0.vendor.tar.xz"},
                                                             {"SOURCE7", "extra.conf"},
                                                             {"Source", "plain.tar.gz"},
                                                             {"Patch3", "0001-fix.patch"}}));
  // One Provides line can hold several items, with or without commas. Those that are not
  // bundled(...), such as tool-compat, are left out, and those of subpackages are included.
  EXPECT_EQ(spec.bundledProvides,
            (std::vector<std::string>{"bundled(golang(example.test/a)) = 1.0.0", "bundled(golang(example.test/b)) = 0.0.0~1",
                                      "bundled(golang(example.test/c))", "bundled(golang(example.test/sub)) = 2"}));
  // Sorted, from the %files sections of all packages. The %attr prefix is removed and a quoted
  // path keeps its space. Paths under %license, %dir and %exclude do not count, and neither does
  // the one in %install.
  EXPECT_EQ(spec.binEntries, (std::vector<std::string>{"/usr/bin/extra-*", "/usr/bin/tool", "/usr/bin/two words"}));
  EXPECT_FALSE(spec.filesFromList);
  // With -f the entries are in another file, so the commands named in the spec may not be all of
  // them.
  EXPECT_TRUE(readExpandedSpec("Name: a\n%files -f list.txt\n").filesFromList);
}

// Items are separated by commas or spaces, but an operator surrounded by spaces joins the name
// before it and the version after it. Empty items are dropped, and an operator without a version
// stays an item of its own.
TEST(ExpandedSpec, DependencyItems) {
  struct Case {
    std::string value;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"a", {"a"}},
      {"a, b >= 1.0", {"a", "b >= 1.0"}},
      {"a = 1 b c<=2", {"a = 1", "b", "c<=2"}},
      {"a,b,,c", {"a", "b", "c"}},
      {"a >=", {"a", ">="}},
  };
  for (const auto& c : cases) EXPECT_EQ(dependencyItems(c.value), c.items) << c.value;
}

// Case does not matter, but the number has to be exactly 0 or absent, so Source00 is another tag.
TEST(ExpandedSpec, Source0IsAlsoSourceAlone) {
  EXPECT_TRUE(isSource0("Source0"));
  EXPECT_TRUE(isSource0("source"));
  EXPECT_FALSE(isSource0("Source00"));
  EXPECT_FALSE(isSource0("Source1"));
  EXPECT_FALSE(isSource0("Patch0"));
}

}  // namespace
}  // namespace quarnel
