/*
 * Fetches one file from a repository's web pages by building its blob URL at HEAD, so the caller
 * needs no branch name, and passing on forgeGetRaw's result unchanged.
 */
#include "forge/sourcehut.h"

#include <fmt/format.h>

namespace quarnel {

Result<std::optional<std::string>> getSourceHutFile(ForgeClient& client, std::string_view webBase,
                                                    std::string_view owner, std::string_view repo,
                                                    std::string_view file) {
  std::string url = fmt::format("{}~{}/{}/blob/HEAD/{}", webBase, forgePathSegment(owner),
                                forgePathSegment(repo), forgePath(file));
  return forgeGetRaw(client, url, plainMessageOf);
}

}  // namespace quarnel
