// What a go.mod file requires, and versions compared the way a packager
// reads them (a go.mod "v1.2.3" against a distribution's "1.2.3").
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quarnel {

/// The require directives of a go.mod text (one-line and block form,
/// comments and quoted paths allowed): module path -> minimum version.
/// Lines it cannot read are skipped.
std::map<std::string, std::string, std::less<>> goModRequirements(std::string_view goMod);

/// Orders two versions: a leading "v" ignored, the release numbers compared
/// as numbers, a prerelease ("-rc1", "~rc1", a Go pseudo-version's
/// "-0.2024...") before its release, a snapshot after it ("^", "+").
/// Negative, zero or positive.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace quarnel
