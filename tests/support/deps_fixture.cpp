/*
 * Turns module specs into published Go repositories. publishModules writes all files of a module
 * before its single commit, then tags, publishes and, where asked, serves the release archive.
 * Each returned Module owns its repository, so callers keep the vector for as long as they need
 * the modules served.
 */
#include "deps_fixture.h"

#include "tidewater_fixture.h"

namespace depsfixture {

namespace {

std::string goFile(const Module& m) {
  // A library's repository name doubles as its package name, so it must be a valid Go identifier.
  std::string text = m.spec.program ? "package main\n\n" : "package " + m.spec.repo + "\n\n";
  // Go rejects unused imports; the blank name keeps them legal.
  for (const auto& imp : m.spec.imports) text += "import _ \"" + imp + "\"\n";
  if (m.spec.program) text += "\nfunc main() {}\n";
  return text;
}

// Plain Go declarations, as many as make up `bytes`.
std::string padding(const std::string& package, size_t bytes) {
  std::string text = "package " + package + "\n\n";
  // Size is tested between declarations, so the text ends on a whole one and may exceed `bytes`.
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += "// Value" + std::to_string(i) + " is one of the generated constants of this file.\n";
    text += "const Value" + std::to_string(i) + " = " + std::to_string(i * 7919) + "\n\n";
  }
  return text;
}

}  // namespace

std::vector<Module> publishModules(const std::vector<ModuleSpec>& specs) {
  std::vector<Module> modules;
  for (const auto& spec : specs) {
    Module m{spec, std::make_unique<testnet::FixtureRepo>()};
    std::string goMod = "module " + m.importPath() + "\n\ngo 1.19\n";
    if (!spec.goModRequires.empty()) {
      goMod += "\nrequire (\n";
      for (const auto& r : spec.goModRequires) goMod += "\t" + r + "\n";
      goMod += ")\n";
    }
    m.repo->write("go.mod", goMod);
    m.repo->write(spec.program ? "main.go" : spec.repo + ".go", goFile(m));
    if (spec.padBytes > 0) {
      const std::string package = spec.program ? "main" : spec.repo;
      // For example, 614400 bytes give 1 + 2 = 3 files of about 204800 bytes each.
      const size_t files = 1 + spec.padBytes / (256 * 1024);
      for (size_t i = 0; i < files; ++i) {
        m.repo->write("generated" + std::to_string(i) + ".go", padding(package, spec.padBytes / files));
      }
    }
    m.repo->write("LICENSE", "MIT\n");
    m.repo->commit("Release", tidewater::kFirstCommit);
    if (!spec.tag.empty()) m.repo->tag(spec.tag);
    m.repo->publish("github.com", "/" + spec.owner + "/" + spec.repo);
    if (spec.archive && !spec.tag.empty()) {
      // Drops the tag's first character: "v1.0.0" of app gives "app-1.0.0" below.
      const std::string version = spec.tag.substr(1);
      tidewater::serveArchive(*m.repo, "github.com", "/" + spec.owner + "/" + spec.repo + "/archive/" + spec.tag + ".tar.gz",
                              spec.tag, spec.repo + "-" + version);
    }
    modules.push_back(std::move(m));
  }
  return modules;
}

std::vector<ModuleSpec> exampleClosure() {
  const std::string owner = "quarnel-deps";
  auto gh = [&owner](const std::string& repo) { return "github.com/" + owner + "/" + repo; };
  // app requires provided v1.4.0 against the 1.2.0 in kExampleProvides, while gamma's v1.1.0 is
  // satisfied. alpha requires gamma v0.2.0, but gamma is tagged v0.1.1. ghost and provided have no
  // spec here, so no repository is published for them.
  return {
      {owner, "app", "v1.0.0",
       {gh("alpha"), gh("beta") + "/sub", gh("ghost"), gh("provided") + "/util", "gitlab.com/lost/mod", "fmt"},
       true,
       {gh("alpha") + " v0.2.0", gh("provided") + " v1.4.0"}},
      {owner, "alpha", "v0.2.0", {gh("beta"), gh("gamma")}, false, {gh("gamma") + " v0.2.0"}},
      {owner, "beta", "v0.3.0", {gh("alpha")}, false, {}},
      {owner, "gamma", "v0.1.1", {gh("provided"), "strings"}, false, {gh("provided") + " v1.1.0"}},
  };
}

}  // namespace depsfixture
