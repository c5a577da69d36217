// The checkout and tag-listing commands of the version-control systems.
#include <re2/re2.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/net_timeouts.h"
#include "platform/pattern.h"
#include "platform/process.h"
#include "vcs/git_config.h"
#include "vcs/http_refs.h"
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

// Runs the VCS program in `dir` with its output collected.
ProcessResult runVcsCollected(const std::string& program, const std::string& dir,
                              const std::vector<std::string>& args, std::vector<std::string> env) {
  Command cmd;
  cmd.program = program;
  cmd.args = args;
  cmd.dir = dir;
  cmd.env = std::move(env);
  cmd.stderrMode = StderrMode::mergeIntoStdout;
  return runCommand(cmd);
}

// Runs the VCS program in `dir` with its output collected; on failure shows
// the command and the output on standard error.
Result<std::string> runVcs(const VcsCmd& vcs, const std::string& dir, const std::vector<std::string>& args) {
  auto path = lookPath(vcs.cmd);
  if (!path) {
    writeStderr("go: missing " + vcs.name + " command. See https://golang.org/s/gogetcmd\n");
    return path.error();
  }
  ProcessResult r = runVcsCollected(*path, dir, args, environmentWithPwd(dir));
  if (!r.error.ok()) {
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
  if (value.empty() || value[0] != '-') return {};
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

// The first line of git's output that tells why it failed ("fatal: ..."
// or "error: ...", the prefix removed; what follows it is advice); "" when
// there is none.
std::string firstComplaint(std::string_view output) {
  for (std::string_view line : split(output, '\n')) {
    for (std::string_view prefix : {"fatal: ", "error: "}) {
      if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
    }
  }
  return "";
}

// `git ls-remote <args> -- <repo> <patterns>` without a terminal prompt: a
// repository that asks for credentials fails at once instead of waiting
// for an answer that a run over many packages cannot give.
Result<std::string> lsRemote(const VcsCmd& vcs, const std::string& repo, std::vector<std::string> args,
                             const std::vector<std::string>& patterns) {
  if (vcs.cmd != "git") return unsupportedVcs(vcs);
  if (auto err = refuseOptionLike("repository URL", repo); !err.ok()) return *err;
  auto path = lookPath(vcs.cmd);
  if (!path) return wrap("git ls-remote", path.error());
  args.insert(args.begin(), "ls-remote");
  args.push_back("--");
  args.push_back(repo);
  args.insert(args.end(), patterns.begin(), patterns.end());
  std::vector<std::string> env = environmentWithPwd(".");
  env.push_back("GIT_TERMINAL_PROMPT=0");
  ProcessResult r = runVcsCollected(*path, ".", args, std::move(env));
  if (!r.error.ok()) {
    if (isInterrupted(*r.error)) return *r.error;
    std::string complaint = firstComplaint(r.stdoutText);
    if (complaint.empty()) return wrap("git ls-remote", *r.error);
    return makeError("git ls-remote: " + complaint);
  }
  return std::move(r.stdoutText);
}

// Why git must list the refs of `repo` itself, "" when quarnel may ask
// the server over its own HTTP client.
std::string gitMustList(const std::string& repo) {
  if (!repo.starts_with("https://")) return "not an https URL";
  const auto& config = runGitConfig();
  if (!config) return "the git configuration cannot be read";
  if (std::string why = gitOwnsUrl(*config, repo); !why.empty()) return why;
  // The environment's say over git's TLS, where it differs from ours.
  if (!envOrEmpty("GIT_SSL_NO_VERIFY").empty()) return "GIT_SSL_NO_VERIFY is set";
  for (auto [gitName, ownName] : {std::pair{"GIT_SSL_CAINFO", "SSL_CERT_FILE"}, {"GIT_SSL_CAPATH", "SSL_CERT_DIR"}}) {
    std::string git = envOrEmpty(gitName);
    if (!git.empty() && git != envOrEmpty(ownName)) return std::string(gitName) + " is set";
  }
  return "";
}

// The refs as `git ls-remote` prints them: over HTTP where quarnel may ask
// and the server answers plainly, from git otherwise.
Result<std::string> listRemoteRefs(const VcsCmd& vcs, const std::string& repo, bool withHead) {
  if (vcs.cmd == "git" && gitMustList(repo).empty()) {
    if (auto listed = httpListRefs(repo, withHead)) return std::move(*listed);
  }
  return withHead ? lsRemote(vcs, repo, {}, {"HEAD", "refs/tags/*"}) : lsRemote(vcs, repo, {"--tags", "--refs"}, {});
}

Result<std::vector<GitConfigEntry>> readGitConfig() {
  auto path = lookPath("git");
  if (!path) return path.error();
  // Only standard output holds the list; a warning must not end up in it.
  Command cmd;
  cmd.program = *path;
  cmd.args = {"config", "-z", "-l"};
  cmd.dir = ".";
  cmd.env = environmentWithPwd(".");
  cmd.stderrMode = StderrMode::capture;
  ProcessResult r = runCommand(cmd);
  if (!r.error.ok()) return wrap("git config", *r.error);
  return parseGitConfigList(r.stdoutText);
}

}  // namespace

const Result<std::vector<GitConfigEntry>>& runGitConfig() {
  static const Result<std::vector<GitConfigEntry>> config = readGitConfig();
  return config;
}

Status vcsCreate(const VcsCmd& vcs, const std::string& dir, const std::string& repo) {
  if (auto err = refuseOptionLike("repository URL", repo); !err.ok()) return err;
  if (auto err = refuseOptionLike("directory", dir); !err.ok()) return err;
  auto args = cloneArgs(vcs, dir, repo);
  if (args.empty()) return unsupportedVcs(vcs);
  auto out = runVcs(vcs, ".", args);
  if (!out) return out.error();
  return {};
}

Status vcsCreateAtRevision(const VcsCmd& vcs, const std::string& dir, const std::string& repo,
                           const std::string& rev) {
  if (auto err = refuseOptionLike("revision", rev); !err.ok()) return err;
  auto args = checkoutArgs(vcs, rev);
  if (args.empty()) return unsupportedVcs(vcs);
  if (auto err = vcsCreate(vcs, dir, repo); !err.ok()) return err;
  auto out = runVcs(vcs, dir, args);
  if (!out) return out.error();
  return {};
}

std::vector<RemoteRef> parseRemoteRefs(std::string_view lsRemoteOutput) {
  std::vector<RemoteRef> refs;
  for (std::string_view line : split(lsRemoteOutput, '\n')) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    std::string_view hash = line.substr(0, tab);
    std::string_view name = line.substr(tab + 1);
    if (name.ends_with("^{}")) continue;
    if (name.starts_with("refs/tags/")) name.remove_prefix(10);
    if (name.empty()) continue;
    refs.push_back({std::string(hash), std::string(name)});
  }
  return refs;
}

Result<RemoteTags> vcsRemoteTags(const VcsCmd& vcs, const std::string& repo, bool withHead) {
  auto out = listRemoteRefs(vcs, repo, withHead);
  if (!out) return out.error();
  RemoteTags found;
  for (RemoteRef& ref : parseRemoteRefs(*out)) {
    if (ref.name == "HEAD") {
      found.head = std::move(ref.hash);
    } else if (!ref.name.starts_with("refs/")) {
      found.tags.push_back(std::move(ref));
    }
  }
  return found;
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
