// The RPM spec file, and the conversions into RPM form.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pack/upstream.h"
#include "platform/error.h"

namespace quarnel {

/// Writes `<dir>/<fennacreSrc>.spec`. The only error: the file cannot be
/// created (then no metadata is fetched).
Status writeSpec(const std::string& dir, const std::string& gopkg, const std::string& fennacreSrc,
                 const std::string& fennacreLib, const std::string& fennacreProgram,
                 const std::string& version, packageType pkgType, const upstream& u);

/// One go(...) requirement per module-like prefix, lower-cased, sorted, unique.
std::vector<std::string> convertDependenciesToRPM(const std::vector<std::string>& goPkgs);

/// Control-format lines back to plain lines: one leading blank dropped,
/// a lone "." made empty.
std::string convertLongDescriptionForRPM(std::string_view text);

}  // namespace quarnel
