#include "description.h"

namespace quarnel {

// Placeholders until the long description lands.
Result<std::string> getLongDescriptionForGopkg(std::string_view) { return makeError("not available"); }
Result<std::string> markdownToLongDescription(std::string_view) { return makeError("not available"); }
std::string reformatForControl(std::string_view raw) { return std::string(raw); }

}  // namespace quarnel
