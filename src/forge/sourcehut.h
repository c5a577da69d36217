// SourceHut's git host (git.sr.ht): no anonymous API, only the raw files
// of the default branch from the web pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "forge/forge.h"

namespace quarnel {

/// GET <webBase>~<owner>/<repo>/blob/HEAD/<file>, webBase like
/// "https://git.sr.ht/" and owner without its "~": the raw bytes, nullopt
/// when there is no such file.
Result<std::optional<std::string>> getSourceHutFile(ForgeClient& client, std::string_view webBase,
                                                    std::string_view owner, std::string_view repo,
                                                    std::string_view file);

}  // namespace quarnel
