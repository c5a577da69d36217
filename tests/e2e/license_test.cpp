// The licence read from the licence files of the checkout, where GitHub
// names none: whole runs of `quarnel pack` through the test network.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "license_texts.h"
#include "run_checks.h"
#include "testnet.h"
#include "tidewater_fixture.h"

namespace {

namespace fs = std::filesystem;

// The holder and organisation are filled in, so recognition has to cope with names that differ
// from project to project. The text serves twice below: as the licence to detect in shoal, and as
// the one that must not override GitHub's answer in reef.
const std::string kBsd3 =
    quarnel::test::bsd3Bullets("Copyright (c) 2019 The Shoal Authors. All rights reserved.", "Shoal Inc.");

const std::string kMit = R"(The MIT License (MIT)

Copyright (c) 2021 Shoal Contributors

)" + quarnel::test::mitTerms();

// A licence of the project's own making: no reference text is it.
const std::string kOwnLicense = R"(Shoal Community Licence 1.0

You may use this software for any purpose that is not commercial. You may
share it with others as long as this licence goes with it. Any commercial
use needs a written agreement with the authors.
)";

struct Module {
  std::string name;   // repository and package name
  // What the GitHub answer says: "other" stands for a licence it cannot name. Left empty, the
  // licence request gets a 404, as the log lines of sandbar show.
  std::string licenseKey;
  std::vector<std::pair<std::string, std::string>> files;
  std::string readme;
};

// A library module on github.com, released as v1.0.0 with its archive.
struct PublishedModule {
  testnet::FixtureRepo repo;
  std::string gopkg;
  // The order matters: files are written before the commit, and the tag follows the commit it
  // marks. With a single commit, the tag is also the head of the branch, hence "matches master" in
  // the log.
  explicit PublishedModule(const Module& m) : gopkg("github.com/quarnel-demo/" + m.name) {
    repo.write("go.mod", "module " + gopkg + "\n\ngo 1.19\n");
    // The package is not main, so the run treats the module as a library: no "packaging a program"
    // line appears, and the package is named go-github-quarnel-demo-NAME.
    repo.write(m.name + ".go", "// Package " + m.name + " charts shoals.\npackage " + m.name + "\n");
    repo.write("README.md", m.readme);
    for (const auto& [path, text] : m.files) repo.write(path, text);
    repo.commit("Initial import", tidewater::kFirstCommit);
    repo.tag("v1.0.0");
    repo.publish("github.com", "/quarnel-demo/" + m.name);
    testnet::serveGitHubRepo({.owner = "quarnel-demo",
                              .repo = m.name,
                              .description = "Charts of " + m.name,
                              .licenseKey = m.licenseKey,
                              .readmeName = "README.md",
                              .readmeContent = m.readme});
    tidewater::serveArchive(repo, "github.com", "/quarnel-demo/" + m.name + "/archive/v1.0.0.tar.gz", "v1.0.0",
                            m.name + "-1.0.0");
  }
};

// The log of a run of a library module released as v1.0.0, with the
// licence lines given.
std::string transcript(const std::string& name, const std::string& licenseLines) {
  // The paths are written in their masked form, $TMP and pack-tmpN, because the log goes through
  // e2e::normalize() before the comparison. licenseLines lands between the tarball move and
  // "Done!"; it must end in a newline, or be empty when nothing is to be reported.
  const std::string gopkg = "github.com/quarnel-demo/" + name;
  return "Executing 'pack' command...\n"
         "Downloading \"" + gopkg + "/...\"\n"
         "Determining upstream version number\n"
         "Found latest tag \"v1.0.0\"\n"
         "Latest tag \"v1.0.0\" matches master\n"
         "Package version is \"1.0.0\"\n"
         "findMains: Running go list -e -f {{.ImportPath}} {{.Name}} " + gopkg + "/... in $TMP/pack-tmpN/src/" +
         gopkg + "\n"
         "Determining dependencies\n"
         "Downloading https://" + gopkg + "/archive/v1.0.0.tar.gz\n"
         "Moving tempfile to \"go-github-quarnel-demo-" + name + "_1.0.0.orig.tar.gz\"\n" +
         licenseLines + "Done!\n";
}

TEST(LicenseFiles, NameTheLicenceGitHubCannotName) {
  REQUIRE_TESTNET();
  // Taken from the system, so the test needs a host that provides this file.
  const std::string apache = testnet::readFile("/usr/share/common-licenses/Apache-2.0");
  struct Case {
    Module module;
    std::string licenseLines;
    std::string license;  // the spec file's License value
    std::string golden;   // "" : no golden copy
  };
  const std::vector<Case> cases = {
      {{"shoal", "other", {{"LICENSE", kBsd3}}, "# shoal\n\nCharts shoals.\n"},
       "Detected license BSD-3-Clause in LICENSE\n",
       "BSD-3-Clause",
       "bsd-3-clause.spec"},
      {{"sandbar",
        "",
        {{"LICENSE-MIT", kMit}, {"LICENSE-APACHE", apache}},
        "# sandbar\n\nCharts sandbars.\n\n## License\n\nLicensed under either of\n\n"
        " * Apache License, Version 2.0 (LICENSE-APACHE)\n * MIT license (LICENSE-MIT)\n\nat your option.\n"},
       "Could not determine license for \"github.com/quarnel-demo/sandbar\": get license for Go package: "
       "GET https://api.github.com/repos/quarnel-demo/sandbar/license: 404 Not Found\n"
       "Detected license Apache-2.0 OR MIT in LICENSE-APACHE and LICENSE-MIT\n",
       "Apache-2.0 OR MIT",
       "apache-or-mit.spec"},
      {{"skerry", "other", {{"LICENSE", kOwnLicense}}, "# skerry\n\nCharts skerries.\n"}, "", "TODO", "own-license.spec"},
      // A licence that GitHub names stays, whatever the files say.
      {{"reef", "apache-2.0", {{"LICENSE", kBsd3}}, "# reef\n"}, "", "Apache-2.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module.name);
    PublishedModule m(c.module);
    auto run = testnet::runQuarnel({"pack", m.gopkg});
    // An undetermined licence does not fail the run: skerry must also end with 0.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(e2e::normalize(run, run.err), transcript(c.module.name, c.licenseLines));
    std::string dir = "go-github-quarnel-demo-" + c.module.name;
    std::string spec = run.readFile(dir + "/" + dir + ".spec");
    // The newlines at both ends pin the whole line. Without the last one, a wanted "Apache-2.0"
    // would also match "Apache-2.0 OR MIT".
    EXPECT_NE(spec.find("\nLicense:        " + c.license + "\n"), std::string::npos) << spec;
    if (!c.golden.empty()) e2e::expectGolden(spec, "license/" + c.golden);
  }
}

}  // namespace
