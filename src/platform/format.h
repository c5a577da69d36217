// Go-style text forms used in the tool's messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

/// The text in double quotes, escaped exactly as Go's strconv.Quote does (%q).
std::string quote(std::string_view s);

/// A list as Go prints it with %q: ["a" "b"].
std::string quoteList(const std::vector<std::string>& items);

/// A list as Go prints it with %v: [a b].
std::string plainList(const std::vector<std::string>& items);

}  // namespace quarnel
