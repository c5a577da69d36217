/*
 * Pins the rules for overriding the version of a bundled module. parseBuildList reads the modules
 * upstream selects from go's JSON output, and decideOverride weighs one override against the
 * selected module, giving a decision to keep or drop it, or a refusal. The tests cover the two
 * steps separately, the second with modules written by hand.
 */
#include "source/overrides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/vendoring.h"

namespace quarnel {
namespace {

TEST(Overrides, BuildListFromGoListJson) {
  // The objects simply follow one another, without an enclosing array. The main module is skipped,
  // so four objects give three entries. A replacement by a directory is stored as its path alone,
  // one by another module as path and version.
  const std::string json =
      "{\n\t\"Path\": \"github.com/owner/tool\",\n\t\"Main\": true,\n\t\"Dir\": \"/w\"\n}\n"
      "{\n\t\"Path\": \"example.test/greet\",\n\t\"Version\": \"v1.2.0\",\n\t\"Time\": \"2023-11-14T22:13:20Z\"\n}\n"
      "{\n\t\"Path\": \"example.test/local\",\n\t\"Version\": \"v0.0.0\",\n\t\"Replace\": {\n"
      "\t\t\"Path\": \"./third_party/local\",\n\t\t\"Dir\": \"/w/third_party/local\"\n\t}\n}\n"
      "{\n\t\"Path\": \"example.test/old\",\n\t\"Version\": \"v1.0.0\",\n\t\"Replace\": {\n"
      "\t\t\"Path\": \"example.test/fork\",\n\t\t\"Version\": \"v1.0.1\"\n\t}\n}\n";
  auto list = parseBuildList(json);
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].path + " " + (*list)[0].version + " [" + (*list)[0].replacement + "]", "example.test/greet v1.2.0 []");
  EXPECT_EQ((*list)[1].replacement, "./third_party/local");
  EXPECT_EQ((*list)[2].replacement, "example.test/fork v1.0.1");
  // Input that ends inside an object is an error, not a shorter list.
  EXPECT_FALSE(parseBuildList("{\"Path\": \"x\", ").ok()) << "cut short";
}

// What one override comes to against what upstream selects.
TEST(Overrides, Decisions) {
  const SelectedModule greet{"example.test/greet", "v1.2.0", ""};
  const SelectedModule pseudo{"example.test/p", "v0.0.0-20210101120000-abcdef123456", ""};
  const SelectedModule replaced{"example.test/r", "v1.0.0", "example.test/fork v1.0.1"};
  struct Case {
    ModuleOverride o;
    // Null stands for a module that is not in the build list.
    const SelectedModule* selected;
    std::string result;  // "kept <upstream>", "dropped <upstream>" or the refusal's line
  };
  // An override that is not newer is refused when carried is false but dropped without an error
  // when it is true. Versions compare as in semver: v1.2.1-rc.1 is above v1.2.0, v1.2.0-rc.1 below
  // it, and pseudo-versions of v0.0.0 are ordered by their timestamp and lie below v0.0.1. A
  // replaced module is refused either way. A module no longer bundled is dropped if carried, with
  // an empty upstream version, hence the trailing blank in "dropped ".
  const std::vector<Case> cases = {
      {{"example.test/greet", "v1.3.0", false}, &greet, "kept v1.2.0"},
      {{"example.test/greet", "v1.2.1-rc.1", false}, &greet, "kept v1.2.0"},
      {{"example.test/greet", "v1.2.0", false}, &greet,
       "Cannot override example.test/greet: v1.2.0 is not newer than the bundled v1.2.0"},
      {{"example.test/greet", "v1.2.0-rc.1", false}, &greet,
       "Cannot override example.test/greet: v1.2.0-rc.1 is not newer than the bundled v1.2.0"},
      {{"example.test/greet", "v1.2.0", true}, &greet, "dropped v1.2.0"},
      {{"example.test/greet", "v1.1.0", true}, &greet, "dropped v1.2.0"},
      {{"example.test/greet", "v1.3.0", true}, &greet, "kept v1.2.0"},
      {{"example.test/p", "v0.0.0-20220101000000-000000000000", false}, &pseudo,
       "kept v0.0.0-20210101120000-abcdef123456"},
      {{"example.test/p", "v0.0.1", false}, &pseudo, "kept v0.0.0-20210101120000-abcdef123456"},
      {{"example.test/r", "v1.1.0", false}, &replaced,
       "Cannot override example.test/r: go.mod replaces it with example.test/fork v1.0.1"},
      {{"example.test/r", "v1.1.0", true}, &replaced,
       "Cannot override example.test/r: go.mod replaces it with example.test/fork v1.0.1"},
      {{"example.test/gone", "v1.0.0", false}, nullptr, "Cannot override: pkg does not bundle example.test/gone"},
      {{"example.test/gone", "v1.0.0", true}, nullptr, "dropped "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.o.module + "@" + c.o.version + (c.o.carried ? " carried" : ""));
    auto d = decideOverride(c.o, c.selected, "pkg");
    if (!d.ok()) {
      // Refusals and decisions share the result field, so a case that ends the wrong way fails on
      // the text whichever branch it takes.
      EXPECT_EQ(vendorFailureLine(d.error()), c.result);
      continue;
    }
    EXPECT_EQ(d->module, c.o.module);
    EXPECT_EQ(d->version, c.o.version);
    EXPECT_EQ(std::string(d->kept ? "kept " : "dropped ") + d->upstreamVersion, c.result);
  }
}

}  // namespace
}  // namespace quarnel
