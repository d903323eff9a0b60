/*
 * Builds SDL cursors for shapes and pictures and puts them on screen. Requests meet in apply,
 * which takes a shape from the per-thread slots or a picture from the per-thread cache and falls
 * back to the arrow when neither yields a cursor. SdlSink fits this to the interface OsCursor
 * drives. The cursor on display is also held in slots.shown, so dropping a picture from the cache
 * does not free it while it is in use.
 */
#include "cursor/sdl.h"

#include <SDL2/SDL.h>
#include <X11/Xcursor/Xcursor.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace quarl::cursor::sdl {

namespace {

// A null cursor becomes an empty handle, which callers test for failure; otherwise the last copy
// of the handle frees the cursor.
Handle own(SDL_Cursor* c) {
  if (!c) return {};
  return Handle(c, [](void* p) { SDL_FreeCursor(static_cast<SDL_Cursor*>(p)); });
}

// Xcursor images hold premultiplied ARGB words, as SDL hands its colour cursors to the server.
Handle from_words(const std::uint32_t* words, int width, int height, int hot_x, int hot_y) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return {};
  // Copied row by row because the surface's pitch may be larger than the width times 4.
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch, words + y * width,
                std::size_t(width) * 4);
  Handle h = own(SDL_CreateColorCursor(s, hot_x, hot_y));
  SDL_FreeSurface(s);
  return h;
}

// A hand from the cursor theme under either of its names; the core font's hand otherwise.
Handle hand(const char* name, const char* other) {
  for (const char* n : {name, other}) {
    XcursorImage* image = XcursorLibraryLoadImage(n, nullptr, 24);
    if (!image) continue;
    static_assert(sizeof(XcursorPixel) == 4);
    Handle h = from_words(image->pixels, int(image->width), int(image->height), int(image->xhot),
                          int(image->yhot));
    // Released before the result is tested, so a failed name leaks nothing and the loop goes on to
    // the next one.
    XcursorImageDestroy(image);
    if (h) return h;
  }
  return own(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND));
}

Handle clear() {
  // Zero words are fully transparent in ARGB, which makes the hidden cursor.
  const std::array<std::uint32_t, 16 * 16> words{};
  return from_words(words.data(), 16, 16, 0, 0);
}

struct Slots {
  // Indexed by the CursorKind value, so a new kind needs a larger array. A slot that holds an
  // empty handle records a failed build, which is not tried again.
  std::array<std::optional<Handle>, 12> kinds;
  Handle shown;  // SDL keeps using the cursor it shows: held until another replaces it
};
thread_local Slots slots;
thread_local image::ImageCursors<Handle> pictures;

}  // namespace

Handle system(CursorKind kind) {
  auto& slot = slots.kinds[std::size_t(kind)];
  if (slot) return *slot;
  auto sys = [](SDL_SystemCursor id) { return own(SDL_CreateSystemCursor(id)); };
  Handle h;
  switch (kind) {
    case CursorKind::Default:
    case CursorKind::Image:
      h = sys(SDL_SYSTEM_CURSOR_ARROW);
      break;
    case CursorKind::Pointer:
      h = sys(SDL_SYSTEM_CURSOR_HAND);
      break;
    case CursorKind::Text:
      h = sys(SDL_SYSTEM_CURSOR_IBEAM);
      break;
    case CursorKind::Grab:
      h = hand("grab", "openhand");
      break;
    case CursorKind::Grabbing:
      h = hand("grabbing", "closedhand");
      break;
    case CursorKind::NotAllowed:
      h = sys(SDL_SYSTEM_CURSOR_NO);
      break;
    case CursorKind::Move:
      h = sys(SDL_SYSTEM_CURSOR_SIZEALL);
      break;
    case CursorKind::ColumnResize:
      h = sys(SDL_SYSTEM_CURSOR_SIZEWE);
      break;
    case CursorKind::RowResize:
      h = sys(SDL_SYSTEM_CURSOR_SIZENS);
      break;
    case CursorKind::Crosshair:
      h = sys(SDL_SYSTEM_CURSOR_CROSSHAIR);
      break;
    case CursorKind::Hidden:
      h = clear();
      break;
  }
  slot = h;
  return h;
}

std::expected<Handle, std::string> picture(const image::CursorBitmap& b) {
  const float scale = b.scale > 0 && std::isfinite(b.scale) ? b.scale : 1;
  // Goes from pixels to points: 64 pixels at scale 2 become 32, and a tiny picture keeps at least
  // 1.
  const int width = std::max(1, int(std::lround(b.width / scale)));
  const int height = std::max(1, int(std::lround(b.height / scale)));
  // Must come before the loops: it keeps b.width - 1 and b.height - 1 from wrapping and the reads
  // inside the buffer.
  if (b.width == 0 || b.height == 0 || b.rgba.size() < std::size_t(b.width) * b.height * 4)
    return std::unexpected("the cursor bitmap has no pixels");
  // Nearest pixel of the bitmap for each point; premultiplied as the server's cursors are.
  std::vector<std::uint32_t> words(std::size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    // At scale 2, row 5 takes row 10 of the bitmap.
    const std::uint32_t sy = std::min(b.height - 1, std::uint32_t(y * scale));
    for (int x = 0; x < width; ++x) {
      const std::uint32_t sx = std::min(b.width - 1, std::uint32_t(x * scale));
      const std::uint8_t* p = b.rgba.data() + (std::size_t(sy) * b.width + sx) * 4;
      const std::uint8_t a = p[3];
      // Straight red at alpha 128 packs as 0x80800000.
      words[std::size_t(y) * width + x] =
          std::uint32_t(a) << 24 | std::uint32_t(image::premultiply(p[0], a)) << 16 |
          std::uint32_t(image::premultiply(p[1], a)) << 8 | image::premultiply(p[2], a);
    }
  }
  const int hot_x = std::min(width - 1, int(b.hot_x / scale));
  const int hot_y = std::min(height - 1, int(b.hot_y / scale));
  Handle h = from_words(words.data(), width, height, hot_x, hot_y);
  if (!h) return std::unexpected(std::string("SDL refused the cursor: ") + SDL_GetError());
  return h;
}

void reassert(const CursorImage& image, float scale) {
  // The three tests are a cache entry, a picture that did not fail, and a non-empty handle. The
  // lookup also marks the entry as the most recently used.
  if (auto hit = pictures.cached(image, scale); hit && *hit && **hit) {
    SDL_SetCursor(static_cast<SDL_Cursor*>((**hit).get()));
    slots.shown = **hit;
  }
}

namespace {

class SdlSink final : public os::CursorSink {
 public:
  // The built cursor stays in its slot, so a later request to hide reuses it.
  bool make_hidden() override { return bool(system(CursorKind::Hidden)); }
  std::optional<CursorKind> window_cursor(const Cursor& request) override {
    if (!request.image()) return request.kind();
    if (apply(request, os::OsCursor::kImageScale)) return std::nullopt;
    // apply has already set the arrow here; returning the default kind has the caller set it
    // through set_kind as well.
    return CursorKind::Default;
  }
  // The scale matters only for pictures, so any value serves for a shape.
  void set_kind(CursorKind kind) override { apply(Cursor(kind), 1); }
  void reassert(const CursorImage& image) override {
    sdl::reassert(image, os::OsCursor::kImageScale);
  }
};

}  // namespace

std::shared_ptr<os::CursorSink> sink() { return std::make_shared<SdlSink>(); }

void release() {
  slots = Slots{};
  pictures.clear();
}

bool apply(const Cursor& cursor, float scale) {
  Handle h;
  if (const auto* image = cursor.image()) {
    if (auto built = pictures.get(*image, scale, picture)) h = *built;
  } else {
    h = system(cursor.kind());
  }
  // Taken before the fallback, so the caller learns that the arrow stands in for what was asked.
  const bool made = bool(h);
  if (!h) h = system(CursorKind::Default);
  // With no arrow either, the cursor on screen is left as it is.
  if (!h) return false;
  SDL_SetCursor(static_cast<SDL_Cursor*>(h.get()));
  // Replaced only after SDL has switched, because this may free the previous cursor.
  slots.shown = h;
  return made;
}

}  // namespace quarl::cursor::sdl
