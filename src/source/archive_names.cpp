/*
 * Joins source name and version with an underscore; the orig tarball's ending follows its
 * compression, while the vendor archive's is fixed to .tar.xz.
 */
#include "source/archive_names.h"

#include <fmt/format.h>

namespace quarnel {

std::string origTarballName(std::string_view fennacreSrc, std::string_view versionText,
                            TarballCompression compression) {
  return fmt::format("{}_{}.orig.tar.{}", fennacreSrc, versionText, compressionSuffix(compression));
}

std::string vendorArchiveName(std::string_view fennacreSrc, std::string_view versionText) {
  return fmt::format("{}_{}.vendor.tar.xz", fennacreSrc, versionText);
}

}  // namespace quarnel
