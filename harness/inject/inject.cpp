// The library's load-time entry: loading libOculetInject starts the harness, with no call from the
// app. Built into the shared library only, never into the test library.
#include "platform/dispatch/queue.h"
#include "platform/dyld/images.h"

namespace {

using Entry = void (*)();

Entry entry() { return reinterpret_cast<Entry>(platform::dyld::lookupSymbol("OculetStart")); }

// Looked up in every loaded image, as the loader's default search does: when the entry cannot be
// found, nothing starts. A library that a debugger makes the app dlopen joins the global scope only
// once its constructors have run, so then the search is made again from the main queue.
__attribute__((constructor)) void oculet_inject() {
  if (Entry start = entry()) {
    start();
    return;
  }
  platform::dispatch::Queue::main().async([] {
    if (Entry start = entry()) start();
  });
}

}  // namespace
