#include "metadata/lookup.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "formats/module_path.h"
#include "metadata/description.h"
#include "forge/bitbucket.h"
#include "forge/forgejo.h"
#include "platform/format.h"
#include "forge/github.h"
#include "forge/gitlab.h"
#include "formats/html_meta.h"
#include "platform/http.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/pattern.h"
#include "platform/process.h"
#include "forge/sourcehut.h"
#include "vcs/vcs.h"

namespace quarnel {

namespace {

// Discovery pages are small; a larger answer is refused, not read on.

// The meta match: tag `tagName` with exactly `fieldCount` fields, the first
// being the import path, the third pointing at a GitHub repository.
std::string metaMatch(const std::string& name, const std::string& content, std::string_view tagName,
                      size_t fieldCount, std::string_view gopkg) {
  if (name != tagName) return "";
  std::vector<std::string_view> f = splitFields(content);
  if (f.size() != fieldCount || f[0] != gopkg) return "";
  std::string ownerRepo;
  if (!RE2::PartialMatch(f[2], githubRegexp(), &ownerRepo)) return "";
  if (ownerRepo.ends_with(".git")) ownerRepo.resize(ownerRepo.size() - 4);
  return ownerRepo;
}

// No colon, at sign or percent sign, so a host with a port or user part is refused before a URL is
// built from it.
bool hostCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

Result<std::string> discoveryUrl(std::string_view gopkg) {
  size_t slash = gopkg.find('/');
  std::string_view host = gopkg.substr(0, slash);
  bool validHost = !host.empty();
  for (char c : host) validHost = validHost && hostCharacter(c);
  if (!validHost) return makeError(fmt::format("invalid host name {} in import path", quote(host)));
  std::string url = "https://" + std::string(host);
  if (slash != std::string_view::npos) url += escapeUrlPath(gopkg.substr(slash), true);
  return url + "?go-get=1";
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& githubLicenseToSPDXLicense() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"apache-2.0", "Apache-2.0"},     {"artistic-2.0", "Artistic-2.0"},
      {"bsd-2-clause", "BSD-2-Clause"}, {"bsd-3-clause", "BSD-3-Clause"},
      {"cc0-1.0", "CC0-1.0"},           {"gpl-2.0", "GPL-2.0-only"},
      {"gpl-3.0", "GPL-3.0-only"},      {"isc", "ISC"},
      {"lgpl-2.1", "LGPL-2.1-only"},    {"lgpl-3.0", "LGPL-3.0-only"},
      {"mit", "MIT"},                   {"mpl-2.0", "MPL-2.0"},
  };
  return table;
}

// QuoteMeta makes the dot in the host match only a dot. The one group captures "owner/repo", and
// neither half can be empty or contain a slash.
const RE2& githubRegexp() {
  static const RE2& re = newPattern(RE2::QuoteMeta(std::string(kGitHubWebHost)) + "/([^/]+/[^/]+)");
  return re;
}

// Takes the first meta element, in page order, that names a GitHub repository for gopkg, trying it
// as go-import before go-source. Returns "" when none does, which the callers turn into an error.
std::string findGitHubOwnerRepoInPage(std::string_view page, std::string_view gopkg) {
  for (const HtmlElement& meta : findHtmlElements(page, "meta")) {
    // Declared inside the loop so that an element lacking one of the attributes does not inherit
    // it from the element before.
    std::string name, content;
    for (const HtmlAttribute& a : meta.attributes) {
      if (a.name == "name") name = a.value;
      if (a.name == "content") content = a.value;
    }
    if (auto r = metaMatch(name, content, "go-import", 3, gopkg); !r.empty()) return r;
    if (auto r = metaMatch(name, content, "go-source", 4, gopkg); !r.empty()) return r;
  }
  return "";
}

// Three sources in order: the import path itself, the page handed in, then a request. A page that
// is given but has no matching tag is final: no request follows.
Result<std::string> findGitHubOwnerRepo(std::string_view gopkg, const std::string* page) {
  std::string prefix = std::string(kGitHubWebHost) + "/";
  // Everything after the host is returned unchecked, so "github.com/foo/bar/v2" gives
  // "foo/bar/v2"; findGitHubRepo is what refuses it.
  if (gopkg.starts_with(prefix)) return std::string(gopkg.substr(prefix.size()));
  if (page != nullptr) {
    std::string ownerRepo = findGitHubOwnerRepoInPage(*page, gopkg);
    if (ownerRepo.empty()) return makeError(quote(gopkg) + " is not on GitHub");
    return ownerRepo;
  }

  auto url = discoveryUrl(gopkg);
  if (!url) return wrap("HTTP get", url.error());
  HttpRequest request;
  request.url = *url;
  request.maxBodyBytes = kMaxDiscoveryPageBytes;
  auto response = httpGet(request);
  if (!response) return wrap("HTTP get", response.error());
  // The status is not looked at: an error page may still carry the tags.
  std::string ownerRepo = findGitHubOwnerRepoInPage(response->body, gopkg);
  if (ownerRepo.empty()) return makeError(quote(gopkg) + " is not on GitHub");
  return ownerRepo;
}

// Splits the name at its slash and accepts exactly one: "foo/bar" passes, while "foo" and
// "foo/bar/v2" are errors. Callers that need owner and repository apart should come through here
// rather than findGitHubOwnerRepo.
Result<GitHubOwnerRepo> findGitHubRepo(std::string_view gopkg, const std::string* page) {
  auto ownerRepo = findGitHubOwnerRepo(gopkg, page);
  if (!ownerRepo) return wrap("find GitHub owner repo", ownerRepo.error());
  size_t slash = ownerRepo->find('/');
  if (slash == std::string::npos || ownerRepo->find('/', slash + 1) != std::string::npos) {
    return makeError(
        fmt::format("invalid GitHub repo: {} does not follow owner/repo", quote(*ownerRepo)));
  }
  return GitHubOwnerRepo{ownerRepo->substr(0, slash), ownerRepo->substr(slash + 1)};
}

Result<std::string> getDescriptionForGopkg(std::string_view gopkg) {
  auto found = findGitHubRepo(gopkg);
  if (!found) return wrap("find GitHub repo", found.error());
  return getDescriptionForRepo(*found);
}

Result<std::string> getDescriptionForRepo(const GitHubOwnerRepo& repo) {
  auto repository = getRepository(gitHub(), repo.owner, repo.repo);
  if (!repository) return repository.error();
  return std::string(trimSpace(repository->description));
}

Result<std::string> getLicenseForGopkg(std::string_view gopkg) {
  auto found = findGitHubRepo(gopkg);
  if (!found) return wrap("find GitHub repo", found.error());
  return getLicenseForRepo(*found);
}

Result<std::string> getLicenseForRepo(const GitHubOwnerRepo& found) {
  auto key = getLicenseKey(gitHub(), found.owner, found.repo);
  if (!key) return wrap("get license for Go package", key.error());
  const auto& table = githubLicenseToSPDXLicense();
  auto it = table.find(*key);
  if (it == table.end()) return std::string("TODO");
  return it->second;
}

// ---- forges beside GitHub ----------------------------------------------

namespace {

// The credentials of a forge, from its environment variables only; none
// when they are unset or empty.
void addCredentials(ForgeClient& client, std::string_view host) {
  // Adds nothing for an unset or empty variable; an empty token would otherwise still send a
  // header holding just the prefix.
  auto header = [&](const char* variable, const char* name, std::string_view prefix) {
    std::string token = envOrEmpty(variable);
    if (!token.empty()) client.credentialHeaders.push_back({name, std::string(prefix) + token});
  };
  // The host must be equal to the name, not merely end in it, so each token is attached only to
  // the client of its own host.
  if (host == "gitlab.com") header("GITLAB_TOKEN", "PRIVATE-TOKEN", "");
  if (host == "salsa.debian.org") header("SALSA_TOKEN", "PRIVATE-TOKEN", "");
  if (host == "codeberg.org") header("CODEBERG_TOKEN", "Authorization", "token ");
  if (host == "bitbucket.org") {
    std::string user = envOrEmpty("BITBUCKET_USERNAME");
    std::string password = envOrEmpty("BITBUCKET_APP_PASSWORD");
    // Basic authentication needs both halves; with just one of them set, requests go out without
    // credentials.
    if (!user.empty() && !password.empty()) client.basicAuth = BasicAuth{user, password};
  }
}

// One client per forge host for the whole run: its own cache and credentials.
ForgeClient& forgeClient(std::string_view host) {
  // A map's entries stay where they are as others are added: the lock
  // guards the lookup, and a client found may be used outside it.
  static std::map<std::string, ForgeClient, std::less<>> clients;
  static std::mutex clientsMutex;
  // Held until the return, so credentials are complete before another thread can find the new
  // entry. They are read once per host: a variable changed later has no effect on an existing
  // client.
  std::lock_guard lock(clientsMutex);
  auto it = clients.find(host);
  if (it != clients.end()) return it->second;
  ForgeClient& client = clients[std::string(host)];
  addCredentials(client, host);
  return client;
}

std::string firstSegment(std::string_view path) { return std::string(path.substr(0, path.find('/'))); }

std::string spdxOfGitLabKey(std::string_view key) {
  const auto& table = githubLicenseToSPDXLicense();
  auto it = table.find(key);
  return it == table.end() ? "" : it->second;
}

Result<ForgeReadme> gitLabReadme(ForgeClient& client, std::string_view apiBase, const ForgeRepo& repo,
                                 const GitLabProject& project) {
  if (project.readmePath.empty()) return makeError("the project names no README");
  auto file = getGitLabFile(client, apiBase, repo.path, project.readmePath, project.defaultBranch);
  // Two levels to check: the outer result tells whether the request worked, the inner value
  // whether the file exists. Only after both may the content be moved out with the double
  // dereference.
  if (!file) return file.error();
  if (!*file) return makeError(quote(project.readmePath) + " not found");
  return ForgeReadme{std::string(lastPathElement(project.readmePath)), std::move(**file)};
}

ForgeMetadata fromGitLab(const ForgeRepo& repo, std::string_view apiBase) {
  ForgeClient& client = forgeClient(repo.host);
  auto project = getGitLabProject(client, apiBase, repo.path);
  // Description, licence and README, in this order, all hang on this one request, so its error
  // stands for all three. The other forges' functions do the same where they ask for a repository
  // first.
  if (!project) return {project.error(), project.error(), project.error()};
  return {std::string(trimSpace(project->description)), spdxOfGitLabKey(project->licenseKey),
          gitLabReadme(client, apiBase, repo, *project)};
}

ForgeMetadata fromForgejo(const ForgeRepo& repo, std::string_view apiBase) {
  ForgeClient& client = forgeClient(repo.host);
  std::string owner = firstSegment(repo.path), name = std::string(lastPathElement(repo.path));
  auto r = getForgejoRepository(client, apiBase, owner, name);
  if (!r) return {r.error(), r.error(), r.error()};
  std::string branch = r->defaultBranch;
  return {std::string(trimSpace(r->description)), spdxOfLicenseList(r->licenses),
          findReadmeByName([&](const std::string& file) {
            return getForgejoFile(client, apiBase, owner, name, file, branch);
          })};
}

ForgeMetadata fromBitbucket(const ForgeRepo& repo, std::string_view apiBase) {
  ForgeClient& client = forgeClient(repo.host);
  std::string workspace = firstSegment(repo.path), slug = std::string(lastPathElement(repo.path));
  auto r = getBitbucketRepository(client, apiBase, workspace, slug);
  if (!r) return {r.error(), r.error(), r.error()};
  // Stays an error unless a main branch is known, since the file lookup needs a branch to read
  // from. Description and licence are returned either way.
  Result<ForgeReadme> readme = makeError("the repository names no main branch");
  if (!r->mainBranch.empty()) {
    readme = findReadmeByName([&](const std::string& file) {
      return getBitbucketFile(client, apiBase, workspace, slug, file, r->mainBranch);
    });
  }
  return {std::string(trimSpace(r->description)), std::string(), std::move(readme)};
}

ForgeMetadata fromSourceHut(const ForgeRepo& repo, std::string_view webBase) {
  ForgeClient& client = forgeClient(repo.host);
  // Drops the first character of the owner, which SourceHut writes with a tilde: "~user/name"
  // gives owner "user" and name "name". The path must not be empty, as substr(1) throws on an
  // empty string.
  std::string owner = firstSegment(repo.path).substr(1), name = std::string(lastPathElement(repo.path));
  return {makeError(repo.host + " gives no description without a token"), std::string(),
          findReadmeByName([&](const std::string& file) {
            return getSourceHutFile(client, webBase, owner, name, file);
          })};
}

}  // namespace

ForgeMetadata lookUpForge(const ForgeRepo& repo) {
  const ForgeHost* forge = forgeHostOf(repo.host);
  // A host that is not listed becomes ForgeKind::none, which matches no case below; forge is
  // therefore dereferenced only when it is not null.
  ForgeKind kind = forge ? forge->kind : ForgeKind::none;
  if (kind == ForgeKind::gitlab) return fromGitLab(repo, forge->apiBase);
  if (kind == ForgeKind::forgejo) return fromForgejo(repo, forge->apiBase);
  if (kind == ForgeKind::bitbucket) return fromBitbucket(repo, forge->apiBase);
  if (kind == ForgeKind::sourcehut) return fromSourceHut(repo, forge->apiBase);
  Error unknown = makeError(quote(repo.host) + " is not a known forge");
  return {unknown, unknown, unknown};
}

// ---- every lookup before the spec file is written ------------------------

namespace {

constexpr std::string_view kNoDescription = "TODO: short description";
constexpr std::string_view kNoLongDescription = "TODO: long description";
constexpr std::string_view kTodo = "TODO";

// The four GitHub lookups of the repository `found` once (or of the
// failure to find it, which each lookup names as its own). A lookup cut
// short by an interrupt gives errInterrupted, not a placeholder.
Status lookUpOnGitHub(ModuleMetadata& m, const std::string& gopkg, const Result<GitHubOwnerRepo>& found) {
  // When `found` is an error no request is made: the same error is wrapped and goes through the
  // ordinary failure branch, so each field gets its log line and placeholder.
  if (auto description = found ? getDescriptionForRepo(*found)
                               : Result<std::string>(wrap("find GitHub repo", found.error()))) {
    m.summary = std::move(*description);
  } else {
    // Asked only after a failure: a lookup that succeeded keeps its value even if an interrupt
    // arrives meanwhile, and the next failing one reports it.
    if (pendingInterrupt() != 0) return errInterrupted();
    logf("Could not determine description for {}: {}\n", quote(gopkg), description.error());
    m.summary = kNoDescription;
  }

  if (auto longdesc = found ? getLongDescriptionForRepo(*found)
                            : Result<std::string>(wrap("find github repo", found.error()))) {
    m.longDescription = std::move(*longdesc);
  } else {
    if (pendingInterrupt() != 0) return errInterrupted();
    logf("Could not determine long description for {}: {}\n", quote(gopkg), longdesc.error());
    m.longDescription = kNoLongDescription;
  }

  if (auto license = found ? getLicenseForRepo(*found)
                           : Result<std::string>(wrap("find GitHub repo", found.error()))) {
    m.license = std::move(*license);
  } else {
    if (pendingInterrupt() != 0) return errInterrupted();
    logf("Could not determine license for {}: {}\n", quote(gopkg), license.error());
    m.license = kTodo;
  }

  if (found) {
    m.owner = found->owner;
    m.repo = found->repo;
  } else {
    if (pendingInterrupt() != 0) return errInterrupted();
    m.owner = kTodo;
    m.repo = kTodo;
  }
  return {};
}

Status lookUpOnForge(ModuleMetadata& m, const std::string& gopkg) {
  ForgeMetadata found = lookUpForge(m.forge);
  // One check is enough, as lookUpForge has made all its requests by now. Unlike the GitHub path,
  // it drops results that did arrive.
  if (pendingInterrupt() != 0) return errInterrupted();
  if (found.description && !found.description->empty()) {
    m.summary = std::move(*found.description);
  } else {
    // An empty description also gets the placeholder but is not logged, because the lookup itself
    // did not fail.
    if (!found.description) {
      logf("Could not determine description for {}: {}\n", quote(gopkg), found.description.error());
    }
    m.summary = kNoDescription;
  }

  Result<std::string> longdesc = found.readme
                                     ? longDescriptionFromReadme(found.readme->name, found.readme->content)
                                     : Result<std::string>(wrap("get readme", found.readme.error()));
  if (longdesc) {
    m.longDescription = std::move(*longdesc);
  } else {
    logf("Could not determine long description for {}: {}\n", quote(gopkg), longdesc.error());
    m.longDescription = kNoLongDescription;
  }

  m.license = found.license && !found.license->empty() ? std::move(*found.license) : std::string(kTodo);
  if (!found.license) m.licenseFailure = found.license.error().message();
  return {};
}

}  // namespace

Result<ModuleMetadata> lookUpMetadata(const std::string& gopkg, const LookupInputs& u) {
  // One host that could not be reached is not waited for again by the
  // lookups that follow: each fails at once with the same cause. Per call,
  // so that the runs of other modules (deps) try it for themselves.
  ConnectionFailures failures;
  // Declared after `failures` and so destroyed before it: the scope never outlives the object it
  // refers to.
  ConnectionFailureScope scope(failures);
  const ForgeRepo forge = u.repoUrl.empty() ? ForgeRepo{} : forgeRepoOf(u.repoUrl);
  // A module on another forge is looked up there unless GitHub knows its
  // import path too; then the repository found here serves the first of
  // the GitHub lookups.
  const std::string* page = !u.discoveryPage.empty() && u.root == gopkg ? &u.discoveryPage : nullptr;
  const Result<GitHubOwnerRepo> onGitHub = findGitHubRepo(gopkg, page);
  // GitHub wins when both are known. With neither, the GitHub path still runs, with the error in
  // onGitHub, and fills in placeholders.
  const bool onForge = forge.kind != ForgeKind::none && !onGitHub;
  ModuleMetadata m;
  if (onForge) m.forge = forge;
  if (Status err = onForge ? lookUpOnForge(m, gopkg) : lookUpOnGitHub(m, gopkg, onGitHub); !err.ok()) return *err;
  return m;
}

// Joins the identifiers as applying together: "MIT" and "Apache-2.0" give "MIT AND Apache-2.0". An
// empty list gives "".
std::string spdxOfLicenseList(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    bool plain = !id.empty() && id.size() <= 64;
    for (char c : id) {
      plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '+');
    }
    // One unfit identifier voids the whole list, since leaving it out would state fewer licences
    // than the forge reported. Spaces and brackets are unfit: "MIT OR ISC" as a single entry would
    // change the meaning of the joined expression.
    if (!plain) return "";
    if (!out.empty()) out += " AND ";
    out += id;
  }
  return out;
}

}  // namespace quarnel
