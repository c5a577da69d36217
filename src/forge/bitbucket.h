// The Bitbucket Cloud REST API 2.0 client (api.bitbucket.org): the
// repository and raw files of a branch. Bitbucket has no licence data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "forge/forge.h"

namespace quarnel {

struct BitbucketRepository {
  std::string description;  ///< "" when empty or absent
  std::string mainBranch;   ///< mainbranch.name, "" when absent
};

/// GET <apiBase>repositories/<workspace>/<slug>, apiBase like
/// "https://api.bitbucket.org/2.0/". Errors like
/// "GET <url>: 404 Repository workspace/slug not found".
Result<BitbucketRepository> getBitbucketRepository(ForgeClient& client, std::string_view apiBase,
                                                   std::string_view workspace, std::string_view slug);

/// GET <apiBase>repositories/<workspace>/<slug>/src/<ref>/<file>: the raw
/// bytes of `file` on `ref`, nullopt when there is no such file.
Result<std::optional<std::string>> getBitbucketFile(ForgeClient& client, std::string_view apiBase,
                                                    std::string_view workspace, std::string_view slug,
                                                    std::string_view file, std::string_view ref);

}  // namespace quarnel
