// Package names derived from import paths, and the known code hosters.
#pragma once

#include <string>
#include <string_view>

#include "upstream.h"
#include "platform/error.h"

namespace quarnel {

/// The package name of `gopkg` for the kind `t`. An unknown hoster without
/// allowUnknownHoster is fatal, after `dirToClean` (when not empty) is removed.
std::string nameFromGopkg(std::string_view gopkg, packageType t, std::string_view customProgPkgName,
                          bool allowUnknownHoster, std::string_view dirToClean = {});

/// The hoster identifier of the import path's host, or with
/// allowUnknownHoster the host less its public suffix; "unknown hoster %q"
/// otherwise.
Result<std::string> shortHostName(std::string_view gopkg, bool allowUnknownHoster);

/// Keeps a-z 0-9 + - ., lower-cases A-Z, maps _ to -, drops the rest, trims
/// "-" from both ends; "TODO" when fewer than two characters remain.
std::string normalizePackageName(std::string_view str);

}  // namespace quarnel
