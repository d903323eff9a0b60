// The cursor value on SDL2 under X11: SDL's system cursors, the hands from the cursor theme (the
// core font's hand when the theme has none), a transparent cursor for hidden, and pictures
// premultiplied and sized in points. Main thread; the cursors are kept per thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "cursor/cursor.h"
#include "cursor/image.h"
#include "cursor/os.h"

namespace quarl::cursor::sdl {

// An SDL cursor, freed when its last holder lets go.
using Handle = std::shared_ptr<void>;

// Shows the cursor over the process's SDL windows; pictures at the window's scale. Falls back to
// the arrow (and answers false) when the cursor could not be made.
bool apply(const Cursor& cursor, float scale);
// Frees this thread's cursors; before SDL's video ends, which they need to be freed.
void release();
// The SDL cursor for a kind (not the image kind); null when SDL made none.
Handle system(CursorKind kind);
// A colour cursor from a straight-alpha bitmap: premultiplied, sized and hot spot divided by the
// scale; the error text otherwise.
std::expected<Handle, std::string> picture(const image::CursorBitmap& bitmap);
// Shows the picture's cursor again when it was built at the scale; never builds.
void reassert(const CursorImage& image, float scale);
// A window's cursors through SDL: pictures at the window cursor's scale, kinds as `system`.
std::shared_ptr<os::CursorSink> sink();

}  // namespace quarl::cursor::sdl
