// What a spec file can name of the files it packages. Pure; safe from
// several threads.
#pragma once

#include <string_view>

namespace quarnel {

/// Whether a file name can be written into %files and a shell line at all:
/// no control character, no double quote, no backslash.
bool rpmWritableFileName(std::string_view name);

}  // namespace quarnel
