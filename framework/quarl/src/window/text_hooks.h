// What the window host does for a window's text system around its event loop.
#pragma once

#include "text/text_system.h"

namespace quarl::window {

// What the host asks of its window when the families changed.
class FollowTarget {
 public:
  virtual ~FollowTarget() = default;
  virtual void clear_memo() = 0;
  virtual void mark_layout_dirty() = 0;
  // Sets the relayout and redraw requests and asks the window for a redraw.
  virtual void request_relayout_and_redraw() = 0;
};

// Before the event loop waits: follow another window's family choice. True when it changed.
bool about_to_wait(text::TextSystem& text, FollowTarget& window);

// A virtual-desktop window with no other pending work is stale while its families are behind.
bool stale(const text::TextSystem& text, bool other_pending_work);

// After the window's renderer was dropped (the window was hidden): every atlas row uploads again
// and no cached layer's texture is held.
void renderer_dropped(text::TextSystem& text);

}  // namespace quarl::window
