/*
 * Puts a small Go program and the modules it needs on the test network. Each module exports one
 * function returning a fixed word, and the program joins these words into one line, so its output
 * shows which versions were built in. The dependencies must be served before publishProgram runs,
 * because the go command fetches them from the proxy to make go.sum. The newer versions are added
 * beside the old ones and change nothing until a build selects them.
 */
#include "vendor_fixture.h"

#include "metadata/license_match.h"

namespace vendorfix {

namespace {

// `name` and `word` are separate so that two versions of one package can return different words.
// Both go into the source unescaped, so `word` must be valid inside a Go string literal.
std::string goPackage(const std::string& name, const std::string& word) {
  return "package " + name + "\n\n// Word names this package.\nfunc Word() string { return \"" + word + "\" }\n";
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty string matches at every position and the loop would
// not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// Finds the text by exact id. An unknown id marks the test as failed but does not stop it, so the
// caller goes on with an empty text.
std::string licenseText(const std::string& id) {
  for (const auto& ref : quarnel::referenceLicenses()) {
    if (ref.id != id) continue;
    std::string text(ref.text);
    // The reference texts spell their placeholders differently; a spelling that does not occur in
    // a text leaves it unchanged.
    for (const char* field : {"<year>", "[yyyy]"}) text = replaceAll(text, field, "2021");
    for (const char* field : {"<copyright holders>", "<owner>", "[name of copyright owner]"}) {
      text = replaceAll(text, field, "The Example Authors");
    }
    return text;
  }
  ADD_FAILURE() << "no reference text " << id;
  return "";
}

void serveDependencies() {
  testnet::serveGoModule("example.test/greet", "v1.2.0",
                         {{"go.mod", "module example.test/greet\n\ngo 1.19\n\nrequire example.test/onlyreq v1.1.0\n"},
                          {"greet.go", goPackage("greet", "greet")},
                          {"LICENSE", licenseText("MIT")}});
  testnet::serveGoModule("example.test/onlyreq", "v1.1.0",
                         {{"onlyreq.go", goPackage("onlyreq", "onlyreq")}, {"LICENSE", licenseText("MIT")}});
  // The Apache licence without its appendix, its fields filled.
  std::string apache = licenseText("Apache-2.0");
  // Without the word "APPENDIX" find gives npos, and substr then keeps the whole text.
  apache = apache.substr(0, apache.find("APPENDIX"));
  // The capital in the path makes go request it as "!caps", and the version is a pre-release. With
  // no go.mod among the files, the proxy serves a plain module line.
  testnet::serveGoModule("example.test/Caps", "v1.0.0-rc.1",
                         {{"caps.go", goPackage("caps", "caps")},
                          {"LICENSE", apache},
                          {"NOTICE", "Caps\nCopyright 2021 The Example Authors\n"}});
  // A pseudo-version: a UTC timestamp and a twelve-digit commit prefix in place of a tag. The
  // notice's file name holds a space and characters that are special to shells, globs or format
  // strings, so it has to be quoted wherever it is passed on.
  testnet::serveGoModule("example.test/pseudo", "v0.0.0-20210101120000-abcdef123456",
                         {{"pseudo.go", goPackage("pseudo", "pseudo")},
                          {"LICENCE", licenseText("BSD-3-Clause")},
                          {"NOTICE 50% [a] $b.txt", "Odd name, plain notice.\n"}});
  testnet::serveGoModule("example.test/nolicense", "v1.0.0", {{"nolicense.go", goPackage("nolicense", "nolicense")}});
  // As yaml.v3 ships it: an MIT text and the Apache notice in one LICENSE.
  std::string mit = licenseText("MIT");
  testnet::serveGoModule(
      "example.test/yaml", "v1.3.0",
      {{"yaml.go", goPackage("yaml", "yaml")},
       {"LICENSE",
        "\nThis project is covered by two different licenses: MIT and Apache.\n\n#### MIT License ####\n\n"
        "The following files were ported to Go from C files of libyaml, and thus\nare still covered by their "
        "original MIT license.\n\n" +
            mit.substr(mit.find("Copyright")) +
            "\n### Apache License ###\n\nAll the remaining project files are covered by the Apache license:\n\n"
            "Copyright (c) 2011-2019 Canonical Ltd\n\n"
            "Licensed under the Apache License, Version 2.0 (the \"License\");\n"
            "you may not use this file except in compliance with the License.\n"
            "You may obtain a copy of the License at\n\n    http://www.apache.org/licenses/LICENSE-2.0\n\n"
            "Unless required by applicable law or agreed to in writing, software\n"
            "distributed under the License is distributed on an \"AS IS\" BASIS,\n"
            "WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.\n"
            "See the License for the specific language governing permissions and\n"
            "limitations under the License.\n"}});
}

void serveNewerGreet() {
  // The loop value fills both the version and the word: "3" gives v1.3.0 and "greet-1.3". Both
  // versions require nolicense v1.1.0, so selecting either one also raises the program's nolicense
  // from v1.0.0.
  for (const char* minor : {"3", "4"}) {
    testnet::serveGoModule(std::string("example.test/greet"), std::string("v1.") + minor + ".0",
                           {{"go.mod",
                             "module example.test/greet\n\ngo 1.19\n\nrequire (\n\texample.test/nolicense v1.1.0\n"
                             "\texample.test/onlyreq v1.1.0\n)\n"},
                            {"greet.go", goPackage("greet", std::string("greet-1.") + minor)},
                            {"LICENSE", licenseText("MIT")}});
  }
  // Returns the same word as v1.0.0, so an override of greet changes only the greet word in the
  // program's output.
  testnet::serveGoModule("example.test/nolicense", "v1.1.0", {{"nolicense.go", goPackage("nolicense", "nolicense")}});
}

void publishProgram(testnet::FixtureRepo& repo, int64_t commitTime) {
  // example.test/local v0.0.0 is not on the proxy; the replace line makes go take it from the work
  // tree.
  repo.write("go.mod",
             "module github.com/owner/tool\n\ngo 1.19\n\n"
             "require (\n\texample.test/Caps v1.0.0-rc.1\n\texample.test/greet v1.2.0\n"
             "\texample.test/local v0.0.0\n\texample.test/nolicense v1.0.0\n"
             "\texample.test/yaml v1.3.0\n"
             "\texample.test/pseudo v0.0.0-20210101120000-abcdef123456\n)\n\n"
             "replace example.test/local => ./third_party/local\n");
  repo.write("main.go",
             "package main\n\nimport (\n\t\"fmt\"\n\n\tcaps \"example.test/Caps\"\n\t\"example.test/greet\"\n"
             "\t\"example.test/local\"\n\t\"example.test/nolicense\"\n\t\"example.test/pseudo\"\n\t\"example.test/yaml\"\n)\n\n"
             "func line() string {\n\treturn \"tool: hello \" + greet.Word() + \" \" + caps.Word() + \" \" + "
             "pseudo.Word() + \" \" + nolicense.Word() + \" \" + local.Word() + \" \" + yaml.Word()\n}\n\n"
             "func main() { fmt.Println(line()) }\n");
  // Expects the word of greet v1.2.0, so this test fails when the program is built with a newer
  // greet.
  repo.write("main_test.go",
             "package main\n\nimport \"testing\"\n\nfunc TestLine(t *testing.T) {\n"
             "\tif line() != \"tool: hello greet caps pseudo nolicense local yaml\" {\n\t\tt.Fatal(line())\n\t}\n}\n");
  repo.write("third_party/local/go.mod", "module example.test/local\n\ngo 1.19\n");
  repo.write("third_party/local/local.go", goPackage("local", "local"));
  repo.write("third_party/local/license.md", licenseText("MIT"));
  repo.write("LICENSE", licenseText("MIT"));
  repo.write("README.md", "# tool\n\nA tool that greets.\n");
  // A workspace file of upstream's own, which the run must not use.
  repo.write("go.work", "go 1.19\n\nuse (\n\t.\n\t../elsewhere\n)\n");
  // The three go commands share this cache, so modules fetched by one are there for the next.
  const std::string cache = testnet::makeTempDir();
  testnet::runGo(repo.dir(), {"mod", "tidy"}, cache);
  // A requirement whose packages nothing imports: in modules.txt, bundled not.
  testnet::runGo(repo.dir(), {"mod", "edit", "-require=example.test/onlyreq@v1.1.0"}, cache);
  // The edit changes only go.mod; downloading the module by name records its checksum in go.sum.
  // Both steps come after the tidy run, which would drop a requirement that no import needs.
  testnet::runGo(repo.dir(), {"mod", "download", "example.test/onlyreq"}, cache);
  // Commits only now, so that the commit holds the final go.mod and go.sum.
  repo.commit("tool", commitTime);
  repo.publish("github.com", "/owner/tool");
  testnet::serveGitHubRepo({"owner", "tool", "A tool that greets.", false, "mit", "README.md",
                            "# tool\n\nA tool that greets.\n"});
}

std::vector<std::string> runEnv(const std::string& modCache) {
  // A caller that passes its own directory can share downloaded modules between runs. The
  // -modcacherw flag below keeps the cache writable, since go otherwise makes it read-only and
  // hard to delete.
  std::string cache = modCache.empty() ? testnet::makeTempDir() : modCache;
  return {"GOPROXY=" + testnet::goProxyUrl(), "GOSUMDB=off", "GOMODCACHE=" + cache, "GOFLAGS=-modcacherw"};
}

}  // namespace vendorfix
