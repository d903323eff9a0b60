// What one tree walk carries from element to element: the window, its content view's place on
// the screen (to turn accessibility frames into window coordinates), the view holding keyboard
// focus, whether accessibility facts are wanted, and the node made for each element.
#pragma once

#include <memory>
#include <unordered_map>

#include "core/geometry.h"
#include "core/model.h"
#include "core/tree_walk.h"
#include "platform/cg/geometry.h"
#include "platform/foundation/object.h"

namespace platform::appkit {
class View;
class Window;
}  // namespace platform::appkit

namespace Oculet::Mac {

using Id = platform::foundation::Id;
using WindowRef = std::shared_ptr<platform::appkit::Window>;
using ViewRef = std::shared_ptr<platform::appkit::View>;

struct Context : Walk::Context<WindowRef, ViewRef> {
  ViewRef content;
  // The content view's bounds in global screen coordinates (bottom-left origin, y upwards).
  platform::cg::Rect contentScreen;
  std::unordered_map<const platform::foundation::Object*, Node*> elements;

  // A screen rectangle in window coordinates (top-left of the content view, y downwards).
  CGRect toWindow(const platform::cg::Rect& screen) const;
  // A window point on the screen.
  platform::cg::Point toScreen(const CGPoint& point) const;
};

using Walk::objectOf;
using Walk::refOf;

}  // namespace Oculet::Mac
