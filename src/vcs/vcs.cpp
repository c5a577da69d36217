// Resolving import paths to repositories: the built-in rules for well-known
// hosters and the go-import discovery of every other host.
#include "vcs/vcs.h"

#include <re2/re2.h>

#include <optional>

#include "platform/format.h"
#include "formats/html_meta.h"
#include "platform/http.h"
#include "platform/pattern.h"

namespace quarnel {

namespace {

// One object for the whole run, like those of the other systems: a RepoRoot holds a pointer to it,
// which therefore stays valid.
const VcsCmd& hgVcs() {
  static const VcsCmd hg{"Mercurial", "hg"};
  return hg;
}
const VcsCmd& svnVcs() {
  static const VcsCmd svn{"Subversion", "svn"};
  return svn;
}
const VcsCmd& bzrVcs() {
  static const VcsCmd bzr{"Bazaar", "bzr"};
  return bzr;
}

// Version-control suffixes recognised in paths; fossil has no command set
// here, so it is recognised only to be refused.
constexpr std::string_view vcsSuffixes[] = {"hg", "git", "svn", "bzr", "fossil"};

// Null for a name without a command set, such as "fossil"; callers turn that into an error.
const VcsCmd* vcsByCmd(std::string_view cmd) {
  for (const VcsCmd* v : {&hgVcs(), &gitVcs(), &svnVcs(), &bzrVcs()}) {
    if (v->cmd == cmd) return v;
  }
  return nullptr;
}

// Compares whole path elements: "example.org/a" is a prefix of "example.org/a/b" but not of
// "example.org/ab". Equal lengths are settled first, so the index in the last line stays in range.
bool hasPathPrefix(std::string_view s, std::string_view prefix) {
  if (s.size() == prefix.size()) return s == prefix;
  if (prefix.empty()) return true;
  if (s.size() < prefix.size() || s.substr(0, prefix.size()) != prefix) return false;
  return prefix.back() == '/' || s[prefix.size()] == '/';
}

// Takes an unsigned char so that bytes from 0x80 up print as two hex digits, 0xe9 as '\xe9'.
// Callers cast first, as a plain char may be negative.
std::string quoteChar(unsigned char c) {
  switch (c) {
    case '\t': return "'\\t'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
  }
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  return fmt::format("'\\x{:02x}'", c);
}

bool allowedPathChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

// A hoster with a fixed layout "<host>/<owner>/<repo>[/<sub>...]" whose
// repositories are git repositories at "https://<host>/<owner>/<repo>".
std::optional<Result<RepoRoot>> ownerRepoHoster(std::string_view path, std::string_view host,
                                                const RE2& pattern) {
  // nullopt means another host, so the next rule is tried; any Result, an error included, settles
  // the path.
  if (!hasPathPrefix(path, host)) return std::nullopt;
  std::string root;
  // The only group captures host, owner and repository: "github.com/a/b/c" gives the root
  // "github.com/a/b", and "github.com/a" is refused.
  if (!RE2::FullMatch(path, pattern, &root)) {
    return Result<RepoRoot>(makeError(fmt::format("invalid {} import path {}", host, quote(path))));
  }
  std::string repo = "https://" + root;
  // The pattern lets dots into the repository name, so "github.com/a/b.git" gets this far and
  // would otherwise become a root of its own beside "github.com/a/b".
  for (std::string_view suffix : vcsSuffixes) {
    if (repo.ends_with("." + std::string(suffix))) {
      return Result<RepoRoot>(makeError(fmt::format("invalid version control suffix in {}/ path", host)));
    }
  }
  // The last field, the body of the root's page, stays empty because no page is fetched for these
  // hosts.
  return Result<RepoRoot>(RepoRoot{&gitVcs(), std::move(repo), std::move(root), {}});
}

// "host/path.vcs[/sub...]": the repository at https://host/path.
std::optional<Result<RepoRoot>> vcsSuffixPath(std::string_view path) {
  // The groups are the root with its suffix, the repository without it, and the suffix.
  // "example.org/a/b.git/sub" gives "example.org/a/b.git", "example.org/a/b" and "git". The lazy
  // repeat stops at the earliest element with a suffix, so "example.org/a.git/b.hg" is a git
  // repository.
  static const RE2& pattern = newPattern(
      R"re((((?:[a-z0-9.\-]+\.)+[a-z0-9.\-]+(?::[0-9]+)?(?:/~?[\w.\-]+)+?)\.(bzr|fossil|git|hg|svn)))re"
      R"re((?:/~?[\w.\-]+)*)re");
  std::string root, repo, vcsName;
  if (!RE2::FullMatch(path, pattern, &root, &repo, &vcsName)) return std::nullopt;
  const VcsCmd* vcs = vcsByCmd(vcsName);
  // Reached for "fossil", which the pattern accepts and vcsByCmd does not know.
  if (vcs == nullptr) {
    return Result<RepoRoot>(makeError("unknown version control system " + quote(vcsName)));
  }
  return Result<RepoRoot>(RepoRoot{vcs, "https://" + repo, std::move(root), {}});
}

// The hosters go before the suffix rule, which would accept "github.com/a/b.git" that
// ownerRepoHoster refuses. nullopt from all three leaves the path to discovery.
std::optional<Result<RepoRoot>> repoRootFromStaticRules(std::string_view path) {
  static const RE2& github = newPattern(R"((github\.com/[\w.\-]+/[\w.\-]+)(?:/[\w.\-]+)*)");
  static const RE2& bitbucket = newPattern(R"((bitbucket\.org/[\w.\-]+/[\w.\-]+)(?:/[\w.\-]+)*)");
  if (auto rr = ownerRepoHoster(path, "github.com", github)) return rr;
  if (auto rr = ownerRepoHoster(path, "bitbucket.org", bitbucket)) return rr;
  return vcsSuffixPath(path);
}

// One go-import entry in the order of its content fields. Equality covers all three, which the
// comparison with the root's own page relies on.
struct MetaImport {
  std::string prefix;
  std::string vcs;
  std::string repoRoot;
  bool operator==(const MetaImport&) const = default;
};

// The result of one fetch, whatever its HTTP status; statusError judges that afterwards.
struct DiscoveryPage {
  std::string url;
  int status = 0;
  std::string statusText;
  std::vector<MetaImport> imports;  ///< without "mod" entries
  // Serves only to word the error when no repository is announced.
  bool announcesModuleProxy = false;
  std::string body;
};

// "example.org/m/sub" keeps its path before the query; a bare "example.org" gets "/" as its path.
// A first element without a dot, as in "fmt", is no host, so nothing is requested for it.
Result<std::string> discoveryUrl(std::string_view importPath) {
  size_t slash = importPath.find('/');
  std::string_view host = importPath.substr(0, slash);
  if (host.find('.') == std::string_view::npos) {
    return makeError("import path does not begin with hostname");
  }
  std::string_view rest = slash == std::string_view::npos ? "/" : importPath.substr(slash);
  return "https://" + std::string(host) + std::string(rest) + "?go-get=1";
}

// A missing attribute and an empty one both give "".
std::string attribute(const HtmlElement& el, std::string_view name) {
  for (const HtmlAttribute& a : el.attributes) {
    if (a.name == name) return a.value;
  }
  return "";
}

// The fields are views into `content`, so they are copied into strings before it goes out of
// scope. An entry without exactly three fields is skipped, not reported.
void parseMetaGoImports(std::string_view body, DiscoveryPage& page) {
  for (const HtmlElement& meta : findHtmlElements(body, "meta")) {
    if (attribute(meta, "name") != "go-import") continue;
    const std::string content = attribute(meta, "content");
    std::vector<std::string_view> f = splitFields(content);
    if (f.size() != 3) continue;
    // A module proxy is of no use for a checkout: only the repository
    // entries count.
    if (f[1] == "mod") {
      page.announcesModuleProxy = true;
      continue;
    }
    page.imports.push_back({std::string(f[0]), std::string(f[1]), std::string(f[2])});
  }
}

Result<DiscoveryPage> fetchDiscoveryPage(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.maxBodyBytes = kMaxDiscoveryPageBytes;
  Result<HttpResponse> resp = httpGet(request);
  if (!resp) return resp.error();
  DiscoveryPage page;
  page.url = url;
  page.status = resp->status;
  page.statusText = resp->statusText;
  // Must come before the body is moved into the page, since it reads the response's copy.
  parseMetaGoImports(resp->body, page);
  page.body = std::move(resp->body);
  return page;
}

// A page that announces nothing counts as failed when its status was not OK.
Status statusError(const DiscoveryPage& page) {
  // A 404 page that names a repository is accepted. One that announces only a module proxy fails,
  // because "mod" entries are not in `imports`.
  if (!page.imports.empty() || page.status == 200) return {};
  return makeError(fmt::format("reading {}: {}", page.url, page.statusText));
}

// Exactly one entry may cover the import path; two are an error even when they are identical.
// Entries for other prefixes are collected for the message only.
Result<MetaImport> matchGoImport(const std::vector<MetaImport>& imports, std::string_view importPath,
                                 bool announcesModuleProxy) {
  const MetaImport* match = nullptr;
  std::string mismatches;
  for (const MetaImport& im : imports) {
    if (!hasPathPrefix(importPath, im.prefix)) {
      if (!mismatches.empty()) mismatches += ", ";
      // The announced prefix is the page's text: quoted, it cannot carry
      // control sequences to the terminal.
      mismatches += fmt::format("meta tag {} did not match import path {}", quote(im.prefix), importPath);
      continue;
    }
    if (match != nullptr) {
      return makeError("multiple meta tags match import path " + quote(importPath));
    }
    match = &im;
  }
  if (match == nullptr) {
    // Said only when no repository entry was seen at all; otherwise the mismatches tell more.
    if (mismatches.empty() && announcesModuleProxy) {
      return makeError("only a module proxy (\"mod\") is announced, no repository");
    }
    return makeError("no go-import meta tags (" + mismatches + ")");
  }
  return *match;
}

// Only plain https URLs may reach git: no other transport, no options, no
// blanks or control characters.
std::string repoUrlProblem(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.find("://") == std::string_view::npos) return "no scheme";
  if (url.substr(0, scheme.size()) != scheme) return "only https repository URLs are accepted";
  std::string_view rest = url.substr(scheme.size());
  size_t hostEnd = rest.find('/');
  std::string_view hostPort = rest.substr(0, hostEnd);
  // User information does not get through: in "user@host" the "@" is an invalid host character,
  // and in "user:pw@host" the text after the colon is no valid port.
  std::string_view host = hostPort.substr(0, hostPort.find(':'));
  if (host.empty()) return "no host";
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return "invalid char " + quoteChar(static_cast<unsigned char>(c)) + " in host";
  }
  if (host.front() == '-' || host.front() == '.') return "invalid host";
  // The host is shorter only when a colon follows it. "example.org:8443" passes, "example.org:"
  // has an empty port and is refused.
  if (host.size() < hostPort.size()) {
    std::string_view port = hostPort.substr(host.size() + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return "invalid port";
  }
  // A URL that ends after the host is accepted.
  if (hostEnd == std::string_view::npos) return "";
  for (char c : rest.substr(hostEnd)) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return "invalid char " + quoteChar(u);
  }
  return "";
}

// Fetches the page of the import path, picks its one matching entry, has the root's own page
// confirm it, and only then checks the repository URL and the version-control name. The prefix is
// validated before it forms the second request; that also refuses one ending in "/", which
// hasPathPrefix would accept.
Result<RepoRoot> repoRootForImportDynamic(std::string_view importPath) {
  Result<std::string> url = discoveryUrl(importPath);
  if (!url) return url.error();
  Result<DiscoveryPage> page = fetchDiscoveryPage(*url);
  if (!page) return wrap("https fetch", page.error());
  if (Status err = statusError(*page); !err.ok()) return *err;
  Result<MetaImport> mmi = matchGoImport(page->imports, importPath, page->announcesModuleProxy);
  if (!mmi) return wrap("parse " + *url, mmi.error());

  // The announced root is outside input: it becomes a directory name and is
  // used for further requests.
  if (std::string why = invalidImportPathReason(mmi->prefix); !why.empty()) {
    return makeError(fmt::format("{}: invalid go-import root {}: {}", *url, quote(mmi->prefix), why));
  }
  // A page below the root may not speak for the root: the root's own page
  // must announce the same.
  std::string rootPageBody = mmi->prefix == importPath ? std::move(page->body) : std::string();
  // For "example.org/m/sub" announcing "example.org/m", the page of "example.org/m" is fetched
  // too. When the prefix is the import path itself, the page already read is the root's own.
  if (mmi->prefix != importPath) {
    Result<std::string> rootUrl = discoveryUrl(mmi->prefix);
    if (!rootUrl) return rootUrl.error();
    Result<DiscoveryPage> rootPage = fetchDiscoveryPage(*rootUrl);
    if (!rootPage) return wrap("fetching " + mmi->prefix, rootPage.error());
    if (Status err = statusError(*rootPage); !err.ok()) return *err;
    // statusError lets a 200 page without entries pass, so that case is caught here with its own
    // message.
    if (rootPage->imports.empty()) {
      return makeError(fmt::format("fetching {}: no go-import meta tag found in {}", mmi->prefix, *rootUrl));
    }
    // Matched against the full import path again, so the same selection applies to both pages. No
    // match, several matches, or a different prefix, system or repository all count as
    // disagreement.
    Result<MetaImport> again = matchGoImport(rootPage->imports, importPath, rootPage->announcesModuleProxy);
    if (!again || !(*again == *mmi)) {
      return makeError(fmt::format("{} and {} disagree about go-import for {}", *url, *rootUrl, mmi->prefix));
    }
    rootPageBody = std::move(rootPage->body);
  }
  if (std::string why = repoUrlProblem(mmi->repoRoot); !why.empty()) {
    return makeError(fmt::format("{}: invalid repo root {}: {}", *url, quote(mmi->repoRoot), why));
  }
  const VcsCmd* vcs = vcsByCmd(mmi->vcs);
  if (vcs == nullptr) return makeError(fmt::format("{}: unknown vcs {}", *url, quote(mmi->vcs)));
  // The body is that of the root's page in either case, never that of a page below it.
  return RepoRoot{vcs, mmi->repoRoot, mmi->prefix, std::move(rootPageBody)};
}

}  // namespace

const VcsCmd& gitVcs() {
  static const VcsCmd git{"Git", "git"};
  return git;
}

// Returns "" for a valid path. Characters are checked over the whole path first, then each
// element, so a bad character is reported ahead of an empty element.
std::string invalidImportPathReason(std::string_view path) {
  if (path.empty()) return "empty string";
  for (char c : path) {
    if (!allowedPathChar(c)) return "invalid char " + quoteChar(static_cast<unsigned char>(c));
  }
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string_view elem = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Covers a leading, doubled or trailing slash; after a trailing one `start` equals the size,
    // which find and substr still accept.
    if (elem.empty()) return "empty path element";
    // Refuses "." and ".." along with hidden names, so a path used as a directory name cannot
    // climb upwards.
    if (elem[0] == '.') return "leading dot in path element";
    if (elem[0] == '-') return "leading dash in path element";
    if (slash == std::string_view::npos) return "";
    start = slash + 1;
  }
}

// The path is validated before any rule sees it. An error from the static rules is final and
// returned as it is; only paths they leave open cost a request, and only those errors gain the
// "unrecognized import path" prefix.
Result<RepoRoot> repoRootForImportPath(std::string_view importPath) {
  if (std::string why = invalidImportPathReason(importPath); !why.empty()) {
    return makeError(fmt::format("invalid import path {}: {}", quote(importPath), why));
  }
  if (auto rr = repoRootFromStaticRules(importPath)) return std::move(*rr);
  Result<RepoRoot> rr = repoRootForImportDynamic(importPath);
  if (!rr) return wrap("unrecognized import path " + quote(importPath), rr.error());
  return rr;
}

}  // namespace quarnel
