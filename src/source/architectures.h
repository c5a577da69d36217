// The architectures the distribution builds its Go programs for, as Go
// names them (GOARCH): the set a vendored spec builds and the one an
// advisory must admit to count. Constant; safe from any thread.
#pragma once

#include <array>
#include <string_view>

namespace quarnel {

/// The operating system the distribution ships (GOOS).
inline constexpr std::string_view kDistributionGoos = "linux";

/// The architectures the distribution builds, in this order.
inline constexpr std::array<std::string_view, 4> kDistributionGoarch = {"amd64", "arm64", "ppc64le", "s390x"};

}  // namespace quarnel
