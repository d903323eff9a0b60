#include "platform/foundation/classes.h"

#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/foundation/thread.h"

namespace platform::foundation {
namespace {

// The app's own classes, which the loader registers before any of the app's code runs: for
// tests, the comma-separated names in OCULET_PLATFORM_CLASSES.
std::set<std::string, std::less<>> fromEnvironment() {
  std::set<std::string, std::less<>> names;
  const char* list = std::getenv("OCULET_PLATFORM_CLASSES");
  std::string_view rest = list != nullptr ? list : "";
  while (!rest.empty()) {
    auto comma = rest.find(',');
    if (comma != 0) names.emplace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return names;
}

struct Classes {
  std::mutex mutex;
  std::set<std::string, std::less<>> names = fromEnvironment();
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
