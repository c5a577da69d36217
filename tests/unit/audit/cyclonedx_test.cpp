/*
 * Checks the CycloneDX document built from audit findings: its refs, analysis states,
 * recommendations, serial number and handling of odd text. Helpers build advisories and modules,
 * model() assembles them into two packages, and a test passes that with kSource to
 * cycloneDxDocument and parses the result. Assertions then read the parsed JSON by position or
 * through vulnerability(), which finds an entry by its ref. The tests share no mutable state:
 * model() returns a new value at each call, so a test can alter its copy. They do depend on the
 * order in which model() adds modules and advisories, because they index into both.
 */
#include "audit/cyclonedx.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/pattern.h"

namespace quarnel {
namespace {

using nlohmann::json;

// Derives both aliases from the ID by position: GO-2026-0001 gives CVE-2026-0001 (from offset 3)
// and GHSA-0001-xxxx-yyyy (from offset 8). An ID shorter than eight characters makes substr throw.
// An empty fixVersion stands for an advisory without a fix.
Advisory advisory(const std::string& id, Exposure exposure, const std::string& fixVersion,
                  std::vector<std::string> packages = {}) {
  Advisory a;
  a.id = id;
  a.aliases = {"CVE-" + id.substr(3), "GHSA-" + id.substr(8) + "-xxxx-yyyy"};
  a.summary = "summary of " + id;
  a.fixed = fixVersion;
  a.fixVersion = fixVersion;
  a.exposure = exposure;
  a.packages = std::move(packages);
  return a;
}

// The version doubles as the only candidate, and allPackages is set for the package's own module
// alone. overrideVersion is separate from the advisories' fix versions, since one override can
// cover several of them.
ModuleFindings module(ModuleRole role, const std::string& path, const std::string& version,
                      std::vector<Advisory> advisories, const std::string& overrideVersion = "") {
  ModuleFindings m;
  m.module.role = role;
  m.module.module = m.module.checkPath = path;
  m.module.version = version;
  m.module.candidates = {version};
  m.module.allPackages = role == ModuleRole::own;
  m.advisories = std::move(advisories);
  m.overrideVersion = overrideVersion;
  return m;
}

// Two packages of one name and version; x with findings of every kind,
// among them GO-2026-00010, whose ID starts with another's; y shares
// GO-2026-0001 with x.
std::vector<PackageFindings> model() {
  // Order matters here: modules[1] is x and its advisories[0] is GO-2026-0001, which later tests
  // change by index. The override v1.2.0 for x is above the v1.1.0 that fixes GO-2026-0001, so one
  // update covers GO-2026-0002 as well.
  PackageFindings tool;
  tool.dir = "tool";
  tool.vendored = true;
  tool.identity = {"tool", "1.0.0", "MIT AND BSD-3-Clause", true};
  tool.modules.push_back(module(ModuleRole::own, "example.test/tool", "v1.0.0", {}));
  tool.modules.push_back(module(ModuleRole::bundled, "example.test/x", "v1.0.0",
                                {advisory("GO-2026-0001", Exposure::whole, "v1.1.0"),
                                 advisory("GO-2026-00010", Exposure::bundled, "", {"example.test/x/a"}),
                                 advisory("GO-2026-0002", Exposure::bundled, "v1.2.0", {"example.test/x/a"}),
                                 advisory("GO-2026-0003", Exposure::notBundled, "v1.2.0", {"example.test/x/b"}),
                                 advisory("GO-2026-0004", Exposure::notBuilt, "v1.3.0", {"example.test/x/w"})},
                                "v1.2.0"));
  // Index 4 is GO-2026-0004, the notBuilt advisory. The platform is what its expected detail
  // "windows only" comes from.
  tool.modules[1].advisories[4].platforms = {"windows"};
  tool.modules.push_back(module(ModuleRole::bundled, "example.test/y", "v2.0.0",
                                {advisory("GO-2026-0001", Exposure::notBundled, "v2.1.0", {"example.test/y/z"})},
                                "v2.1.0"));
  PackageFindings again;
  again.dir = "other/tool";
  again.vendored = true;
  again.archiveMissing = true;
  again.identity = {"tool", "1.0.0", "MIT AND TODO", true};
  again.modules.push_back(module(ModuleRole::own, "example.test/tool", "v1.0.0", {}));
  auto x = module(ModuleRole::bundled, "example.test/x", "v1.0.0",
                  {advisory("GO-2026-0002", Exposure::unknown, "v1.2.0", {"example.test/x/a"})}, "v1.2.0");
  x.module.packagesKnown = false;
  again.modules.push_back(std::move(x));
  return {tool, again};
}

// The space in the URL is deliberate: advisory links must encode it as %20, while the metadata
// property keeps it as given.
const BomSource kSource{"9.9.9", "file:///srv/vuln db", "2026-08-01T10:00:00Z"};

// Compares the whole ref, so GO-2026-0001 does not match GO-2026-00010. The pointer refers into
// doc and is valid only while doc lives; callers check for null before they dereference it.
const json* vulnerability(const json& doc, const std::string& ref) {
  for (const auto& v : doc["vulnerabilities"]) {
    if (v["bom-ref"] == ref) return &v;
  }
  return nullptr;
}

TEST(CycloneDx, StatesFromTheFindings) {
  struct Case {
    Exposure exposure;
    BomState state;
  };
  for (const auto& c : std::vector<Case>{{Exposure::whole, BomState::exploitable},
                                         {Exposure::shipped, BomState::exploitable},
                                         {Exposure::bundled, BomState::exploitable},
                                         {Exposure::unknown, BomState::inTriage},
                                         {Exposure::notBundled, BomState::notAffected},
                                         {Exposure::notBuilt, BomState::notAffected}}) {
    // The advisory has no fix version, so the expected state follows from the exposure alone. The
    // cast prints the enumerator's number when a case fails.
    EXPECT_EQ(bomState(advisory("GO-2026-0001", c.exposure, "")), c.state) << static_cast<int>(c.exposure);
  }
}

TEST(CycloneDx, RefsStatesDetailsAndRecommendations) {
  const json doc = json::parse(cycloneDxDocument(model(), {}, kSource));
  // Refs must be unique within a document, so the second package gets the suffix "|2"; its purl
  // stays the plain p1.
  const std::string p1 = "pkg:rpm/fennacre/tool@1.0.0?arch=src", p2 = p1 + "|2";
  ASSERT_EQ(doc["components"].size(), 2u);
  EXPECT_EQ(doc["components"][0]["bom-ref"], p1);
  EXPECT_EQ(doc["components"][1]["bom-ref"], p2);
  EXPECT_EQ(doc["components"][1]["purl"], p1);
  EXPECT_EQ(doc["components"][0]["licenses"], json::parse(R"([{"expression": "MIT AND BSD-3-Clause"}])"));
  EXPECT_FALSE(doc["components"][1].contains("licenses"));  // "TODO" is no SPDX licence
  // Module refs carry their package's ref as a prefix, which keeps the x of one package apart from
  // the x of the other.
  EXPECT_EQ(doc["dependencies"][1], json::parse(R"({"ref": ")" + p2 + R"(", "dependsOn": [")" + p2 +
                                                R"(|pkg:golang/example.test/tool@v1.0.0", ")" + p2 +
                                                R"(|pkg:golang/example.test/x@v1.0.0"]})"));

  // Shared by x (whole module) and y (not bundled): exploitable, each
  // module with its own status and reason.
  const json* shared = vulnerability(doc, p1 + "|GO-2026-0001");
  ASSERT_NE(shared, nullptr);
  // One exploitable module is enough to make the shared entry exploitable, even though y is
  // unaffected.
  EXPECT_EQ((*shared)["analysis"], json::parse(R"j({"state": "exploitable", "detail":
      "example.test/x: whole module bundled; example.test/y: vulnerable packages not bundled (example.test/y/z)"})j"));
  EXPECT_EQ((*shared)["affects"][1]["versions"], json::parse(R"([{"version": "v2.0.0", "status": "unaffected"}])"));
  // The command names the override v1.2.0, not the lower fix v1.1.0, and lists both advisories it
  // settles. GO-2026-0003 is left out although v1.2.0 fixes it, because its packages are not
  // bundled; y gets no command for the same reason.
  EXPECT_EQ((*shared)["recommendation"], "quarnel update -override example.test/x@v1.2.0 tool  # GO-2026-0001, GO-2026-0002");
  EXPECT_EQ((*shared)["references"][1], json::parse(R"({"id": "GHSA-0001-xxxx-yyyy", "source": {"name":
      "GitHub Advisories", "url": "https://github.com/advisories/GHSA-0001-xxxx-yyyy"}})"));
  EXPECT_EQ((*shared)["advisories"], json::parse(R"([{"url": "file:///srv/vuln%20db/ID/GO-2026-0001.json"}])"));

  // The unfixed one gets its own comment line, not the line naming GO-2026-0001.
  const json* unfixed = vulnerability(doc, p1 + "|GO-2026-00010");
  ASSERT_NE(unfixed, nullptr);
  EXPECT_EQ((*unfixed)["recommendation"], "# tool: example.test/x: no fixed version yet (GO-2026-00010)");

  const json* informational = vulnerability(doc, p1 + "|GO-2026-0003");
  ASSERT_NE(informational, nullptr);
  // With a single module affected, the detail omits the module path that the shared entry puts
  // before each reason.
  EXPECT_EQ((*informational)["analysis"], json::parse(R"j({"state": "not_affected", "justification": "code_not_present",
      "detail": "vulnerable packages not bundled (example.test/x/b)"})j"));
  EXPECT_FALSE(informational->contains("recommendation"));
  const json* windows = vulnerability(doc, p1 + "|GO-2026-0004");
  ASSERT_NE(windows, nullptr);
  EXPECT_EQ((*windows)["analysis"], json::parse(R"j({"state": "not_affected", "justification": "code_not_present",
      "detail": "windows only (example.test/x/w)"})j"));
  EXPECT_FALSE(windows->contains("recommendation"));

  const json* triage = vulnerability(doc, p2 + "|GO-2026-0002");
  ASSERT_NE(triage, nullptr);
  EXPECT_EQ((*triage)["analysis"]["state"], "in_triage");
  EXPECT_EQ((*triage)["affects"], json::parse(R"([{"ref": ")" + p2 + R"(|pkg:golang/example.test/x@v1.0.0",
      "versions": [{"version": "v1.0.0", "status": "unknown"}]}])"));
  // An undecided finding still gets a command. It names the directory other/tool, since the name
  // "tool" would fit both packages.
  EXPECT_EQ((*triage)["recommendation"], "quarnel update -override example.test/x@v1.2.0 other/tool  # GO-2026-0002");
}

TEST(CycloneDx, TheSerialNumberFollowsTheContentAlone) {
  const std::string a = cycloneDxDocument(model(), {}, kSource);
  EXPECT_EQ(cycloneDxDocument(model(), {}, kSource), a);
  const std::string serial = json::parse(a)["serialNumber"];
  // The pattern fixes the UUID's version digit at 8 and its variant digit at 8, 9, a or b.
  static const RE2& uuid = newPattern("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(RE2::FullMatch(serial, uuid)) << serial;

  auto changed = model();
  // y is already notBundled, so this takes the last exploitable module from GO-2026-0001 and
  // changes the content.
  changed[0].modules[1].advisories[0].exposure = Exposure::notBundled;
  EXPECT_NE(json::parse(cycloneDxDocument(changed, {}, kSource))["serialNumber"], serial);
  BomSource newer = kSource;
  // A newer database date alone must give a new serial number, even with identical findings.
  newer.modified = "2026-08-02T10:00:00Z";
  EXPECT_NE(json::parse(cycloneDxDocument(model(), {}, newer))["serialNumber"], serial);
}

TEST(CycloneDx, OutsideTextStaysValidJson) {
  auto m = model();
  // The two bytes test different things: \x01 is valid UTF-8 and must survive through JSON
  // escaping, while \xff is not valid and becomes U+FFFD (EF BF BD).
  m[0].dir = "to\x01ol\xff";
  // \xc3 opens a two-byte sequence, but a space follows, so only that byte is replaced and the
  // space stays.
  m[0].modules[1].advisories[0].summary = "bad \xc3 byte\n\"quoted\"";
  const json doc = json::parse(cycloneDxDocument(m, {}, kSource));
  EXPECT_EQ(doc["components"][0]["properties"][0]["value"], "to\x01ol\xef\xbf\xbd");
  // The ref is built from the package identity, so the altered directory does not change it.
  EXPECT_EQ(vulnerability(doc, "pkg:rpm/fennacre/tool@1.0.0?arch=src|GO-2026-0001")->at("description"),
            "bad \xef\xbf\xbd byte\n\"quoted\"");
}

TEST(CycloneDx, AnEmptyRunIsADocumentWithoutComponents) {
  const json doc = json::parse(cycloneDxDocument({}, {}, kSource));
  // Both lists must be present and empty, not left out.
  EXPECT_EQ(doc["components"], json::array());
  EXPECT_EQ(doc["vulnerabilities"], json::array());
  EXPECT_EQ(doc["metadata"]["tools"]["components"][0]["version"], "9.9.9");
  EXPECT_EQ(doc["metadata"]["properties"][1]["value"], "2026-08-01T10:00:00Z");
  // Just the database URL and its date: no directory failed, so no further property is added.
  EXPECT_EQ(doc["metadata"]["properties"].size(), 2u);
}

TEST(CycloneDx, DirectoriesThatCouldNotBeReadAreNamed) {
  // The literal is split after \x01 because d is a hex digit and would otherwise be read as part
  // of the escape.
  const json doc = json::parse(cycloneDxDocument(
      model(), {{"notes", "not a quarnel package directory"}, {"b\x01" "d", "open b\x01" "d/b\x01" "d.spec: denied"}}, kSource));
  EXPECT_EQ(doc["components"].size(), 2u);
  EXPECT_EQ(doc["metadata"]["properties"], json::parse(R"([
      {"name": "quarnel:vulnerability-database", "value": "file:///srv/vuln db"},
      {"name": "quarnel:vulnerability-database:modified", "value": "2026-08-01T10:00:00Z"},
      {"name": "quarnel:unreadable-directory", "value": "notes: not a quarnel package directory"},
      {"name": "quarnel:unreadable-directory", "value": "b\u0001d: open b\u0001d/b\u0001d.spec: denied"}])"));
}

}  // namespace
}  // namespace quarnel
