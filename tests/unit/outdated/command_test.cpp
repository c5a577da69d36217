/*
 * Builds check results by hand and compares the complete text that outdatedTable and outdatedJson
 * make of them. Both get the same four results from someResults(), so each package can be followed
 * from its fields to its table row and its JSON object. A change to that list has to be carried
 * into both expected texts.
 */
#include "outdated/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quarnel {
namespace {

CheckResult result(std::string package, std::string current, std::string newest, CheckStatus status,
                   std::string reason = "", std::vector<std::string> notes = {}) {
  CheckResult r;
  r.package = std::move(package);
  r.current = std::move(current);
  // "commit abcdef123456" loses its first seven characters and becomes a commit; other text
  // becomes a release. An empty string leaves newest unset, which the table shows as a dash and
  // the JSON as null.
  if (newest.starts_with("commit ")) {
    r.newest = Newest::commit(newest.substr(7));
  } else if (!newest.empty()) {
    r.newest = Newest::release(std::move(newest));
  }
  r.status = status;
  r.reason = std::move(reason);
  r.notes = std::move(notes);
  return r;
}

std::vector<CheckResult> someResults() {
  return {
      result("golang-github-o-r", "1.2.0", "1.3.0", CheckStatus::newerRelease),
      result("tool", "0.git20240101.abcdef123456", "commit abcdef123456", CheckStatus::upToDate),
      result("broken", "", "", CheckStatus::failed, "no spec file in broken"),
      result("mod", "1.0.0", "1.0.0", CheckStatus::upToDate, "", {"v2.0.0 is another module"}),
  };
}

// Each column but the last is as wide as its longest cell plus two spaces: golang-github-o-r has
// 17 characters, so CURRENT starts after 19. A failure's reason follows a colon, a note follows a
// semicolon.
TEST(OutdatedTable, ColumnsDashesFailuresAndNotes) {
  EXPECT_EQ(outdatedTable(someResults()),
            "PACKAGE            CURRENT                     NEWEST               STATUS\n"
            "golang-github-o-r  1.2.0                       1.3.0                newer release\n"
            "tool               0.git20240101.abcdef123456  commit abcdef123456  up to date\n"
            "broken             -                           -                    failed: no spec file in broken\n"
            "mod                1.0.0                       1.0.0                up to date; v2.0.0 is another module\n");
}

TEST(OutdatedTable, OutsideTextCannotSplitARow) {
  // The two newlines counted below end the header and the single row; a raw one from the package
  // name would make three.
  std::string table = outdatedTable({result("a\nb", "1\r0", "2\x1b[2J", CheckStatus::newerRelease)});
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_EQ(table.find('\r'), std::string::npos) << table;
}

TEST(OutdatedJson, NullWhereUnknownOrNotFailed) {
  EXPECT_EQ(outdatedJson({}), "[]\n");
  // Unlike the table, status stays a bare "failed" and the reason has its own key. Keys come in
  // alphabetical order.
  EXPECT_EQ(outdatedJson(someResults()),
            R"([
  {
    "current": "1.2.0",
    "newest": "1.3.0",
    "newest_kind": "release",
    "note": null,
    "package": "golang-github-o-r",
    "reason": null,
    "status": "newer release"
  },
  {
    "current": "0.git20240101.abcdef123456",
    "newest": "commit abcdef123456",
    "newest_kind": "commit",
    "note": null,
    "package": "tool",
    "reason": null,
    "status": "up to date"
  },
  {
    "current": null,
    "newest": null,
    "newest_kind": null,
    "note": null,
    "package": "broken",
    "reason": "no spec file in broken",
    "status": "failed"
  },
  {
    "current": "1.0.0",
    "newest": "1.0.0",
    "newest_kind": "release",
    "note": "v2.0.0 is another module",
    "package": "mod",
    "reason": null,
    "status": "up to date"
  }
]
)");
}

}  // namespace
}  // namespace quarnel
