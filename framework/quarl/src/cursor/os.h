// A window's cursor as the platform shows it: the runtime's request applied only when it changes,
// the arrow when the pointer leaves, and a picture set again every 50 ms so that the system's own
// cursor handling does not replace it. Main thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "cursor/cursor.h"

namespace quarl::cursor::os {

using Instant = std::chrono::steady_clock::time_point;

// The platform under one window's cursor.
class CursorSink {
 public:
  virtual ~CursorSink() = default;
  // Readies the hidden cursor; false when it could not be made.
  virtual bool make_hidden() = 0;
  // Hands a request to the platform: none when it showed it itself (a picture), otherwise the
  // kind the window layer is to show (the default kind for a picture that could not be made).
  virtual std::optional<CursorKind> window_cursor(const Cursor& request) = 0;
  // The window layer's cursor for a kind; hidden is the hidden cursor.
  virtual void set_kind(CursorKind kind) = 0;
  // Sets the picture's built cursor again, when it was built; never builds.
  virtual void reassert(const CursorImage& image) = 0;
};

class OsCursor {
 public:
  static constexpr float kImageScale = 2;
  static constexpr std::chrono::milliseconds kReassertEvery{50};

  // A sink that cannot make the hidden cursor is a fatal error.
  explicit OsCursor(std::shared_ptr<CursorSink> sink);

  // Shows the request while the pointer is inside; the arrow once it has left.
  void apply(const Cursor& request, bool inside);
  // When a picture must next be set again; none for other cursors.
  std::optional<Instant> reassert_at(Instant now) const;
  void reassert();

  const std::optional<Cursor>& applied() const { return applied_; }

 private:
  void send(const Cursor& request);

  std::shared_ptr<CursorSink> sink_;
  std::optional<Cursor> applied_;
  float image_scale_ = 0;
};

}  // namespace quarl::cursor::os
