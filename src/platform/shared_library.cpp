/*
 * Opens libraries with dlopen; RTLD_NOW makes unresolved symbols fail here, not at a later call.
 */
#include "platform/shared_library.h"

namespace quarnel {

void* openSharedLibrary(const char* name, std::string& error) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    error = why ? why : "dlopen failed";
  }
  return library;
}

}  // namespace quarnel
