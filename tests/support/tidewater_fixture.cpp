/*
 * Copies a Go module tree into a fixture repository, gives it a history with two tags, and puts
 * the repository, its GitHub metadata and a release archive on the test network. The Published
 * constructor runs these steps in order, because the later ones read files and tags that the
 * earlier ones made. What it serves lasts until testnet::reset().
 */
#include "tidewater_fixture.h"

#include <filesystem>
#include <regex>

namespace tidewater {

namespace fs = std::filesystem;

void addFiles(testnet::FixtureRepo& repo, const std::string& modulePath) {
  const fs::path src = fs::path(QUARNEL_SOURCE_DIR) / "tests/support/fixtures/tidewater";
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    std::string text = testnet::readFile(entry.path().string());
    if (entry.path().extension() == ".go" || entry.path().filename() == "go.mod") {
      // Imports and the module line change together, so the renamed module still finds its own
      // packages; other files keep the old path. modulePath acts as a regex replacement format,
      // where "$" is special.
      text = std::regex_replace(text, std::regex("github\\.com/quarnel-demo/tidewater"), modulePath);
    }
    repo.write(fs::relative(entry.path(), src).string(), text);
  }
}

void serveMetadata(testnet::FixtureRepo& repo) {
  testnet::serveGitHubRepo({.owner = "quarnel-demo",
                            .repo = "tidewater",
                            .description = "Tide tables for European harbours",
                            .licenseKey = "mit",
                            .readmeName = "README.md",
                            .readmeContent = testnet::readFile(repo.dir() + "/README.md")});
}

void serveArchive(testnet::FixtureRepo& repo, const std::string& host, const std::string& path,
                  const std::string& tag, const std::string& prefix) {
  // The server streams this file when a request comes in, so it must outlive the call; makeTempDir
  // keeps it until the process ends.
  std::string archive = testnet::makeTempDir() + "/archive.tar.gz";
  repo.git({"archive", "--format=tar.gz", "--prefix=" + prefix + "/", "-o", archive, tag});
  testnet::serve(host, path, {.contentType = "application/gzip", .bodyFile = archive});
}

Published::Published() {
  addFiles(repo);
  repo.commit("Initial import", kFirstCommit);
  repo.tag("v1.0.0");
  // The changed file sets the second commit apart, so v1.0.0 stays one commit behind HEAD and
  // v1.1.0.
  repo.write("NEWS", "v1.1.0: the --days option\n");
  head = repo.commit("Add --days", kSecondCommit);
  repo.tag("v1.1.0");
  // The bare clone holds the state of this moment, so both tags must exist by now.
  repo.publish("github.com", "/quarnel-demo/tidewater");
  serveMetadata(repo);
  serveArchive(repo, "github.com", "/quarnel-demo/tidewater/archive/v1.1.0.tar.gz", "v1.1.0", "tidewater-1.1.0");
}

std::string packLogUpToDownload() {
  return "Executing 'pack' command...\n"
         "Downloading \"github.com/quarnel-demo/tidewater/...\"\n"
         "Deleting upstream vendor/ directories\n"
         "Determining upstream version number\n"
         "Found latest tag \"v1.1.0\"\n"
         "Latest tag \"v1.1.0\" matches master\n"
         "Package version is \"1.1.0\"\n"
         "findMains: Running go list -e -f {{.ImportPath}} {{.Name}} github.com/quarnel-demo/tidewater/... "
         "in $TMP/pack-tmpN/src/github.com/quarnel-demo/tidewater\n"
         "Determining dependencies\n"
         "Downloading https://github.com/quarnel-demo/tidewater/archive/v1.1.0.tar.gz\n";
}

}  // namespace tidewater
