// What one tree capture carries through the walk and the description of its objects.
#pragma once

#include <memory>
#include <unordered_map>

#include "core/model.h"
#include "core/tree_walk.h"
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

struct Context : Walk::Context<WindowRef, ViewRef> {
  // Every object the walk entered, held so that no address is reused while the capture runs.
  std::unordered_map<const Object*, Id> visited;
};

using Walk::objectOf;
using Walk::refOf;

}  // namespace Oculet::IOS
