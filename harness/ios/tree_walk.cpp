/*
 * Turns a window's live views and accessibility elements into a tree of Nodes, and marks the nodes
 * that something else covers. Each object goes through Walk::visit with IOSWalk as its policy:
 * enter decides whether the object counts, measures it and gathers its children, then place makes
 * a node of it or lets its children attach to the parent, and visits them in turn. The Context
 * travels through the whole walk, and its visited set keeps an object reachable by two paths from
 * appearing twice. markCovered works on a tree already built and finds each node's view again by
 * hit testing.
 */
#include "ios/tree_walk.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/tree_walk.h"
#include "ios/description.h"
#include "ios/ios_platform.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/window.h"

namespace Oculet::IOS {

namespace json = oculet::json;
namespace uikit = platform::uikit;
namespace cg = platform::cg;

namespace {

constexpr int kDepthLimit = 96;
constexpr double kInvisibleAlpha = 0.01;

std::optional<std::string> identifierOf(const Object& o) {
  const uikit::Accessibility* a = uikit::accessibility(&o);
  if (a == nullptr) return std::nullopt;
  auto id = a->accessibilityIdentifier();
  // An empty identifier counts as none; otherwise it would be enough to make place create a node.
  if (id && id->empty()) return std::nullopt;
  return id;
}

// Objects with these roles get a node even when they are neither elements nor identified. A role
// outside the list, such as "group", passes its children up to the parent instead.
bool isForcedRole(std::string_view role) {
  for (std::string_view forced : {"scrollview", "list", "row", "cell", "tab", "switch", "slider",
                                  "textfield", "securefield", "textarea"}) {
    if (role == forced) return true;
  }
  return false;
}

// Makes a node for a view that accessibility does not offer as an element. Element and view both
// refer to that view, and `facts` records why the node is there.
std::shared_ptr<Node> synthesised(std::string role, cg::Rect frame, const ViewRef& view,
                                  json::Object facts) {
  auto node = Node::make(std::move(role), frame);
  node->element = refOf(view);
  node->view = refOf(view);
  node->a11y = std::move(facts);
  return node;
}

// A table cell's row in its table's data (its first section), so that the row's id follows the
// row through scrolling; none for anything else.
std::optional<std::int64_t> rowIndex(const Object& o) {
  const auto* cell = dynamic_cast<const uikit::TableViewCell*>(&o);
  if (cell == nullptr) return std::nullopt;
  // Climbs through the ancestors, since views may lie between a cell and its table. The nearest
  // table decides, even when its answer is none.
  for (const uikit::View* v = cell->superview(); v != nullptr; v = v->superview()) {
    if (const auto* table = dynamic_cast<const uikit::TableView*>(v)) {
      const std::shared_ptr<uikit::IndexPath> path = table->indexPathForCell(cell);
      // Row 0 of section 1 would get the same index as row 0 of section 0, so rows outside the
      // first section get none.
      if (path && path->section() == 0 && path->row() >= 0) return path->row();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Allows for rounding of less than one unit: 10 and 10.6 match, 10 and 11 do not.
bool near(double a, double b) { return std::abs(a - b) < 1; }

// Folds a childless only child with the same frame and name into `n`.
void mergeSingleChild(Node& n) {
  if (n.children.size() != 1 || !n.name) return;
  Node& m = *n.children.front();
  if (!m.children.empty() || m.name != n.name) return;
  // Standardizing first lets a rectangle with a negative size match the same area written with a
  // positive one.
  const CGRect a = n.frame.standardized();
  const CGRect b = m.frame.standardized();
  if (!near(a.origin.x, b.origin.x) || !near(a.origin.y, b.origin.y) ||
      !near(a.size.width, b.size.width) || !near(a.size.height, b.size.height)) {
    return;
  }
  // This copy keeps the child alive through the clear() below, which would otherwise drop a
  // reference still needed for the lines after it.
  auto child = n.children.front();
  n.children.clear();
  // What `n` already has wins and the child only fills gaps. emplace follows the same rule: if `n`
  // says enabled is false, a child's true is ignored.
  if (!n.identifier) n.identifier = child->identifier;
  if (n.role == "group" || n.role == "other") n.role = child->role;
  if (!n.value) n.value = child->value;
  for (const auto& [key, state] : child->states) n.states.emplace(key, state);
}

}  // namespace

// Takes the first source that applies: a non-empty list of accessibility elements, then the
// counted elements, then the plain subviews. Null entries are dropped.
std::vector<Id> children(Object& o) {
  std::vector<Id> out;
  const uikit::Accessibility* a = uikit::accessibility(&o);
  if (a != nullptr && a->accessibilityElements() && !a->accessibilityElements()->empty()) {
    for (const Id& member : *a->accessibilityElements()) {
      if (member) out.push_back(member);
    }
    return out;
  }
  const long n = a != nullptr ? a->accessibilityElementCount() : uikit::notFound;
  // A count of zero is treated like no count at all, so a view that offers no elements is still
  // walked through its subviews.
  if (n == uikit::notFound || n < 1) {
    if (auto* view = dynamic_cast<uikit::View*>(&o)) {
      for (const auto& subview : view->subviews()) out.push_back(subview);
    }
    return out;
  }
  for (long i = 0; i < n; ++i) {
    if (Id element = a->accessibilityElementAtIndex(i)) out.push_back(std::move(element));
  }
  return out;
}

// place calls this before and after walking an object's children; an unchanged count means that
// nothing below it produced a node.
int countNodes(Node& node) {
  int count = 0;
  node.walk([&count](Node&) { ++count; });
  return count;
}

// A disabled control or a text field does not count as a control here, but can still qualify
// through a gesture recognizer of its own.
bool takesTouches(const uikit::View& v) {
  if (!v.isUserInteractionEnabled()) return false;
  if (auto* control = dynamic_cast<const uikit::Control*>(&v);
      control && control->isEnabled() && !dynamic_cast<const uikit::TextField*>(&v)) {
    return true;
  }
  // Scroll views bring recognizers for their own scrolling, so they are ruled out before the
  // recognizers are looked at.
  if (dynamic_cast<const uikit::ScrollView*>(&v)) return false;
  for (const auto& recognizer : v.gestureRecognizers()) {
    // A leading underscore marks a private class by convention; such recognizers are not taken as
    // a sign that the view reacts to touches.
    if (recognizer->isEnabled() && !recognizer->className().starts_with("_")) return true;
  }
  return false;
}

// What differs on this platform: objects are views and accessibility elements alike, each
// entered once; hidden elements and views that make no element of their own can still leave
// text or touch-only nodes; an object becomes a node only when it is an element, has an
// identifier or a role that always shows.
struct IOSWalk {
  using Context = IOS::Context;
  using ViewRef = IOS::ViewRef;
  // What enter hands to place. `view` is null for an accessibility element that is not a view,
  // while `host` is then the nearest enclosing view passed down from above.
  struct Step {
    cg::Rect frame;
    ViewRef host;
    std::vector<Id> children;
    ViewRef view;
    bool isElement = false;
  };
  static constexpr int kDepthLimit = IOS::kDepthLimit;

  static std::optional<Step> enter(const Id& o, Node& parent, cg::Rect clip, const ViewRef& host,
                                   Context& ctx) {
    if (ctx.visited.contains(o.get())) return std::nullopt;
    // Entered before the tests below, so an object they reject is not tried again by another path.
    ctx.visited.emplace(o.get(), o);
    auto view = std::dynamic_pointer_cast<uikit::View>(o);
    if (view) {
      // Returning nothing drops the whole subtree, not only this view.
      if (view->isHidden() || view->alpha() < kInvisibleAlpha) return std::nullopt;
      // A window is never walked as an object, so a walk has to start from a window's contents.
      if (dynamic_cast<uikit::Window*>(view.get())) return std::nullopt;
      if (view->className().find("ScrollIndicator") != std::string_view::npos) return std::nullopt;
    }
    const uikit::Accessibility* a = uikit::accessibility(o.get());

    if (a != nullptr && a->accessibilityElementsHidden()) {
      if (ctx.a11y && view) {
        if (auto text = visibleText(*view)) {
          const cg::Rect frame = view->convertRectToWindow(view->bounds());
          // place never sees an object that ends here, so the clip has to be tested on the spot.
          if (clip.intersection(frame).isUsable()) {
            parent.append(synthesised(
                "text", frame, view,
                json::Object{
                    {"element", false}, {"hiddenFromAccessibility", true}, {"text", *text}}));
            parent.children.back()->name = *text;
          }
        }
      }
      return std::nullopt;
    }

    cg::Rect frame;
    if (view) {
      frame = view->convertRectToWindow(view->bounds());
    } else if (a != nullptr) {
      // Accessibility frames are in screen coordinates and view frames are converted to the
      // window's. In a window whose origin is at x 100, an element at 120 becomes 20.
      const cg::Point origin = ctx.window->frame().origin;
      frame = a->accessibilityFrame().offsetBy(-origin.x, -origin.y);
    } else {
      frame = cg::Rect::make(0, 0, 0, 0);
    }
    const bool isElement = a != nullptr && a->isAccessibilityElement();
    // An accessibility element is a leaf: its subviews are not visited, because the element speaks
    // for them.
    std::vector<Id> below = isElement ? std::vector<Id>{} : children(*o);
    return Step{frame, view ? view : host, std::move(below), view, isElement};
  }

  static void place(const Id& o, const Step& step, Node& parent, cg::Rect visible, cg::Rect clip,
                    int depth, Context& ctx) {
    const ViewRef& view = step.view;
    // A view that clips, or any scroll view, narrows its children to its own visible part. Other
    // views pass the clip on unchanged, since their children may draw outside them.
    const cg::Rect childClip =
        view && (view->clipsToBounds() || dynamic_cast<uikit::ScrollView*>(view.get())) ? visible
                                                                                        : clip;
    const std::optional<std::string> identifier = identifierOf(*o);
    const std::string r = role(*o, step.isElement);
    auto walkOn = [&](Node& into) {
      for (const Id& child : step.children) {
        Walk::visit<IOSWalk>(child, into, childClip, step.host, depth + 1, ctx);
      }
    };

    if (step.isElement || identifier || isForcedRole(r)) {
      auto node = Node::make(r, step.frame);
      node->element = refOf(o);
      node->view = refOf(step.host);
      // An identifier equal to the parent's is left off, so that the outer node alone carries it.
      node->identifier = identifier == parent.identifier ? std::nullopt : identifier;
      if (node->role == "row") node->rowIndex = rowIndex(*o);
      describe(*node, *o, ctx);
      parent.append(node);
      walkOn(*node);
      // A container that ended up empty is dropped if it is not a view, or if it is a "_UI" view
      // without visible text. Other empty containers stay.
      if (!step.isElement && node->children.empty()) {
        if (!view || (view->className().starts_with("_UI") && !visibleText(*view))) {
          // The children went into `node` and not beside it, so it is still the parent's last
          // child and this removes exactly that node.
          parent.children.pop_back();
          return;
        }
      }
      if (!step.isElement) mergeSingleChild(*node);
      return;
    }

    const int before = countNodes(parent);
    walkOn(parent);
    // Only when nothing below produced a node does the view get one of its own, for its text or
    // else for the touches it takes. This avoids a second entry for content that a child already
    // shows.
    if (!ctx.a11y || !view || countNodes(parent) != before) return;
    if (auto text = visibleText(*view)) {
      parent.append(synthesised(
          "text", step.frame, view,
          json::Object{{"element", false}, {"text", *text}, {"hiddenFromAccessibility", true}}));
      parent.children.back()->name = *text;
    } else if (takesTouches(*view)) {
      parent.append(synthesised(
          "other", step.frame, view,
          json::Object{{"element", false}, {"unreachable", true}, {"interactive", true}}));
    }
  }
};

void visit(const Id& o, Node& parent, cg::Rect clip, const ViewRef& host, int depth, Context& ctx) {
  Walk::visit<IOSWalk>(o, parent, clip, host, depth, ctx);
}

void markCovered(const IOSPlatform& platform, Tree& tree, const WindowRef& window) {
  std::vector<WindowRef> others;
  for (const WindowRef& w : platform.allWindows()) {
    // Windows at the same level count as possible covers too, not only higher ones.
    if (w != window && !(w->windowLevel() < window->windowLevel())) others.push_back(w);
  }
  const cg::Point origin = window->frame().origin;
  Walk::markCovered(tree, [&](Node& n, CGPoint c) -> std::optional<bool> {
    auto v = std::dynamic_pointer_cast<uikit::View>(objectOf(n.view));
    if (!v) return std::nullopt;
    for (const WindowRef& other : others) {
      // Goes from this window's coordinates through the screen's to the other window's. With this
      // window at the origin and the other at y 700, the point (50, 720) becomes (50, 20).
      const cg::Point p{c.x + origin.x - other->frame().minX(),
                        c.y + origin.y - other->frame().minY()};
      auto hit = other->hitTest(p);
      // A hit on the other window itself means that none of its views took the point, so it does
      // not count as a cover.
      if (hit && hit.get() != other.get()) return true;
    }
    auto hit = window->hitTest({c.x, c.y});
    // A hit on an ancestor or descendant is no cover. A label in a button often yields the button,
    // because the label takes no touches, and both belong together.
    if (hit && hit != v && !hit->isDescendantOfView(v.get()) && !v->isDescendantOfView(hit.get())) {
      return true;
    }
    return std::nullopt;
  });
}

}  // namespace Oculet::IOS
