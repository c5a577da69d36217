// Public suffixes (libpsl): ICANN and private rules.
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

/// The public suffix of a host; the last label when no rule matches.
/// libpsl is opened by the first call; when it cannot be, a log line says
/// so and every suffix is the last label. Safe from several threads.
std::string publicSuffix(std::string_view host);

}  // namespace quarnel
