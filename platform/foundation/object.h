// The root of the object model: every platform object has a run-time class name and lives in a
// shared reference, so that callers can hold it strongly or weakly as they would an object.
//
// The object runtime: an object's class has methods found by selector name ("accessibilityRole",
// "accessibilityAttributeValue:"). Every message travels in one calling convention: arguments and
// result are `Argument`s (nothing, a boolean, an integer, a real, a point, a size, a rectangle or
// an object). An object responds to a selector when its class has a method for it; a subclass may
// answer otherwise, as an object that forwards messages does.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/cg/geometry.h"

namespace platform::foundation {

class Object;
// A reference to any object, as `id` is; null is nil.
using Id = std::shared_ptr<Object>;
using Argument = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, cg::Point,
                              cg::Size, cg::Rect, Id>;
using Arguments = std::span<const Argument>;
// A method's implementation: the receiver and the arguments in, the result out (monostate for a
// method that returns nothing).
using Implementation = std::function<Argument(Object& self, Arguments arguments)>;

// The methods one class adds, by selector name.
class MethodTable {
 public:
  MethodTable() = default;
  MethodTable(std::initializer_list<std::pair<const std::string, Implementation>> methods)
      : methods_(methods) {}
  const Implementation* find(std::string_view selector) const {
    auto it = methods_.find(selector);
    return it == methods_.end() ? nullptr : &it->second;
  }
  void add(std::string selector, Implementation implementation) {
    methods_.insert_or_assign(std::move(selector), std::move(implementation));
  }

 private:
  std::map<std::string, Implementation, std::less<>> methods_;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // The name of the object's run-time class, as the object runtime reports it. Subclasses that
  // stand for private system classes (tool tips, menus) answer with those names.
  virtual std::string_view className() const { return "NSObject"; }

  // The method of the object's class for `selector` (class_getInstanceMethod), or null. A class
  // that adds methods answers from its own table first, then from its base class.
  virtual const Implementation* instanceMethod(std::string_view /*selector*/) const {
    return nullptr;
  }
  // respondsToSelector: true when the class has a method for the selector.
  virtual bool respondsToSelector(std::string_view selector) const {
    return instanceMethod(selector) != nullptr;
  }
  // Sends the message. A selector without a method crashes the process with "unrecognized
  // selector sent to instance", as the runtime's exception would.
  Argument performSelector(std::string_view selector,
                           std::initializer_list<Argument> arguments = {});
};

// A shared reference to `object` typed as its own class.
template <typename T>
std::shared_ptr<T> retain(T* object) {
  if (object == nullptr) return nullptr;
  return std::static_pointer_cast<T>(object->shared_from_this());
}

// The object a result holds, or null.
inline Id objectOf(const Argument& result) {
  const Id* object = std::get_if<Id>(&result);
  return object ? *object : nullptr;
}

// Core Foundation's reference counting over these objects (toll-free bridging): a C interface
// hands out `object` with one reference of its own (__bridge_retained), `release` (CFRelease)
// gives one back, and `bridge` (__bridge) reads the object without taking a reference.
const void* bridgeRetained(const Id& object);
void release(const void* object);
Id bridge(const void* object);

// The method `table` has for `selector`, unless the switches took that selector away from
// `className` (OCULET_PLATFORM_ABSENT_SELECTORS, see switches.h).
const Implementation* methodUnlessTakenAway(const MethodTable& table, std::string_view className,
                                            std::string_view selector);

}  // namespace platform::foundation

namespace platform::switches {
// Takes `selector` away from the class `className` (a private selector of a newer or older
// system); also read once from OCULET_PLATFORM_ABSENT_SELECTORS, comma-separated entries of the
// class name, a blank and the selector ("UITouch setWindow:").
void removeSelector(std::string className, std::string selector);
void resetSelectors();
}  // namespace platform::switches
