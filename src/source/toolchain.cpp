#include "source/toolchain.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

#include "formats/module_path.h"
#include "formats/gomod.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/process.h"
#include "source/vendoring.h"

namespace quarnel {

namespace {

// The only variables of the tool's environment that reach `go`: the home
// directory (for its caches), the search path and the proxy settings.
constexpr const char* relevantVariables[] = {
    "HOME",        "PATH",        "HTTP_PROXY", "http_proxy",        "HTTPS_PROXY",
    "https_proxy", "ALL_PROXY",   "all_proxy",  "NO_PROXY",          "no_proxy",
    "GIT_PROXY_COMMAND", "GIT_HTTP_PROXY_AUTHMETHOD",
};

// Per package: its imports, its test imports and its external test's
// imports, one per line.
constexpr const char* dependencyTemplate =
    "{{join .Imports \"\\n\"}}\n{{join .TestImports \"\\n\"}}\n{{join .XTestImports \"\\n\"}}";

// Path segments whose main packages are not the program of the repository.
constexpr std::string_view ignoredMainSegments[] = {
    "/vendor/", "/Godeps/", "/samples/", "/examples/", "/example/",
};

Command listCommand(std::vector<std::string> args, const std::string& dir, GoQueries q) {
  if (q.vendor) return goCommand(std::move(args), dir, vendorGoEnv());
  std::vector<std::string> env = passthroughEnv();
  // A go.work in a directory above the workspace (anyone may put one in
  // /tmp) would otherwise decide which modules the queries see.
  env.push_back("GOWORK=off");
  return goCommand(std::move(args), dir, std::move(env));
}

// go.mod's module path, read once per run: the warning when it is not the
// import path, and with -vendor the root the queries list.
std::string queryRoot(upstream& u, const std::string& dir, const std::string& repo, GoQueries q) {
  u.modulePath = checkoutModulePath(dir);
  if (!u.modulePath.empty() && !modulePathMatches(u.modulePath, repo)) {
    logf("WARNING: go.mod names the module {}; the import path {} finds none of its packages", u.modulePath, repo);
  }
  return q.vendor && !u.modulePath.empty() ? u.modulePath : repo;
}

// The failure as the argument list in quotes and the cause:
// ["go" "list" ...]: exit status 1.
std::string failureText(const Command& cmd, const Error& cause) {
  std::vector<std::string> argv{cmd.program};
  argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
  return quoteList(argv) + ": " + cause.message();
}

// Runs the query for `<repo>/...`, and when that fails once more for `repo`
// alone; returns the standard output of the last one run.
std::string listPackages(std::string_view caller, const std::string& dir, const std::string& repo,
                         const std::vector<std::string>& listArgs, bool logRunning, GoQueries q) {
  auto build = [&](const std::string& pattern) {
    std::vector<std::string> args = listArgs;
    args.push_back(pattern);
    return listCommand(std::move(args), dir, q);
  };
  auto run = [&](const Command& cmd) {
    if (logRunning) logLine(std::string(caller) + ": Running " + commandText(cmd) + " in " + dir);
    ProcessResult r = runCommand(cmd);
    if (!r.error.ok() && !isInterrupted(*r.error)) {
      logLine("WARNING: In " + std::string(caller) + ": " + failureText(cmd, *r.error));
    }
    return r;
  };

  ProcessResult result = run(build(repo + "/..."));
  if (!result.error.ok() && !isInterrupted(*result.error)) {
    logLine("Retrying without appending \"/...\" to repo");
    result = run(build(repo));
  }
  return std::move(result.stdoutText);
}

bool inIgnoredDirectory(std::string_view line) {
  for (auto segment : ignoredMainSegments) {
    if (line.find(segment) != std::string_view::npos) return true;
  }
  return false;
}

bool isOwnPackage(std::string_view importPath, const std::string& repo) {
  if (importPath == repo) return true;
  return importPath.size() > repo.size() && importPath.substr(0, repo.size()) == repo &&
         importPath[repo.size()] == '/';
}

}  // namespace

std::string firstMainIn(std::string_view listOutput) {
  constexpr std::string_view mainSuffix = " main";
  for (std::string_view line : split(trimSpace(listOutput), '\n')) {
    if (inIgnoredDirectory(line)) continue;
    if (line.size() >= mainSuffix.size() && line.substr(line.size() - mainSuffix.size()) == mainSuffix)
      return std::string(line.substr(0, line.size() - mainSuffix.size()));
  }
  return "";
}

std::set<std::string, std::less<>> outsideImports(std::string_view listOutput, const std::string& repo) {
  // Ordered, so that the dependency list is the same from run to run.
  std::set<std::string, std::less<>> deps;
  for (std::string_view line : split(trimSpace(listOutput), '\n')) {
    if (line.empty() || line == "C" || isOwnPackage(line, repo)) continue;
    deps.emplace(line);
  }
  return deps;
}

std::vector<std::string> mainPackagesIn(std::string_view listOutput) {
  constexpr std::string_view mainSuffix = " main";
  std::vector<std::string> out;
  for (std::string_view line : split(trimSpace(listOutput), '\n')) {
    if (line.find("/vendor/") != std::string_view::npos) continue;
    if (line.ends_with(mainSuffix)) out.emplace_back(line.substr(0, line.size() - mainSuffix.size()));
  }
  return out;
}

std::string checkoutModulePath(const std::string& dir) {
  // go.mod files of real modules stay far below this.
  auto goMod = readFileUpTo(joinPath(dir, "go.mod"), 16 * 1024 * 1024);
  return goMod ? parseGoMod(*goMod).module : "";
}

std::vector<std::string> passthroughEnv() {
  std::vector<std::string> env;
  for (const char* name : relevantVariables) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

Command goCommand(std::vector<std::string> args, const std::string& dir, std::vector<std::string> env) {
  Command cmd;
  cmd.program = "go";
  cmd.args = std::move(args);
  cmd.dir = dir;
  cmd.env = std::move(env);
  cmd.stdoutMode = StdoutMode::capture;
  cmd.stderrMode = StderrMode::inherit;
  return cmd;
}

Status findMains(upstream& u, const std::string& gopath, const std::string& repo, GoQueries q) {
  const std::string dir = joinPath(joinPath(gopath, "src"), repo);
  const std::string root = queryRoot(u, dir, repo, q);
  std::string out =
      listPackages("findMains", dir, root, {"list", "-e", "-f", "{{.ImportPath}} {{.Name}}"}, true, q);
  if (pendingInterrupt() != 0) return errInterrupted();
  if (std::string first = firstMainIn(out); !first.empty()) u.firstMain = std::move(first);
  u.mainPackages = mainPackagesIn(out);
  return {};
}

Status findDependencies(upstream& u, const std::string& gopath, const std::string& repo, GoQueries q) {
  logLine("Determining dependencies\n");
  const std::string dir = joinPath(joinPath(gopath, "src"), repo);
  const std::string root = q.vendor && !u.modulePath.empty() ? u.modulePath : repo;
  std::string out =
      listPackages("findDependencies", dir, root, {"list", "-e", "-f", dependencyTemplate}, false, q);
  if (pendingInterrupt() != 0) return errInterrupted();

  auto deps = outsideImports(out, root);
  if (deps.empty()) return {};

  Command stdQuery = listCommand({"list", "std"}, "", q);
  ProcessResult stdList = runCommand(stdQuery);
  if (!stdList.error.ok()) {
    std::vector<std::string> argv{stdQuery.program};
    argv.insert(argv.end(), stdQuery.args.begin(), stdQuery.args.end());
    return wrap("go list std: (args: " + plainList(argv) + ")", *stdList.error);
  }
  for (std::string_view line : split(trimSpace(stdList.stdoutText), '\n')) {
    if (auto it = deps.find(line); it != deps.end()) deps.erase(it);
  }
  u.repoDeps = std::vector<std::string>(deps.begin(), deps.end());
  return {};
}

}  // namespace quarnel
