#include "platform/macos/cursor.h"

#include <array>
#include <cstring>

namespace quarl::platform::macos::cursor {

using appkit::Args;
using appkit::as_bool;
using appkit::as_id;
using appkit::as_int;
using appkit::Class;
using appkit::class_named;
using appkit::Id;
using appkit::send;
using quarl::cursor::Cursor;
using quarl::cursor::CursorKind;

namespace {

constexpr std::string_view kCursorFolder =
    "/System/Library/Frameworks/ApplicationServices.framework/Versions/A/Frameworks/"
    "HIServices.framework/Versions/A/Resources/cursors/";

// 16 x 16 pixels, all of colour 0 of a two-colour table, which is transparent.
constexpr std::array<std::uint8_t, 55> kClearGif = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x10, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c,
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x02, 0x0e, 0x84, 0x8f, 0xa9,
    0xcb, 0xed, 0x0f, 0xa3, 0x9c, 0xb4, 0xda, 0x8b, 0xb3, 0x3e, 0x05, 0x00, 0x3b};

// A cursor built once per thread; an empty slot after a failed build stays empty.
struct Slot {
  bool tried = false;
  Id cursor;
};

Id built_once(Slot& slot, std::optional<std::string_view> name) {
  if (!slot.tried) {
    slot.tried = true;
    slot.cursor = image_cursor(name);
  }
  return slot.cursor;
}

Id for_kind(CursorKind kind) {
  thread_local Slot move, hidden;
  switch (kind) {
    case CursorKind::Default:
    case CursorKind::Image:
      return appkit::standard_cursor("arrowCursor");
    case CursorKind::Pointer:
      return appkit::standard_cursor("pointingHandCursor");
    case CursorKind::Text:
      return appkit::standard_cursor("IBeamCursor");
    case CursorKind::Grab:
      return appkit::standard_cursor("openHandCursor");
    case CursorKind::Grabbing:
      return appkit::standard_cursor("closedHandCursor");
    case CursorKind::NotAllowed:
      return appkit::standard_cursor("operationNotAllowedCursor");
    case CursorKind::Move:
      return built_once(move, "move");
    case CursorKind::ColumnResize:
      return appkit::standard_cursor("resizeLeftRightCursor");
    case CursorKind::RowResize:
      return appkit::standard_cursor("resizeUpDownCursor");
    case CursorKind::Crosshair:
      return appkit::standard_cursor("crosshairCursor");
    case CursorKind::Hidden:
      return built_once(hidden, std::nullopt);
  }
  return {};
}

}  // namespace

void set_ns_cursor(const Cursor& cursor) {
  Id c = for_kind(cursor.kind());
  if (!c) c = appkit::standard_cursor("arrowCursor");
  send(c, "set");
}

std::optional<Cursor> window_cursor(const Id& view, const Cursor& cursor) {
  if (!view) return cursor;
  const Id window = as_id(send(view, "window"));
  if (!window) return cursor;
  Cursor wanted = cursor;
  if (const auto* image = cursor.image()) {
    auto built = IMAGES.get(
        *image, 2, [](const quarl::cursor::image::CursorBitmap& b) { return ns_cursor(b); });
    if (built && *built) {
      send(window, "disableCursorRects");
      send(*built, "set");
      return std::nullopt;
    }
    wanted = Cursor(CursorKind::Default);
  }
  if (!as_bool(send(window, "areCursorRectsEnabled"))) {
    send(window, "enableCursorRects");
    send(window, "invalidateCursorRectsForView:", {view});
    set_ns_cursor(wanted);
  }
  return wanted;
}

void reassert(const quarl::cursor::CursorImage& image) {
  if (auto hit = IMAGES.cached(image, 2); hit && *hit && **hit) send(**hit, "set");
}

Id image_cursor(std::optional<std::string_view> name) {
  Class* image_class = class_named("NSImage");
  Class* cursor_class = class_named("NSCursor");
  if (!image_class || !cursor_class) return {};
  Id image = appkit::make(image_class);
  appkit::Point hot;
  if (name) {
    const std::string path = std::string(kCursorFolder) + std::string(*name) + "/cursor.pdf";
    image = as_id(send(image, "initByReferencingFile:", {path}));
    if (!image) return {};
    const appkit::Size size = appkit::as_size(send(image, "size"));
    hot = {size.width / 2, size.height / 2};
  } else {
    image = as_id(send(
        image, "initWithData:", {std::vector<std::uint8_t>(kClearGif.begin(), kClearGif.end())}));
    if (!image) return {};
  }
  return as_id(send(appkit::make(cursor_class), "initWithImage:hotSpot:", {image, hot}));
}

std::expected<Id, std::string> ns_cursor(const quarl::cursor::image::CursorBitmap& b) {
  for (const char* name : {"NSBitmapImageRep", "NSImage", "NSCursor", "NSColorSpace"})
    if (!class_named(name)) return std::unexpected(std::string(name) + " is unavailable");
  const std::int64_t width = b.width, height = b.height, row = width * 4;
  Id rep =
      as_id(send(appkit::make(class_named("NSBitmapImageRep")),
                 "initWithBitmapDataPlanes:pixelsWide:pixelsHigh:bitsPerSample:"
                 "samplesPerPixel:hasAlpha:isPlanar:colorSpaceName:bitmapFormat:"
                 "bytesPerRow:bitsPerPixel:",
                 {Id{}, width, height, std::int64_t(8), std::int64_t(4), true, false,
                  std::string("NSDeviceRGBColorSpace"), std::int64_t(0), row, std::int64_t(32)}));
  if (!rep) return std::unexpected("could not allocate a cursor bitmap");
  std::vector<std::uint8_t>* data = appkit::bitmap_data(*rep);
  const std::int64_t stride = as_int(send(rep, "bytesPerRow"));
  if (!data || stride < row) return std::unexpected("the cursor bitmap has no pixels");
  // Only whole rows the source and the rep both hold are copied.
  const std::size_t rows = std::min<std::size_t>(
      b.height, std::min(b.rgba.size() / std::size_t(std::max<std::int64_t>(row, 1)),
                         data->size() / std::size_t(std::max<std::int64_t>(stride, 1))));
  for (std::size_t y = 0; y < rows && row > 0; ++y) {
    const std::uint8_t* src = b.rgba.data() + y * std::size_t(row);
    std::uint8_t* dst = data->data() + y * std::size_t(stride);
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint8_t a = src[x * 4 + 3];
      for (int c = 0; c < 3; ++c)
        dst[x * 4 + c] = quarl::cursor::image::premultiply(src[x * 4 + c], a);
      dst[x * 4 + 3] = a;
    }
  }
  Id srgb = appkit::make(class_named("NSColorSpace"));
  srgb->put("name", std::string("sRGBColorSpace"));
  if (Id tagged = as_id(send(rep, "bitmapImageRepByRetaggingWithColorSpace:", {srgb})))
    rep = tagged;
  const float scale = b.scale > 0 ? b.scale : 1;
  Id image = as_id(send(appkit::make(class_named("NSImage")),
                        "initWithSize:", {appkit::Size{b.width / scale, b.height / scale}}));
  if (!image) return std::unexpected("NSImage refused the size");
  send(image, "addRepresentation:", {rep});
  Id cursor = as_id(send(appkit::make(class_named("NSCursor")), "initWithImage:hotSpot:",
                         {image, appkit::Point{b.hot_x / scale, b.hot_y / scale}}));
  if (!cursor) return std::unexpected("NSCursor refused the image");
  return cursor;
}

namespace {

class KitSink final : public quarl::cursor::os::CursorSink {
 public:
  explicit KitSink(Id view) : view_(std::move(view)) {}
  bool make_hidden() override { return bool(for_kind(CursorKind::Hidden)); }
  std::optional<CursorKind> window_cursor(const Cursor& request) override {
    const std::optional<Cursor> left = cursor::window_cursor(view_, request);
    if (!left) return std::nullopt;
    return left->kind();
  }
  void set_kind(CursorKind kind) override { set_ns_cursor(Cursor(kind)); }
  void reassert(const quarl::cursor::CursorImage& image) override { cursor::reassert(image); }

 private:
  Id view_;
};

}  // namespace

std::shared_ptr<quarl::cursor::os::CursorSink> sink(Id view) {
  return std::make_shared<KitSink>(std::move(view));
}

}  // namespace quarl::platform::macos::cursor
