#include "platform/reopen.h"

#include <utility>

namespace quarl::platform::reopen::mac {

namespace {
thread_local std::optional<Handler> slot;
}  // namespace

void install(Handler handler) { slot = std::move(handler); }

bool reopen() { return slot && *slot && (*slot)(); }

}  // namespace quarl::platform::reopen::mac
