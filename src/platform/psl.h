// Public suffixes (libpsl): ICANN and private rules.
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

/// The public suffix of a host; the last label when no rule matches.
std::string publicSuffix(std::string_view host);

}  // namespace quarnel
