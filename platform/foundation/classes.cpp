/*
 * Keeps one process-wide register of class names, their class objects and the names taken away,
 * and answers lookups from it. Definitions add to the register, while a name in `absent` hides its
 * class from both lookups, whatever was defined. One mutex guards the whole register and is not
 * recursive, so code that holds it must not call another function that locks it.
 */
#include "platform/foundation/classes.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "platform/foundation/thread.h"

namespace platform::foundation {
namespace {

// The comma-separated names in `variable`: the app's own classes, which the loader registers
// before any of the app's code runs, and the classes a system lacks.
std::set<std::string, std::less<>> fromEnvironment(const char* variable) {
  std::set<std::string, std::less<>> names;
  const char* list = std::getenv(variable);
  std::string_view rest = list != nullptr ? list : "";
  while (!rest.empty()) {
    auto comma = rest.find(',');
    // Skips empty names: "A,,B" adds A, then finds the comma of ",B" at 0 and adds nothing, then
    // adds B. Blanks around a name are kept.
    if (comma != 0) names.emplace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return names;
}

struct Classes {
  std::mutex mutex;
  std::set<std::string, std::less<>> names = fromEnvironment("OCULET_PLATFORM_CLASSES");
  std::map<std::string, Id, std::less<>> objects;
  std::set<std::string, std::less<>> absent = fromEnvironment("OCULET_PLATFORM_ABSENT_CLASSES");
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
  return c.names.contains(name) && !c.absent.contains(name);
}

void defineClass(std::string name, Id classObject) {
  auto& c = classes();
  std::lock_guard lock(c.mutex);
  // Copied here, because the next line moves `name` into the map.
  c.names.insert(name);
  c.objects.insert_or_assign(std::move(name), std::move(classObject));
}

Id classObjectNamed(std::string_view name) {
  record("NSClassFromString " + std::string(name));
  auto& c = classes();
  std::lock_guard lock(c.mutex);
  // Checked first, so that a class object defined before or after the removal stays hidden.
  if (c.absent.contains(name)) return nullptr;
  auto it = c.objects.find(name);
  return it == c.objects.end() ? nullptr : it->second;
}

bool classTakenAway(std::string_view name) {
  auto& c = classes();
  std::lock_guard lock(c.mutex);
  return c.absent.contains(name);
}

}  // namespace platform::foundation

namespace platform::switches {

void removeClass(std::string name) {
  auto& c = foundation::classes();
  std::lock_guard lock(c.mutex);
  c.absent.insert(std::move(name));
}

void resetClasses() {
  auto& c = foundation::classes();
  std::lock_guard lock(c.mutex);
  // Names that came from the environment go too, and they stay gone: the variable is read only
  // when the register is built.
  c.absent.clear();
}

}  // namespace platform::switches
