// The element walk: from the objects below a window to the harness's nodes, through views and
// accessibility elements alike, with clipping, lifting, merging and the synthesised hidden-text
// and touch-only nodes; then the nodes that other windows or unrelated views cover.
#pragma once

#include <vector>

#include "core/model.h"
#include "ios/walk_context.h"
#include "platform/cg/geometry.h"

namespace Oculet {
class IOSPlatform;
}

namespace Oculet::IOS {

// The objects directly below `object`: its accessibility elements, else its subviews.
std::vector<Id> children(Object& object);
void visit(const Id& object, Node& parent, platform::cg::Rect clip, const ViewRef& host, int depth,
           Context& ctx);
void markCovered(const IOSPlatform& platform, Tree& tree, const WindowRef& window);
int countNodes(Node& node);
bool takesTouches(const platform::uikit::View& view);

}  // namespace Oculet::IOS
