#include "spec.h"

namespace quarnel {

// Placeholders until the spec writer lands.
Status writeSpec(const std::string&, const std::string&, const std::string&, const std::string&,
                 const std::string&, const std::string&, packageType, const upstream&) {
  return makeError("not available");
}
std::vector<std::string> convertDependenciesToRPM(const std::vector<std::string>&) { return {}; }
std::string convertLongDescriptionForRPM(std::string_view text) { return std::string(text); }

}  // namespace quarnel
