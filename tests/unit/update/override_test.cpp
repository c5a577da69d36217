/*
 * Checks how overrides of bundled Go modules travel from command-line values to the text shown to
 * the user. Values are parsed into module and version pairs, then weighed against what a spec
 * already bundles, which either yields a refusal line or a request that also takes in overrides
 * recorded in the spec. The last tests turn outcomes and old and new module lists into summary
 * lines. Most of these checks read the same spec text, kVendoredSpec, so an edit to its versions
 * shifts expected results in several tests at once.
 */
#include "update/override.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(OverrideOptions, Values) {
  struct Case {
    std::vector<std::string> values;
    std::string result;  // "module@version ..." sorted, or the error
  };
  // Two different errors cover bad versions. A value without the general shape, such as "latest",
  // "1.0.0" or "v01.1.0" with its leading zero, gets the "want <module>@<version>" message. A
  // value that has the shape but is shortened or carries other build metadata, such as "v1",
  // "v1.1" or "v1.1.0+meta", gets the "not a canonical version" message. A module named twice is
  // refused even when the two versions differ, and the message quotes the second value.
  const std::vector<Case> cases = {
      {{"example.test/b@v1.0.0", "example.test/a@v0.0.0-20240101000000-abcdefabcdef"},
       "example.test/a@v0.0.0-20240101000000-abcdefabcdef example.test/b@v1.0.0"},
      {{"gopkg.in/yaml.v3@v3.0.1"}, "gopkg.in/yaml.v3@v3.0.1"},
      {{"example.test/x@v2.0.0+incompatible"}, "example.test/x@v2.0.0+incompatible"},
      {{"example.test/x"}, "invalid value \"example.test/x\" for flag -override: want <module>@<version>"},
      {{"example.test/x@"}, "invalid value \"example.test/x@\" for flag -override: want <module>@<version>"},
      {{"@v1.0.0"}, "invalid value \"@v1.0.0\" for flag -override: want <module>@<version>"},
      {{"example.test/x@1.0.0"}, "invalid value \"example.test/x@1.0.0\" for flag -override: want <module>@<version>"},
      {{"example.test/x@latest"}, "invalid value \"example.test/x@latest\" for flag -override: want <module>@<version>"},
      {{"example.test/x@v1.0.0@v2"}, "invalid value \"example.test/x@v1.0.0@v2\" for flag -override: want <module>@<version>"},
      {{"-modfile=x@v1.0.0"}, "invalid value \"-modfile=x@v1.0.0\" for flag -override: want <module>@<version>"},
      {{"example.test/x y@v1.0.0"}, "invalid value \"example.test/x y@v1.0.0\" for flag -override: want <module>@<version>"},
      {{"example.test/x@v1.0.0", "example.test/x@v1.1.0"},
       "invalid value \"example.test/x@v1.1.0\" for flag -override: names example.test/x twice"},
      // Canonical versions only: go reads "v1.1" as a query.
      {{"example.test/x@v1.2.0-rc.1"}, "example.test/x@v1.2.0-rc.1"},
      {{"example.test/x@v1.1"},
       "invalid value \"example.test/x@v1.1\" for flag -override: \"v1.1\" is not a canonical version (vX.Y.Z, a "
       "prerelease, a pseudo-version or +incompatible)"},
      {{"example.test/x@v1"},
       "invalid value \"example.test/x@v1\" for flag -override: \"v1\" is not a canonical version (vX.Y.Z, a "
       "prerelease, a pseudo-version or +incompatible)"},
      {{"example.test/x@v1.1.0+meta"},
       "invalid value \"example.test/x@v1.1.0+meta\" for flag -override: \"v1.1.0+meta\" is not a canonical version "
       "(vX.Y.Z, a prerelease, a pseudo-version or +incompatible)"},
      {{"example.test/x@v01.1.0"},
       "invalid value \"example.test/x@v01.1.0\" for flag -override: want <module>@<version>"},
  };
  for (const auto& c : cases) {
    auto parsed = parseOverrideValues(c.values);
    std::string got;
    if (!parsed.ok()) {
      got = parsed.error().message();
    } else {
      // Joins the pairs in the order the parser returns them, so the first case, given b before a,
      // passes only if the result is sorted by module.
      for (const auto& o : *parsed) got += (got.empty() ? "" : " ") + o.module + "@" + o.version;
    }
    EXPECT_EQ(got, c.result) << testing::PrintToString(c.values);
  }
}

// Module b stands in both comment blocks, with upstream's v0.2.0 noted beside the override, while
// a and c stand only under the licences. The bundled versions of a and c can therefore come only
// from the licence lines, and b is the one override there is to carry over.
const std::string kVendoredSpec =
    "%define go_import_path  github.com/owner/tool\n"
    "Name:           tool\n"
    "Version:        1.0.0\n"
    "# Bundled overrides:\n"
    "# example.test/b v0.3.0 (upstream requires v0.2.0)\n"
    "# Bundled licences:\n"
    "# example.test/a v1.0.0: MIT (LICENSE)\n"
    "# example.test/b v0.3.0: TODO (no licence files)\n"
    "# example.test/c v0.0.0-20210101120000-abcdef123456: MIT (LICENSE)\n"
    "License:        MIT AND TODO\n"
    "Source1:        %{name}_%{version}.vendor.tar.xz\n";

// The directory and the spec's Name are both "tool", so messages that name the package read the
// same whichever of the two they use.
PackageSpec spec(const std::string& text, bool vendored) {
  PackageSpec s;
  s.dir = "tool";
  s.text = text;
  s.vendored = vendored;
  return s;
}

TEST(OverrideRefusals, BeforeAnythingIsFetched) {
  struct Case {
    std::vector<ModuleOverride> overrides;
    bool vendored;
    // The expected refusal; an empty string means the update may go ahead.
    std::string line;
  };
  // An override must be strictly newer than the bundled version, so v1.0.0 over v1.0.0 is refused.
  // For b the bar is the bundled v0.3.0, not upstream's v0.2.0, which is why v0.2.5 fails.
  // Pseudo-versions order by their timestamp, so 20200101000000 loses to 20210101120000, yet
  // v0.0.1 beats both because a v0.0.0 prerelease sorts below it. With no overrides asked for, a
  // package that bundles nothing is not refused.
  const std::vector<Case> cases = {
      {{{"example.test/a", "v1.0.1", false}}, true, ""},
      {{{"example.test/a", "v1.0.1", false}}, false,
       "Cannot override: tool does not bundle its dependencies; update the package of example.test/a instead"},
      {{{"example.test/a", "v1.0.1", false}, {"example.test/d", "v1.0.0", false}}, true,
       "Cannot override: tool does not bundle example.test/d"},
      {{{"example.test/a", "v1.0.0", false}}, true,
       "Cannot override example.test/a: v1.0.0 is not newer than the bundled v1.0.0"},
      {{{"example.test/b", "v0.2.5", false}}, true,
       "Cannot override example.test/b: v0.2.5 is not newer than the bundled v0.3.0"},
      {{{"example.test/c", "v0.0.0-20200101000000-000000000000", false}}, true,
       "Cannot override example.test/c: v0.0.0-20200101000000-000000000000 is not newer than the bundled "
       "v0.0.0-20210101120000-abcdef123456"},
      {{{"example.test/c", "v0.0.1", false}}, true, ""},
      {{}, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusalBeforeFetch(spec(kVendoredSpec, c.vendored), c.overrides), c.line)
        << testing::PrintToString(c.overrides.size());
  }
  // The same read from a spec with CRLF line ends.
  std::string crlf;
  for (char ch : kVendoredSpec) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  for (const auto& c : cases) {
    EXPECT_EQ(refusalBeforeFetch(spec(crlf, c.vendored), c.overrides), c.line) << "CRLF";
  }
  // No override is passed in, so the single entry must be b, read from the block despite the
  // carriage returns.
  EXPECT_EQ(overrideRequest(spec(crlf, true), {}).overrides.size(), 1u) << "the carried override of a CRLF spec";
  // A hand-edited block line never reaches go get as an option.
  std::string edited = kVendoredSpec;
  // The trailing " (" singles out the override line, since the licence line for b has a colon
  // after the version. If the spec text changes and this is no longer found, replace() throws
  // instead of editing the wrong place.
  const std::string line = "# example.test/b v0.3.0 (";
  edited.replace(edited.find(line), line.size(), "# -modfile=/x v0.3.0 (");
  // The override list is empty, so the refusal comes from the spec's own block.
  EXPECT_EQ(refusalBeforeFetch(spec(edited, true), {}),
            "Cannot update \"tool\": the \"# Bundled overrides:\" line \"-modfile=/x v0.3.0\" names no <module> "
            "<version>");
}

TEST(OverrideRequestAndSummary, CarriedOverridesAndWhatTheSummarySays) {
  // b is carried from the spec; a asked for now; b asked again wins over the carried one.
  OverrideRequest r = overrideRequest(spec(kVendoredSpec, true), {{"example.test/a", "v1.1.0", false}});
  // Stops the test here on a wrong count, as the checks below index the entries.
  ASSERT_EQ(r.overrides.size(), 2u);
  EXPECT_EQ(r.packageDir, "tool");
  EXPECT_EQ(r.overrides[0].module + " " + r.overrides[0].version, "example.test/a v1.1.0");
  EXPECT_FALSE(r.overrides[0].carried);
  EXPECT_EQ(r.overrides[1].module + " " + r.overrides[1].version, "example.test/b v0.3.0");
  EXPECT_TRUE(r.overrides[1].carried);
  OverrideRequest again = overrideRequest(spec(kVendoredSpec, true), {{"example.test/b", "v0.4.0", false}});
  // One entry, not two: the new request replaces the carried b and is no longer marked as carried.
  ASSERT_EQ(again.overrides.size(), 1u);
  EXPECT_EQ(again.overrides[0].version, "v0.4.0");
  EXPECT_FALSE(again.overrides[0].carried);

  OverrideRequest three;
  three.overrides = {{"example.test/a", "v1.1.0", false}, {"example.test/b", "v0.3.0", true},
                     {"example.test/c", "v1.0.0", true}, {"example.test/d", "v2.0.0", true},
                     {"example.test/e", "v1.5.0", true}};
  // The last field tells whether the override took effect, the third what upstream requires.
  // Together with the carried mark they pick the wording: a was asked for now, b is kept, and the
  // other three are dropped. The reason follows from the third field: v1.0.0 has caught up with c,
  // an empty one means upstream no longer needs d, and v1.4.0 is still below e's v1.5.0, so e must
  // have left the bundle.
  const std::vector<BundledOverride> outcomes = {{"example.test/a", "v1.1.0", "v1.0.0", true},
                                                 {"example.test/b", "v0.3.0", "v0.2.0", true},
                                                 {"example.test/c", "v1.0.0", "v1.0.0", false},
                                                 {"example.test/d", "v2.0.0", "", false},
                                                 {"example.test/e", "v1.5.0", "v1.4.0", false}};
  EXPECT_EQ(overrideSummaryLines(three, outcomes),
            "    Overrides: example.test/a v1.1.0 (upstream requires v1.0.0)\n"
            "    Overrides kept: example.test/b v0.3.0 (upstream requires v0.2.0)\n"
            "    Overrides dropped: example.test/c v1.0.0 (upstream now requires v1.0.0), example.test/d v2.0.0 "
            "(upstream requires it no more), example.test/e v1.5.0 (no package of it is bundled any more)\n");
  EXPECT_EQ(overrideSummaryLines({}, {}), "");
}

TEST(OverrideRequestAndSummary, BundledVersionChanges) {
  // Compared with the spec, a is unchanged, b moves from v0.3.0 to v0.4.0, c is gone and new has
  // arrived. Only b counts as a version change.
  const std::vector<BundledModule> now = {{"example.test/a", "v1.0.0", "", {}},
                                          {"example.test/b", "v0.4.0", "", {}},
                                          {"example.test/new", "v1.0.0", "", {}}};
  EXPECT_EQ(bundledVersionChanges(kVendoredSpec, now),
            "    Bundled versions changed: example.test/b v0.3.0 \u2192 v0.4.0\n");
  // Modules b and c are missing here, and a missing module is not reported as a change.
  EXPECT_EQ(bundledVersionChanges(kVendoredSpec, {{"example.test/a", "v1.0.0", "", {}}}), "");
  // A module whose version changed is no module that came or went.
  EXPECT_EQ(withoutVersionChanges({"example.test/b = 0.4.0", "example.test/new = 1.0.0"}, kVendoredSpec, now),
            (std::vector<std::string>{"example.test/new = 1.0.0"}));
  // The same filter for entries that went away: b = 0.3.0 is left out because b is still bundled
  // at v0.4.0, while c stays because it is gone. Entries drop the leading "v" and write a
  // pseudo-version's dashes as "~" and ".".
  EXPECT_EQ(withoutVersionChanges({"example.test/b = 0.3.0", "example.test/c = 0.0.0~20210101120000.abcdef123456"},
                                  kVendoredSpec, now),
            (std::vector<std::string>{"example.test/c = 0.0.0~20210101120000.abcdef123456"}));
}

}  // namespace
}  // namespace quarnel
