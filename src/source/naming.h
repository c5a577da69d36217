// Package names derived from import paths, and the known code hosters.
// Nothing here ends the process: a name that cannot be derived is an error
// for the caller to report.
//
// Threads: pure but for the public-suffix list, which is loaded once on
// first use (platform/psl.h): safe from several threads at once. The
// warning of an unknown hoster goes to the calling thread's log sink.
#pragma once

#include <string>
#include <string_view>

#include "source/upstream.h"
#include "platform/error.h"

namespace quarnel {

/// The package name of `gopkg` for the kind `t`: programPackageName for the
/// program kinds, else "go-<hoster>-<rest of the path>" normalised. Errors,
/// for the library kinds only: shortHostName's, "unknown hoster %q".
Result<std::string> nameFromGopkg(std::string_view gopkg, packageType t, std::string_view customProgPkgName,
                                  bool allowUnknownHoster);

/// The name of a program package: `customProgPkgName` when given, else the
/// last element of `gopkg`, normalised.
std::string programPackageName(std::string_view gopkg, std::string_view customProgPkgName);

/// The hoster identifier of the import path's host, or with
/// allowUnknownHoster the host less its public suffix; "unknown hoster %q"
/// otherwise.
Result<std::string> shortHostName(std::string_view gopkg, bool allowUnknownHoster);

/// Keeps a-z 0-9 + - ., lower-cases A-Z, maps _ to -, drops the rest, trims
/// "-" from both ends; "TODO" when fewer than two characters remain.
std::string normalizePackageName(std::string_view str);

}  // namespace quarnel
