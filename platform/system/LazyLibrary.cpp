/*
 * Opens a shared library with lazy binding and private symbols, printing the reason on failure.
 */
#include "platform/system/LazyLibrary.h"

#include <cstdio>

namespace platform {

void* OpenLibrary(const char* file) {
  void* handle = ::dlopen(file, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "vemorra: %s\n", ::dlerror());
  return handle;
}

}  // namespace platform
