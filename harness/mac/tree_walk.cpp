/*
 * Builds the node tree of a window from its accessibility elements. build fills a Context with the
 * content's screen position, the focused view and a map from elements to nodes, then visits the
 * content's children and the toolbar. The shared walk calls back into MacWalk, where enter reads
 * or rejects an element and place makes its node and descends. markCovered needs the finished map,
 * so it runs last. tree adds settling, window lookup and the optional contrast measurement.
 */
#include "mac/tree_walk.h"

#include <array>
#include <string_view>

#include "core/contrast.h"
#include "core/tree_walk.h"
#include "mac/description.h"
#include "mac/dyn.h"
#include "mac/element_access.h"
#include "mac/mac_platform.h"
#include "mac/roles.h"
#include "mac/rows.h"
#include "mac/screenshots.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace Oculet::Mac {

namespace appkit = platform::appkit;
namespace cg = platform::cg;
namespace foundation = platform::foundation;

namespace {

// Elements below this depth are not visited.
constexpr int kMaxDepth = 64;
// How far the covering test climbs from the hit element.
constexpr int kCoverClimb = 40;

// A view that cannot be seen: hidden, or it or a view above it all but transparent. The walk
// reaches views through accessibility children, which pass over containers that are not
// elements, so a transparent container's subviews would otherwise be listed.
bool unseen(const appkit::View& view) {
  if (view.isHiddenOrHasHiddenAncestor()) return true;
  // Each view's alpha is compared by itself, not multiplied with those above it.
  for (const appkit::View* v = &view; v != nullptr; v = v->superview()) {
    if (v->alphaValue() < kHiddenAlpha) return true;
  }
  return false;
}

bool skippedRole(std::string_view role) {
  static constexpr std::array<std::string_view, 5> roles = {
      "AXScrollBar", "AXValueIndicator", "AXGrowArea", "AXColumn", "AXIncrementor"};
  for (std::string_view r : roles) {
    if (r == role) return true;
  }
  return false;
}

}  // namespace

CGRect Context::toWindow(const cg::Rect& r) const {
  // Screen y grows upwards while tree y grows down from the content's top edge. With the content's
  // left at 100 and top at 900, a rectangle with left 120 and top 850 lands at (20, 50).
  return {r.minX() - contentScreen.minX(), contentScreen.maxY() - r.maxY(), r.size.width,
          r.size.height};
}

cg::Point Context::toScreen(const CGPoint& p) const {
  // The inverse for points: (20, 50) goes back to (120, 850).
  return {contentScreen.minX() + p.x, contentScreen.maxY() - p.y};
}

std::expected<Tree, HarnessError> tree(MacPlatform& platform, const WindowId& window, bool a11y) {
  platform.settleAccessibility();
  // Passes false for restore, unlike screenshot: reading a tree doesn't ask for a minimised window
  // to be brought back.
  auto resolved = platform.resolveWindow(window, false);
  if (!resolved) return std::unexpected(resolved.error());
  Tree result = build(**resolved, a11y);
  if (a11y) {
    std::optional<PixelBuffer> pixels;
    // Both calls take the same scale, so the buffer's pixels match the points of the node frames.
    // Without an image the measurement still runs, with a null buffer.
    if (auto image = render(**resolved, 2.0)) pixels = pixelBuffer(*image, 2.0);
    measureContrast(*result.root, pixels ? &*pixels : nullptr);
  }
  return result;
}

Tree build(appkit::Window& window, bool a11y) {
  const ViewRef content = window.contentView();
  const std::string id = MacPlatform::windowId(window);
  if (!content) {
    // Only an attached sheet can lack a content view here: an empty tree of the window.
    auto root = Node::make("window", {0, 0, 0, 0});
    root->element = refOf(foundation::retain<foundation::Object>(&window));
    return Tree(id, root);
  }
  Context ctx;
  ctx.window = foundation::retain(&window);
  ctx.content = content;
  // Taken once per tree, so every frame and hit-test point is converted against the same position.
  ctx.contentScreen =
      window.convertRectToScreen(content->convertRectToView(content->bounds(), nullptr));
  appkit::Responder* responder = window.firstResponder();
  // While a text field is being edited, the first responder is the window's shared field editor.
  // Its delegate is the field the user sees as focused.
  if (auto* editor = dynamic_cast<appkit::TextView*>(responder);
      editor && editor->isFieldEditor()) {
    ctx.focused = std::dynamic_pointer_cast<appkit::View>(editor->delegate());
  } else if (auto* view = dynamic_cast<appkit::View*>(responder)) {
    ctx.focused = foundation::retain<appkit::View>(view);
  }
  ctx.a11y = a11y;

  const cg::Size size = content->bounds().size;
  auto root = Node::make("window", {0, 0, size.width, size.height});
  if (!window.title().empty()) root->name = window.title();
  root->element = refOf(ctx.window);
  root->view = refOf(content);

  for (const Id& child : AXElement(content).children()) {
    visit(child, *root, root->frame, content, 1, ctx);
  }
  // A toolbar can lie outside the content, so it is clipped to the whole window instead of the
  // root's frame.
  const CGRect area = windowArea(window);
  for (const Id& element : toolbarElements(window)) {
    // Already reached through the content; a second visit would list it twice and redirect its map
    // entry.
    if (ctx.elements.contains(element.get())) continue;
    visit(element, *root, area, content, 1, ctx);
  }
  Tree tree(id, root);
  markCovered(tree, ctx);
  return tree;
}

// What differs on this platform: accessibility children, skipped views and roles, the element's
// own accessibility frame, and one node per element.
struct MacWalk {
  using Context = Mac::Context;
  using ViewRef = Mac::ViewRef;
  // What enter has read, handed to place so that role and children aren't fetched again.
  struct Step {
    CGRect frame;
    ViewRef host;
    std::vector<Id> children;
    std::string role;
    std::optional<std::string> subrole;
  };
  static constexpr int kDepthLimit = kMaxDepth;

  static std::optional<Step> enter(const Id& element, Node&, CGRect, const ViewRef& host,
                                   Context& ctx) {
    auto view = std::dynamic_pointer_cast<appkit::View>(element);
    // Tested before any accessibility attribute is read, so an unseen view costs no further
    // queries.
    if (view && unseen(*view)) return std::nullopt;
    const AXElement ax(element);
    std::string role = ax.role().value_or("AXUnknown");
    if (skippedRole(role)) return std::nullopt;
    std::optional<std::string> subrole = ax.subrole();

    ViewRef nextHost = host;
    if (view) {
      // An element that isn't a view, such as a cell, is tied to its control. Failing that, it
      // keeps the host passed down from its parent.
      nextHost = view;
    } else if (auto control = std::dynamic_pointer_cast<appkit::View>(
                   Dyn::obj(element.get(), "controlView"))) {
      nextHost = control;
    }
    std::vector<Id> children = ax.children();
    const CGRect frame = ctx.toWindow(ax.frame());
    return Step{frame, std::move(nextHost), std::move(children), std::move(role),
                std::move(subrole)};
  }

  static void place(const Id& element, const Step& step, Node& parent, CGRect visible, CGRect clip,
                    int depth, Context& ctx) {
    const AXElement ax(element);
    auto node = Node::make(mapRole(step.role, step.subrole), step.frame);
    node->element = refOf(element);
    node->view = refOf(step.host);
    node->identifier = ax.identifier();
    if (node->role == "row") node->rowIndex = rowIndex(element);
    describe(*node, ax, step.role, ctx);
    parent.append(node);
    // A plain pointer: the tree owns the node, so the map may be used only while the tree exists.
    ctx.elements[element.get()] = node.get();

    // Only scroll areas and lists narrow the clip to their visible part. A child that reaches
    // beyond a plain group is still judged by the clip from further out.
    const CGRect childClip = step.role == "AXScrollArea" || node->role == "list" ? visible : clip;
    for (const Id& child : step.children) {
      Walk::visit<MacWalk>(child, *node, childClip, step.host, depth + 1, ctx);
    }
  }
};

void visit(const Id& element, Node& parent, CGRect clip, const ViewRef& host, int depth,
           Context& ctx) {
  Walk::visit<MacWalk>(element, parent, clip, host, depth, ctx);
}

std::vector<Id> toolbarElements(appkit::Window& window) {
  auto toolbar = window.toolbar();
  if (!toolbar || !toolbar->isVisible()) return {};
  std::vector<Id> out;
  for (const Id& child : AXElement(foundation::retain<foundation::Object>(&window)).children()) {
    // The toolbar as accessibility reports it is preferred; the search through the views below is
    // only the fallback.
    if (child && AXElement(child).role() == "AXToolbar") out.push_back(child);
  }
  if (!out.empty()) return out;
  const ViewRef content = window.contentView();
  if (!content || content->superview() == nullptr) return {};
  std::function<ViewRef(appkit::View&)> find = [&](appkit::View& view) -> ViewRef {
    for (const ViewRef& sub : view.subviews()) {
      if (sub->className().find("NSToolbarView") != std::string_view::npos) return sub;
      if (auto found = find(*sub)) return found;
    }
    return nullptr;
  };
  // The toolbar's view is a relative of the content view, not part of it, so the search starts one
  // level up. Class names are matched by substring, which also accepts longer names containing it.
  appkit::View& top = *content->superview();
  if (top.className().find("NSToolbarView") != std::string_view::npos) {
    return {foundation::retain<foundation::Object>(&top)};
  }
  if (auto found = find(top)) return {found};
  return {};
}

CGRect windowArea(appkit::Window& window) {
  const ViewRef content = window.contentView();
  if (!content) return {0, 0, 0, 0};
  const cg::Rect contentScreen =
      window.convertRectToScreen(content->convertRectToView(content->bounds(), nullptr));
  const cg::Rect frame = window.frame();
  // Relative to the content's top left: with content 400 by 600 under a 52-point title area, the
  // result is (0, -52) with size 400 by 652.
  return {frame.minX() - contentScreen.minX(), contentScreen.maxY() - frame.maxY(), frame.width(),
          frame.height()};
}

void markCovered(Tree& tree, Context& ctx) {
  Node& root = *tree.root;
  // An attached sheet blocks the whole window, so everything but the root is marked without hit
  // tests.
  if (ctx.window->attachedSheet()) {
    root.walk([&](Node& node) {
      if (&node != &root) node.covered = true;
    });
    return;
  }
  const Id window = ctx.window;
  Walk::markCovered(tree, [&](Node& node, CGPoint centre) -> std::optional<bool> {
    Id hit = Dyn::hitTest(window.get(), ctx.toScreen(centre));
    // The element hit may have no node, for instance because its role is skipped, so the climb
    // goes on to the nearest ancestor that has one. If none turns up, the empty result leaves the
    // node undecided.
    for (int looked = 0; hit && looked < kCoverClimb; ++looked) {
      if (auto it = ctx.elements.find(hit.get()); it != ctx.elements.end()) {
        Node* owner = it->second;
        // Only an unrelated node covers: hitting a button's own label, or the group around the
        // button, leaves the button uncovered.
        return owner != &node && !node.isDescendant(*owner) && !owner->isDescendant(node);
      }
      hit = AXElement(hit).parent();
    }
    return std::nullopt;
  });
}

}  // namespace Oculet::Mac
