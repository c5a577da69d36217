#include "formats/rpm_names.h"

#include <algorithm>

namespace quarnel {

bool rpmWritableFileName(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\\';
  });
}

}  // namespace quarnel
