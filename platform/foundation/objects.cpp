/*
 * Sends messages to objects and counts the references that C interfaces hold on them.
 * performSelector finds a method through the object's virtual instanceMethod and calls it;
 * methodUnlessTakenAway is a table lookup that leaves out removed selectors. Two process-wide
 * states, each with its own mutex, stand behind this: the table of held objects and the set of
 * absent selectors.
 */
#include "platform/foundation/objects.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/foundation/thread.h"

namespace platform::foundation {

Argument Object::performSelector(std::string_view selector,
                                 std::initializer_list<Argument> arguments) {
  const Implementation* method = instanceMethod(selector);
  // A method can be found and still hold no function. A selector that a ScriptedObject only claims
  // has no method here, so sending it crashes although respondsToSelector says yes.
  if (method == nullptr || !*method) {
    crash(fmt::format("-[{} {}]: unrecognized selector sent to instance", className(), selector));
  }
  return (*method)(*this, Arguments(arguments.begin(), arguments.size()));
}

cg::Point GeometryValue::pointValue() const {
  const auto* point = std::get_if<cg::Point>(&value_);
  return point ? *point : cg::Point{};
}

cg::Size GeometryValue::sizeValue() const {
  const auto* size = std::get_if<cg::Size>(&value_);
  return size ? *size : cg::Size{};
}

cg::Rect GeometryValue::rectValue() const {
  const auto* rect = std::get_if<cg::Rect>(&value_);
  return rect ? *rect : cg::Rect{};
}

std::optional<std::string> stringOf(const Id& object) {
  if (auto* s = dynamic_cast<const StringObject*>(object.get())) return s->string();
  // The two string classes are not related by inheritance, so each needs its own cast; a null
  // object fails both and gives none.
  if (auto* s = dynamic_cast<const AttributedStringObject*>(object.get())) return s->string();
  return std::nullopt;
}

std::optional<double> numberOf(const Id& object) {
  if (auto* n = dynamic_cast<const NumberObject*>(object.get())) return n->doubleValue();
  return std::nullopt;
}

void ScriptedObject::addConstant(std::string selector, Argument result) {
  // The closure keeps its own copy of `result`, so an object in it lives as long as the method,
  // and each call hands out that same object.
  addMethod(std::move(selector), [result](Object&, Arguments) { return result; });
}

}  // namespace platform::foundation

namespace platform::foundation {

Argument BlockObject::call(std::initializer_list<Argument> arguments) const {
  const std::vector<Argument> list(arguments);
  return body_(list);
}

namespace {

struct Bridged {
  std::mutex mutex;
  // Objects with references held through the C interfaces, and how many.
  std::unordered_map<const void*, std::pair<Id, long>> held;
};

Bridged& bridged() {
  static Bridged b;
  return b;
}

struct AbsentSelectors {
  std::mutex mutex;
  bool loaded = false;
  std::set<std::pair<std::string, std::string>, std::less<>> entries;
};

AbsentSelectors& absentSelectors() {
  static AbsentSelectors a;
  return a;
}

}  // namespace

const void* bridgeRetained(const Id& object) {
  if (!object) return nullptr;
  auto& b = bridged();
  std::lock_guard lock(b.mutex);
  // The first reference creates the entry with a count of 0; each call adds one that a release has
  // to give back.
  auto& entry = b.held[object.get()];
  entry.first = object;
  ++entry.second;
  return object.get();
}

void release(const void* object) {
  if (object == nullptr) return;
  // Declared outside the lock's scope, so that the last reference drops after unlocking: a
  // destructor that calls release itself would otherwise lock the same mutex again.
  Id last;
  auto& b = bridged();
  {
    std::lock_guard lock(b.mutex);
    auto it = b.held.find(object);
    if (it == b.held.end()) return;
    if (--it->second.second == 0) {
      last = std::move(it->second.first);
      b.held.erase(it);
    }
  }
}

Id bridge(const void* object) {
  if (object == nullptr) return nullptr;
  // The address must be that of a living Object owned by a shared_ptr, in the form bridgeRetained
  // returns it.
  return static_cast<Object*>(const_cast<void*>(object))->shared_from_this();
}

const Implementation* methodUnlessTakenAway(const MethodTable& table, std::string_view className,
                                            std::string_view selector) {
  const Implementation* method = table.find(selector);
  if (method == nullptr) return nullptr;
  auto& a = absentSelectors();
  std::lock_guard lock(a.mutex);
  if (!a.loaded) {
    a.loaded = true;
    if (const char* list = std::getenv("OCULET_PLATFORM_ABSENT_SELECTORS")) {
      std::string_view rest(list);
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // Splits at the first blank: "UITouch setWindow:" becomes the pair "UITouch" and
        // "setWindow:". An entry without a blank is skipped.
        if (const auto blank = item.find(' '); blank != std::string_view::npos) {
          a.entries.emplace(std::string(item.substr(0, blank)),
                            std::string(item.substr(blank + 1)));
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
  }
  for (const auto& [name, taken] : a.entries) {
    if (name == className && taken == selector) return nullptr;
  }
  return method;
}

}  // namespace platform::foundation

namespace platform::switches {

void removeSelector(std::string className, std::string selector) {
  auto& a = foundation::absentSelectors();
  std::lock_guard lock(a.mutex);
  a.entries.emplace(std::move(className), std::move(selector));
}

void resetSelectors() {
  auto& a = foundation::absentSelectors();
  std::lock_guard lock(a.mutex);
  a.entries.clear();
  // Counts the variable as read, so that a reset before the first lookup keeps its entries out as
  // well.
  a.loaded = true;
}

}  // namespace platform::switches
