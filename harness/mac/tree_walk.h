// One window of the app as a UI tree: the walk from the content view down through the app's
// accessibility objects, the toolbar, ids, and the nodes that something else covers.
#pragma once

#include <expected>
#include <vector>

#include "core/error.h"
#include "core/model.h"
#include "core/platform.h"
#include "mac/walk_context.h"

namespace Oculet {
class MacPlatform;
}

namespace Oculet::Mac {

// The tree request: settles accessibility, resolves the window without restoring it, builds the
// tree and, in accessibility mode, adds contrast facts from a rendering at scale 2.
std::expected<Tree, HarnessError> tree(MacPlatform& platform, const WindowId& window, bool a11y);
// The walk itself; every operation that looks a node up by id builds afresh.
Tree build(platform::appkit::Window& window, bool a11y = false);
void visit(const Id& element, Node& parent, CGRect clip, const ViewRef& host, int depth,
           Context& ctx);
std::vector<Id> toolbarElements(platform::appkit::Window& window);
// The whole window frame in window coordinates: negative y by the title bar and toolbar.
CGRect windowArea(platform::appkit::Window& window);
void markCovered(Tree& tree, Context& ctx);

}  // namespace Oculet::Mac
