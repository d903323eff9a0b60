// The library's load-time entry: loading libOculetInject starts the harness, with no call from the
// app. Built into the shared library only, never into the test library.
#include "platform/dyld/images.h"

namespace {

// Looked up in every loaded image, as the loader's default search does: when the entry cannot be
// found, nothing starts.
__attribute__((constructor)) void oculet_inject() {
  if (void* entry = platform::dyld::lookupSymbol("OculetStart")) {
    reinterpret_cast<void (*)()>(entry)();
  }
}

}  // namespace
