#include "platform/foundation/classes.h"

#include <mutex>
#include <set>

#include "platform/foundation/thread.h"

namespace platform::foundation {
namespace {

struct Classes {
  std::mutex mutex;
  std::set<std::string, std::less<>> names;
};

Classes& classes() {
  static Classes c;
  return c;
}

}  // namespace

void defineClass(std::string name) {
  auto& c = classes();
  std::lock_guard lock(c.mutex);
  c.names.insert(std::move(name));
}

bool classNamed(std::string_view name) {
  record("NSClassFromString " + std::string(name));
  auto& c = classes();
  std::lock_guard lock(c.mutex);
  return c.names.contains(name);
}

}  // namespace platform::foundation
