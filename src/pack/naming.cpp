/*
 * Hands import paths and names back unchanged as package names, and answers every request for a
 * short host name with an error.
 */
#include "pack/naming.h"

namespace quarnel {

// Placeholders until package naming lands.
std::string nameFromGopkg(std::string_view gopkg, packageType, std::string_view, bool, std::string_view) {
  return std::string(gopkg);
}
Result<std::string> shortHostName(std::string_view, bool) { return makeError("not available"); }
std::string normalizePackageName(std::string_view str) { return std::string(str); }

}  // namespace quarnel
