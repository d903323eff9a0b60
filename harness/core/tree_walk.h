// The walk both platforms share, from the objects below a window to the harness's nodes: the depth
// limit, objects without a usable frame passed through to their children, clipping, and the
// covered mark. Each platform supplies only what differs, as a `Platform` type with
//   using Context, ViewRef, Step (a struct with at least `frame`, `host` and `children`);
//   static constexpr int kDepthLimit;
//   static std::optional<Step> enter(const Id&, Node& parent, CGRect clip, const ViewRef& host,
//                                    Context&): none skips the object;
//   static void place(const Id&, const Step&, Node& parent, CGRect visible, CGRect clip,
//                     int depth, Context&): makes its nodes and walks the children on.
#pragma once

#include <memory>
#include <optional>

#include "core/geometry.h"
#include "core/model.h"
#include "platform/foundation/object.h"

namespace Oculet::Walk {

using Id = platform::foundation::Id;

// What every walk carries from object to object: the window, the view holding keyboard focus and
// whether accessibility facts are wanted. Each platform adds its own.
template <typename WindowRef, typename ViewRef>
struct Context {
  WindowRef window;
  ViewRef focused;
  bool a11y = false;
};

// A node's platform object back from the node, and the reverse.
inline Id objectOf(const ObjectRef& ref) {
  using Object = platform::foundation::Object;
  return std::const_pointer_cast<Object>(std::static_pointer_cast<const Object>(ref));
}
inline ObjectRef refOf(const Id& object) {
  using Object = platform::foundation::Object;
  return std::static_pointer_cast<const void>(std::static_pointer_cast<const Object>(object));
}

template <typename Platform>
void visit(const Id& object, Node& parent, CGRect clip, const typename Platform::ViewRef& host,
           int depth, typename Platform::Context& ctx) {
  if (depth >= Platform::kDepthLimit || !object) return;
  const std::optional<typename Platform::Step> step =
      Platform::enter(object, parent, clip, host, ctx);
  if (!step) return;
  if (!step->frame.isUsable()) {
    for (const Id& child : step->children) {
      visit<Platform>(child, parent, clip, step->host, depth + 1, ctx);
    }
    return;
  }
  const CGRect visible = clip.intersection(step->frame);
  if (!visible.isUsable()) return;
  Platform::place(object, *step, parent, visible, clip, depth, ctx);
}

// Each node but the root whose part inside the root's frame is usable gets the covered mark that
// `covered` gives for that part's centre (none leaves the node as it is).
template <typename Covered>
void markCovered(Tree& tree, Covered covered) {
  Node& root = *tree.root;
  root.walk([&](Node& node) {
    if (&node == &root) return;
    const CGRect visible = root.frame.intersection(node.frame);
    if (!visible.isUsable()) return;
    if (std::optional<bool> mark = covered(node, visible.center())) node.covered = *mark;
  });
}

}  // namespace Oculet::Walk
