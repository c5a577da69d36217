// Import-path validation, the static rules and go-import discovery against
// pages from the input. Input: the import path, NUL, the page served for
// it, optionally NUL and the page served for every shorter prefix (else the
// same page), and a fourth field to make every answer a 404.
// Properties: a path with an invalid reason is refused before any request,
// with that reason; an accepted path has only allowed characters and
// elements; a resolved root is a valid import path and a path prefix of the
// path, its repository a plain https URL without blanks or control
// characters; error messages carry no terminal controls.
#include "fuzz_support.h"
#include "vcs/vcs.h"
#include "scripted_http.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

bool hasPathPrefix(std::string_view s, std::string_view prefix) {
  if (s.size() == prefix.size()) return s == prefix;
  if (prefix.empty()) return true;
  if (s.size() < prefix.size() || s.substr(0, prefix.size()) != prefix) return false;
  return prefix.back() == '/' || s[prefix.size()] == '/';
}

std::string discoveryUrl(std::string_view path) {
  size_t slash = path.find('/');
  std::string_view host = path.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? "/" : path.substr(slash);
  return "https://" + std::string(host) + std::string(rest) + "?go-get=1";
}

void checkAcceptedPath(std::string_view path) {
  check(!path.empty(), "an accepted path is not empty");
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string_view elem = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    check(!elem.empty() && elem[0] != '.' && elem[0] != '-', "accepted elements are well-formed", shown(path));
    for (char c : elem) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '+';
      check(ok, "accepted paths hold only allowed characters", shown(path));
    }
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

void checkRepoUrl(std::string_view repo) {
  check(repo.starts_with("https://"), "the repository URL is https", shown(repo));
  std::string_view rest = repo.substr(8);
  check(!rest.empty() && rest[0] != '-' && rest[0] != '.' && rest[0] != '/' && rest[0] != ':',
        "the repository URL has a host", shown(repo));
  for (unsigned char c : repo) {
    check(c > 0x20 && c < 0x7f, "the repository URL has no blank or control character", shown(repo));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> f = quarnel::fuzz::fieldsOf(data, size, 4);
  const std::string& path = f[0];
  if (path.size() > 200) return 0;
  HttpResponse page;
  page.status = f.size() > 3 ? 404 : 200;
  page.statusText = f.size() > 3 ? "404 Not Found" : "200 OK";
  page.body = f.size() > 1 ? f[1] : "";
  HttpResponse prefixPage = page;
  if (f.size() > 2) prefixPage.body = f[2];

  auto& answers = quarnel::fuzz::scriptedAnswers();
  answers.clear();
  quarnel::fuzz::scriptedRequests() = 0;
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    answers[discoveryUrl(path.substr(0, slash))] = prefixPage;
  }
  answers[discoveryUrl(path)] = page;

  std::string reason = invalidImportPathReason(path);
  Result<RepoRoot> rr = repoRootForImportPath(path);
  if (std::getenv("QUARNEL_FUZZ_TRACE")) {
    std::fprintf(stderr, "%s -> %s\n", shown(path).c_str(),
                 rr ? (rr->root + " " + rr->repo).c_str() : shown(rr.error().message()).c_str());
  }
  if (!reason.empty()) {
    check(!rr.ok() && rr.error().message().starts_with("invalid import path "), "an invalid path is refused",
          shown(path));
    check(rr.error().message().ends_with(": " + reason), "the refusal names the reason", shown(path));
    check(quarnel::fuzz::scriptedRequests() == 0, "an invalid path makes no request", shown(path));
  } else {
    checkAcceptedPath(path);
  }
  if (!rr.ok()) {
    check(!quarnel::fuzz::hasTerminalControl(rr.error().message(), false), "errors carry no terminal controls",
          shown(rr.error().message()));
    return 0;
  }
  check(rr->vcs != nullptr, "a resolved root has a version-control system");
  check(invalidImportPathReason(rr->root).empty(), "the root is a valid import path", shown(rr->root));
  check(hasPathPrefix(path, rr->root), "the root is a prefix of the path", shown(rr->root));
  checkRepoUrl(rr->repo);
  return 0;
}
