/*
 * Builds a small Go program in a fixture repository and puts it on the test network. The sources,
 * release configuration and tidied module files go into one commit, which is tagged and then
 * served as a repository, an archive and GitHub metadata. The expected version output is kept here
 * too, so it must change together with the generated main.go.
 */
#include "build_fixture.h"

#include "tidewater_fixture.h"
#include "vendor_fixture.h"

namespace buildfix {

namespace {

// The linker's -X flag can only set a package-level string variable, so version must stay one; an
// unstamped build prints "dev".
std::string command(const std::string& name) {
  return "package main\n\nimport (\n\t\"fmt\"\n\t\"os\"\n\n\t\"example.test/greet\"\n)\n\n"
         "var version = \"dev\"\n\n"
         "func main() {\n"
         "\tif len(os.Args) > 1 && os.Args[1] == \"--version\" {\n"
         "\t\tfmt.Println(\"" + name + "\", version, greet.Word())\n\t\treturn\n\t}\n"
         "\tfmt.Println(\"" + name + ": hello\")\n}\n";
}

}  // namespace

void publishTrio(testnet::FixtureRepo& repo) {
  vendorfix::serveDependencies();
  repo.write("go.mod", "module github.com/owner/trio\n\ngo 1.19\n\nrequire example.test/greet v1.2.0\n");
  repo.write("cmd/trio/main.go", command("trio"));
  // Directory and binary names differ on purpose: go build alone would call this one ctl, the
  // release configuration calls it trioctl.
  repo.write("cmd/ctl/main.go", command("trioctl"));
  repo.write("cmd/daemon/main.go", command("triod"));
  repo.write("words.go", "package trio\n\nfunc Word() string { return \"trio\" }\n");
  repo.write("words_test.go",
             "package trio\n\nimport \"testing\"\n\nfunc TestWord(t *testing.T) {\n"
             "\tif Word() != \"trio\" {\n\t\tt.Fatal(Word())\n\t}\n}\n");
  repo.write(".goreleaser.yaml",
             "project_name: trio\n"
             "builds:\n"
             "  - id: trio\n    main: ./cmd/trio\n    binary: trio\n    goos: [linux]\n"
             "    ldflags: [\"-s -w -X main.version={{.Version}}\"]\n"
             "  - id: trioctl\n    main: ./cmd/ctl\n    binary: trioctl\n    goos: [linux]\n"
             "    ldflags: [\"-s -w -X main.version={{.Version}}\"]\n"
             "  - id: triod\n    main: ./cmd/daemon\n    binary: triod\n    goos: [linux]\n"
             "    ldflags: [\"-s -w -X main.version={{.Version}}\"]\n");
  repo.write("LICENSE", vendorfix::licenseText("MIT"));
  repo.write("README.md", "# trio\n\nThree commands.\n");
  const std::string cache = testnet::makeTempDir();
  // Tidy needs the dependencies served above, and must run before the commit so that go.sum is in
  // the tagged tree.
  testnet::runGo(repo.dir(), {"mod", "tidy"}, cache);
  repo.commit("trio", 1700000000);
  repo.tag("v1.0.0");
  repo.publish("github.com", "/owner/trio");
  tidewater::serveArchive(repo, "github.com", "/owner/trio/archive/v1.0.0.tar.gz", "v1.0.0", "trio-1.0.0");
  testnet::serveGitHubRepo({"owner", "trio", "Three commands.", false, "mit", "README.md", "# trio\n\nThree commands.\n"});
}

// Println puts the spaces in: trioctl gives "trioctl 1.0.0 greet", the tag's version without its
// "v".
std::string trioVersionLine(const std::string& command) { return command + " 1.0.0 greet\n"; }

}  // namespace buildfix
