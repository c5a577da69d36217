/*
 * Checks how OSV advisories and shipped modules become findings, a report and the commands that
 * fix them. The helpers entryOf, bundled and own build advisories and modules from short literals,
 * and a Database keeps the entries next to an index from module path to advisory ids. The findings
 * of findVulnerabilities go to fixLines for the commands, and auditText prints findings and
 * commands together. The first three tests share the advisories of database(), so a new entry
 * there for a module they use can change the results of several tests. The later ones build their
 * own advisories, or need none.
 */
#include "audit/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit/report.h"

namespace quarnel {
namespace {

// An entry of one or more elements: {module, events "i:0 f:1.2.0", packages}.
struct Element {
  // The letter before the colon in each event picks the field: i for introduced, f for fixed,
  // another letter for last affected. Words are separated by exactly one space.
  std::string module, events;
  // An empty list makes the advisory apply to the whole module instead of to named packages.
  std::vector<std::string> packages;
};

// The alias swaps the first three characters of the id for "CVE-", so "GO-2024-0001" gets the
// alias "CVE-2024-0001". An id shorter than three characters would make substr throw.
OsvEntry entryOf(const std::string& id, const std::vector<Element>& elements) {
  OsvEntry e;
  e.id = id;
  e.summary = "summary of " + id;
  e.aliases = {"CVE-" + id.substr(3)};
  for (const auto& el : elements) {
    OsvAffected a;
    a.module = el.module;
    // The two empty lists set no limit on operating system or architecture. The Platforms test
    // replaces the imports to set such limits.
    for (const auto& p : el.packages) a.imports.push_back({p, {}, {}});
    std::vector<OsvEvent> range;
    // For "i:0 f:0.23.0" the first pass takes "i:0" and moves to position 4. The second finds no
    // further space, takes the rest and sets the position to the end, which stops the loop.
    for (size_t at = 0; at < el.events.size();) {
      size_t end = el.events.find(' ', at);
      std::string word = el.events.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // Each event carries one field, and substr(2) drops the letter and the colon, so "f:1.2.0"
      // sets fixed to "1.2.0". The versions have no leading v here, while the shipped modules and
      // the expected fixes do.
      OsvEvent ev;
      (word[0] == 'i' ? ev.introduced : word[0] == 'f' ? ev.fixed : ev.lastAffected) = word.substr(2);
      range.push_back(ev);
      at = end == std::string::npos ? el.events.size() : end + 1;
    }
    // All events of an element go into one range, so "i:0 f:0.17.0 i:0.19.0 f:0.20.1" is one range
    // with a gap from 0.17.0 up to 0.19.0.
    a.ranges.push_back(range);
    e.affected.push_back(a);
  }
  return e;
}

// A dependency shipped inside the package, with one exact version. Its package list decides
// whether an advisory that names packages counts as bundled or not bundled.
ShippedModule bundled(const std::string& module, const std::string& version, std::vector<std::string> packages) {
  ShippedModule m;
  m.role = ModuleRole::bundled;
  m.module = m.checkPath = module;
  m.version = version;
  m.candidates = {version};
  m.packages = std::move(packages);
  return m;
}

// The package's own module: the role keeps its default, and allPackages stands in for a package
// list. The candidates are the versions it may be and must not be empty, because the first one
// becomes the displayed version.
ShippedModule own(const std::string& module, std::vector<std::string> candidates, bool approximate = false) {
  ShippedModule m;
  m.module = m.checkPath = module;
  m.candidates = candidates;
  m.version = candidates.front();
  m.approximateVersion = approximate;
  m.allPackages = true;
  return m;
}

// The two inputs of findVulnerabilities, kept in step by add: the index tells which advisories
// name a module, the table holds their full entries.
struct Database {
  EntryTable entries;
  OsvModuleIndex index;
  // Takes the entry by value, so a caller that passes a named entry keeps its own copy.
  void add(OsvEntry e) {
    for (const auto& a : e.affected) {
      auto& list = index[a.module];
      // An entry may name one module in several elements, as GO-2024-0003 does. Its id is then
      // already last in that module's list, so looking at the last item is enough to list it once.
      if (list.empty() || list.back().id != e.id) list.push_back({e.id, "", ""});
    }
    // This has to come after the loop, because the move empties the affected elements that the
    // loop reads.
    entries.emplace(e.id, std::move(e));
  }
};

Database database() {
  Database db;
  // An introduced/fixed pair naming one package.
  db.add(entryOf("GO-2024-0001", {{"example.test/net", "i:0 f:0.23.0", {"example.test/net/http2"}}}));
  // Several intervals in one range.
  db.add(entryOf("GO-2024-0002", {{"example.test/net", "i:0 f:0.17.0 i:0.19.0 f:0.20.1", {}}}));
  // One module in two elements with different packages.
  db.add(entryOf("GO-2024-0003", {{"example.test/yaml", "i:0 f:1.2.0", {"example.test/yaml/decode"}},
                                  {"example.test/yaml", "i:1.1.0 f:1.3.0", {"example.test/yaml/encode"}}}));
  // Pseudo-versions.
  db.add(entryOf("GO-2024-0004", {{"example.test/pseudo", "i:0 f:0.0.0-20210601000000-aaaaaaaaaaaa", {}}}));
  // +incompatible.
  db.add(entryOf("GO-2024-0005", {{"example.test/old", "i:2.0.0+incompatible f:2.7.0+incompatible", {}}}));
  // A module and its /v2: one without a fix, one fixed.
  db.add(entryOf("GO-2024-3269", {{"github.com/cli/cli", "i:0", {}}, {"github.com/cli/cli/v2", "i:0 f:2.62.0", {}}}));
  // A vulnerable package that is not bundled.
  db.add(entryOf("GO-2024-0007", {{"example.test/greet", "i:0 f:1.3.0", {"example.test/greet/unused"}}}));
  // Fixed at 1.3.0, but 1.3.0 opens another advisory, fixed at 1.3.2.
  db.add(entryOf("GO-2024-0008", {{"example.test/hop", "i:0 f:1.3.0", {}}}));
  // Its range starts exactly where GO-2024-0008 ends, so a version taken from that advisory's fix
  // alone would land in this one.
  db.add(entryOf("GO-2024-0009", {{"example.test/hop", "i:1.3.0 f:1.3.2", {}}}));
  return db;
}

// Leaves out the platforms argument, so the default architectures apply. The Platforms test calls
// findVulnerabilities itself to choose them.
std::vector<PackageFindings> run(const Database& db, std::vector<ShippedPackage> packages) {
  return findVulnerabilities(std::move(packages), db.index, db.entries);
}

// Each case ships one module alone, so its advisories can be compared list by list with what its
// version and packages should give.
TEST(Findings, RangesDecideEveryVersionFormPerElement) {
  const Database db = database();
  struct Case {
    ShippedModule module;
    std::vector<std::string> ids;     // the advisories found
    // The end of the interval that holds the version. It is empty when the advisory has no fix for
    // that module path.
    std::vector<std::string> fixed;   // FIXED shown, per advisory
    // This can be later than the version shown as fixed. example.test/yaml v1.0.0 is held only by
    // the element fixed in 1.2.0, but 1.2.0 lies in the other element's 1.1.0 to 1.3.0, so the fix
    // is v1.3.0.
    std::vector<std::string> fixes;   // the fix for -override, per advisory
    // One per advisory, in the same order as the ids: whole where the advisory names no packages,
    // otherwise by whether a named package is shipped.
    std::vector<Exposure> exposures;
  };
  // example.test/net v0.18.0 falls in the gap between 0.17.0 and 0.19.0, so only GO-2024-0001
  // remains, while v0.19.5 is in the second interval and is fixed by 0.20.1. The fixed version
  // itself is no longer affected, as v0.23.0 shows. The hop candidates sort before 1.3.1 but after
  // 1.3.0, which puts them in GO-2024-0009 and past GO-2024-0008. For github.com/cli/cli the /v2
  // fix does not help, because each module path has its own ranges.
  const std::vector<Case> cases = {
      {bundled("example.test/net", "v0.16.0", {"example.test/net/http2"}), {"GO-2024-0001", "GO-2024-0002"},
       {"v0.23.0", "v0.17.0"}, {"v0.23.0", "v0.17.0"}, {Exposure::bundled, Exposure::whole}},
      {bundled("example.test/net", "v0.18.0", {"example.test/net/html"}), {"GO-2024-0001"},
       {"v0.23.0"}, {"v0.23.0"}, {Exposure::notBundled}},
      {bundled("example.test/net", "v0.19.5", {"example.test/net/http2"}), {"GO-2024-0001", "GO-2024-0002"},
       {"v0.23.0", "v0.20.1"}, {"v0.23.0", "v0.20.1"}, {Exposure::bundled, Exposure::whole}},
      {bundled("example.test/net", "v0.23.0", {"example.test/net/http2"}), {}, {}, {}, {}},
      // Held by both elements: both packages named, the fix the later one's.
      {bundled("example.test/yaml", "v1.1.5", {"example.test/yaml/encode"}), {"GO-2024-0003"},
       {"v1.3.0"}, {"v1.3.0"}, {Exposure::bundled}},
      {bundled("example.test/yaml", "v1.2.5", {"example.test/yaml/decode"}), {"GO-2024-0003"},
       {"v1.3.0"}, {"v1.3.0"}, {Exposure::notBundled}},
      {bundled("example.test/yaml", "v1.0.0", {"example.test/yaml/decode"}), {"GO-2024-0003"},
       {"v1.2.0"}, {"v1.3.0"}, {Exposure::bundled}},
      {bundled("example.test/pseudo", "v0.0.0-20210101120000-abcdef123456", {"example.test/pseudo"}),
       {"GO-2024-0004"}, {"v0.0.0-20210601000000-aaaaaaaaaaaa"}, {"v0.0.0-20210601000000-aaaaaaaaaaaa"},
       {Exposure::whole}},
      {bundled("example.test/pseudo", "v0.1.0", {"example.test/pseudo"}), {}, {}, {}, {}},
      {bundled("example.test/old", "v2.6.1+incompatible", {"example.test/old"}), {"GO-2024-0005"},
       {"v2.7.0+incompatible"}, {"v2.7.0+incompatible"}, {Exposure::whole}},
      {bundled("example.test/old", "v1.9.0", {"example.test/old"}), {}, {}, {}, {}},
      {own("github.com/cli/cli/v2", {"v2.61.0"}), {"GO-2024-3269"}, {"v2.62.0"}, {"v2.62.0"}, {Exposure::whole}},
      {own("github.com/cli/cli", {"v1.14.0"}), {"GO-2024-3269"}, {""}, {""}, {Exposure::whole}},
      {own("github.com/cli/cli/v2", {"v2.62.0"}), {}, {}, {}, {}},
      // An approximate version is affected when any form it may be is.
      {own("example.test/hop", {"v1.3.1-0.20231114000000-abcdef1", "v1.3.1-0.20231114235959-abcdef1"}, true),
       {"GO-2024-0009"}, {"v1.3.2"}, {"v1.3.2"}, {Exposure::whole}},
  };
  for (const auto& c : cases) {
    ShippedPackage p;
    p.dir = "pkg";
    p.modules = {c.module};
    auto findings = run(db, {p});
    // The sizes are asserted before indexing. A package and its module stay in the findings even
    // when no advisory holds them, with an empty advisory list.
    ASSERT_EQ(findings.size(), 1u);
    ASSERT_EQ(findings[0].modules.size(), 1u);
    // The advisories are split into parallel lists, so that a failure shows which property
    // differs.
    std::vector<std::string> ids, fixed, fixes;
    std::vector<Exposure> exposures;
    for (const auto& a : findings[0].modules[0].advisories) {
      ids.push_back(a.id);
      fixed.push_back(a.fixed);
      fixes.push_back(a.fixVersion);
      exposures.push_back(a.exposure);
    }
    const std::string what = c.module.module + "@" + c.module.version;
    EXPECT_EQ(ids, c.ids) << what;
    EXPECT_EQ(fixed, c.fixed) << what;
    EXPECT_EQ(fixes, c.fixes) << what;
    EXPECT_EQ(exposures, c.exposures) << what;
  }
}

// The override is one version per module that has to clear all advisories that count, not only the
// one that was found.
TEST(Findings, TheOverrideVersionOpensNoOtherAdvisory) {
  const Database db = database();
  ShippedPackage p;
  p.dir = "pkg";
  p.modules = {bundled("example.test/hop", "v1.2.0", {"example.test/hop"}),
               bundled("example.test/net", "v0.19.5", {"example.test/net/http2"})};
  auto findings = run(db, {p});
  // v1.2.0 is held only by GO-2024-0008, fixed in 1.3.0. GO-2024-0009 holds 1.3.0, so the search
  // goes on to its fix, 1.3.2.
  EXPECT_EQ(findings[0].modules[0].overrideVersion, "v1.3.2");
  // Two advisories hold v0.19.5, fixed in 0.20.1 and 0.23.0. At 0.20.1 the other one still
  // applies, so the later fix is chosen.
  EXPECT_EQ(findings[0].modules[1].overrideVersion, "v0.23.0");
}

// One report with each way a module can be shown: own, bundled, replaced by another module,
// replaced by a directory, with unknown packages, and with an approximate path.
TEST(Findings, ReportAndFixLinesForEveryKindOfModule) {
  const Database db = database();
  ShippedPackage tool;
  tool.dir = "tool";
  tool.vendored = true;
  ShippedModule ownTool = own("github.com/cli/cli/v2", {"v2.61.0"});
  // Built under the replacement's path, so checkPath stays example.test/yaml when the module name
  // changes below. Advisories are looked up by checkPath, and the shipped yamlfork/decode has to
  // match the advisory's yaml/decode.
  ShippedModule replaced = bundled("example.test/yaml", "v1.0.0", {"example.test/yaml/decode"});
  replaced.module = "example.test/yamlfork";
  replaced.replacement = "example.test/yaml v1.0.0";
  replaced.packages = {"example.test/yamlfork/decode"};
  // A directory has no version to compare, so the candidate list is cleared of the empty version
  // that bundled() put there. The report then lists the advisories that name the module as not
  // checked, with no version and no fix.
  ShippedModule local = bundled("example.test/net", "", {"example.test/net/http2"});
  local.checked = false;
  local.candidates.clear();
  local.replacement = "./third_party/net";
  // Its packages are not known, but GO-2024-0004 names none, so the finding is still for the whole
  // module.
  ShippedModule unknown = bundled("example.test/pseudo", "v0.0.0-20210101120000-abcdef123456", {});
  unknown.packagesKnown = false;
  tool.modules = {ownTool, bundled("example.test/greet", "v1.2.0", {"example.test/greet"}),
                  bundled("example.test/hop", "v1.2.0", {"example.test/hop"}), unknown, local, replaced};
  ShippedPackage lib;
  lib.dir = "my lib";
  // This path has no fixed version in GO-2024-3269, so its fix line is a note instead of a
  // command.
  ShippedModule ownLib = own("github.com/cli/cli", {"v1.14.0"});
  ownLib.approximateModule = true;
  lib.modules = {ownLib};
  // No advisory names this module: it has no row in the tables but counts among the 3 packages
  // checked.
  ShippedPackage clean;
  clean.dir = "clean";
  clean.modules = {own("example.test/clean", {"v1.0.0"})};

  auto findings = run(db, {clean, lib, tool});
  auto fixes = fixLines(findings);
  // Rows are sorted by module within a package, not in the order given above. The count of 4
  // advisories takes GO-2024-3269 once although two packages have it, and leaves out the two that
  // were not checked. The greet advisory goes to the informational table and gets no fix line. Fix
  // lines with nothing to run start with #, which a shell skips. The hop row shows v1.3.0 as fixed
  // while its command uses v1.3.2, the version that opens no other advisory.
  EXPECT_EQ(auditText(findings, fixes, "2026-08-01T00:00:00Z"),
            "PACKAGE  MODULE                                             VERSION                             ADVISORY      FIXED                               VULNERABLE PACKAGES\n"
            "my lib   github.com/cli/cli (approximate)                   v1.14.0                             GO-2024-3269  -                                   whole module\n"
            "tool     example.test/hop                                   v1.2.0                              GO-2024-0008  v1.3.0                              whole module\n"
            "tool     example.test/net => ./third_party/net              -                                   GO-2024-0001  -                                   not checked: replaced by the directory ./third_party/net\n"
            "tool     example.test/net => ./third_party/net              -                                   GO-2024-0002  -                                   not checked: replaced by the directory ./third_party/net\n"
            "tool     example.test/pseudo                                v0.0.0-20210101120000-abcdef123456  GO-2024-0004  v0.0.0-20210601000000-aaaaaaaaaaaa  whole module\n"
            "tool     example.test/yamlfork => example.test/yaml v1.0.0  v1.0.0                              GO-2024-0003  v1.2.0                              bundled: example.test/yaml/decode\n"
            "tool     github.com/cli/cli/v2                              v2.61.0                             GO-2024-3269  v2.62.0                             whole module\n"
            "\n"
            "Informational: advisories that name code the packages do not ship\n"
            "PACKAGE  MODULE              VERSION  ADVISORY      FIXED   VULNERABLE PACKAGES\n"
            "tool     example.test/greet  v1.2.0   GO-2024-0007  v1.3.0  module bundled, vulnerable packages not: example.test/greet/unused\n"
            "\n"
            "3 packages checked: 2 affected by 4 advisories; 1 more advisory names bundled code that is not shipped (database modified 2026-08-01T00:00:00Z)\n"
            "\n"
            "# 'my lib': github.com/cli/cli: no fixed version yet (GO-2024-3269)\n"
            "quarnel update tool  # github.com/cli/cli/v2 GO-2024-3269: fixed in v2.62.0\n"
            "quarnel update -override example.test/hop@v1.3.2 tool  # GO-2024-0008\n"
            "quarnel update -override example.test/pseudo@v0.0.0-20210601000000-aaaaaaaaaaaa tool  # GO-2024-0004\n"
            "# tool: example.test/yamlfork is replaced by example.test/yaml v1.0.0 in upstream's go.mod; v1.2.0 fixes GO-2024-0003\n");

  // Without findings both tables and the fix lines are left out, and the noun after a count of one
  // is singular.
  auto nothing = run(db, {clean});
  EXPECT_EQ(auditText(nothing, fixLines(nothing), "T"), "1 package checked: 0 affected by 0 advisories (database modified T)\n");
}

// An advisory can limit a package to operating systems and architectures. An empty list is no
// limit, and if both lists are set, both have to match.
TEST(Platforms, AnImportEntryCountsWhereItAdmitsLinuxOnABuiltArchitecture) {
  struct Case {
    std::string what;
    std::vector<OsvImport> imports;  // of one element naming example.test/sys
    std::vector<std::string> goarch;  // -goarch
    Exposure exposure;
    // Filled only for the notBuilt cases: the systems and architectures the advisory names, which
    // the report gives as the reason.
    std::vector<std::string> platforms;
  };
  // The default architectures, for the cases that do not ask for others. The cases below rely on
  // amd64 and s390x being among them, and on 386, arm and mips not being.
  const std::vector<std::string> distribution = Platforms{}.goarch;
  // With mips and s390x listed, s390x alone makes the entry count. In the last case the windows
  // package is shipped but not built and the plan9 package could be built but is not shipped. The
  // result is notBundled, with no platforms.
  const std::vector<Case> cases = {
      {"no lists", {{"example.test/sys/unix", {}, {}}}, distribution, Exposure::bundled, {}},
      {"windows only", {{"example.test/sys/windows", {"windows"}, {}}}, distribution, Exposure::notBuilt, {"windows"}},
      {"linux listed", {{"example.test/sys/unix", {"darwin", "linux"}, {}}}, distribution, Exposure::bundled, {}},
      {"an architecture not built", {{"example.test/sys/unix", {}, {"386", "arm"}}}, distribution, Exposure::notBuilt,
       {"386", "arm"}},
      {"the architecture asked for", {{"example.test/sys/unix", {}, {"386", "arm"}}}, {"386"}, Exposure::bundled, {}},
      {"one built architecture of several", {{"example.test/sys/unix", {"linux"}, {"mips", "s390x"}}}, distribution,
       Exposure::bundled, {}},
      {"linux elsewhere, another os here", {{"example.test/sys/unix", {"linux"}, {"mips"}}}, distribution,
       Exposure::notBuilt, {"linux", "mips"}},
      // Several import entries of one package: one that admits linux is enough.
      {"two entries of one package",
       {{"example.test/sys/unix", {"windows"}, {}}, {"example.test/sys/unix", {"linux"}, {"amd64"}}}, distribution,
       Exposure::bundled, {}},
      {"built, but not bundled", {{"example.test/sys/windows", {"windows"}, {}}, {"example.test/sys/plan9", {}, {}}},
       distribution, Exposure::notBundled, {}},
  };
  for (const auto& c : cases) {
    // A new database for each case, because the cases reuse one advisory id with different
    // imports.
    Database db;
    OsvEntry e = entryOf("GO-2026-5024", {{"example.test/sys", "i:0 f:0.44.0", {}}});
    // The imports have to be set before add, which stores a copy of the entry.
    e.affected[0].imports = c.imports;
    db.add(e);
    ShippedPackage p;
    p.dir = "pkg";
    // Both packages are shipped, so in the cases that name only these two the platforms alone
    // decide.
    p.modules = {bundled("example.test/sys", "v0.40.0", {"example.test/sys/unix", "example.test/sys/windows"})};
    Platforms platforms;
    platforms.goarch = c.goarch;
    auto findings = findVulnerabilities({p}, db.index, db.entries, platforms);
    // An advisory that is not built is still found. It is only rated lower.
    ASSERT_EQ(findings[0].modules[0].advisories.size(), 1u) << c.what;
    const Advisory& a = findings[0].modules[0].advisories[0];
    EXPECT_EQ(a.exposure, c.exposure) << c.what;
    EXPECT_EQ(a.platforms, c.platforms) << c.what;
    // The cases all name packages, so bundled is the one affecting exposure here. Findings for a
    // whole module count too, as the report test shows.
    EXPECT_EQ(isAffecting(a), c.exposure == Exposure::bundled) << c.what;
    // Only a finding that counts gets a fix line.
    EXPECT_EQ(fixLines(findings).size(), isAffecting(a) ? 1u : 0u) << c.what;
  }
  // Built by hand, since the reason is made from the exposure and the platforms.
  Advisory windows;
  windows.exposure = Exposure::notBuilt;
  windows.platforms = {"windows"};
  EXPECT_EQ(exposureReason(windows, ModuleRole::bundled), "windows only");
}

TEST(Findings, TheOverrideVersionLeavesInformationalAdvisoriesAside) {
  // The shipped advisory is fixed in 0.36.0; one naming a package that is
  // not bundled holds 0.36.0 up to 0.56.0, one limited to windows up to
  // 0.60.0: neither raises the version.
  Database db;
  db.add(entryOf("GO-2025-0001", {{"example.test/net", "i:0 f:0.36.0", {"example.test/net/html"}}}));
  db.add(entryOf("GO-2025-0002", {{"example.test/net", "i:0 f:0.56.0", {"example.test/net/webdav"}}}));
  OsvEntry windows = entryOf("GO-2025-0003", {{"example.test/net", "i:0 f:0.60.0", {}}});
  // The named package is shipped, so only the limit to windows keeps this advisory from counting.
  windows.affected[0].imports = {{"example.test/net/html", {"windows"}, {}}};
  db.add(windows);
  ShippedPackage p;
  p.dir = "sshclient";
  p.modules = {bundled("example.test/net", "v0.30.0", {"example.test/net/html"})};
  auto findings = run(db, {p});
  EXPECT_EQ(findings[0].modules[0].overrideVersion, "v0.36.0");
  EXPECT_EQ(fixLines(findings), (std::vector<std::string>{
                                    "quarnel update -override example.test/net@v0.36.0 sshclient  # GO-2025-0001"}));
  // Bundling the other package makes its advisory count, and raises the fix.
  p.modules[0].packages.push_back("example.test/net/webdav");
  // The findings have to be computed again, because the first run worked on a copy of the package.
  findings = run(db, {p});
  // At 0.36.0 the webdav advisory would now apply, so the version rises to its fix. The windows
  // one, fixed in 0.60.0, still does not count.
  EXPECT_EQ(findings[0].modules[0].overrideVersion, "v0.56.0");
}

// Words go into the fix lines, which are meant for a shell. A word takes the lightest form that
// keeps it one word: bare, single-quoted, or through printf.
TEST(ShellWord, QuotesWhatTheShellWouldRead) {
  EXPECT_EQ(shellWord("tool"), "tool");
  EXPECT_EQ(shellWord("pkgs/go-github-a-b"), "pkgs/go-github-a-b");
  EXPECT_EQ(shellWord("example.test/a@v1.0.0+incompatible"), "example.test/a@v1.0.0+incompatible");
  EXPECT_EQ(shellWord("my dir"), "'my dir'");
  EXPECT_EQ(shellWord("$(rm -rf ~)"), "'$(rm -rf ~)'");
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added, and the quoting opened again.
  EXPECT_EQ(shellWord("it's"), "'it'\\''s'");
  // Controls and bytes that are not UTF-8 as printf's octal escapes: the
  // line stays printable and the shell gets the bytes back (tests/e2e
  // runs these through sh).
  EXPECT_EQ(shellWord("a\nb"), "\"$(printf 'a\\012b')\"");
  // The text is printf's format, so a percent sign is doubled and a backslash is written in octal.
  // The leading dash is octal too, or printf could read it as an option, and so is the quote,
  // which would end the quoted format.
  EXPECT_EQ(shellWord("-\x1b[2J'%\\\xff"), "\"$(printf '\\055\\033[2J\\047%%\\134\\377')\"");
  // Command substitution strips trailing newlines. With the second argument set, a slash follows
  // the newline and protects it.
  EXPECT_EQ(shellWord("dir\n", true), "\"$(printf 'dir\\012/')\"");
  // The bytes c2 9b are valid UTF-8 for a control character, so the word goes through printf, and
  // its é is then written in octal as well.
  EXPECT_EQ(shellWord("caf\xc3\xa9 \xc2\x9b"), "\"$(printf 'caf\\303\\251 \\302\\233')\"");
  EXPECT_EQ(shellWord("café"), "'café'");
  // An empty word has to be quoted, or the shell would drop the argument.
  EXPECT_EQ(shellWord(""), "''");
}

}  // namespace
}  // namespace quarnel
