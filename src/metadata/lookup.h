// The repository behind an import path and its metadata: on GitHub first,
// else on the forge its repository URL names (GitLab, Forgejo, Bitbucket,
// SourceHut). Nothing here is fatal. The single lookups log nothing;
// lookUpMetadata, which makes every lookup the spec file needs, logs each
// gap it fills with a placeholder.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "platform/error.h"
#include "forge/forge.h"
#include "forge/forge_repo.h"

namespace quarnel {

/// GitHub's licence keys and the SPDX identifiers they stand for.
const std::map<std::string, std::string, std::less<>>& githubLicenseToSPDXLicense();

/// "github\.com/([^/]+/[^/]+)", unanchored: owner and repository anywhere in a text.
const RE2& githubRegexp();

/// The owner/repository text of a discovery page's meta tags for `gopkg`:
/// the first go-import (3 fields) or go-source (4 fields) tag whose first
/// field is `gopkg` and whose third points at GitHub; "" when none does.
std::string findGitHubOwnerRepoInPage(std::string_view page, std::string_view gopkg);

/// "owner/repo" of the import path: directly for github.com paths, else
/// from the go-import / go-source tags of its discovery page: `page` when
/// given (the body the resolution fetched for `gopkg`), else fetched.
/// Errors: "HTTP get: ...", "\"<gopkg>\" is not on GitHub".
Result<std::string> findGitHubOwnerRepo(std::string_view gopkg, const std::string* page = nullptr);

struct GitHubOwnerRepo {
  std::string owner;
  std::string repo;
};

/// findGitHubOwnerRepo split into owner and repository. Errors:
/// "find GitHub owner repo: ...", "invalid GitHub repo: %q does not follow owner/repo".
Result<GitHubOwnerRepo> findGitHubRepo(std::string_view gopkg, const std::string* page = nullptr);

/// The repository's description, trimmed ("" when it has none). Errors:
/// "find GitHub repo: ...", or the API client's error as it is.
Result<std::string> getDescriptionForGopkg(std::string_view gopkg);

/// getDescriptionForGopkg of a repository found already: no discovery
/// request. Errors: the API client's, as they are.
Result<std::string> getDescriptionForRepo(const GitHubOwnerRepo& repo);

/// The SPDX identifier of the repository's licence, or "TODO" for a key not
/// in the table. Errors: "find GitHub repo: ...", "get license for Go package: ...".
Result<std::string> getLicenseForGopkg(std::string_view gopkg);

/// getLicenseForGopkg of a repository found already: no discovery request.
/// Errors: "get license for Go package: ...".
Result<std::string> getLicenseForRepo(const GitHubOwnerRepo& repo);

/// What a forge told about a repository; each part fails on its own.
struct ForgeMetadata {
  Result<std::string> description;  ///< trimmed
  Result<std::string> license;      ///< an SPDX expression, "" when the forge names none
  Result<ForgeReadme> readme;
};

/// Looks `repo` up on its forge: one repository request (none on SourceHut,
/// which has no anonymous API) and the README (by the API's name on GitLab,
/// else the first of readmeFileNames() found on the default branch).
/// Credentials only from the forge's environment variables, only to its
/// own API host. `repo.kind` must not be none.
ForgeMetadata lookUpForge(const ForgeRepo& repo);

/// What the lookups made of a module, each gap filled by its placeholder
/// ("TODO: short description", "TODO: long description", "TODO"); texts
/// raw, as they came.
struct ModuleMetadata {
  std::string summary;          ///< the one-line description
  std::string longDescription;  ///< control format (description.h)
  std::string license;          ///< what the forge names: an SPDX expression, "TODO" when none (spec/license_line decides the line)
  ForgeRepo forge;              ///< where it was looked up; kind none: on GitHub
  std::string owner;            ///< on GitHub: owner and repository, "TODO" when unknown;
  std::string repo;             ///< "" on another forge
  /// A failed licence lookup not logged yet (another forge's, whose one
  /// request the description's failure has named already): logged by
  /// spec/license_line only when nothing else names the licence.
  std::string licenseFailure;
};

/// Every lookup the spec file needs, in this order. On GitHub: description,
/// long description, licence, then owner/repo, all of the repository found
/// once, first (from `u.discoveryPage` when it is the page of `gopkg`, else
/// by one discovery request; when `u.repoUrl` names another known forge,
/// that search decides whether GitHub knows `gopkg`).
/// On the forge of `u.repoUrl` when GitHub does not know `gopkg`: lookUpForge.
/// Each failure is logged ("Could not determine description for ...") and
/// replaced by its placeholder, but a failed licence lookup on another forge
/// (ModuleMetadata::licenseFailure); the licence is the forge's answer
/// alone (spec/license_line decides the License line).
/// Once a host has failed at the connection level (not reached, timed out,
/// stalled), the later lookups of this call to it fail at once with the
/// same cause (each logged as its own); HTTP errors do not count. Errors:
/// errInterrupted when a lookup was cut short by an interrupt. Reads
/// `u.repoUrl` only. The
/// record of failed hosts is this call's own: the calls for other modules,
/// on other threads too, keep theirs.
/// What the lookups take from the preparation: where the repository lives.
struct LookupInputs {
  std::string repoUrl;  ///< the resolved repository URL; "" when unresolved
  std::string root;     ///< the resolved root's import path
  std::string discoveryPage;  ///< the root's discovery page as the resolution read it; "" when none
};

Result<ModuleMetadata> lookUpMetadata(const std::string& gopkg, const LookupInputs& u);

/// "A AND B" of SPDX identifiers as a forge lists them; "" when the list is
/// empty or holds anything that is not a plain identifier.
std::string spdxOfLicenseList(const std::vector<std::string>& ids);

}  // namespace quarnel
