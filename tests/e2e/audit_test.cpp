// Whole runs of `quarnel audit` through the test network: package
// directories in every state (a library, a /v2 library with and without
// its tarball, vendored with and without its archive, a snapshot packed
// for real with -vendor, replaced modules) against a database served by
// the tests, and broken databases as a table of failures.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "run_checks.h"
#include "stall.h"
#include "testnet.h"
#include "vendor_fixture.h"
#include "vulndb_fixture.h"

namespace {

// This time goes into `databaseOf` and comes back at the end of the reports as "(database modified
// ...)", so the expected texts below spell it out and must change with it. It is separate from the
// fixed `modified` time that `entry` gives each advisory.
constexpr const char* kModified = "2026-08-01T10:00:00Z";

// Builds the JSON by joining strings, without escaping, so arguments must already be valid JSON
// pieces. `extra` is set in front of `affected` and must therefore end in a comma. The alias and
// the summary are cut out of the ID by position: "GO-2026-0001" gives "CVE-2026-0001" and "Flaw
// 0001", so an ID needs the GO-YYYY-NNNN form.
std::string entry(const std::string& id, const std::string& affected, const std::string& extra = "") {
  return "{\"schema_version\": \"1.3.1\", \"id\": \"" + id + "\", \"modified\": \"2026-07-01T00:00:00Z\", " +
         "\"aliases\": [\"CVE-" + id.substr(3) + "\"], \"summary\": \"Flaw " + id.substr(8) + "\", " + extra +
         "\"affected\": [" + affected + "]}";
}

// `events` is a comma-separated list of JSON objects, and an empty string gives an empty array,
// which one of the failure cases relies on. Without `imports` the element names no packages at
// all, and the report then says "whole module" instead of listing packages.
std::string element(const std::string& module, const std::string& events, const std::string& imports = "") {
  // Versions in `events` carry no leading "v", unlike those in modules.txt and in the report:
  // "1.2.1" here is shown as "v1.2.1" there.
  std::string out = "{\"package\": {\"name\": \"" + module + "\", \"ecosystem\": \"Go\"}, \"ranges\": [{\"type\": "
                    "\"SEMVER\", \"events\": [" + events + "]}]";
  if (!imports.empty()) out += ", \"ecosystem_specific\": {\"imports\": [" + imports + "]}";
  return out + "}";
}

// An import without goos or goarch lists counts on each platform; `platformImp` makes the
// restricted ones.
std::string imp(const std::string& path) { return "{\"path\": \"" + path + "\", \"symbols\": [\"F\"]}"; }

// Each entry aims at one state of the packages in `EveryKindOfPackageDirectory`. An upper bound is
// exclusive: greet v1.2.0 lies below the fix 1.2.1 and is reported, while the same module at
// v1.2.1 is not. GO-2026-0004 matches a bundled module but is withdrawn, so it must be fetched and
// then left out. GO-2026-0007 and GO-2026-0013 name modules that no package ships, so they must
// not even be fetched.
std::vector<std::string> entries() {
  // Ranges are lists of intervals. GO-2026-0008 covers [0, 1.2.0) and [1.4.0, 1.4.2), so lib 1.4.0
  // falls into the second one and its fix is 1.4.2, not 1.2.0. GO-2026-0002 needs prerelease
  // order, since v1.0.0-rc.1 comes before 1.0.0. GO-2026-0003 and GO-2026-0005 need the order of
  // pseudo-versions, which is decided by their timestamps: 20210101120000 is before
  // 20210601000000.
  return {
      entry("GO-2026-0001", element("example.test/greet", R"({"introduced": "0"}, {"fixed": "1.2.1"})")),
      entry("GO-2026-0002", element("example.test/Caps", R"({"introduced": "0"}, {"fixed": "1.0.0"})",
                                    imp("example.test/Caps/internal/parse"))),
      entry("GO-2026-0003", element("example.test/pseudo",
                                    R"({"introduced": "0"}, {"fixed": "0.0.0-20210601000000-aaaaaaaaaaaa"})")),
      entry("GO-2026-0004", element("example.test/nolicense", R"({"introduced": "0"})"),
            "\"withdrawn\": \"2026-07-02T00:00:00Z\", "),
      entry("GO-2026-0005", element("github.com/owner/tool",
                                    R"({"introduced": "0"}, {"fixed": "0.0.0-20240101000000-abcdefabcdef"})")),
      entry("GO-2026-0006", element("example.test/local", R"({"introduced": "0"})")),
      entry("GO-2026-0007", element("stdlib", R"({"introduced": "0"}, {"fixed": "1.21.9"})") + "," +
                                element("toolchain", R"({"introduced": "0"}, {"fixed": "1.21.9"})")),
      entry("GO-2026-0008", element("github.com/quarnel-aud/lib",
                                    R"({"introduced": "0"}, {"fixed": "1.2.0"}, {"introduced": "1.4.0"}, {"fixed": "1.4.2"})")),
      entry("GO-2026-0009", element("github.com/quarnel-aud/cli", R"({"introduced": "0"})") + "," +
                                element("github.com/quarnel-aud/cli/v2", R"({"introduced": "0"}, {"fixed": "2.62.0"})")),
      entry("GO-2026-0010", element("example.test/yaml", R"({"introduced": "0"}, {"fixed": "1.3.1"})",
                                    imp("example.test/yaml")) + "," +
                                element("example.test/yaml", R"({"introduced": "1.3.0"}, {"fixed": "1.4.0"})",
                                        imp("example.test/yaml/encode"))),
      entry("GO-2026-0011", element("example.test/old",
                                    R"({"introduced": "2.0.0+incompatible"}, {"fixed": "2.7.0+incompatible"})")),
      entry("GO-2026-0012", element("example.test/fork", R"({"introduced": "0"}, {"fixed": "1.1.1"})")),
      entry("GO-2026-0013", element("example.test/unshipped", R"({"introduced": "0"})")),
  };
}

// Runs `argv` (tar) in `dir`; fails the test on error.
void run(const std::vector<std::string>& argv, const std::string& dir) {
  auto r = testnet::runProgram(argv, {.cwd = dir});
  // A fatal assertion in a helper returns from the helper only. The failure is recorded, but the
  // calling test goes on, so later mismatches may just follow from this one.
  ASSERT_EQ(r.exitStatus, 0) << r.err;
}

// A tarball of `files` below one top directory `top`, made by tar.
void tarball(const std::string& path, const std::string& top, const std::map<std::string, std::string>& files,
             const std::string& flags = "czf") {
  // The files are laid out in a directory of their own, so that the archive holds `top` and
  // nothing else and its member names start with it.
  const std::string tree = testnet::makeTempDir();
  for (const auto& [name, text] : files) {
    // Names may contain slashes, as in "example.test/old/old.go", so the parent directories must
    // exist before the file is written.
    std::filesystem::create_directories(std::filesystem::path(tree + "/" + top + "/" + name).parent_path());
    testnet::writeFile(tree + "/" + top + "/" + name, text);
  }
  // `flags` must end in "f", because the archive's path is the argument right after it: "czf"
  // makes a gzip archive and "cJf" an xz one. tar runs inside `tree`, so `path` has to be absolute
  // to end up where the caller wants it.
  run({"tar", flags, path, top}, tree);
}

// Writes the spec file at cwd/name/name.spec; archives belong beside that directory, in `cwd`
// itself. `extra` does two jobs: its text goes in after the summary, so it must end in a newline,
// and when it is not empty the spec also declares the vendor archive as Source1. An empty `extra`
// therefore makes a plain library package.
void writeSpec(const std::string& cwd, const std::string& name, const std::string& gopkg, const std::string& version,
               const std::string& extra) {
  std::filesystem::create_directories(cwd + "/" + name);
  testnet::writeFile(cwd + "/" + name + "/" + name + ".spec",
                     "%define _name           " + name + "\n"
                     "%define go_import_path  " + gopkg + "\n\n"
                     "Name:           " + name + "\n"
                     "Version:        " + version + "\n"
                     "Release:        %autorelease\n"
                     "Summary:        x\n" + extra +
                     "URL:            https://" + gopkg + "\n"
                     "#!RemoteAsset\n"
                     "Source0:        https://" + gopkg + "/archive/v%{version}.tar.gz#/%{_name}-%{version}.tar.gz\n" +
                     (extra.empty() ? "" : "Source1:        %{name}_%{version}.vendor.tar.xz\n") +
                     "\n%description\nX.\n\n%changelog\n");
}

// The lines after a "#" header list the packages taken from that module. This gives four different
// states: a +incompatible version, a module replaced by another one at another version, greet at
// exactly the fixed version, and a module that is required but from which no package is bundled.
const char* kBundleModulesTxt =
    "# example.test/old v2.6.1+incompatible\n## explicit\nexample.test/old\n"
    "# example.test/a v1.0.0 => example.test/fork v1.1.0\n## explicit\nexample.test/a\nexample.test/a/sub\n"
    "# example.test/greet v1.2.1\n## explicit\nexample.test/greet\n"
    "# example.test/onlyreq v1.1.0\n## explicit\n";

// The hand-made package directories.
void writePackages(const std::string& cwd) {
  // The go.mod in the tarball repeats the import path of the spec, so the audit looks up the same
  // module path at v1.4.0.
  writeSpec(cwd, "lib", "github.com/quarnel-aud/lib", "1.4.0", "");
  tarball(cwd + "/lib_1.4.0.orig.tar.gz", "lib-1.4.0", {{"go.mod", "module github.com/quarnel-aud/lib\n\ngo 1.19\n"}});
  // The spec says "cli", but the go.mod in the tarball says "cli/v2". With the tarball at hand the
  // report uses the /v2 path, for which GO-2026-0009 has a fix in 2.62.0.
  writeSpec(cwd, "cli", "github.com/quarnel-aud/cli", "2.61.0", "");
  tarball(cwd + "/cli_2.61.0.orig.tar.gz", "cli-2.61.0",
          {{"go.mod", "module github.com/quarnel-aud/cli/v2\n\ngo 1.19\n"}, {"v2.go", "package cli\n"}});
  // The same spec as cli with no tarball to read a go.mod from. The module path can then only be
  // taken from the spec, so the report marks it "(approximate)", treats 2.61.0 as +incompatible
  // and finds the element without a fixed version.
  writeSpec(cwd, "cli-bare", "github.com/quarnel-aud/cli", "2.61.0", "");
  // The sources differ on purpose over greet: the licence comment says v1.2.0, while the Provides
  // line and modules.txt say 1.2.1. The report thus shows which source was read. The bundle
  // package has no greet row, whereas bundle-bare is reported at v1.2.0.
  const std::string licences =
      "# Bundled licences:\n"
      "# example.test/a v1.1.0: MIT (LICENSE)\n"
      "# example.test/greet v1.2.0: MIT (LICENSE)\n"
      "# example.test/old v2.6.1+incompatible: MIT (LICENSE)\n"
      "License:        MIT\n"
      "Provides:       bundled(golang(example.test/a)) = 1.1.0\n"
      "Provides:       bundled(golang(example.test/greet)) = 1.2.1\n"
      "Provides:       bundled(golang(example.test/old)) = 2.6.1\n";
  // The Provides versions have to agree with modules.txt in the archive, or the audit would end in
  // an error for this directory, as a case of `BrokenPackageInputIsAnErrorBesideTheFullReport`
  // shows.
  writeSpec(cwd, "bundle", "github.com/quarnel-aud/bundle", "1.0.0", licences);
  tarball(cwd + "/bundle_1.0.0.vendor.tar.xz", "vendor",
          {{"modules.txt", kBundleModulesTxt},
           {"example.test/old/old.go", "package old\n"},
           {"example.test/a/a.go", "package a\n"},
           {"example.test/greet/greet.go", "package greet\n"}},
          "cJf");
  // The spec is the same but the archive is left out, so the modules come from the licence lines.
  // Those do not tell that example.test/a is really example.test/fork, which is why GO-2026-0012
  // shows up for bundle only.
  writeSpec(cwd, "bundle-bare", "github.com/quarnel-aud/bundle", "1.0.0", licences);
}

// Puts exit status, standard error and standard output into one string, so that a single
// comparison checks the three together and a failure prints them side by side. The "---" line
// separates the two streams; text that moves from one to the other fails the test.
std::string audit(const testnet::RunResult& r) {
  return "exit " + std::to_string(r.exitStatus) + "\n" + r.err + "---\n" + r.out;
}

// The vendored tool is packed by a real run first, then the hand-made packages are written beside
// it and the database is served. Two audits follow on one cache: the first checks the report and
// which documents were asked for, the second checks that the cache is used without changing the
// report.
TEST(Audit, EveryKindOfPackageDirectory) {
  REQUIRE_TESTNET();
  vendorfix::serveDependencies();
  testnet::FixtureRepo repo;
  vendorfix::publishProgram(repo);
  const std::string cwd = testnet::makeTempDir();
  const auto env = vendorfix::runEnv();
  auto pack = testnet::runQuarnel({"pack", "-vendor", "github.com/owner/tool"}, {.env = env, .cwd = cwd});
  ASSERT_EQ(pack.exitStatus, 0) << pack.err;
  // The snapshot's pseudo-version ends in the first 12 digits of the commit. Taking them from the
  // repository keeps the expected row right for whatever commit the fixture makes, and the fixed
  // length keeps the column widths constant.
  const std::string commit = repo.git({"rev-parse", "HEAD"}).substr(0, 12);
  writePackages(cwd);
  vulndbfix::serveDatabase(vulndbfix::databaseOf(entries(), kModified));
  // Both runs below share this directory. With a new one the second run would have no validators
  // to send.
  const std::string cache = testnet::makeTempDir();

  // The arguments are deliberately not in alphabetical order and one has a trailing slash. The
  // report sorts its rows by package and prints "tool" without the slash.
  auto r = testnet::runQuarnel({"audit", "-db", vulndbfix::url(), "tool/", "lib", "cli", "cli-bare", "bundle",
                                "bundle-bare"},
                               {.env = {"XDG_CACHE_HOME=" + cache}, .cwd = cwd});
  // Nine different advisories appear in the first table, but the total says 8: GO-2026-0006
  // belongs to a module replaced by a local directory, so it is listed as not checked and gets no
  // fix line either. A commented line stands in for a command where an override would not do: for
  // the replaced module of bundle, and for cli-bare, where no fixed version exists. A package's
  // own module gets a plain update, bundled modules get -override.
  EXPECT_EQ(audit(r),
            "exit 3\n"
            "Executing 'audit' command...\n"
            "---\n"
            "PACKAGE      MODULE                                      VERSION                                           ADVISORY      FIXED                               VULNERABLE PACKAGES\n"
            "bundle       example.test/a => example.test/fork v1.1.0  v1.1.0                                            GO-2026-0012  v1.1.1                              whole module\n"
            "bundle       example.test/old                            v2.6.1+incompatible                               GO-2026-0011  v2.7.0+incompatible                 whole module\n"
            "bundle-bare  example.test/greet                          v1.2.0                                            GO-2026-0001  v1.2.1                              whole module\n"
            "bundle-bare  example.test/old                            v2.6.1+incompatible                               GO-2026-0011  v2.7.0+incompatible                 whole module\n"
            "cli          github.com/quarnel-aud/cli/v2               v2.61.0                                           GO-2026-0009  v2.62.0                             whole module\n"
            "cli-bare     github.com/quarnel-aud/cli (approximate)    v2.61.0+incompatible                              GO-2026-0009  -                                   whole module\n"
            "lib          github.com/quarnel-aud/lib                  v1.4.0                                            GO-2026-0008  v1.4.2                              whole module\n"
            "tool         example.test/greet                          v1.2.0                                            GO-2026-0001  v1.2.1                              whole module\n"
            "tool         example.test/local => ./third_party/local   -                                                 GO-2026-0006  -                                   not checked: replaced by the directory ./third_party/local\n"
            "tool         example.test/pseudo                         v0.0.0-20210101120000-abcdef123456                GO-2026-0003  v0.0.0-20210601000000-aaaaaaaaaaaa  whole module\n"
            "tool         example.test/yaml                           v1.3.0                                            GO-2026-0010  v1.4.0                              bundled: example.test/yaml, example.test/yaml/encode\n"
            "tool         github.com/owner/tool                       v0.0.0-20231114000000-" + commit + " (approximate)  GO-2026-0005  v0.0.0-20240101000000-abcdefabcdef  whole module\n"
            "\n"
            "Informational: advisories that name code the packages do not ship\n"
            "PACKAGE  MODULE             VERSION      ADVISORY      FIXED   VULNERABLE PACKAGES\n"
            "tool     example.test/Caps  v1.0.0-rc.1  GO-2026-0002  v1.0.0  module bundled, vulnerable packages not: example.test/Caps/internal/parse\n"
            "\n"
            "6 packages checked: 6 affected by 8 advisories; 1 more advisory names bundled code that is not shipped (database modified 2026-08-01T10:00:00Z)\n"
            "\n"
            "# bundle: example.test/a is replaced by example.test/fork v1.1.0 in upstream's go.mod; v1.1.1 fixes GO-2026-0012\n"
            "quarnel update -override example.test/old@v2.7.0+incompatible bundle  # GO-2026-0011\n"
            "quarnel update -override example.test/greet@v1.2.1 bundle-bare  # GO-2026-0001\n"
            "quarnel update -override example.test/old@v2.7.0+incompatible bundle-bare  # GO-2026-0011\n"
            "quarnel update cli  # github.com/quarnel-aud/cli/v2 GO-2026-0009: fixed in v2.62.0\n"
            "# cli-bare: github.com/quarnel-aud/cli: no fixed version yet (GO-2026-0009)\n"
            "quarnel update lib  # github.com/quarnel-aud/lib GO-2026-0008: fixed in v1.4.2\n"
            "quarnel update tool  # github.com/owner/tool GO-2026-0005: fixed in v0.0.0-20240101000000-abcdefabcdef\n"
            "quarnel update -override example.test/greet@v1.2.1 tool  # GO-2026-0001\n"
            "quarnel update -override example.test/pseudo@v0.0.0-20210601000000-aaaaaaaaaaaa tool  # GO-2026-0003\n"
            "quarnel update -override example.test/yaml@v1.3.1 tool  # GO-2026-0010\n");

  // The index once, and only the entries of shipped modules: not the
  // stdlib's, not the unshipped module's.
  std::vector<std::string> paths;
  // The log also covers what the pack run asked of other hosts, so it is filtered by the host of
  // the database.
  for (const auto& q : testnet::requests()) {
    if (q.host == vulndbfix::kHost) paths.push_back(q.path);
  }
  // Sorting makes the comparison independent of the order in which the requests arrived.
  // Duplicates stay in the list, so a document fetched twice would fail the test.
  std::sort(paths.begin(), paths.end());
  // The withdrawn GO-2026-0004 is on the list because the withdrawal is written in the entry
  // itself, which has to be read to learn of it.
  EXPECT_EQ(paths, (std::vector<std::string>{"/ID/GO-2026-0001.json", "/ID/GO-2026-0002.json", "/ID/GO-2026-0003.json",
                                             "/ID/GO-2026-0004.json", "/ID/GO-2026-0005.json", "/ID/GO-2026-0006.json",
                                             "/ID/GO-2026-0008.json", "/ID/GO-2026-0009.json", "/ID/GO-2026-0010.json",
                                             "/ID/GO-2026-0011.json", "/ID/GO-2026-0012.json", "/index/db.json",
                                             "/index/modules.json"}));

  // A second run asks with the validators it kept and gets 304s; the archives
  // come from the cache. The output is the same.
  const size_t before = testnet::requests().size();
  // The arguments and the cache are exactly those of the first run, so a difference in the output
  // could only come from reading cached data.
  auto again = testnet::runQuarnel({"audit", "-db", vulndbfix::url(), "tool/", "lib", "cli", "cli-bare", "bundle",
                                    "bundle-bare"},
                                   {.env = {"XDG_CACHE_HOME=" + cache}, .cwd = cwd});
  EXPECT_EQ(audit(again), audit(r));
  auto all = testnet::requests();
  // The request log keeps growing over the whole test; starting at `before` leaves out the first
  // run, which had nothing cached and so no validator to send.
  for (size_t i = before; i < all.size(); ++i) {
    if (all[i].host == vulndbfix::kHost) {
      EXPECT_NE(all[i].header("if-none-match"), "") << all[i].path;
    }
  }
  // Packages' archive data and database documents are kept in separate directories under the cache
  // root.
  EXPECT_TRUE(std::filesystem::exists(cache + "/quarnel/audit"));
  EXPECT_TRUE(std::filesystem::exists(cache + "/quarnel/vulndb"));
}

// One package that ships example.test/greet v1.2.0 (from its licence lines).
std::string bareCwd() {
  // The spec declares a vendor archive, but none is written, so the version has to come from the
  // licence line. Tests that need an unreadable package add it beside this one.
  const std::string cwd = testnet::makeTempDir();
  writeSpec(cwd, "greeter", "github.com/quarnel-aud/greeter", "1.0.0",
            "# Bundled licences:\n# example.test/greet v1.2.0: MIT (LICENSE)\nLicense:        MIT\n");
  return cwd;
}

// The smallest database that yields a finding for `bareCwd`: v1.2.0 lies in [0, 1.2.1). The
// failure cases start from it, so a broken document that was silently skipped would show up as a
// missing finding and not as the expected error.
std::vector<std::string> greetEntries() {
  return {entry("GO-2026-0001", element("example.test/greet", R"({"introduced": "0"}, {"fixed": "1.2.1"})"))};
}

// The whole standard output for greeter when it is the only readable package. It is compared after
// the "---" of `audit`, also in runs where a second directory fails, because that one is not
// counted as checked.
const char* kGreeterFound =
    "PACKAGE  MODULE              VERSION  ADVISORY      FIXED   VULNERABLE PACKAGES\n"
    "greeter  example.test/greet  v1.2.0   GO-2026-0001  v1.2.1  whole module\n"
    "1 package checked: 1 affected by 1 advisory (database modified 2026-08-01T10:00:00Z)\n"
    "\n"
    "quarnel update -override example.test/greet@v1.2.1 greeter  # GO-2026-0001\n";

// Each case damages one document of a working database and expects exit status 1, an error naming
// that document, and an empty standard output. No partial report may appear, since it could be
// taken for a complete one.
TEST(Audit, BrokenDatabasesEndTheRunWithTheDocumentAndTheReason) {
  REQUIRE_TESTNET();
  const std::string base = vulndbfix::url();
  // The filler alone is 1048576 bytes, the limit for an entry, and the JSON around it takes the
  // document over. Served plainly, the response body is too large. Served with gzip, the repeated
  // letter shrinks to far less than the limit, so only the check on the decompressed size can
  // catch it. The two cases expect different messages for that reason.
  const std::string big = std::string(R"({"id": "GO-2026-0001", "summary": ")") + std::string(1 << 20, 'x') + "\"}";
  struct Case {
    std::string name;
    std::function<void(vulndbfix::Documents&)> edit;  // on the served database
    bool gzip = false;
    bool stall = false;
    // The text that follows "Could not read the vulnerability database: ", without the final
    // newline.
    std::string error;
  };
  // The initialisers follow the order of the fields: name, edit, gzip, stall, error. The two flags
  // stand between the edit and the message, and at most one of them is set in a case.
  const std::vector<Case> cases = {
      {"bad JSON", [](auto& d) { d["index/modules.json"] = "[{\"path\": "; }, false, false,
       base + "/index/modules.json: invalid JSON: parse error at line 1, column 11: syntax error while parsing value - "
              "unexpected end of input; expected '[', '{', or a literal"},
      {"bad entry", [](auto& d) { d["ID/GO-2026-0001.json"] = R"({"id": "GO-2026-0001", "affected": [{"package": 3}]})"; },
       false, false, base + "/ID/GO-2026-0001.json: affected[0].package: expected an object"},
      {"oversize", [&](auto& d) { d["ID/GO-2026-0001.json"] = big; }, false, false,
       "Get \"" + base + "/ID/GO-2026-0001.json\": response body exceeds 1048576 bytes"},
      {"oversize once decompressed", [&](auto& d) { d["ID/GO-2026-0001.json"] = big; }, true, false,
       base + "/ID/GO-2026-0001.json: gzip data larger than 1048576 bytes"},
      {"an ID with ../ in the index",
       [](auto& d) {
         // IDs from the index become part of the path of the next document, so one that climbs
         // directories has to be refused while the index is read. The error therefore names the
         // index and not an entry.
         d["index/modules.json"] = R"([{"path": "example.test/greet", "vulns": [{"id": "../../../etc/passwd"}]}])";
       },
       false, false,
       base + "/index/modules.json: [0].vulns[0].id: \"../../../etc/passwd\" is not of the form GO-YYYY-NNNN"},
      {"an entry that is another", [](auto& d) { d["ID/GO-2026-0001.json"] = R"({"id": "GO-2026-0002"})"; }, false, false,
       base + "/ID/GO-2026-0001.json: the entry is \"GO-2026-0002\", not \"GO-2026-0001\""},
      {"404 index", [](auto& d) { d.erase("index/db.json"); }, false, false,
       "Get \"" + base + "/index/db.json\": 404 Not Found"},
      {"404 entry", [](auto& d) { d.erase("ID/GO-2026-0001.json"); }, false, false,
       "Get \"" + base + "/ID/GO-2026-0001.json\": 404 Not Found"},
      {"db.json without its time", [](auto& d) { d["index/db.json"] = "{}"; }, false, false,
       base + "/index/db.json: modified: expected a string"},
      // Entries that would read as clean.
      {"a fixed version that is none",
       [](auto& d) {
         // If an unreadable bound were ignored, the range would lose its end or the whole range
         // might be dropped. The message gives the exact position, events[1], as the introduced
         // event comes first.
         d["ID/GO-2026-0001.json"] =
             entry("GO-2026-0001", element("example.test/greet", R"({"introduced": "0"}, {"fixed": "bogus"})"));
       },
       false, false,
       base + "/ID/GO-2026-0001.json: affected[0].ranges[0].events[1].fixed: \"bogus\" is not a semantic version"},
      {"a range with only fixed",
       [](auto& d) {
         // With no introduced event there is no start to the interval, so no version would ever
         // match and the shipped v1.2.0 would look unaffected.
         d["ID/GO-2026-0001.json"] = entry("GO-2026-0001", element("example.test/greet", R"({"fixed": "1.2.1"})"));
       },
       false, false, base + "/ID/GO-2026-0001.json: affected[0].ranges[0]: no introduced event"},
      {"empty events",
       [](auto& d) { d["ID/GO-2026-0001.json"] = entry("GO-2026-0001", element("example.test/greet", "")); }, false,
       false, base + "/ID/GO-2026-0001.json: affected[0].ranges[0].events: empty"},
      {"an entry of another module than the index says",
       [](auto& d) {
         // The other module's path begins with the wanted one: "example.test/greeting" against
         // "example.test/greet". A comparison by prefix would accept it, so this case also shows
         // that paths are compared whole.
         d["ID/GO-2026-0001.json"] =
             entry("GO-2026-0001", element("example.test/greeting", R"({"introduced": "0"}, {"fixed": "1.2.1"})"));
       },
       false, false,
       base + "/ID/GO-2026-0001.json: no affected element for \"example.test/greet\", the module the index lists it "
              "under"},
      {"withdrawn set to any string",
       [](auto& d) {
         // Were any string taken as a withdrawal, "no" would hide a valid advisory that does
         // affect the package. The value has to be a time.
         d["ID/GO-2026-0001.json"] =
             entry("GO-2026-0001", element("example.test/greet", R"({"introduced": "0"}, {"fixed": "1.2.1"})"),
                   "\"withdrawn\": \"no\", ");
       },
       false, false, base + "/ID/GO-2026-0001.json: withdrawn: \"no\" is not an RFC 3339 time"},
      {"a stall", [](auto&) {}, false, true,
       "Get \"" + base + "/index/db.json\": i/o timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new start for each case: otherwise a document that a 404 case removes could still be
    // answered from an earlier case's set, and the stall could reach into later ones.
    testnet::reset();
    auto docs = vulndbfix::databaseOf(greetEntries(), kModified);
    // The edit comes after `databaseOf` has built the index from the intact entries and before
    // anything is served. That is how index and entry can contradict each other.
    c.edit(docs);
    vulndbfix::serveDatabase(docs, c.gzip);
    // The host is routed to silence only after its documents are set up. The index/db.json request
    // is the one that times out, as the expected message says.
    if (c.stall) testnet::routeHost(vulndbfix::kHost, testnet::Fault::noAnswer);
    const std::string cwd = bareCwd();
    // A new cache per case keeps documents fetched by an earlier case from hiding the damage. The
    // short HTTP timeout bounds the stall case, which would otherwise wait for the normal one.
    auto r = testnet::runQuarnel({"audit", "-db", base, "greeter"},
                                 {.env = {"XDG_CACHE_HOME=" + testnet::makeTempDir(), "QUARNEL_HTTP_TIMEOUT=1"},
                                  .cwd = cwd});
    EXPECT_EQ(audit(r), "exit 1\nExecuting 'audit' command...\nCould not read the vulnerability database: " +
                            c.error + "\n---\n");
  }
}

// A mirror that drips 2 bytes a second passes every stall floor; the
// deadline of the document ends the read.
TEST(Audit, EveryDocumentHasADeadline) {
  REQUIRE_TESTNET();
  const std::string cwd = bareCwd();
  auto docs = vulndbfix::databaseOf(greetEntries(), kModified);
  vulndbfix::serveDatabase(docs);
  // The handler gets its own copy of the text, since it is called later, while the audit runs.
  // `at` throws if the document has another name, which a plain lookup would turn into an empty
  // body.
  const std::string index = docs.at("index/modules.json");
  // Registered after `serveDatabase`, so that it takes the place of this one document; db.json is
  // still served at full speed and the run gets as far as the index.
  testnet::serveFunc(vulndbfix::kHost, "/index/modules.json", [index](const testnet::Request&) {
    testnet::Response r;
    r.body = index;
    // At 2 bytes a second about 6 bytes arrive before the 3 second deadline, far less than an
    // index that contains the module's path. Data keeps flowing all the while, so a timeout that
    // restarts with each byte would not end the read.
    r.dripBytesPerSecond = 2;
    return r;
  });
  auto r = testnet::runQuarnel({"audit", "-db", vulndbfix::url(), "greeter"},
                               {.env = {"XDG_CACHE_HOME=" + testnet::makeTempDir(), "QUARNEL_DOCUMENT_DEADLINE=3"},
                                .cwd = cwd});
  // The message tells the deadline apart from the "i/o timeout" of a silent server.
  EXPECT_EQ(audit(r), "exit 1\nExecuting 'audit' command...\nCould not read the vulnerability database: Get \"" +
                          vulndbfix::url() + "/index/modules.json\": deadline of 3 s exceeded\n---\n");
}

// The same database is read in three shapes: served with gzip, from a local directory, and from
// local directories with one thing broken. The first two must give the same report as a plain
// served one.
TEST(Audit, FileDatabasesAndGzipServedOnes) {
  REQUIRE_TESTNET();
  const std::string cwd = bareCwd();
  const auto docs = vulndbfix::databaseOf(greetEntries(), kModified);
  const std::string env = "XDG_CACHE_HOME=" + testnet::makeTempDir();

  vulndbfix::serveDatabase(docs, true);
  // The base URL ends in a slash here, unlike in the other tests, and the output must not differ.
  auto served = testnet::runQuarnel({"audit", "-db", vulndbfix::url() + "/", "greeter"}, {.env = {env}, .cwd = cwd});
  EXPECT_EQ(audit(served), std::string("exit 3\nExecuting 'audit' command...\n---\n") + kGreeterFound);
  // A compressed answer is only right if the client asked for it, so the request header is checked
  // on each document.
  for (const auto& q : testnet::requests()) EXPECT_EQ(q.header("accept-encoding"), "gzip") << q.path;

  // An unpacked copy, one document kept compressed beside its name.
  const std::string dir = testnet::makeTempDir();
  vulndbfix::writeDatabase(docs, dir);
  // The plain file has to go, or it would be found under its own name and the compressed copy
  // would never be read.
  std::filesystem::remove(dir + "/ID/GO-2026-0001.json");
  testnet::writeFile(dir + "/ID/GO-2026-0001.json.gz", testnet::gzipData(docs.at("ID/GO-2026-0001.json")));
  auto local = testnet::runQuarnel({"audit", "-db", "file://" + dir, "greeter"}, {.env = {env}, .cwd = cwd});
  EXPECT_EQ(audit(local), std::string("exit 3\nExecuting 'audit' command...\n---\n") + kGreeterFound);

  struct Case {
    std::string name;
    std::function<void(const std::string&)> edit;  // on the copy's directory
    // The copy's directory is known only when the case runs, so the message holds @DIR@ in its
    // place.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a missing directory", [](const std::string& d) { std::filesystem::remove_all(d); },
       "open @DIR@/index/db.json: no such file or directory"},
      {"an ID with ../ in the index",
       [](const std::string& d) {
         // This ID starts with a well-formed one and only then leaves the directory, so a check of
         // the beginning alone would let it through. The whole string has to match.
         testnet::writeFile(d + "/index/modules.json",
                            R"([{"path": "example.test/greet", "vulns": [{"id": "GO-2026-0001/../../../../x"}]}])");
       },
       "file://@DIR@/index/modules.json: [0].vulns[0].id: \"GO-2026-0001/../../../../x\" is not of the form "
       "GO-YYYY-NNNN"},
      {"an index over 64 MiB",
       [](const std::string& d) { std::filesystem::resize_file(d + "/index/modules.json", (64 << 20) + 1); },
       "read @DIR@/index/modules.json: larger than 67108864 bytes"},
  };
  // The size case makes the index 64 << 20 plus 1 bytes, that is 67108865, one more than the limit
  // in its message. `resize_file` only extends the file's length, so no such amount of data is
  // written by the test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each edit damages its own copy, so the cases do not depend on their order.
    const std::string copy = testnet::makeTempDir();
    vulndbfix::writeDatabase(docs, copy);
    c.edit(copy);
    std::string error = c.error;
    // The 5 is the length of @DIR@. Only the first occurrence is replaced, and each message needs
    // to have one: without it `find` returns npos and `replace` throws.
    error.replace(error.find("@DIR@"), 5, copy);
    auto r = testnet::runQuarnel({"audit", "-db", "file://" + copy, "greeter"}, {.env = {env}, .cwd = cwd});
    EXPECT_EQ(audit(r), "exit 1\nExecuting 'audit' command...\nCould not read the vulnerability database: " + error +
                            "\n---\n");
  }
}

// Covers the exit statuses other than 3: 0 for nothing found, 1 for missing arguments or a
// directory that cannot be audited, and 2 for a bad flag. The usage text is captured from the
// first run and reused in the expectations for the bad flags.
TEST(Audit, OptionsDirectoriesAndNothingFound) {
  REQUIRE_TESTNET();
  const std::string cwd = bareCwd();
  // A directory that exists but has no spec file, so it is refused as a package and not as a
  // missing path.
  std::filesystem::create_directories(cwd + "/notes");
  writeSpec(cwd, "broken", "github.com/quarnel-aud/broken", "1.0.0",
            "# Bundled licences:\n# example.test/greet v1.2.0: MIT (LICENSE)\nLicense:        MIT\n");
  // The length is passed explicitly because the text contains NUL bytes, at which a plain C string
  // would end. The literal is split after \xfd since the 7 would otherwise be read as part of the
  // hexadecimal escape. The data begins like an xz file, so the failure comes from decompressing
  // it.
  testnet::writeFile(cwd + "/broken_1.0.0.vendor.tar.xz", std::string("\xfd" "7zXZ\x00\x00 not really xz", 21));
  // The fix is the very version that greeter ships. As the upper bound is exclusive, v1.2.0 is not
  // affected, and the module is still looked up in the database.
  std::vector<std::string> clean = {entry("GO-2026-0001", element("example.test/greet", R"({"introduced": "0"}, {"fixed": "1.2.0"})"))};
  vulndbfix::serveDatabase(vulndbfix::databaseOf(clean, kModified));
  const std::vector<std::string> env = {"XDG_CACHE_HOME=" + testnet::makeTempDir()};

  auto usage = testnet::runQuarnel({"audit"}, {.cwd = cwd});
  std::string err = usage.err;
  // The usage text contains the path of the binary, which depends on the build directory; it is
  // replaced so that the golden file fits anywhere. The search goes on from `at`, and as the
  // replacement does not contain the path the loop ends.
  for (size_t at = err.find(QUARNEL_BINARY); at != std::string::npos; at = err.find(QUARNEL_BINARY, at)) {
    err.replace(at, std::string_view(QUARNEL_BINARY).size(), "@PROG@");
  }
  EXPECT_EQ(usage.exitStatus, 1);
  EXPECT_EQ(usage.out, "");
  e2e::expectGolden(err, "audit/usage.txt");
  // Cut from `err` after the path was replaced, so the outputs of the cases below need the same
  // replacement before they are compared. The first line is dropped because the loop adds it again
  // in front of each expected text.
  const std::string usageText = err.substr(std::string("Executing 'audit' command...\n").size());

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string noDb = "";
  // Bad flag values end with 2 before a directory is looked at. The cases with an unreadable
  // directory still print the totals, in which only the readable packages are counted: 1 for
  // greeter beside notes, 0 for broken alone.
  const std::vector<Case> cases = {
      {{"-db", vulndbfix::url(), "greeter"}, 0, "1 package checked: 0 affected by 0 advisories (database modified 2026-08-01T10:00:00Z)\n", ""},
      {{"-db", "ftp://vuln.example.test", "greeter"}, 2, "",
       "invalid value \"ftp://vuln.example.test\" for flag -db: not an https:// or file:// URL\n" + usageText},
      {{"-db", "file://relative/dir", "greeter"}, 2, "",
       "invalid value \"file://relative/dir\" for flag -db: a file:// URL names an absolute directory\n" + usageText},
      {{"-jobs", "0", "greeter"}, 2, "", "invalid value \"0\" for flag -jobs: must be at least 1\n" + usageText},
      {{"-nope", "greeter"}, 2, "", "flag provided but not defined: -nope\n" + usageText},
      // A directory that cannot be read is reported; the others are still
      // audited and shown, and the run ends with 1 after the report.
      {{"-db", vulndbfix::url(), "greeter", "notes/"}, 1,
       "1 package checked: 0 affected by 0 advisories (database modified 2026-08-01T10:00:00Z)\n",
       "Cannot audit \"notes\": not a quarnel package directory\n"},
      {{"-db", vulndbfix::url(), "broken"}, 1,
       "0 packages checked: 0 affected by 0 advisories (database modified 2026-08-01T10:00:00Z)\n",
       "Cannot audit \"broken\": " + cwd + "/broken_1.0.0.vendor.tar.xz: xz: compressed data is corrupt\n"},
  };
  for (const auto& c : cases) {
    // The trace reads two arguments, so each case needs at least two.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"audit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = testnet::runQuarnel(args, {.env = env, .cwd = cwd});
    std::string e = r.err;
    for (size_t at = e.find(QUARNEL_BINARY); at != std::string::npos; at = e.find(QUARNEL_BINARY, at)) {
      e.replace(at, std::string_view(QUARNEL_BINARY).size(), "@PROG@");
    }
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(e, "Executing 'audit' command...\n" + c.err);
  }
}

// The packages are hand-made ones, so no commit hash gets into the golden file. They cover a path
// that is only approximate, a replaced module and an advisory without a fix.
TEST(Audit, Json) {
  REQUIRE_TESTNET();
  const std::string cwd = testnet::makeTempDir();
  writePackages(cwd);
  vulndbfix::serveDatabase(vulndbfix::databaseOf(entries(), kModified));
  auto r = testnet::runQuarnel({"audit", "-json", "-db", vulndbfix::url(), "cli-bare", "bundle"},
                               {.env = {"XDG_CACHE_HOME=" + testnet::makeTempDir()}, .cwd = cwd});
  // The output format does not change the exit status: findings give 3 here as with the table.
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.err, "Executing 'audit' command...\n");
  e2e::expectGolden(r.out, "audit/report.json");
}

// `lists` holds raw JSON members such as "goos": ["windows"]. It must not be empty and must not
// end in a comma, since one is added on both sides of it.
std::string platformImp(const std::string& path, const std::string& lists) {
  return "{\"path\": \"" + path + "\", " + lists + ", \"symbols\": [\"F\"]}";
}

// sshclient bundles example.test/sys (unix and windows) and example.test/net
// (html only).
std::string sshclientCwd() {
  // The archive decides what is shipped: net contributes only html, so an advisory on another net
  // package hits the module but not the code. The versions in the Provides lines and in
  // modules.txt are equal, because a difference would be reported as an error.
  const std::string cwd = testnet::makeTempDir();
  writeSpec(cwd, "sshclient", "github.com/quarnel-aud/sshclient", "1.0.0",
            "# Bundled licences:\n# example.test/net v0.30.0: BSD-3-Clause (LICENSE)\n"
            "# example.test/sys v0.40.0: BSD-3-Clause (LICENSE)\nLicense:        MIT\n"
            "Provides:       bundled(golang(example.test/net)) = 0.30.0\n"
            "Provides:       bundled(golang(example.test/sys)) = 0.40.0\n");
  tarball(cwd + "/sshclient_1.0.0.vendor.tar.xz", "vendor",
          {{"modules.txt",
            "# example.test/net v0.30.0\n## explicit\nexample.test/net/html\n"
            "# example.test/sys v0.40.0\n## explicit\nexample.test/sys/unix\nexample.test/sys/windows\n"},
           {"example.test/net/html/html.go", "package html\n"},
           {"example.test/sys/unix/unix.go", "package unix\n"},
           {"example.test/sys/windows/windows.go", "package windows\n"}},
          "cJf");
  return cwd;
}

// The bundled versions lie below the fix in each of the four entries, for example 0.40.0 against
// 0.42.0, so version never decides. What differs is the package: one built on windows only, one
// for 386 and arm only, one shipped everywhere and one not bundled.
std::vector<std::string> platformEntries() {
  return {
      entry("GO-2026-5024", element("example.test/sys", R"({"introduced": "0"}, {"fixed": "0.44.0"})",
                                    platformImp("example.test/sys/windows", R"("goos": ["windows"])"))),
      entry("GO-2026-0020", element("example.test/sys", R"({"introduced": "0"}, {"fixed": "0.42.0"})",
                                    platformImp("example.test/sys/unix", R"("goarch": ["386", "arm"])"))),
      entry("GO-2026-0021", element("example.test/net", R"({"introduced": "0"}, {"fixed": "0.36.0"})",
                                    imp("example.test/net/html"))),
      entry("GO-2026-0022", element("example.test/net", R"({"introduced": "0"}, {"fixed": "0.56.0"})",
                                    imp("example.test/net/webdav"))),
  };
}

// An advisory counts only if the named package is bundled and is built for the distribution's
// platforms. The others move to the informational table, get no fix line and do not raise the exit
// status.
TEST(Audit, OnlyWhatTheDistributionBuildsCounts) {
  REQUIRE_TESTNET();
  const std::string cwd = sshclientCwd();
  vulndbfix::serveDatabase(vulndbfix::databaseOf(platformEntries(), kModified));
  const std::vector<std::string> env = {"XDG_CACHE_HOME=" + testnet::makeTempDir()};

  auto r = testnet::runQuarnel({"audit", "-db", vulndbfix::url(), "sshclient"}, {.env = env, .cwd = cwd});
  // Only the html advisory counts, and it alone is the reason for exit status 3. The other three
  // each state why they do not: a package that is not bundled, or the platforms it is limited to.
  EXPECT_EQ(audit(r),
            "exit 3\n"
            "Executing 'audit' command...\n"
            "---\n"
            "PACKAGE    MODULE            VERSION  ADVISORY      FIXED    VULNERABLE PACKAGES\n"
            "sshclient  example.test/net  v0.30.0  GO-2026-0021  v0.36.0  bundled: example.test/net/html\n"
            "\n"
            "Informational: advisories that name code the packages do not ship\n"
            "PACKAGE    MODULE            VERSION  ADVISORY      FIXED    VULNERABLE PACKAGES\n"
            "sshclient  example.test/net  v0.30.0  GO-2026-0022  v0.56.0  module bundled, vulnerable packages not: example.test/net/webdav\n"
            "sshclient  example.test/sys  v0.40.0  GO-2026-0020  v0.42.0  386, arm only: example.test/sys/unix\n"
            "sshclient  example.test/sys  v0.40.0  GO-2026-5024  v0.44.0  windows only: example.test/sys/windows\n"
            "\n"
            "1 package checked: 1 affected by 1 advisory; 3 more advisories name bundled code that is not shipped (database modified 2026-08-01T10:00:00Z)\n"
            "\n"
            "quarnel update -override example.test/net@v0.36.0 sshclient  # GO-2026-0021\n");

  // Building for 386 ships the unix package's flaw.
  auto i386 = testnet::runQuarnel({"audit", "-goarch", "amd64,386", "-db", vulndbfix::url(), "sshclient"},
                                  {.env = env, .cwd = cwd});
  // The advisory lists 386 and arm; one match with the requested architectures is enough to move
  // it to the first table. The windows one stays informational, since -goarch changes the
  // architectures and not the operating system.
  EXPECT_EQ(audit(i386),
            "exit 3\n"
            "Executing 'audit' command...\n"
            "---\n"
            "PACKAGE    MODULE            VERSION  ADVISORY      FIXED    VULNERABLE PACKAGES\n"
            "sshclient  example.test/net  v0.30.0  GO-2026-0021  v0.36.0  bundled: example.test/net/html\n"
            "sshclient  example.test/sys  v0.40.0  GO-2026-0020  v0.42.0  bundled: example.test/sys/unix\n"
            "\n"
            "Informational: advisories that name code the packages do not ship\n"
            "PACKAGE    MODULE            VERSION  ADVISORY      FIXED    VULNERABLE PACKAGES\n"
            "sshclient  example.test/net  v0.30.0  GO-2026-0022  v0.56.0  module bundled, vulnerable packages not: example.test/net/webdav\n"
            "sshclient  example.test/sys  v0.40.0  GO-2026-5024  v0.44.0  windows only: example.test/sys/windows\n"
            "\n"
            "1 package checked: 1 affected by 2 advisories; 2 more advisories name bundled code that is not shipped (database modified 2026-08-01T10:00:00Z)\n"
            "\n"
            "quarnel update -override example.test/net@v0.36.0 sshclient  # GO-2026-0021\n"
            "quarnel update -override example.test/sys@v0.42.0 sshclient  # GO-2026-0020\n");

  auto json = testnet::runQuarnel({"audit", "-json", "-db", vulndbfix::url(), "sshclient"}, {.env = env, .cwd = cwd});
  EXPECT_EQ(json.exitStatus, 3);
  e2e::expectGolden(json.out, "audit/platforms.json");

  // Nothing that ships: exit 0, the informational part still shown once.
  auto entries = platformEntries();
  // Index 2 is GO-2026-0021, the one entry that counted in the first run. The order of
  // `platformEntries` matters here.
  entries.erase(entries.begin() + 2);
  testnet::reset();
  vulndbfix::serveDatabase(vulndbfix::databaseOf(entries, kModified));
  auto none = testnet::runQuarnel({"audit", "-db", vulndbfix::url(), "sshclient"}, {.env = env, .cwd = cwd});
  EXPECT_EQ(audit(none),
            "exit 0\n"
            "Executing 'audit' command...\n"
            "---\n"
            "Informational: advisories that name code the packages do not ship\n"
            "PACKAGE    MODULE            VERSION  ADVISORY      FIXED    VULNERABLE PACKAGES\n"
            "sshclient  example.test/net  v0.30.0  GO-2026-0022  v0.56.0  module bundled, vulnerable packages not: example.test/net/webdav\n"
            "sshclient  example.test/sys  v0.40.0  GO-2026-0020  v0.42.0  386, arm only: example.test/sys/unix\n"
            "sshclient  example.test/sys  v0.40.0  GO-2026-5024  v0.44.0  windows only: example.test/sys/windows\n"
            "\n"
            "1 package checked: 0 affected by 0 advisories; 3 more advisories name bundled code that is not shipped (database modified 2026-08-01T10:00:00Z)\n");

  // The empty item between the commas makes the flag invalid. The run ends before a database is
  // needed, so none is named.
  auto bad = testnet::runQuarnel({"audit", "-goarch", "amd64,,arm64", "sshclient"}, {.env = env, .cwd = cwd});
  EXPECT_EQ(bad.exitStatus, 2);
  // Only the beginning is compared, up to "Usage: ", as the usage text that follows contains the
  // path of the binary.
  EXPECT_TRUE(bad.err.starts_with("Executing 'audit' command...\ninvalid value \"amd64,,arm64\" for flag -goarch: "
                                  "not a comma-separated list of architectures\nUsage: "))
      << bad.err;
}

// Names from outside reach the terminal escaped, and the fix line names
// the directory so that sh and bash give back its bytes.
TEST(Audit, HostileNamesStayInertAndTheFixLineNamesTheDirectory) {
  REQUIRE_TESTNET();
  const std::string cwd = testnet::makeTempDir();
  // The name mixes bytes that each need their own treatment: an escape sequence that clears the
  // screen, a byte that is not valid UTF-8, a quote, a percent sign and a backslash that mean
  // something to the shell or to printf, the control character U+009B as two UTF-8 bytes, and a
  // newline.
  const std::string parent = "we\x1b[2Jird \xff'%\\-\xc2\x9b\n";
  std::filesystem::create_directories(cwd + "/" + parent);
  writeSpec(cwd + "/" + parent, "greeter", "github.com/quarnel-aud/greeter", "1.0.0",
            "# Bundled licences:\n# example.test/greet v1.2.0: MIT (LICENSE)\nLicense:        MIT\n");
  auto docs = vulndbfix::databaseOf(greetEntries(), kModified);
  docs["index/db.json"] = R"({"modified": "2026-08-01T10:00:00Z\u009b\u001b[31m"})";
  vulndbfix::serveDatabase(docs);
  const std::string dir = parent + "/greeter";
  auto r = testnet::runQuarnel({"audit", "-db", vulndbfix::url(), dir},
                               {.env = {"XDG_CACHE_HOME=" + testnet::makeTempDir()}, .cwd = cwd});
  // The table escapes only what a terminal would act on or could not decode, so the quote, the
  // percent sign and the backslash stay as they are. The fix line writes bytes in octal for
  // printf: the quote 0x27 becomes \047, the backslash \134, U+009B \302\233, and the percent sign
  // is doubled. The substitution is quoted, so the space does not split the word.
  EXPECT_EQ(audit(r),
            "exit 3\n"
            "Executing 'audit' command...\n"
            "---\n"
            "PACKAGE                                  MODULE              VERSION  ADVISORY      FIXED   VULNERABLE PACKAGES\n"
            "we\\x1b[2Jird \\xff'%\\-\\u009b\\x0a/greeter  example.test/greet  v1.2.0   GO-2026-0001  v1.2.1  whole module\n"
            "1 package checked: 1 affected by 1 advisory (database modified 2026-08-01T10:00:00Z\\u009b\\x1b[31m)\n"
            "\n"
            "quarnel update -override example.test/greet@v1.2.1 \"$(printf 'we\\033[2Jird \\377\\047%%\\134-\\302\\233\\012/greeter')\"  # GO-2026-0001\n");
  // The word of the fix line, as sh and bash read it, is the directory.
  const std::string line = r.out.substr(r.out.rfind("quarnel update"));
  // Cuts out the word from its opening double quote to its closing one. The search string starts
  // with the space before the quote, hence the + 1 for the start and the - 1 for the length; the
  // end is the two spaces before the "#".
  const std::string word = line.substr(line.find(" \"$(") + 1, line.find("  #") - line.find(" \"$(") - 1);
  for (const char* shell : {"sh", "bash"}) {
    // The shell evaluates the word and prints the result unchanged, so the output can be compared
    // byte by byte with the real name. A command substitution drops trailing newlines, but here
    // "/greeter" follows the newline, so it survives.
    auto back = testnet::runProgram({shell, "-c", "printf %s " + word}, {.cwd = cwd});
    EXPECT_EQ(back.exitStatus, 0) << shell << back.err;
    EXPECT_EQ(back.out, dir) << shell;
  }
}

// Input that would read as clean is an error naming it; the other
// directories are still audited and shown, and the run ends with 1.
TEST(Audit, BrokenPackageInputIsAnErrorBesideTheFullReport) {
  // Each case puts a broken package "bad" beside the good greeter. The error has to be reported,
  // the finding for greeter has to be printed in full, and the run must end with 1, even though a
  // finding on its own would give 3.
  REQUIRE_TESTNET();
  const std::string provides = "Provides:       bundled(golang(example.test/greet)) = 1.2.0\n";
  const std::string licences =
      "# Bundled licences:\n# example.test/greet v1.2.0: MIT (LICENSE)\nLicense:        MIT\n" + provides;
  // This text is at the fixed version and yields no finding, while the next one, at v1.2.0, does.
  // Which of the two is believed decides the result of the cases that use them.
  const std::string cleanTxt = "# example.test/greet v1.2.1\n## explicit\nexample.test/greet\n";
  const std::string vulnerableTxt = "# example.test/greet v1.2.0\n## explicit\nexample.test/greet\n";
  struct Case {
    std::string name;
    std::function<void(const std::string& cwd)> make;  // makes "bad" in cwd (a package or not)
    // May contain @CWD@ for the directory of the run, which is created anew in each case.
    std::string error;                                  // after "Cannot audit \"bad\": "
  };
  const std::vector<Case> cases = {
      {"not a package directory", [](const std::string& cwd) { testnet::writeFile(cwd + "/bad", "x"); },
       "not a quarnel package directory"},
      {"a vendor archive that is a FIFO",
       [&](const std::string& cwd) {
         writeSpec(cwd, "bad", "github.com/quarnel-aud/bad", "1.0.0", licences);
         // Opening a FIFO for reading blocks until something writes to it, so without a check of
         // the file type the audit would hang here.
         ASSERT_EQ(::mkfifo((cwd + "/bad_1.0.0.vendor.tar.xz").c_str(), 0600), 0);
       },
       "@CWD@/bad_1.0.0.vendor.tar.xz: not a regular file (a FIFO)"},
      {"a vendor archive that is a directory",
       [&](const std::string& cwd) {
         writeSpec(cwd, "bad", "github.com/quarnel-aud/bad", "1.0.0", licences);
         std::filesystem::create_directories(cwd + "/bad_1.0.0.vendor.tar.xz");
       },
       "@CWD@/bad_1.0.0.vendor.tar.xz: not a regular file (a directory)"},
      {"two vendor/modules.txt members, the last vulnerable",
       [&](const std::string& cwd) {
         writeSpec(cwd, "bad", "github.com/quarnel-aud/bad", "1.0.0", licences);
         // Two trees are needed because a directory can hold only one modules.txt, while the
         // archive is to contain it twice.
         const std::string a = testnet::makeTempDir(), b = testnet::makeTempDir();
         std::filesystem::create_directories(a + "/vendor/example.test/greet");
         std::filesystem::create_directories(b + "/vendor");
         testnet::writeFile(a + "/vendor/example.test/greet/greet.go", "package greet\n");
         testnet::writeFile(a + "/vendor/modules.txt", cleanTxt);
         testnet::writeFile(b + "/vendor/modules.txt", vulnerableTxt);
         // The clean list goes in first. A reader that stopped at the first match would report
         // nothing, although unpacking leaves the vulnerable list on disk.
         run({"tar", "-cf", cwd + "/bad.tar", "vendor/example.test", "vendor/modules.txt"}, a);
         // The second member is spelled "./vendor/modules.txt", so the names must be compared in
         // normalised form to notice the duplicate. tar can append only to an uncompressed
         // archive, which is why compression is a separate step afterwards.
         run({"tar", "-rf", cwd + "/bad.tar", "./vendor/modules.txt"}, b);
         auto xz = testnet::runProgram({"xz", "-z", "-c", cwd + "/bad.tar"}, {.cwd = cwd});
         testnet::writeFile(cwd + "/bad_1.0.0.vendor.tar.xz", xz.out);
       },
       "@CWD@/bad_1.0.0.vendor.tar.xz: vendor/modules.txt is in the archive twice (tar would keep the last)"},
      {"an archive of other versions than the spec's",
       [&](const std::string& cwd) {
         // The spec says greet 1.2.0 and the archive 1.2.1. Believing the archive alone would give
         // no finding, so the disagreement itself has to be the error.
         writeSpec(cwd, "bad", "github.com/quarnel-aud/bad", "1.0.0", licences);
         tarball(cwd + "/bad_1.0.0.vendor.tar.xz", "vendor",
                 {{"modules.txt", cleanTxt}, {"example.test/greet/greet.go", "package greet\n"}}, "cJf");
       },
       "@CWD@/bad_1.0.0.vendor.tar.xz: vendor/modules.txt bundles example.test/greet v1.2.1, the spec file says "
       "bundled(golang(example.test/greet)) = 1.2.0"},
  };
  // Served once for the whole table, because the cases change only packages and leave the database
  // alone.
  vulndbfix::serveDatabase(vulndbfix::databaseOf(greetEntries(), kModified));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cwd = bareCwd();
    c.make(cwd);
    std::string error = c.error;
    // Not each message contains the placeholder: a path that is no package directory is reported
    // without one.
    if (size_t at = error.find("@CWD@"); at != std::string::npos) error.replace(at, 5, cwd);
    auto r = testnet::runQuarnel({"audit", "-db", vulndbfix::url(), "greeter", "bad"},
                                 {.env = {"XDG_CACHE_HOME=" + testnet::makeTempDir()}, .cwd = cwd});
    EXPECT_EQ(audit(r), "exit 1\nExecuting 'audit' command...\nCannot audit \"bad\": " + error + "\n---\n" +
                            kGreeterFound);
    // The JSON run has an empty cache too, so it has to find the error on its own and not through
    // something the first run kept.
    auto json = testnet::runQuarnel({"audit", "-json", "-db", vulndbfix::url(), "greeter", "bad"},
                                    {.env = {"XDG_CACHE_HOME=" + testnet::makeTempDir()}, .cwd = cwd});
    EXPECT_EQ(json.exitStatus, 1);
    // The message is passed through the JSON library to get the quotes and escapes as the output
    // has them. The surrounding text fixes the indentation and shows that "bad" is the only
    // element of the array.
    EXPECT_NE(json.out.find("\"errors\": [\n    {\n      \"package\": \"bad\",\n      \"error\": " +
                            nlohmann::json(error).dump() + "\n    }\n  ]"),
              std::string::npos)
        << json.out;
  }
}

// The signal is sent while the entry is being fetched, after the index has been read, so the run
// is stopped in the middle of its work. It has to end without a report and without leaving files
// behind.
TEST(Audit, AnInterruptEndsTheRunByTheSignalWithNothingPrinted) {
  REQUIRE_TESTNET();
  const std::string cwd = bareCwd();
  auto docs = vulndbfix::databaseOf(greetEntries(), kModified);
  vulndbfix::serveDatabase(docs);
  // Shared ownership, as the server's handler and the start callback both keep a reference besides
  // the test itself.
  auto stall = std::make_shared<e2e::Stall>();
  const std::string tmp = testnet::makeTempDir();
  // The handler takes the place of the entry's document, and through the callback it sends SIGINT
  // to the process when that request comes in.
  testnet::serveFunc(vulndbfix::kHost, "/ID/GO-2026-0001.json",
                     e2e::stallingHandler(stall, [](pid_t pid) { ::kill(pid, SIGINT); }, tmp, cwd));
  testnet::RunOptions options;
  options.cwd = cwd;
  options.tmpDir = tmp;
  options.env = {"XDG_CACHE_HOME=" + testnet::makeTempDir()};
  // The process ID becomes known only once the program has started, and the handler needs it from
  // another thread. It is therefore stored under the lock and announced through the condition
  // variable.
  options.onStart = [stall](pid_t pid) {
    std::lock_guard<std::mutex> lock(stall->mu);
    stall->pid = pid;
    stall->cv.notify_all();
  };
  const auto before = testnet::listTree(cwd);
  auto r = testnet::runQuarnel({"audit", "-db", vulndbfix::url(), "greeter"}, options);
  // The run has ended by now, so the stalled handler can be let go.
  e2e::release(*stall);
  // 130 is 128 plus 2, the number of SIGINT. Nothing follows the "---", so no part of a report was
  // printed.
  EXPECT_EQ(audit(r), "exit 130\nExecuting 'audit' command...\nInterrupted by signal: interrupt\n---\n");
  // Comparing the listings from before and after shows that the interrupted run left nothing in
  // the working directory.
  EXPECT_EQ(testnet::listTree(cwd), before);
}

}  // namespace
