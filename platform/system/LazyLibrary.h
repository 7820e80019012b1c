#pragma once
// A shared library opened on first use instead of at program start, and entry points that
// forward to it. A library that pulls in many others costs start-up time and memory for
// every run, also for runs that never call it. Without the library an entry point answers
// its `fail` value, so callers see the failure they already handle.
#include <dlfcn.h>

namespace platform {

// Opens `file` (a soname such as "libpulse.so.0") privately; null, with the reason on
// stderr, when it cannot be opened.
void* OpenLibrary(const char* file);

template <class F>
F ResolveEntryPoint(void* library, const char* name) {
  return library ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
}

}  // namespace platform

// Defines the entry point `name`, which forwards to the function of that name in the library
// `library()` returns; `fail` is what it answers without one.
#define VEMORRA_FORWARD(library, ret, name, params, args, fail)                                  \
  ret name params {                                                                              \
    static const auto real = ::platform::ResolveEntryPoint<decltype(&::name)>(library(), #name); \
    if (!real) return fail;                                                                      \
    return real args;                                                                            \
  }
