/*
 * Saves the analysed fields of an upstream as one JSON object at the top of a workspace and
 * rebuilds them in a later process. recordOf and readRecord are the two halves of one format: a
 * key missing on the reading side is an error, not a default, so both must change together.
 * tarPreparedWorkspace checks the record first, takes charge of the directory only after that,
 * then replays the stored log and hands the value to finishPreparation.
 */
#include "source/prepared.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "source/workspace.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/process.h"

namespace quarnel {

namespace {

using Json = nlohmann::json;

// The record's file in the workspace; tar packs only <gopath>/src/<repo>.
constexpr const char* kRecordName = "/prepared.json";
// A record holds names and a log: far below this.
constexpr size_t kMaxRecordBytes = 64 << 20;

#if defined(__x86_64__) && defined(__GLIBCXX__)
// Every field of the record travels below but `vendored` (deps never
// vendors; pack -vendor prepares afresh); one added to upstream changes its
// size and stops the build here until it travels too.
static_assert(sizeof(upstream) == 720, "upstream changed: carry the new field in recordOf and readRecord");
#endif

// A null rr gives empty vcs, repo and root. version.kind has no key of its own: readRecord derives
// it from hasRelease and isRelease.
Json recordOf(const upstream& u, const std::string& analysisLog) {
  return Json{{"vcs", u.rr ? u.rr->vcs->cmd : ""},
              {"repo", u.rr ? u.rr->repo : ""},
              {"root", u.rr ? u.rr->root : ""},
              {"version", u.version.text},
              {"commitId", u.version.commitId},
              {"tag", u.tag},
              {"firstMain", u.firstMain},
              {"mainPackages", u.mainPackages},
              {"modulePath", u.modulePath},
              {"vendorDirs", u.vendorDirs},
              {"repoDeps", u.repoDeps},
              {"goListFailure", u.goListFailure},
              {"hasGodeps", u.hasGodeps},
              {"hasRelease", u.hasRelease},
              {"isRelease", u.isRelease},
              {"detectedLicense", u.detectedLicense},
              {"detectedLicenseFiles", u.detectedLicenseFiles},
              {"rootDocNames", u.rootDocNames},
              {"log", analysisLog}};
}

// The record back into `u`; the log into `log`.
Status readRecord(const Json& j, upstream& u, std::string& log) {
  if (!j.is_object()) return makeError("not a record");
  auto text = [&j](const char* key, std::string& out) -> Status {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return makeError(fmt::format("no text {}", key));
    out = it->get<std::string>();
    return {};
  };
  auto flag = [&j](const char* key, bool& out) -> Status {
    auto it = j.find(key);
    if (it == j.end() || !it->is_boolean()) return makeError(fmt::format("no flag {}", key));
    out = it->get<bool>();
    return {};
  };
  // Elements are appended, so `out` must start empty. A bad element in the middle leaves the
  // earlier ones in it; readPrepared then drops the whole upstream.
  auto list = [&j](const char* key, std::vector<std::string>& out) -> Status {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return makeError(fmt::format("no list {}", key));
    for (const auto& e : *it) {
      if (!e.is_string()) return makeError(fmt::format("no list {}", key));
      out.push_back(e.get<std::string>());
    }
    return {};
  };
  RepoRoot rr;
  std::string vcs;
  // Only the first entry spells out std::pair, which fixes the element type for the braced ones.
  // The pointers lead to the final places, so each text is stored as soon as it is checked.
  for (auto [key, out] : {std::pair{"vcs", &vcs}, {"repo", &rr.repo}, {"root", &rr.root},
                          {"version", &u.version.text}, {"commitId", &u.version.commitId}, {"tag", &u.tag},
                          {"firstMain", &u.firstMain}, {"modulePath", &u.modulePath}, {"detectedLicense", &u.detectedLicense},
                          {"detectedLicenseFiles", &u.detectedLicenseFiles}, {"goListFailure", &u.goListFailure},
                          {"log", &log}}) {
    if (auto err = text(key, *out); !err.ok()) return err;
  }
  for (auto [key, out] : {std::pair{"hasGodeps", &u.hasGodeps}, {"hasRelease", &u.hasRelease},
                          {"isRelease", &u.isRelease}}) {
    if (auto err = flag(key, *out); !err.ok()) return err;
  }
  // isRelease decides first; hasRelease without it means prerelease, and neither means snapshot.
  // Both flags must have been read before this line.
  u.version.kind = u.isRelease ? VersionKind::release
                   : u.hasRelease ? VersionKind::prerelease
                                  : VersionKind::snapshot;
  if (auto err = list("vendorDirs", u.vendorDirs); !err.ok()) return err;
  if (auto err = list("repoDeps", u.repoDeps); !err.ok()) return err;
  if (auto err = list("mainPackages", u.mainPackages); !err.ok()) return err;
  if (auto err = list("rootDocNames", u.rootDocNames); !err.ok()) return err;
  // Only a git checkout gets this far in an analysis.
  if (vcs != gitVcs().cmd) return makeError(fmt::format("version control {} is not git", quote(vcs)));
  // A pointer cannot travel in the record, only the cmd text, so it is set again here once that
  // text has matched.
  rr.vcs = &gitVcs();
  u.rr = std::make_shared<const RepoRoot>(std::move(rr));
  return {};
}

Result<upstream> readPrepared(const std::string& gopath, const std::string& repo, std::string& log) {
  auto text = readFileUpTo(gopath + kRecordName, kMaxRecordBytes);
  if (!text) return text.error();
  // With exceptions off, bad input comes back as a discarded value, which the next line turns into
  // an error.
  Json j = Json::parse(*text, nullptr, false);
  if (j.is_discarded()) return makeError("the record is no JSON");
  upstream u;
  if (auto err = readRecord(j, u, log); !err.ok()) return wrap("read record", *err);
  if (u.rr->root != repo) {
    return makeError(fmt::format("the record is of {}, not of {}", quote(u.rr->root), quote(repo)));
  }
  return u;
}

}  // namespace

std::string takePreparedWorkspace() {
  // The value is held in a string of its own, so it outlives the unsetenv below. A second call
  // returns "".
  std::string dir = envOrEmpty(kPreparedWorkspaceVariable);
  ::unsetenv(kPreparedWorkspaceVariable);
  return dir;
}

Status writePreparedWorkspace(const std::string& gopath, const upstream& u, const std::string& analysisLog) {
  const std::string path = gopath + kRecordName;
  auto out = createTruncate(path, 0600);
  if (!out) return out.error();
  // Invalid UTF-8 from a child's output is replaced, so the record always parses.
  const std::string text = recordOf(u, analysisLog).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (auto err = writeAll(out->fd, path, text); !err.ok()) return err;
  // Closing can report a write error that came late, so its status is the result. A record cut
  // short does not parse, and readPrepared refuses it.
  return out->close(path);
}

Result<upstream> tarPreparedWorkspace(const std::string& gopath, const std::string& repo) {
  std::string log;
  auto prepared = readPrepared(gopath, repo, log);
  // Not a workspace deps prepared for this module: left as it is.
  if (!prepared) return wrap("prepared workspace " + quote(gopath), prepared.error());
  // Created only after the check above: an earlier guard would delete a directory that holds no
  // matching record.
  RemoveOnExit guard{gopath};
  upstream u = std::move(*prepared);
  // Written before the tarball step, so that the messages of that step follow the analysis lines.
  writeStderr(log);

  return finishPreparation(std::move(u), Status(), guard, repo);
}

}  // namespace quarnel
