/*
 * Turns the release builds declared in an upstream checkout into ProgramCommand values.
 * releaseCommands first collects the tag, hashes and commit time through commitFactsOf, because
 * the configuration is resolved with them, then reads the configuration and pairs its builds with
 * the candidate main packages. A failure on this path is logged as a warning and gives an empty
 * result, so the caller has no error to handle.
 */
#include "source/release_commands.h"

#include <algorithm>

#include "formats/module_path.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/process.h"
#include "source/commands.h"
#include "source/version.h"

namespace quarnel {

namespace {

// Needs at least one argument, since a failure is reported under the first one, as in "git
// rev-parse". Trimming removes the newline git prints, which would otherwise end up in the version
// stamps.
Result<std::string> gitText(const std::string& repoDir, std::vector<std::string> args) {
  Command cmd;
  cmd.program = "git";
  cmd.args = std::move(args);
  cmd.dir = repoDir;
  ProcessResult r = runCommand(cmd);
  if (!r.error.ok()) return wrap("git " + cmd.args.front(), *r.error);
  return std::string(trimSpace(r.stdoutText));
}

ProgramCommand commandOf(const ReleaseCommand& rc, const ProgramCommand& main) {
  ProgramCommand c = main;
  c.name = rc.name;
  // The root package keeps %{_name} only under the name it would have anyway.
  c.root = main.root && rc.name == main.name;
  c.tags = rc.tags;
  c.ldflags = rc.ldflags;
  // Only an explicit CGO_ENABLED=0 disables cgo; an unset value and 1 both give false.
  c.cgoDisabled = rc.cgoEnabled.has_value() && !*rc.cgoEnabled;
  return c;
}

}  // namespace

Result<CommitFacts> commitFactsOf(const upstream& u, const std::string& repoDir) {
  CommitFacts f;
  if (u.isRelease) f.tag = u.tag;
  f.versionText = u.version.text;
  auto full = gitText(repoDir, {"rev-parse", "HEAD"});
  if (!full) return full.error();
  f.fullHash = *full;
  auto shortHash = gitText(repoDir, {"rev-parse", "--short", "HEAD"});
  if (!shortHash) return shortHash.error();
  f.shortHash = *shortHash;
  auto time = headCommitTime(repoDir);
  if (!time) return time.error();
  f.commitTime = *time;
  return f;
}

ReleaseCommands releaseCommands(const upstream& u, const std::string& repoDir, const std::string& repo,
                                const std::vector<ProgramCommand>& candidates) {
  ReleaseCommands out;
  auto facts = commitFactsOf(u, repoDir);
  if (!facts) {
    logLine("WARNING: Cannot read upstream's release configuration: " + facts.error().message());
    return out;
  }
  auto config = readReleaseConfig(repoDir, installedName(repo), *facts);
  if (!config) {
    logLine("WARNING: Cannot use upstream's release configuration: " + config.error().message());
    return out;
  }
  if (!*config) return out;
  out.file = (*config)->file;
  for (const auto& comment : (*config)->comments) out.comments.push_back(out.file + ": " + comment);
  for (const auto& rc : (*config)->commands) {
    // The match is by package directory and does not use up the candidate, so two builds of one
    // package become two commands.
    auto main = std::find_if(candidates.begin(), candidates.end(),
                             [&rc](const ProgramCommand& c) { return c.package == rc.package; });
    if (main == candidates.end()) {
      out.comments.push_back(fmt::format("{}: {} ({}) left out: no main package there", out.file, rc.name, rc.package));
      continue;
    }
    out.built.push_back(commandOf(rc, *main));
  }
  logf("Upstream's release configuration {} builds {} command{}", out.file, out.built.size(),
       out.built.size() == 1 ? "" : "s");
  for (const auto& c : out.comments) logLine("INFO: " + c);
  return out;
}

}  // namespace quarnel
