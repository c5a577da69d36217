// What every command does to the import path it is given, before any
// network use. Pure; safe from several threads.
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

/// For an argument in Go's "path@version" form (a valid path whose first
/// element holds a dot, a version of letters, digits and "._+~^-" that does
/// not begin with "-"), the hint that follows the refusal of the import path:
/// " To package version <v>, use -git_revision=<v> <path>" (Go's "latest",
/// "upgrade" and "patch": leave it out); "" for any other argument.
std::string versionSuffixHint(std::string_view gopkg);

/// The import path without a leading "https://", then "http://", then
/// "git://" (each removed at most once, in that order, case-sensitively).
std::string stripScheme(std::string_view gopkg);

}  // namespace quarnel
