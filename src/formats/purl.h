// Package URLs ("pkg:<type>/<namespace>/<name>@<version>?<qualifiers>"),
// the names a bill of materials gives the software it lists. Only written,
// never read. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel {

/// One part of a package URL with every byte outside "A-Za-z0-9.-_~"
/// written "%XX" (upper-case hex): "v2.6.1+incompatible" gives
/// "v2.6.1%2Bincompatible".
std::string purlEncoded(std::string_view part);

/// "pkg:golang/<module>@<version>": the module path's elements encoded one
/// by one and joined by "/" (case kept: Go module paths are case-sensitive),
/// "@<version>" left out when `version` is empty.
std::string golangPurl(std::string_view module, std::string_view version);

/// "pkg:rpm/<vendor>/<name>@<version>" with the qualifiers in the order
/// given ("?arch=src"); the vendor lower-case, as package URLs spell it.
std::string rpmPurl(std::string_view vendor, std::string_view name, std::string_view version,
                    const std::vector<std::pair<std::string, std::string>>& qualifiers);

}  // namespace quarnel
