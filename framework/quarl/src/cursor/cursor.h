// The pointer cursor an element asks for: a system shape, hidden, or an application picture.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quarl_base/rc.h"

namespace quarl::cursor {

// An encoded picture (PNG or any format the image decoder knows) with its hot spot in points.
struct CursorImage {
  Rc<const std::vector<std::uint8_t>> bytes;
  float hot_x = 0;
  float hot_y = 0;

  // Equal hot spots, and the same buffer or equal bytes.
  friend bool operator==(const CursorImage& a, const CursorImage& b) {
    if (a.hot_x != b.hot_x || a.hot_y != b.hot_y) return false;
    if (Rc<const std::vector<std::uint8_t>>::ptr_eq(a.bytes, b.bytes)) return true;
    if (!a.bytes || !b.bytes) return false;
    return *a.bytes == *b.bytes;
  }
};

enum class CursorKind : std::uint8_t {
  Default,
  Pointer,
  Text,
  Grab,
  Grabbing,
  NotAllowed,
  Move,
  ColumnResize,
  RowResize,
  Crosshair,
  Hidden,
  Image,
};

// The cursor value; an element without one holds an absent std::optional<Cursor>.
class Cursor {
 public:
  // A shape; asking for the image kind without a picture gives the default shape.
  Cursor(CursorKind kind = CursorKind::Default)
      : kind_(kind == CursorKind::Image ? CursorKind::Default : kind) {}
  static Cursor picture(CursorImage image) {
    Cursor c;
    c.kind_ = CursorKind::Image;
    c.image_ = std::move(image);
    return c;
  }

  CursorKind kind() const { return kind_; }
  // The picture of an image cursor, else none.
  const CursorImage* image() const { return image_ ? &*image_ : nullptr; }

  friend bool operator==(const Cursor&, const Cursor&) = default;

 private:
  CursorKind kind_;
  std::optional<CursorImage> image_;
};

}  // namespace quarl::cursor
