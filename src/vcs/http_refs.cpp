#include "vcs/http_refs.h"

#include <algorithm>
#include <vector>

#include "formats/git_refs.h"
#include "platform/format.h"
#include "platform/http.h"
#include "platform/interrupt.h"

namespace quarnel {

namespace {

constexpr std::string_view kInfoRefs = "info/refs?service=git-upload-pack";
constexpr std::string_view kAdvertisement = "application/x-git-upload-pack-advertisement";
constexpr std::string_view kTagPrefix = "refs/tags/";

// What one of the requests below came to: a response to read, an error
// to report, or nothing (git decides).
using Answer = std::optional<Result<HttpResponse>>;

std::vector<std::string> wantedPrefixes(bool withHead) {
  std::vector<std::string> prefixes{std::string(kTagPrefix)};
  if (withHead) prefixes.emplace_back("HEAD");
  return prefixes;
}

// The media type of a Content-Type value, parameters removed.
std::string_view mediaType(std::string_view value) { return trimSpace(value.substr(0, value.find(';'))); }

// A request's failure: an interrupt is the run's, anything else is git's to decide.
Answer failedAnswer(const Error& err) {
  if (isInterrupted(err) || err.message().find("response body exceeds") != std::string::npos) {
    return Result<HttpResponse>(wrap("list refs", err));
  }
  return std::nullopt;
}

Answer ask(HttpRequest request) {
  request.maxBodyBytes = kMaxRefListBytes;
  auto got = httpGet(request);
  if (!got) return failedAnswer(got.error());
  return Answer(std::move(got));
}

// "<hash>\t<ref>" lines, as git ls-remote prints them.
std::string listing(const std::vector<GitRef>& refs) {
  std::string out;
  for (const auto& ref : refs) out += ref.hash + "\t" + ref.name + "\n";
  return out;
}

// HEAD first, then the tags, as git lists them.
std::vector<GitRef> headFirst(std::vector<GitRef> refs) {
  std::stable_partition(refs.begin(), refs.end(), [](const GitRef& r) { return r.name == "HEAD"; });
  return refs;
}

// Version 2: one ls-refs command for the tags (and HEAD).
std::optional<Result<std::string>> lsRefs(const std::string& base, bool withHead) {
  std::string body = pktLine("command=ls-refs\n") + pktLine("agent=quarnel/" QUARNEL_VERSION "\n") + "0001" +
                     pktLine("symrefs\n") + pktLine("ref-prefix refs/tags/\n");
  if (withHead) body += pktLine("ref-prefix HEAD\n");
  body += "0000";
  HttpRequest request{.url = base + "git-upload-pack",
                      .headers = {{"Content-Type", "application/x-git-upload-pack-request"},
                                  {"Accept", "application/x-git-upload-pack-result"},
                                  {"Git-Protocol", "version=2"}},
                      .postBody = std::move(body),
                      .followRedirects = false};
  Answer answer = ask(std::move(request));
  if (!answer) return std::nullopt;
  if (!*answer) return Result<std::string>(answer->error());
  if ((*answer)->status != 200) return std::nullopt;
  auto refs = readLsRefsAnswer((*answer)->body, wantedPrefixes(withHead));
  if (!refs) return std::nullopt;
  return Result<std::string>(listing(headFirst(std::move(*refs))));
}

// Static hosting: info/refs as it is, HEAD from its own file.
std::optional<Result<std::string>> dumbRefs(const std::string& base, const std::string& infoRefs, bool withHead) {
  auto tags = readDumbRefs(infoRefs, {std::string(kTagPrefix)});
  if (!tags) return std::nullopt;
  if (!withHead) return Result<std::string>(listing(*tags));
  Answer answer = ask({.url = base + "HEAD", .followRedirects = false});
  if (!answer) return std::nullopt;
  if (!*answer) return Result<std::string>(answer->error());
  std::vector<GitRef> refs;
  if ((*answer)->status == 200) {
    auto head = readDumbHead((*answer)->body);
    if (!head) return std::nullopt;
    if (head->hash.empty()) {
      // A symbolic HEAD names a branch listed in info/refs; an unborn one lists none.
      auto target = readDumbRefs(infoRefs, {head->name});
      if (!target) return std::nullopt;
      for (const auto& ref : *target) {
        if (ref.name == head->name) head->hash = ref.hash;
      }
    }
    if (!head->hash.empty()) refs.push_back({head->hash, "HEAD"});
  } else if ((*answer)->status != 404) {
    return std::nullopt;
  }
  refs.insert(refs.end(), tags->begin(), tags->end());
  return Result<std::string>(listing(refs));
}

}  // namespace

std::optional<Result<std::string>> httpListRefs(const std::string& repo, bool withHead) {
  const std::string base = repo.ends_with('/') ? repo : repo + "/";
  Answer answer = ask({.url = base + std::string(kInfoRefs), .headers = {{"Git-Protocol", "version=2"}}});
  if (!answer) return std::nullopt;
  if (!*answer) return Result<std::string>(answer->error());
  const HttpResponse& first = **answer;
  if (first.status == 404) return Result<std::string>(makeError("git ls-remote: repository '" + base + "' not found"));
  if (first.status != 200) return std::nullopt;
  // A redirect moves the repository for the requests that follow.
  if (!first.url.ends_with(kInfoRefs)) return std::nullopt;
  const std::string movedBase = first.url.substr(0, first.url.size() - kInfoRefs.size());
  if (mediaType(first.header("Content-Type")) != kAdvertisement) return dumbRefs(movedBase, first.body, withHead);
  auto ad = readGitAdvertisement(first.body, wantedPrefixes(withHead));
  if (!ad) return std::nullopt;
  if (ad->version == 2) {
    if (!ad->lsRefs) return std::nullopt;
    return lsRefs(movedBase, withHead);
  }
  return Result<std::string>(listing(headFirst(std::move(ad->refs))));
}

}  // namespace quarnel
