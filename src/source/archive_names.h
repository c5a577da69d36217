// The names of the archives a run places beside the package directory: the
// orig tarball and the vendor archive. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "source/upstream.h"

namespace quarnel {

/// "<fennacreSrc>_<versionText>.orig.tar.<compressionSuffix>".
std::string origTarballName(std::string_view fennacreSrc, std::string_view versionText,
                            TarballCompression compression);

/// "<fennacreSrc>_<versionText>.vendor.tar.xz".
std::string vendorArchiveName(std::string_view fennacreSrc, std::string_view versionText);

}  // namespace quarnel
