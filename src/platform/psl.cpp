#include "platform/psl.h"

namespace quarnel {

// Placeholder until the libpsl lookup lands.
std::string publicSuffix(std::string_view host) {
  auto dot = host.rfind('.');
  return std::string(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

}  // namespace quarnel
