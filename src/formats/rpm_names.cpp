/*
 * Two character tests on a file name, the second strictly narrower than the first; an empty name
 * fails both.
 */
#include "formats/rpm_names.h"

#include <algorithm>

namespace quarnel {

bool rpmWritableFileName(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    // The cast keeps UTF-8 bytes, negative where char is signed, from counting as control
    // characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\\';
  });
}

bool rpmInertFileName(std::string_view name) {
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  return !name.empty() && alnum(name.front()) && std::all_of(name.begin(), name.end(), [&alnum](char c) {
    return alnum(c) || c == '.' || c == '_' || c == '-' || c == '+';
  });
}

}  // namespace quarnel
