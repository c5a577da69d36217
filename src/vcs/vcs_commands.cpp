// The checkout and tag-listing commands of the version-control systems.
#include <re2/re2.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/net_timeouts.h"
#include "platform/pattern.h"
#include "platform/process.h"
#include "vcs/vcs.h"

extern char** environ;

namespace quarnel {

namespace {

// The tool's environment with PWD naming the child's working directory.
// git gets the tool's own stall limit unless the environment sets one for
// it: by itself a clone from a server that never answers waits for ever.
std::vector<std::string> environmentWithPwd(const std::string& dir) {
  std::vector<std::string> env;
  bool ownLowSpeed = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "GIT_HTTP_LOW_SPEED_", 19) == 0) ownLowSpeed = true;
    if (std::strncmp(*e, "PWD=", 4) != 0) env.emplace_back(*e);
  }
  env.push_back("PWD=" + dir);
  if (!ownLowSpeed) {
    env.push_back("GIT_HTTP_LOW_SPEED_LIMIT=1");
    env.push_back("GIT_HTTP_LOW_SPEED_TIME=" + std::to_string(netTimeouts().stallSeconds));
  }
  return env;
}

std::string joinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += args[i];
  }
  return out;
}

// Runs the VCS program in `dir` with its output collected; on failure shows
// the command and the output on standard error.
Result<std::string> runVcs(const VcsCmd& vcs, const std::string& dir, const std::vector<std::string>& args) {
  auto path = lookPath(vcs.cmd);
  if (!path) {
    writeStderr("go: missing " + vcs.name + " command. See https://golang.org/s/gogetcmd\n");
    return path.error();
  }
  Command cmd;
  cmd.program = *path;
  cmd.args = args;
  cmd.dir = dir;
  cmd.env = environmentWithPwd(dir);
  cmd.stderrMode = StderrMode::mergeIntoStdout;
  ProcessResult r = runCommand(cmd);
  if (r.error) {
    // An interrupted command has not failed: its output tells nothing.
    if (!isInterrupted(*r.error)) {
      writeStderr("# cd " + dir + "; " + vcs.cmd + " " + joinArgs(args) + "\n");
      writeStderr(r.stdoutText);
    }
    return *r.error;
  }
  return std::move(r.stdoutText);
}

// Values from outside (repository URLs, revisions) that begin with "-" would
// reach the VCS as options; no valid URL, directory or revision does.
Status refuseOptionLike(std::string_view what, const std::string& value) {
  if (value.empty() || value[0] != '-') return std::nullopt;
  return makeError("invalid " + std::string(what) + " \"" + value + "\": must not begin with \"-\"");
}

std::vector<std::string> cloneArgs(const VcsCmd& vcs, const std::string& dir, const std::string& repo) {
  if (vcs.cmd == "git") return {"clone", repo, dir};
  if (vcs.cmd == "hg") return {"clone", "--", repo, dir};
  if (vcs.cmd == "bzr") return {"branch", "--", repo, dir};
  if (vcs.cmd == "svn") return {"checkout", "--", repo, dir};
  return {};
}

std::vector<std::string> checkoutArgs(const VcsCmd& vcs, const std::string& rev) {
  if (vcs.cmd == "git") return {"checkout", rev};
  if (vcs.cmd == "hg" || vcs.cmd == "bzr" || vcs.cmd == "svn") return {"update", "-r", rev};
  return {};
}

Error unsupportedVcs(const VcsCmd& vcs) { return makeError("unsupported version control system " + vcs.name); }

}  // namespace

Status vcsCreate(const VcsCmd& vcs, const std::string& dir, const std::string& repo) {
  if (auto err = refuseOptionLike("repository URL", repo)) return err;
  if (auto err = refuseOptionLike("directory", dir)) return err;
  auto args = cloneArgs(vcs, dir, repo);
  if (args.empty()) return unsupportedVcs(vcs);
  auto out = runVcs(vcs, ".", args);
  if (!out) return out.error();
  return std::nullopt;
}

Status vcsCreateAtRevision(const VcsCmd& vcs, const std::string& dir, const std::string& repo,
                           const std::string& rev) {
  if (auto err = refuseOptionLike("revision", rev)) return err;
  auto args = checkoutArgs(vcs, rev);
  if (args.empty()) return unsupportedVcs(vcs);
  if (auto err = vcsCreate(vcs, dir, repo)) return err;
  auto out = runVcs(vcs, dir, args);
  if (!out) return out.error();
  return std::nullopt;
}

Result<std::vector<std::string>> vcsTags(const VcsCmd& vcs, const std::string& dir) {
  if (vcs.cmd != "git") return std::vector<std::string>{};
  auto out = runVcs(vcs, dir, {"show-ref"});
  if (!out) return out.error();
  // A tag or default-remote branch name at the end of a `git show-ref` line.
  static const RE2& showRefNameRegexp = newPattern(R"((?m)(?:tags|origin)/(\S+)$)");
  std::vector<std::string> names;
  re2::StringPiece rest(*out);
  std::string name;
  while (RE2::FindAndConsume(&rest, showRefNameRegexp, &name)) names.push_back(name);
  return names;
}

}  // namespace quarnel
