// The one place the License line is decided, for pack and update alike.
// The precedence, first answer wins:
//   1. what the forge says: GitHub's licence key mapped to an SPDX
//      identifier, or the identifier another forge gives
//      (metadata/lookup.h reports it and nothing more);
//   2. where the forge names none or could not be asked, what the licence
//      files at the checkout's root say (metadata/license.h), logged as
//      "Detected license <expression> in <files>";
//   3. else "TODO".
// With -vendor the line holds that licence and every bundled module's,
// joined with AND ("TODO" for a module whose licence cannot be named).
// The functions are safe from several threads (the log is).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/lookup.h"
#include "source/upstream.h"

namespace quarnel {

/// The licence of the module itself by the precedence above, from the
/// lookups' `m` and the licence files of `u` (detectedLicense). Logs
/// "Detected license %s in %s" when the licence files decide, and "Could
/// not determine license for %q: %v" (with `gopkg`) for a failed lookup
/// that has not been logged (m.licenseFailure) when "TODO" is left.
std::string moduleLicense(std::string_view gopkg, const ModuleMetadata& m, const upstream& u);

/// The expression of the License line: the module's `license`
/// (moduleLicense) alone, or with the bundled modules of -vendor
/// (combinedLicenseExpression).
std::string licenseLineExpression(std::string_view license, const std::vector<BundledModule>* bundled);

/// The terms joined by AND of the main licence and of every bundled
/// module's ("TODO" for a module without one), split at their top-level
/// ANDs, an OR group kept whole in parentheses, without duplicates, sorted
/// bytewise, "TODO" last.
std::string combinedLicenseExpression(std::string_view mainLicense, const std::vector<BundledModule>& modules);

}  // namespace quarnel
