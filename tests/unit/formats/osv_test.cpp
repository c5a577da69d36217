/*
 * Checks the reading of Go vulnerability database JSON and the decision whether a version is
 * affected. The parsers return either a value or an error whose message starts with the path of
 * the offending field, and the tests compare those messages in full. An entry's ranges become
 * lists of events with one bound each, the same shape that inOsvRange takes together with a
 * version and a comparison function. Ids are held to one strict form, both by isGoVulnId on its
 * own and inside the entry and index parsers.
 */
#include "formats/osv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/releases.h"

namespace quarnel {
namespace {

// The document carries more than is checked, such as schema_version, details and
// database_specific, and such members must not make it fail. The second affected element leaves
// out the ecosystem and the imports, which must be accepted as well.
TEST(OsvEntry, ReadsTheFieldsAClientUses) {
  auto entry = parseOsvEntry(R"({
    "schema_version": "1.3.1", "id": "GO-2022-0229", "modified": "2023-01-01T00:00:00Z",
    "aliases": ["CVE-2020-7919", "GHSA-xxxx"], "summary": "Panic in certificate parsing", "details": "…",
    "affected": [
      {"package": {"name": "golang.org/x/crypto", "ecosystem": "Go"},
       "ranges": [{"type": "SEMVER", "events": [{"introduced": "0"}, {"fixed": "0.0.0-20200124225646-8b5121be2f68"}]},
                  {"type": "GIT", "repo": "x", "events": [{"introduced": "abc"}]}],
       "ecosystem_specific": {"imports": [{"path": "golang.org/x/crypto/cryptobyte", "symbols": ["String.Read"]}]}},
      {"package": {"name": "golang.org/x/crypto"},
       "ranges": [{"type": "SEMVER", "events": [{"introduced": "0.1.0"}, {"last_affected": "0.2.0"}]}]}
    ],
    "database_specific": {"url": "https://pkg.go.dev/vuln/GO-2022-0229"}})");
  // Fatal, since the lines below dereference the entry. The streamed message is evaluated only on
  // failure, so error() is not called on a good result.
  ASSERT_TRUE(entry) << entry.error().message();
  EXPECT_EQ(entry->id, "GO-2022-0229");
  // A missing "withdrawn" reads as an empty string. A present but empty one is refused in a later
  // test, so the empty string can only mean that the member was absent.
  EXPECT_EQ(entry->withdrawn, "");
  EXPECT_EQ(entry->aliases, (std::vector<std::string>{"CVE-2020-7919", "GHSA-xxxx"}));
  EXPECT_EQ(entry->summary, "Panic in certificate parsing");
  // Both elements name the same module and still stay separate, each with its own ranges and
  // imports.
  ASSERT_EQ(entry->affected.size(), 2u);
  const auto& first = entry->affected[0];
  EXPECT_EQ(first.module, "golang.org/x/crypto");
  ASSERT_EQ(first.ranges.size(), 1u);  // the GIT range is not one of versions
  // The GIT range leaves no events behind, only this flag, which lets a caller tell "no other
  // ranges" from "ranges that were not read".
  EXPECT_TRUE(first.hasOtherRanges);
  // Each JSON event stays an event of its own: the first holds the start "0", the second the fix.
  // They are not folded into one interval here.
  ASSERT_EQ(first.ranges[0].size(), 2u);
  EXPECT_EQ(first.ranges[0][0].introduced, "0");
  EXPECT_EQ(first.ranges[0][1].fixed, "0.0.0-20200124225646-8b5121be2f68");
  ASSERT_EQ(first.imports.size(), 1u);
  EXPECT_EQ(first.imports[0].path, "golang.org/x/crypto/cryptobyte");
  // last_affected has a field apart from fixed because the two close an interval differently: the
  // fixed version is outside it, the last affected one inside.
  EXPECT_EQ(entry->affected[1].ranges[0][1].lastAffected, "0.2.0");
  EXPECT_TRUE(entry->affected[1].imports.empty());

  // An id is enough for a valid entry. Aliases, summary and affected may all be absent, as they
  // are here.
  auto withdrawn = parseOsvEntry(R"({"id": "GO-2024-0001", "withdrawn": "2024-02-01T00:00:00Z"})");
  ASSERT_TRUE(withdrawn);
  EXPECT_EQ(withdrawn->withdrawn, "2024-02-01T00:00:00Z");
}

// The expected texts pin down the path format: members joined by dots, array elements by an index
// from zero, as in affected[0].ranges[0].events[1]. Changing the wording or the path of a message
// breaks these rows.
TEST(OsvEntry, RefusesMalformedDocumentsWithTheirReason) {
  struct Case {
    std::string json, error;
  };
  // The first row includes the JSON parser's own wording, so it depends on that library too;
  // column 8 is just past the seven characters given. An event must hold exactly one bound, so
  // introduced and fixed together are refused. The row with neither a type nor any event reports
  // the type, which shows that it is checked before the events.
  const std::vector<Case> cases = {
      {"{\"id\": ", "invalid JSON: parse error at line 1, column 8: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"[]", "expected a JSON object"},
      {"{}", "id: expected a string"},
      {R"({"id": 7})", "id: expected a string"},
      {R"({"id": "GO-2024-12"})", "id: \"GO-2024-12\" is not of the form GO-YYYY-NNNN"},
      {R"({"id": "../../etc/passwd"})", "id: \"../../etc/passwd\" is not of the form GO-YYYY-NNNN"},
      {R"({"id": "GO-2024-0001", "aliases": "CVE"})", "aliases: expected an array"},
      {R"({"id": "GO-2024-0001", "aliases": [1]})", "aliases[0]: expected a string"},
      {R"({"id": "GO-2024-0001", "summary": {}})", "summary: expected a string"},
      {R"({"id": "GO-2024-0001", "affected": {}})", "affected: expected an array"},
      {R"({"id": "GO-2024-0001", "affected": [7]})", "affected[0]: expected an object"},
      {R"({"id": "GO-2024-0001", "affected": [{}]})", "affected[0].package: expected an object"},
      {R"({"id": "GO-2024-0001", "affected": [{"package": {}}]})", "affected[0].package.name: missing"},
      {R"({"id": "GO-2024-0001", "affected": [{"package": {"name": "m"}, "ranges": [{"type": "SEMVER", "events": [{"introduced": "0"}, 3]}]}]})",
       "affected[0].ranges[0].events[1]: expected an object"},
      {R"({"id": "GO-2024-0001", "affected": [{"package": {"name": "m"}, "ranges": [{"type": "SEMVER", "events": [{"introduced": "0", "fixed": "1.0.0"}]}]}]})",
       "affected[0].ranges[0].events[0]: expected one of introduced, fixed, last_affected"},
      {R"({"id": "GO-2024-0001", "affected": [{"package": {"name": "m"}, "ranges": [{"type": "SEMVER", "events": [{"fixed": ""}]}]}]})",
       "affected[0].ranges[0].events[0].fixed: empty version"},
      {R"({"id": "GO-2024-0001", "affected": [{"package": {"name": "m"}, "ranges": [{"events": []}]}]})",
       "affected[0].ranges[0].type: missing"},
      {R"({"id": "GO-2024-0001", "affected": [{"package": {"name": "m"}, "ecosystem_specific": {"imports": [{"path": 1}]}}]})",
       "affected[0].ecosystem_specific.imports[0].path: expected a string"},
  };
  for (const auto& c : cases) {
    auto entry = parseOsvEntry(c.json);
    // Fatal, because the next line reads the error, which exists only when parsing failed.
    ASSERT_FALSE(entry) << c.json;
    EXPECT_EQ(entry.error().message(), c.error) << c.json;
  }
}

// An entry that would otherwise read as "not affected": each form is an
// error naming the field.
TEST(OsvEntry, EntriesThatWouldReadAsCleanAreMalformed) {
  // Wraps the events in an otherwise valid entry, so that an error can come only from them.
  // withEvents("") yields "events": [], and the second argument replaces the SEMVER type.
  auto withEvents = [](const std::string& events, const std::string& type = "SEMVER") {
    return R"({"id": "GO-2024-0001", "affected": [{"package": {"name": "m"}, "ranges": [{"type": ")" + type +
           R"(", "events": [)" + events + "]}]}]}";
  };
  struct Case {
    std::string json, error;
  };
  // Versions need three parts, no leading "v" and no leading zeros, not even in a numeric
  // pre-release part such as "01". A bare "0" is accepted as introduced but refused as
  // last_affected. A range with only a fix has no start and so would match nothing, which is why
  // it is an error and not an empty result. Times are checked by value as well as by shape: month
  // 13 is refused, and so is a date without a time.
  const std::vector<Case> cases = {
      {withEvents(R"({"introduced": "0"}, {"fixed": "bogus"})"),
       "affected[0].ranges[0].events[1].fixed: \"bogus\" is not a semantic version"},
      {withEvents(R"({"introduced": "0"}, {"fixed": "1.1.0 "})"),
       "affected[0].ranges[0].events[1].fixed: \"1.1.0 \" is not a semantic version"},
      {withEvents(R"({"introduced": "0"}, {"fixed": "01.1.0"})"),
       "affected[0].ranges[0].events[1].fixed: \"01.1.0\" is not a semantic version"},
      {withEvents(R"({"introduced": "0"}, {"fixed": "v1.1.0"})"),
       "affected[0].ranges[0].events[1].fixed: \"v1.1.0\" is not a semantic version"},
      {withEvents(R"({"introduced": "1.1"}, {"fixed": "1.2.0"})"),
       "affected[0].ranges[0].events[0].introduced: \"1.1\" is not a semantic version"},
      {withEvents(R"({"introduced": "1.0.0-01"})"),
       "affected[0].ranges[0].events[0].introduced: \"1.0.0-01\" is not a semantic version"},
      {withEvents(R"({"introduced": "0"}, {"last_affected": "0"})"),
       "affected[0].ranges[0].events[1].last_affected: \"0\" is not a semantic version"},
      {withEvents(R"({"fixed": "1.2.0"})"), "affected[0].ranges[0]: no introduced event"},
      {withEvents(""), "affected[0].ranges[0].events: empty"},
      {R"({"id": "GO-2024-0001", "withdrawn": "yes"})", "withdrawn: \"yes\" is not an RFC 3339 time"},
      {R"({"id": "GO-2024-0001", "withdrawn": ""})", "withdrawn: \"\" is not an RFC 3339 time"},
      {R"({"id": "GO-2024-0001", "withdrawn": "2024-13-01T00:00:00Z"})",
       "withdrawn: \"2024-13-01T00:00:00Z\" is not an RFC 3339 time"},
      {R"({"id": "GO-2024-0001", "withdrawn": "2024-02-01"})", "withdrawn: \"2024-02-01\" is not an RFC 3339 time"},
  };
  for (const auto& c : cases) {
    auto entry = parseOsvEntry(c.json);
    ASSERT_FALSE(entry) << c.json;
    EXPECT_EQ(entry.error().message(), c.error) << c.json;
  }
  // What stays valid: every version form the database writes, a range of
  // another type with versions of its own, the time forms of RFC 3339.
  for (const std::string& good :
       {withEvents(R"({"introduced": "0"}, {"fixed": "0.0.0-20200124225646-8b5121be2f68"})"),
        withEvents(R"({"introduced": "2.0.0-rc.0+incompatible"}, {"fixed": "2.7.0+incompatible"})"),
        withEvents(R"({"introduced": "1.22.0-0"}, {"fixed": "1.22.2"})"), withEvents(R"({"introduced": "abc"})", "GIT"),
        std::string(R"({"id": "GO-2024-0001", "withdrawn": "2024-02-01T00:00:00.123+02:00"})")}) {
    // The GIT row passes with "abc" as its start, which a SEMVER range would refuse: the version
    // check depends on the range's type.
    auto entry = parseOsvEntry(good);
    EXPECT_TRUE(entry) << good << ": " << entry.error().message();
  }
}

TEST(OsvIndex, ReadsModulesAndRefusesIdsThatAreNoIds) {
  auto index = parseOsvModuleIndex(R"([
    {"path": "golang.org/x/net", "vulns": [{"id": "GO-2022-0192", "modified": "2023-01-01T00:00:00Z", "fixed": "0.0.0-20210520170846-37e1c6afe023"},
                                           {"id": "GO-2024-12345"}]},
    {"path": "stdlib", "vulns": []}])");
  ASSERT_TRUE(index) << index.error().message();
  // A module without vulnerabilities keeps its place in the list, so "stdlib" counts here.
  ASSERT_EQ(index->size(), 2u);
  EXPECT_EQ((*index)[0].path, "golang.org/x/net");
  ASSERT_EQ((*index)[0].vulns.size(), 2u);
  EXPECT_EQ((*index)[0].vulns[0].fixed, "0.0.0-20210520170846-37e1c6afe023");
  // This id has five digits after the year, and its record has neither modified nor fixed, so both
  // of those may be absent.
  EXPECT_EQ((*index)[0].vulns[1].id, "GO-2024-12345");

  struct Case {
    std::string json, error;
  };
  // The top level is an array, so the paths start with an index. One refused id begins with the
  // well-formed GO-2024-0001 and goes on with "/../../x": the whole string has to match, not just
  // its start.
  const std::vector<Case> cases = {
      {"{}", "expected a JSON array"},
      {R"([{"vulns": []}])", "[0].path: missing"},
      {R"([{"path": "m", "vulns": [{"id": "../../../etc/passwd"}]}])", "[0].vulns[0].id: \"../../../etc/passwd\" is not of the form GO-YYYY-NNNN"},
      {R"([{"path": "m", "vulns": [{"id": "GO-2024-0001/../../x"}]}])", "[0].vulns[0].id: \"GO-2024-0001/../../x\" is not of the form GO-YYYY-NNNN"},
      {R"([{"path": "m", "vulns": [{"id": "GO-2024-0001", "fixed": 1}]}])", "[0].vulns[0].fixed: expected a string"},
      {R"([{"path": "m", "vulns": {}}])", "[0].vulns: expected an array"},
  };
  for (const auto& c : cases) {
    auto parsed = parseOsvModuleIndex(c.json);
    ASSERT_FALSE(parsed) << c.json;
    EXPECT_EQ(parsed.error().message(), c.error) << c.json;
  }
  auto modified = parseOsvDbModified(R"({"modified": "2026-08-01T12:00:00Z"})");
  ASSERT_TRUE(modified);
  EXPECT_EQ(*modified, "2026-08-01T12:00:00Z");
  // A missing time is an error, not an empty string that a caller might take for a time.
  EXPECT_EQ(parseOsvDbModified("{}").error().message(), "modified: expected a string");
}

// The form is "GO-" in capitals, a year of four digits, a dash and at least four digits: 0229 and
// 123456 pass, 268 does not.
TEST(OsvIds, OnlyTheDatabasesFormBecomesAPath) {
  for (const char* good : {"GO-2024-2687", "GO-2022-0229", "GO-2030-123456"}) EXPECT_TRUE(isGoVulnId(good)) << good;
  for (const char* bad : {"", "GO-2024-268", "GO-24-2687", "go-2024-2687", "GO-2024-2687.json", "GO-2024-26a7",
                          "GO-2024-2687/..", "../GO-2024-2687", "GHSA-xxxx-yyyy-zzzz", "GO-2024--2687", "GO-20244-2687"}) {
    // Several rows are a good id with something before or after it, such as ".json" or "../", so a
    // match on part of the string would fail here.
    EXPECT_FALSE(isGoVulnId(bad)) << bad;
  }
}

// Sorted events open and close intervals. With introduced 1.1.0 and fixed 1.2.0, v1.1.0 is inside,
// while v1.0.9 and v1.2.0 are outside.
TEST(OsvRanges, AVersionIsAffectedInsideAnyInterval) {
  // Builds events from pairs of a kind and a version: 'i' sets introduced, 'f' sets fixed, and any
  // other letter sets lastAffected.
  auto ev = [](std::vector<std::pair<char, std::string>> list) {
    std::vector<OsvEvent> out;
    for (auto& [kind, v] : list) {
      // A fresh event on each pass leaves the other two bounds empty, the one-bound form that
      // parseOsvEntry insists on. The conditional below picks the member itself, not a copy, so
      // the assignment writes into the event.
      OsvEvent e;
      (kind == 'i' ? e.introduced : kind == 'f' ? e.fixed : e.lastAffected) = v;
      out.push_back(e);
    }
    return out;
  };
  struct Case {
    std::vector<OsvEvent> events;
    std::string version;
    bool affected;
  };
  // Affected from "0" up to 1.21.9, and again from 1.22.0-0 up to 1.22.2. The lower bound 1.22.0-0
  // also takes in the pre-releases of 1.22.0. v1.21.10 lies in the gap; compared as text it would
  // sort before 1.21.9 and wrongly count as affected.
  const auto twoIntervals = ev({{'i', "0"}, {'f', "1.21.9"}, {'i', "1.22.0-0"}, {'f', "1.22.2"}});
  // "0" must lie below every version, not stand for 0.0.0: the pseudo-version in the first row is
  // a pre-release of 0.0.0 and sorts before it, yet is affected. For the same reason v1.2.0-rc.1
  // is still affected when 1.2.0 is the fix.
  const std::vector<Case> cases = {
      {ev({{'i', "0"}}), "0.0.0-20100101000000-000000000000", true},
      {ev({{'i', "0"}, {'f', "1.2.0"}}), "v1.1.9", true},
      {ev({{'i', "0"}, {'f', "1.2.0"}}), "v1.2.0", false},  // the fixed version is not affected
      {ev({{'i', "0"}, {'f', "1.2.0"}}), "v1.2.0-rc.1", true},
      {ev({{'i', "1.1.0"}, {'f', "1.2.0"}}), "v1.0.9", false},
      {ev({{'i', "1.1.0"}, {'f', "1.2.0"}}), "v1.1.0", true},
      {twoIntervals, "v1.21.8", true},
      {twoIntervals, "v1.21.9", false},
      {twoIntervals, "v1.21.10", false},
      {twoIntervals, "v1.22.0", true},
      {twoIntervals, "v1.22.2", false},
      {twoIntervals, "v1.23.0", false},
      // Listed out of order: taken in version order.
      {ev({{'i', "1.22.0-0"}, {'f', "1.22.2"}, {'i', "0"}, {'f', "1.21.9"}}), "v1.21.10", false},
      {ev({{'i', "1.22.0-0"}, {'f', "1.22.2"}, {'i', "0"}, {'f', "1.21.9"}}), "v1.22.1", true},
      // last_affected closes after itself.
      {ev({{'i', "1.0.0"}, {'l', "1.4.0"}}), "v1.4.0", true},
      {ev({{'i', "1.0.0"}, {'l', "1.4.0"}}), "v1.4.1", false},
      // Pseudo-versions and +incompatible in Go's order.
      {ev({{'i', "0"}, {'f', "0.0.0-20200124225646-8b5121be2f68"}}), "v0.0.0-20200101000000-aaaaaaaaaaaa", true},
      {ev({{'i', "0"}, {'f', "0.0.0-20200124225646-8b5121be2f68"}}), "v0.0.0-20200201000000-aaaaaaaaaaaa", false},
      {ev({{'i', "0"}, {'f', "0.0.0-20200124225646-8b5121be2f68"}}), "v0.1.0", false},
      {ev({{'i', "2.0.0+incompatible"}, {'f', "2.7.0+incompatible"}}), "v2.6.1+incompatible", true},
      {ev({{'i', "2.0.0+incompatible"}, {'f', "2.7.0+incompatible"}}), "v2.7.0+incompatible", false},
  };
  for (const auto& c : cases) {
    // The order comes from the function passed in. The events have no "v" while most of the
    // versions do, so the comparison has to accept both spellings.
    EXPECT_EQ(inOsvRange(c.events, c.version, compareGoVersions), c.affected) << c.version;
  }
}

}  // namespace
}  // namespace quarnel
