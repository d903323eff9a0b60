#include "window/text_hooks.h"

namespace quarl::window {

bool about_to_wait(text::TextSystem& text, FollowTarget& window) {
  if (!text.follow_chosen()) return false;
  window.clear_memo();
  window.mark_layout_dirty();
  window.request_relayout_and_redraw();
  return true;
}

bool stale(const text::TextSystem& text, bool other_pending_work) {
  return other_pending_work || text.families_behind();
}

void renderer_dropped(text::TextSystem& text) {
  text.glyph_atlas().invalidate();
  // The new renderer holds no cached layer, so the next build paints each one.
  text.glyph_atlas().cache_signatures.clear();
}

}  // namespace quarl::window
