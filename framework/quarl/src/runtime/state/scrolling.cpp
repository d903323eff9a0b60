/*
 * Holds the scroller, stack and virtual-list maps in one block, reached through references bound
 * at construction, which relies on parts_ being declared ahead of them.
 */
#include "runtime/state/scrolling.h"

#include "el/hold.h"
#include "el/virtual_list.h"
#include "runtime/state/scroll.h"
#include "runtime/state/stack.h"

namespace quarl::runtime {

struct ScrollingState::Parts {
  std::unordered_map<std::uint64_t, types::ScrollState, quarl::FxHash> scrolls;
  std::unordered_map<std::uint64_t, types::Stack, quarl::FxHash> stacks;
  OrderedPathMap<el::virtual_list::VirtualList> virtual_lists;
};

ScrollingState::ScrollingState()
    : parts_(std::make_unique<Parts>()),
      scrolls(parts_->scrolls),
      stacks(parts_->stacks),
      virtual_lists(parts_->virtual_lists) {}

ScrollingState::~ScrollingState() = default;

// Forgets pending holds of both kinds; the scrollers' own offsets in scrolls are untouched.
void ScrollingState::drop_scroll_holds() {
  keeps.clear();
  reveals.clear();
}

}  // namespace quarl::runtime
