// What one tree capture carries through the walk and the description of its objects.
#pragma once

#include <memory>
#include <unordered_map>

#include "core/model.h"
#include "platform/foundation/object.h"

namespace platform::uikit {
class View;
class Window;
}  // namespace platform::uikit

namespace Oculet::IOS {

using Id = platform::foundation::Id;
using Object = platform::foundation::Object;
using ViewRef = std::shared_ptr<platform::uikit::View>;
using WindowRef = std::shared_ptr<platform::uikit::Window>;

struct Context {
  WindowRef window;
  // The first responder when it is a view.
  ViewRef focused;
  bool a11y = false;
  // Every object the walk entered, held so that no address is reused while the capture runs.
  std::unordered_map<const Object*, Id> visited;
};

// A node's platform object back from the node, and the reverse.
inline Id objectOf(const ObjectRef& ref) {
  return std::const_pointer_cast<Object>(std::static_pointer_cast<const Object>(ref));
}
inline ObjectRef refOf(const Id& object) {
  return std::static_pointer_cast<const void>(std::static_pointer_cast<const Object>(object));
}

}  // namespace Oculet::IOS
