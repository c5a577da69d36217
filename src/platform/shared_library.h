// Shared libraries opened on first use instead of linked. A linked library
// is mapped, relocated and initialised at every start, with everything it
// links in turn; one that only some runs need (libcurl for the network,
// libpsl for unknown hosters) is opened by the first call that needs it.
#pragma once

#include <dlfcn.h>

#include <string>

namespace quarnel {

/// Opens the library `name` (a soname such as "libpsl.so.5") for the life
/// of the process; nullptr, with the loader's reason in `error`, when it
/// cannot. Safe from several threads.
void* openSharedLibrary(const char* name, std::string& error);

/// Binds `fn` to the function `name` of `library`; false, with the reason
/// in `error`, when the library has no such function.
template <typename Fn>
bool bindSymbol(void* library, const char* name, Fn& fn, std::string& error) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (!symbol) {
    const char* why = dlerror();
    error = why ? why : std::string(name) + ": no such symbol";
    return false;
  }
  fn = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace quarnel
