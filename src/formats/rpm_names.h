// What a spec file can name of the files it packages. Pure; safe from
// several threads.
#pragma once

#include <string_view>

namespace quarnel {

/// Whether a file name can be written into %files and a shell line at all:
/// no control character, no double quote, no backslash.
bool rpmWritableFileName(std::string_view name);

/// Whether a file name may be written into a spec file as it is, with
/// nothing that rpm's macro expansion, its %files globbing or a shell acts
/// on, even when rpm expands the name again after it found the file: an
/// ASCII letter or digit, then letters, digits, ".", "_", "-" and "+".
/// rpm expands the names that a relative %license, %doc or glob finds, so
/// no quoting or doubling makes any other name safe there.
bool rpmInertFileName(std::string_view name);

}  // namespace quarnel
