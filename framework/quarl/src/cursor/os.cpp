/*
 * Remembers the cursor last applied while the pointer was inside and turns each new request into a
 * send, a reassert or nothing. Timed reasserts act only while a picture is applied.
 */
#include "cursor/os.h"

#include <utility>

#include "quarl_base/fatal.h"

namespace quarl::cursor::os {

OsCursor::OsCursor(std::shared_ptr<CursorSink> sink) : sink_(std::move(sink)) {
  if (!sink_ || !sink_->make_hidden()) fatal("a 1x1 cursor image is valid");
}

void OsCursor::apply(const Cursor& request, bool inside) {
  // Emptying applied_ first means that leaving twice sends the arrow once, and that re-entering
  // always sends the request again.
  std::optional<Cursor> previous = std::exchange(applied_, std::nullopt);
  if (!inside) {
    if (previous) send(Cursor(CursorKind::Default));
    return;
  }
  applied_ = request;
  if (const CursorImage* image = request.image()) {
    const float previous_scale = std::exchange(image_scale_, kImageScale);
    const CursorImage* before = previous ? previous->image() : nullptr;
    // An unchanged picture is only set again, without going back through window_cursor.
    if (before && *before == *image && previous_scale == kImageScale) {
      sink_->reassert(*image);
      return;
    }
  } else if (previous && previous->kind() == request.kind()) {
    return;
  }
  send(request);
}

void OsCursor::send(const Cursor& request) {
  if (const std::optional<CursorKind> kind = sink_->window_cursor(request)) sink_->set_kind(*kind);
}

std::optional<Instant> OsCursor::reassert_at(Instant now) const {
  if (applied_ && applied_->image()) return now + kReassertEvery;
  return std::nullopt;
}

void OsCursor::reassert() {
  if (applied_ && applied_->image()) sink_->reassert(*applied_->image());
}

}  // namespace quarl::cursor::os
