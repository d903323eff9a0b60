// The framework's cursor value as the kit's cursors: system cursors by kind, "move" and hidden
// cursors from images, custom cursors from RGBA pixels, applied to a window alongside the kit's
// cursor rectangles. Main thread; the caches are per thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cursor/cursor.h"
#include "cursor/image.h"
#include "cursor/os.h"
#include "platform/appkit/objc.h"

namespace quarl::platform::macos::cursor {

// The per-thread cache of image cursors, built at scale 2.
inline thread_local quarl::cursor::image::ImageCursors<appkit::Id> IMAGES;

// The kit's cursor for the kind (the arrow when it cannot be had), sent `set`.
void set_ns_cursor(const quarl::cursor::Cursor& cursor);
// Applies a cursor to the window of a content view (none: no view). Answers what the window
// layer still has to set, or none when this did it all.
std::optional<quarl::cursor::Cursor> window_cursor(const appkit::Id& view,
                                                   const quarl::cursor::Cursor& cursor);
// Sends `set` to the image's cursor when it is cached; never builds.
void reassert(const quarl::cursor::CursorImage& image);
// A system cursor file by name, or the hidden cursor without one; none when it cannot be built.
appkit::Id image_cursor(std::optional<std::string_view> name);
// Builds a cursor from a bitmap (premultiplied, sized in points); the error text otherwise.
std::expected<appkit::Id, std::string> ns_cursor(const quarl::cursor::image::CursorBitmap& bitmap);
// A window's cursors through the kit, for the window of a content view.
std::shared_ptr<quarl::cursor::os::CursorSink> sink(appkit::Id view);

}  // namespace quarl::platform::macos::cursor
