// The root of the object model: every platform object has a run-time class name and lives in a
// shared reference, so that callers can hold it strongly or weakly as they would an object.
#pragma once

#include <memory>
#include <string_view>

namespace platform::foundation {

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // The name of the object's run-time class, as the object runtime reports it. Subclasses that
  // stand for private system classes (tool tips, menus) answer with those names.
  virtual std::string_view className() const { return "NSObject"; }
};

// A shared reference to `object` typed as its own class.
template <typename T>
std::shared_ptr<T> retain(T* object) {
  if (object == nullptr) return nullptr;
  return std::static_pointer_cast<T>(object->shared_from_this());
}

}  // namespace platform::foundation
