#include "source/vendoring.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "formats/module_path.h"
#include "metadata/license.h"
#include "source/commands.h"
#include "source/release_commands.h"
#include "source/toolchain.h"
#include "source/vendor_archive.h"
#include "source/version.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/process.h"
#include "formats/gomod.h"
#include "formats/rpm_names.h"


namespace quarnel {

namespace {

// The identity of the errors that end the run with their own text.
constexpr char kVendorFailure = 0;

Error goFailure(std::string_view cause) {
  return vendorFailure("Could not vendor the dependencies: " + std::string(cause));
}

// go.mod, go.sum and modules.txt of real modules stay far below this.
constexpr size_t kMaxGoFileBytes = 16 * 1024 * 1024;

// Whether `path` lies in `dir` or is it; both clean and absolute.
bool isWithin(const std::string& path, const std::string& dir) {
  return path == dir || path.starts_with(dir == "/" ? dir : dir + "/");
}

// The absolute path with every symbolic link resolved; `path` itself when
// it cannot be (it does not exist).
std::string resolvedPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// go's output with the workspace's paths made relative to the checkout.
std::string relativeToCheckout(std::string text, const std::string& gopath, const std::string& repo) {
  std::string up;
  for (size_t i = 0; i < split("src/" + repo, '/').size(); ++i) up += "../";
  auto replaceAll = [&text](const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  for (const std::string& root : {resolvedPath(gopath), gopath}) {
    const std::string checkout = root + "/src/" + repo;
    replaceAll(checkout + "/", "");
    replaceAll(checkout, ".");
    replaceAll(root + "/", up);
  }
  return text;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

bool hasKeptOverride(const std::vector<BundledOverride>& overrides) {
  return std::any_of(overrides.begin(), overrides.end(), [](const BundledOverride& o) { return o.kept; });
}

// The regular files at the root of `dir` whose names pass `keep`, sorted;
// a name the spec file cannot hold (`nameable`) is left out with a warning
// naming it and `where` (the module or repository, not a scratch path).
std::vector<std::string> rootFiles(const std::string& dir, bool (*keep)(std::string_view),
                                   bool (*nameable)(std::string_view), std::string_view where) {
  std::vector<std::string> out;
  auto names = listDir(dir);
  if (!names) return out;
  for (const auto& name : *names) {
    if (!keep(name)) continue;
    auto info = statPath(joinPath(dir, name), false);
    if (!info || info->kind != EntryKind::regular) continue;
    if (!nameable(name)) {
      logf("WARNING: {} in {} cannot be named in a spec file and is left out", quote(name), where);
      continue;
    }
    out.push_back(name);
  }
  return out;
}

Status copyRegularFile(const std::string& src, const std::string& dest) {
  auto in = openRead(src);
  if (!in) return in.error();
  auto out = createTruncate(dest, 0644);
  if (!out) return out.error();
  if (auto err = copyAll(in->fd, src, out->fd, dest); !err.ok()) return err;
  return out->close(dest);
}

// Makes `dir` and the missing directories above it, up to `base`.
Status makeDirsBelow(const std::string& base, const std::string& rel) {
  std::string path = base;
  for (std::string_view part : split(rel, '/')) {
    path += "/" + std::string(part);
    auto info = statPath(path, false);
    if (info && info->kind == EntryKind::directory) continue;
    if (auto err = makeDir(path, 0755); !err.ok()) return err;
  }
  return {};
}

// The directories of the bundled modules in the module cache, from one
// `go mod download -json` of all of them: "path@version" -> directory.
Result<std::map<std::string, std::string>> moduleCacheDirs(const std::vector<std::string>& queries,
                                                           const std::string& gopath,
                                                           const std::string& repoDir, const std::string& repo) {
  std::map<std::string, std::string> dirs;
  if (queries.empty()) return dirs;
  std::vector<std::string> args = {"mod", "download", "-json"};
  args.insert(args.end(), queries.begin(), queries.end());
  Command cmd = vendorGoCommand(std::move(args), repoDir);
  std::string out;
  if (auto err = runVendorGo(cmd, gopath, repo, &out); !err.ok()) return *err;
  // A stream of JSON objects, one per module.
  for (std::string_view text : jsonObjectTexts(out)) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return goFailure("go mod download -json: unreadable output");
    std::string path = j.value("Path", ""), version = j.value("Version", ""), dir = j.value("Dir", "");
    if (!dir.empty()) dirs[path + "@" + version] = dir;
  }
  return dirs;
}

// `<gopath>/vendored/vendor` and the licence tree (and the `topFiles`
// beside them) as the vendor archive, in a new temporary file; returns its
// path.
Result<std::string> makeVendorArchive(const std::string& gopath, const std::string& repoDir,
                                      const std::vector<std::string>& topFiles) {
  // The archive's members carry the commit's time, so that the same
  // commit gives the same archive.
  auto mtime = headCommitTime(repoDir);
  if (!mtime) return mtime.error();
  auto archive = makeTempFile();
  if (!archive) return wrap("create temp file", archive.error());
  std::vector<std::string> roots = topFiles;
  roots.insert(roots.end(), {"vendor", std::string(kVendorLicenseTree)});
  if (auto err = writeVendorArchive(gopath + "/vendored", roots, *mtime, gopath + "/vendored.list", *archive);
      !err.ok()) {
    removeFile(*archive).ignore();
    return *err;
  }
  return *archive;
}

// The licence files of one bundled module copied from `from` (its root in
// the module cache, or its directory in the checkout) into its directory
// of the licence tree. The spec file never names them: only the comment
// of the module's licences lists them, with rpm's "%" doubled.
Result<std::vector<std::string>> copyLicenseFiles(const std::string& from, const std::string& treeDir,
                                                  const VendorModule& module) {
  std::vector<std::string> names =
      rootFiles(from, isBundledLicenseFileName, rpmWritableFileName, module.path + " " + module.version);
  if (names.empty()) return names;
  if (auto err = makeDirsBelow(treeDir, module.path); !err.ok()) return *err;
  const std::string to = treeDir + "/" + module.path;
  for (const auto& name : names) {
    if (auto err = copyRegularFile(joinPath(from, name), joinPath(to, name)); !err.ok()) return *err;
  }
  return names;
}

// Where the module's files come from: its replacement directory inside
// the checkout, or its directory in the module cache.
std::string moduleSourceDir(const VendorModule& m, const std::string& repoDir,
                            const std::map<std::string, std::string>& cacheDirs) {
  if (isDirectoryReplacement(m.replacePath)) {
    return cleanPath(m.replacePath.starts_with("/") ? m.replacePath : repoDir + "/" + m.replacePath);
  }
  const std::string& path = m.replacePath.empty() ? m.path : m.replacePath;
  auto it = cacheDirs.find(path + "@" + m.version);
  return it == cacheDirs.end() ? "" : it->second;
}

Status checkReplacements(std::string_view goMod, const std::string& repoDir) {
  const std::string checkout = cleanPath(repoDir);
  const std::string realCheckout = resolvedPath(checkout);
  for (const auto& r : directoryReplacements(goMod)) {
    std::string target = cleanPath(r.dir.starts_with("/") ? r.dir : checkout + "/" + r.dir);
    if (isWithin(target, checkout) && isWithin(resolvedPath(target), realCheckout)) continue;
    return vendorFailure(fmt::format("Cannot vendor: go.mod replaces {} with {}, a directory outside the module",
                                     r.module, r.dir));
  }
  return {};
}

// The first program package's directory below the module root.
std::string programDirOf(std::string_view firstMain, std::string_view modulePath, std::string_view repo) {
  for (std::string_view root : {modulePath, repo}) {
    if (root.empty()) continue;
    if (firstMain == root) return ".";
    if (firstMain.starts_with(std::string(root) + "/")) return "./" + std::string(firstMain.substr(root.size() + 1));
  }
  return ".";
}

// The commands to build: upstream's release configuration's, else the
// default rule's, narrowed by the packager's -commands; logged.
Result<CommandChoice> vendoredCommands(const upstream& u, const std::string& repoDir, const std::string& repo,
                                       const std::vector<std::string>& entries, std::vector<std::string>& comments) {
  const std::string modulePath = u.modulePath.empty() ? repo : u.modulePath;
  std::vector<ProgramCommand> candidates = commandsOf(u.mainPackages, modulePath, installedName(repo));
  CommandChoice choice = defaultCommands(candidates);
  ReleaseCommands release = releaseCommands(u, repoDir, repo, candidates);
  comments = release.comments;
  if (!release.built.empty()) {
    // Upstream's commands, then every other main package for -commands.
    choice = CommandChoice{release.built, {}};
    std::vector<ProgramCommand> all = release.built;
    for (const auto& c : candidates) {
      auto same = [&c](const ProgramCommand& r) { return r.package == c.package; };
      if (std::any_of(release.built.begin(), release.built.end(), same)) continue;
      choice.leftOut.push_back(c.package);
      all.push_back(c);
    }
    candidates = std::move(all);
  }
  if (!entries.empty()) {
    auto chosen = chosenCommands(candidates, entries, repo);
    if (!chosen) return vendorFailure(chosen.error().message());
    choice = std::move(*chosen);
  }
  if (std::string clash = nameClash(choice.built); !clash.empty()) return vendorFailure(clash);
  for (const auto& line : choiceLogLines(choice)) logLine(line);
  return choice;
}

// A pkg-config name that can stand in a BuildRequires line as it is.
bool isPlainPkgConfigName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '+';
  });
}

// One line of the cgo query per package with cgo files: its import path,
// its pkg-config entries and its linker flags, separated by tabs.
constexpr const char* kCgoTemplate =
    "{{if and (not .Standard) .CgoFiles}}{{.ImportPath}}\t{{join .CgoPkgConfig \" \"}}\t"
    "{{join .CgoLDFLAGS \" \"}}{{end}}";

// What the cgo packages among the commands' own and their bundled imports
// need: their pkg-config names, and a comment for each that names none.
CgoNeeds cgoNeedsIn(std::string_view listOutput) {
  CgoNeeds needs;
  std::set<std::string> names;
  for (std::string_view line : split(listOutput, '\n')) {
    std::vector<std::string_view> fields = split(line, '\t');
    if (fields.size() < 3 || fields[0].empty()) continue;
    bool named = false;
    for (std::string_view entry : splitFields(fields[1])) {
      if (entry.starts_with("-")) continue;  // an option such as --static
      if (!isPlainPkgConfigName(entry)) {
        needs.comments.push_back(fmt::format("cgo: {} names the pkg-config package {}, which cannot be required",
                                             fields[0], quote(entry)));
        continue;
      }
      names.emplace(entry);
      named = true;
    }
    if (named) continue;
    std::string_view ld = trimSpace(fields[2]);
    needs.comments.push_back(ld.empty() ? fmt::format("cgo: {} uses cgo and names no pkg-config package", fields[0])
                                        : fmt::format("cgo: {} links {}", fields[0], ld));
  }
  needs.pkgConfig.assign(names.begin(), names.end());
  return needs;
}

// The cgo query of the commands, with cgo on whatever the environment says.
Result<CgoNeeds> cgoNeedsOf(const std::vector<ProgramCommand>& commands, const std::string& gopath,
                            const std::string& repoDir, const std::string& repo) {
  CgoNeeds none;
  none.disabled = !commands.empty() && std::all_of(commands.begin(), commands.end(),
                                                   [](const ProgramCommand& c) { return c.cgoDisabled; });
  if (none.disabled || commands.empty()) return none;
  std::vector<std::string> args = {"list", "-deps", "-e", "-f", kCgoTemplate};
  for (const auto& c : commands) args.push_back(c.package == "." ? "." : "./" + c.package);
  Command cmd = vendorGoCommand(std::move(args), repoDir);
  cmd.env->push_back("CGO_ENABLED=1");
  std::string out;
  if (auto err = runVendorGo(cmd, gopath, repo, &out); !err.ok()) return *err;
  return cgoNeedsIn(out);
}

// The commands to build, what was left out, and what their cgo packages
// need, into `v`; after go mod vendor has fetched every module.
Status settleCommands(const upstream& u, VendoredDependencies& v, const std::string& gopath, const std::string& repo,
                      const std::vector<std::string>& commandEntries) {
  const std::string repoDir = gopath + "/src/" + repo;
  auto commands = vendoredCommands(u, repoDir, repo, commandEntries, v.buildComments);
  if (!commands) return commands.error();
  auto cgo = cgoNeedsOf(commands->built, gopath, repoDir, repo);
  if (!cgo) return cgo.error();
  v.cgo = std::move(*cgo);
  v.commands = std::move(commands->built);
  v.leftOut = std::move(commands->leftOut);
  return {};
}

}  // namespace

Error vendorFailure(std::string line) { return namedError(std::move(line), &kVendorFailure); }

Command vendorGoCommand(std::vector<std::string> args, const std::string& dir) {
  Command cmd = goCommand(std::move(args), dir, vendorGoEnv());
  cmd.stderrMode = StderrMode::capture;
  return cmd;
}

Status runVendorGo(const Command& cmd, const std::string& gopath, const std::string& repo, std::string* stdoutText,
                   std::string_view failurePrefix) {
  ProcessResult r = runCommand(cmd);
  if (stdoutText != nullptr) *stdoutText = r.stdoutText;
  if (r.error.ok()) return {};
  if (isInterrupted(*r.error)) return *r.error;
  std::string output = relativeToCheckout(r.stderrText, gopath, repo);
  if (stdoutText == nullptr) output = relativeToCheckout(r.stdoutText, gopath, repo) + output;
  logLine(relativeToCheckout(commandText(cmd), gopath, repo) + ": " + r.error->message());
  if (!output.empty()) writeStderr(output.back() == '\n' ? output : output + "\n");
  std::string cause = goFailureCause(output);
  return vendorFailure(std::string(failurePrefix) + (cause.empty() ? "go: " + r.error->message() : cause));
}

std::vector<std::string_view> jsonObjectTexts(std::string_view out) {
  std::vector<std::string_view> objects;
  size_t at = 0;
  while (at < out.size()) {
    while (at < out.size() && std::isspace(static_cast<unsigned char>(out[at]))) ++at;
    if (at >= out.size()) break;
    size_t depth = 0, end = at;
    bool inString = false;
    for (; end < out.size(); ++end) {
      char c = out[end];
      if (inString) {
        if (c == '\\') ++end;
        else if (c == '"') inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        break;
      }
    }
    if (end >= out.size()) {
      objects.push_back(out.substr(at));  // unterminated: its parse fails
      break;
    }
    objects.push_back(out.substr(at, end + 1 - at));
    at = end + 1;
  }
  return objects;
}

std::string vendorFailureLine(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->cause.get()) {
    if (e->identity == &kVendorFailure) return e->text;
  }
  return "";
}

std::string userModCache() {
  if (std::string cache = envOrEmpty("GOMODCACHE"); !cache.empty()) return cache;
  if (std::string gopath = envOrEmpty("GOPATH"); !gopath.empty()) {
    std::string first = gopath.substr(0, gopath.find(':'));
    if (!first.empty()) return first + "/pkg/mod";
  }
  if (std::string home = envOrEmpty("HOME"); !home.empty()) return home + "/go/pkg/mod";
  return "";
}

std::vector<std::string> vendorGoEnv() {
  std::vector<std::string> env = passthroughEnv();
  env.push_back("GOWORK=off");
  env.push_back("GOTOOLCHAIN=local");
  if (std::string cache = userModCache(); !cache.empty()) env.push_back("GOMODCACHE=" + cache);
  for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR", "GOPROXY", "GONOPROXY", "GOSUMDB", "GONOSUMDB",
                           "GOPRIVATE", "GOINSECURE"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

std::string goFailureCause(std::string_view output) {
  std::string_view last;
  for (std::string_view line : split(output, '\n')) {
    line = trimSpace(line);
    if (line.empty()) continue;
    last = line;
    if (line.starts_with("go: downloading ") || line.starts_with("go: finding ") ||
        line.starts_with("go: extracting ")) {
      continue;
    }
    // "go: errors parsing go.mod:", "<package> imports": the cause follows.
    if (line.back() == ':' || line.ends_with(" imports")) continue;
    return std::string(line);
  }
  return std::string(last);
}

std::vector<DirectoryReplacement> directoryReplacements(std::string_view goMod) {
  std::vector<DirectoryReplacement> out;
  for (const auto& r : parseGoMod(goMod).replace) {
    if (!isDirectoryReplacement(r.newPath)) continue;
    out.push_back({r.oldVersion.empty() ? r.oldPath : r.oldPath + "@" + r.oldVersion, r.newPath});
  }
  return out;
}

bool isBundledLicenseFileName(std::string_view name) {
  std::string lower = toLowerAscii(name);
  if (hasCodeExtension(lower)) return false;
  for (std::string_view stem : {"license", "licence", "copying", "unlicense", "copyright", "copyleft", "notice",
                                "patents", "legal"}) {
    if (lower.starts_with(stem)) return true;
  }
  return false;
}

std::vector<VendorModule> bundledModules(const std::vector<VendorModule>& modules) {
  std::vector<VendorModule> out;
  for (const auto& m : modules) {
    if (m.packages.empty()) continue;
    VendorModule b = m;
    if (!b.replaceVersion.empty()) b.version = b.replaceVersion;
    out.push_back(std::move(b));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

namespace {

// go mod vendor into `vendorDir`, which must leave go.mod (`goMod`, as
// read before) and go.sum as they were.
Status runGoModVendor(const std::string& repoDir, const std::string& gopath, const std::string& repo,
                      const std::string& goMod, const std::string& vendorDir) {
  const std::string goSumPath = repoDir + "/go.sum";
  auto goSumBefore = readFileUpTo(goSumPath, kMaxGoFileBytes);

  Command vendor = vendorGoCommand({"mod", "vendor", "-o", vendorDir}, repoDir);
  if (auto err = runVendorGo(vendor, gopath, repo, nullptr); !err.ok()) return err;

  auto goModAfter = readFileUpTo(repoDir + "/go.mod", kMaxGoFileBytes);
  if (!goModAfter || *goModAfter != goMod) return goFailure("go mod vendor changed go.mod");
  auto goSumAfter = readFileUpTo(goSumPath, kMaxGoFileBytes);
  if (goSumBefore.ok() != goSumAfter.ok() || (goSumBefore.ok() && *goSumBefore != *goSumAfter)) {
    return goFailure("go mod vendor changed go.sum");
  }
  return {};
}

// The modules the vendor directory bundles, from its modules.txt. A
// module without dependencies gets no vendor directory from go; the
// archive holds an empty modules.txt all the same.
Result<std::vector<VendorModule>> readBundledModules(const std::string& gopath, const std::string& vendorDir) {
  if (provenMissing(vendorDir + "/modules.txt", false)) {
    if (auto err = makeDirsBelow(gopath, "vendored/vendor"); !err.ok()) return wrap("vendor directory", *err);
    auto f = createTruncate(vendorDir + "/modules.txt", 0644);
    if (!f) return wrap("vendor directory", f.error());
    if (auto err = f->close(vendorDir + "/modules.txt"); !err.ok()) return wrap("vendor directory", *err);
  }
  auto modulesTxt = readFileUpTo(vendorDir + "/modules.txt", kMaxGoFileBytes);
  if (!modulesTxt) return wrap("read modules.txt", modulesTxt.error());
  auto listed = parseVendorModules(*modulesTxt);
  if (!listed) return wrap("read modules.txt", listed.error());
  return bundledModules(*listed);
}

// Each bundled module's licence files copied into the licence tree, and
// the licence they name, appended to `out` in the order of `bundled`.
Status bundleLicenses(std::vector<BundledModule>& out, const std::vector<VendorModule>& bundled,
                      const std::string& gopath, const std::string& repoDir, const std::string& repo) {
  std::vector<std::string> queries;
  for (const auto& m : bundled) {
    if (isDirectoryReplacement(m.replacePath)) continue;
    queries.push_back((m.replacePath.empty() ? m.path : m.replacePath) + "@" + m.version);
  }
  auto cacheDirs = moduleCacheDirs(queries, gopath, repoDir, repo);
  if (!cacheDirs) return cacheDirs.error();

  // The licence tree is in the archive even when it stays empty: the
  // spec's %install copies it whole.
  const std::string treeDir = gopath + "/vendored/" + std::string(kVendorLicenseTree);
  if (auto err = makeDirsBelow(gopath, "vendored/" + std::string(kVendorLicenseTree)); !err.ok()) {
    return wrap("licence tree", *err);
  }
  for (const auto& m : bundled) {
    if (pendingInterrupt() != 0) return errInterrupted();
    BundledModule b{m.path, m.version, "", {}};
    std::string from = moduleSourceDir(m, repoDir, *cacheDirs);
    if (!from.empty()) {
      auto copied = copyLicenseFiles(from, treeDir, m);
      if (!copied) return wrap("copy the licence files of " + m.path, copied.error());
      b.licenseFiles = std::move(*copied);
    }
    if (!b.licenseFiles.empty()) b.license = detectLicense(treeDir + "/" + m.path).expression;
    if (b.license.empty()) {
      logf("No licence found for bundled module {} {} (files: {})", b.path, b.version,
           b.licenseFiles.empty() ? "none" : joinNames(b.licenseFiles));
    }
    out.push_back(std::move(b));
  }
  return {};
}

// The raised go.mod and go.sum, laid over upstream's when the archive is
// unpacked: copied beside the vendor directory, their names returned.
Result<std::vector<std::string>> copyRaisedGoFiles(const std::string& repoDir, const std::string& gopath) {
  std::vector<std::string> topFiles;
  for (const char* name : {"go.mod", "go.sum"}) {
    if (provenMissing(joinPath(repoDir, name), false)) continue;
    if (auto err = copyRegularFile(joinPath(repoDir, name), gopath + "/vendored/" + name); !err.ok()) {
      return wrap("vendor archive", *err);
    }
    topFiles.emplace_back(name);
  }
  return topFiles;
}

}  // namespace

Status vendorDependencies(upstream& u, const std::string& gopath, const std::string& repo,
                          const OverrideRequest& overrides, const std::vector<std::string>& commandEntries) {
  const std::string repoDir = gopath + "/src/" + repo;
  auto goMod = readFileUpTo(repoDir + "/go.mod", kMaxGoFileBytes);
  if (!goMod) {
    if (isNotExist(goMod.error())) {
      return vendorFailure("Cannot vendor: " + repo + " has no go.mod at its repository root");
    }
    return wrap("read go.mod", goMod.error());
  }
  logLine("Vendoring the dependencies with go mod vendor");
  // A go.mod that go cannot read has hidden the program from go list: go's
  // own complaint names the cause. Reading it needs no network.
  if (auto err = runVendorGo(vendorGoCommand({"mod", "edit", "-json"}, repoDir), gopath, repo, nullptr); !err.ok()) return err;
  if (auto err = checkReplacements(*goMod, repoDir); !err.ok()) return err;
  if (!provenMissing(repoDir + "/go.work", false)) {
    logLine("INFO: Ignoring the go.work of the checkout: every go command runs with GOWORK=off");
  }
  std::vector<BundledOverride> applied;
  if (auto err = applyOverrides(overrides, gopath, repo, applied); !err.ok()) return err;
  if (hasKeptOverride(applied)) {
    goMod = readFileUpTo(repoDir + "/go.mod", kMaxGoFileBytes);
    if (!goMod) return wrap("read go.mod", goMod.error());
  }
  const std::string vendorDir = gopath + "/vendored/vendor";
  if (auto err = runGoModVendor(repoDir, gopath, repo, *goMod, vendorDir); !err.ok()) return err;

  // After go's own failures, which may have hidden the program from the
  // queries (a checksum mismatch of a dependency).
  if (u.firstMain.empty()) return vendorFailure("Cannot vendor: no program package found in " + repo);
  VendoredDependencies v;
  if (auto err = settleCommands(u, v, gopath, repo, commandEntries); !err.ok()) return err;

  auto listed = readBundledModules(gopath, vendorDir);
  if (!listed) return listed.error();
  std::vector<VendorModule> bundled = std::move(*listed);
  if (auto err = checkOverridesBundled(overrides, bundled, applied); !err.ok()) return err;

  if (auto err = bundleLicenses(v.modules, bundled, gopath, repoDir, repo); !err.ok()) return err;
  // The main module's files are named in %files, where rpm expands what it
  // finds again: only names with nothing in them that rpm or a shell acts on.
  v.licenseFiles = rootFiles(repoDir, isBundledLicenseFileName, rpmInertFileName, repo);
  v.readmeFiles = rootFiles(repoDir, isReadmeFileName, rpmInertFileName, repo);
  v.programDir = programDirOf(u.firstMain, parseGoMod(*goMod).module, repo);

  std::vector<std::string> topFiles;
  if (hasKeptOverride(applied)) {
    auto copied = copyRaisedGoFiles(repoDir, gopath);
    if (!copied) return copied.error();
    topFiles = std::move(*copied);
  }
  v.overrides = std::move(applied);

  logLine("Generating the vendor archive");
  auto archive = makeVendorArchive(gopath, repoDir, topFiles);
  if (!archive) return wrap("vendor archive", archive.error());
  v.archivePath = std::move(*archive);
  u.vendored = std::move(v);
  return {};
}

}  // namespace quarnel
