// The texts of a deps run that the end-to-end tests cannot provoke: the JSON
// document stays valid whatever bytes a failure brings along, and the table
// and the group lines keep their columns.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "deps/report.h"

namespace quarnel {
namespace {

// A closure of one missing root that requires a module whose analysis
// failed with `reason`.
Closure closureFailingWith(const std::string& reason) {
  // Both maps are keyed by module root, so `root` has to be set before a result is stored under
  // it. The failed module has neither package name nor version, as its analysis did not get that
  // far.
  Closure c;
  c.rootModule = "example.com/root";
  ModuleResult root;
  root.root = c.rootModule;
  root.packageName = "go-example-root";
  root.version = "1.0.0";
  root.requirements = {"example.com/dep"};
  root.importPathOf = {{"example.com/dep", "example.com/dep"}};
  c.modules[root.root] = root;
  ModuleResult dep;
  dep.root = "example.com/dep";
  dep.failure = reason;
  c.modules[dep.root] = dep;
  c.requirements["example.com/root"] = {"example.com/root", "example.com/root", ""};
  c.requirements["example.com/dep"] = {"example.com/dep", "example.com/dep", ""};
  return c;
}

TEST(JsonReport, ValidWhateverTheFailureHolds) {
  // The fourth text needs its length of 12, because a plain literal would end at the NUL. The last
  // one is a three-byte UTF-8 character cut off after two bytes.
  const std::string reasons[] = {"plain", "invalid UTF-8 \xff\xfe here", "quote \" backslash \\ tab \t",
                                 std::string("nul \0 inside", 12), "\xe2\x80"};
  for (const auto& reason : reasons) {
    SCOPED_TRACE(::testing::PrintToString(reason));
    const Closure c = closureFailingWith(reason);
    const std::vector<BuildStep> order{{"example.com/root", {}}};
    const std::vector<PackRow> rows{{"example.com/dep", "", "", PackResult::notPacked, reason, "", ""}};
    const std::string text = jsonReport(c, {}, order, {{"example.com/root"}}, &rows);
    // Checked before parsing, since parse throws on invalid text and the message would not show
    // the document.
    ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    // ordered_json keeps the keys as they stand in the text; the plain json type would sort them
    // and hide a changed order.
    auto doc = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"modules", "requires", "build_order", "build_groups", "cycles_broken",
                                              "packs"}));
    // The failed dependency comes first, although the root was put into the closure before it.
    EXPECT_EQ(doc["modules"][0]["status"], "failed");
    EXPECT_EQ(doc["modules"][1]["status"], "missing");
    // Only the plain text is compared, because bytes that are not UTF-8 cannot stand unchanged in
    // valid JSON.
    if (reason == "plain") {
      EXPECT_EQ(doc["packs"][0]["reason"], "plain");
    }
  }
  // Without -pack there is no "packs".
  const std::string text = jsonReport(closureFailingWith("x"), {}, {}, {}, nullptr);
  EXPECT_FALSE(nlohmann::json::parse(text).contains("packs")) << text;
}

TEST(ReportText, TableAndGroupColumns) {
  const std::vector<PackRow> rows{
      {"example.com/a", "go-example-a", "1.0", PackResult::packed, "", "go-example-a.log", ""},
      {"example.com/bb", "go-example-bb", "2.0", PackResult::failed, "Could not x", "go-example-bb.log", ""},
      {"lost.example/m", "", "", PackResult::notPacked, "get repo root: 404", "", "go(lost.example/m)"},
  };
  // The widest cell sets each column: "go(lost.example/m)" has 18 characters and two spaces
  // follow. That name, the last field of its row, is shown in place of the module path. Empty
  // cells print "-", and only the failed row points to its log.
  EXPECT_EQ(tableText(rows),
            "MODULE              PACKAGE        VERSION  RESULT\n"
            "example.com/a       go-example-a   1.0      packed\n"
            "example.com/bb      go-example-bb  2.0      failed: Could not x (see go-example-bb.log)\n"
            "go(lost.example/m)  -              -        not packed: get repo root: 404\n");

  // Ten groups: the modules start in one column, as in the build order.
  Closure c;
  std::vector<BuildStep> order;
  std::vector<std::vector<std::string>> groups;
  // The tenth group is the first with a two-digit number, so "1." has to be followed by one more
  // space than "10.".
  for (int i = 0; i < 10; ++i) {
    const std::string m = "m" + std::to_string(i);
    ModuleResult r;
    r.root = m;
    r.packageName = "p" + std::to_string(i);
    r.version = "1";
    c.modules[m] = r;
    order.push_back({m, {}});
    groups.push_back({m});
  }
  // This name has no entry in the closure, and the group line must print it all the same.
  groups[0].push_back("m9x");
  const std::string text = orderText(c, order, groups);
  // Cuts off the build order, which lists the same modules. If the heading were missing, find
  // would return npos and substr would throw, which also fails the test.
  const std::string tail = text.substr(text.find("Build groups"));
  EXPECT_TRUE(tail.starts_with("Build groups (10):\n  1.  m0 m9x\n  2.  m1\n")) << tail;
  EXPECT_TRUE(tail.ends_with("  10. m9\n")) << tail;
}

}  // namespace
}  // namespace quarnel
