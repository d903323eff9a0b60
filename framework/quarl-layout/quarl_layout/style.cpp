// The setters: a fast inline path, and the full style for what the inline form cannot hold.
#include "quarl_layout/style.h"

namespace quarl_layout::style {
namespace {

Dim& size_field(Style& s, CompactStyle::Slot slot) {
  switch (slot) {
    case CompactStyle::kWidth:
      return s.size.width;
    case CompactStyle::kHeight:
      return s.size.height;
    case CompactStyle::kMinWidth:
      return s.min_size.width;
    case CompactStyle::kMinHeight:
      return s.min_size.height;
    case CompactStyle::kMaxWidth:
      return s.max_size.width;
    case CompactStyle::kMaxHeight:
      return s.max_size.height;
    case CompactStyle::kPadLeft:
      return s.padding.left;
    case CompactStyle::kPadRight:
      return s.padding.right;
    case CompactStyle::kPadTop:
      return s.padding.top;
    case CompactStyle::kPadBottom:
      break;
  }
  return s.padding.bottom;
}

}  // namespace

void CompactStyle::set_size(Slot slot, Dim v) {
  std::uint8_t code = 0;
  switch (v.kind) {
    case Dim::Kind::Points:
      code = kPoints;
      break;
    case Dim::Kind::Percent:
      code = kPercent;
      break;
    case Dim::Kind::Auto:
      code = kAuto;
      break;
    case Dim::Kind::MaxContent:
      code = kMaxContent;
      break;
    case Dim::Kind::MinContent:
      modify([&](Style& s) { size_field(s, slot) = v; });
      return;
  }
  if (cold_) {
    modify([&](Style& s) { size_field(s, slot) = v; });
    return;
  }
  dims_[slot] = code <= kPercent ? v.value : 0.0f;
  const unsigned shift = 2u * static_cast<unsigned>(slot);
  kinds_ = static_cast<std::uint16_t>((kinds_ & ~(3u << shift)) | (unsigned{code} << shift));
}

void CompactStyle::set_padding(Slot slot, float v) {
  if (cold_) {
    modify([&](Style& s) { size_field(s, slot) = Dim::points(v); });
    return;
  }
  dims_[slot] = v;
  kinds_ = static_cast<std::uint16_t>(kinds_ & ~(1u << (12 + (slot - kPadLeft))));
}

void CompactStyle::set_padding_all(float v) {
  if (cold_) {
    modify([&](Style& s) {
      s.padding = {Dim::points(v), Dim::points(v), Dim::points(v), Dim::points(v)};
    });
    return;
  }
  for (int i = kPadLeft; i <= kPadBottom; ++i) dims_[i] = v;
  kinds_ &= 0x0FFF;
}

void CompactStyle::set_gap(float column, float row) {
  if (!cold_ && bf16_exact(column) && bf16_exact(row)) {
    gap_column_ = bf16_bits(column);
    gap_row_ = bf16_bits(row);
    mode_bits_ &= static_cast<std::uint8_t>(~(kColumnGapPercent | kRowGapPercent));
    return;
  }
  modify([&](Style& s) { s.gap = {Dim::points(column), Dim::points(row)}; });
}

void CompactStyle::set_grow(float g) {
  if (!cold_ && bf16_exact(g)) {
    flex_grow_ = bf16_bits(g);
    flex_shrink_ = bf16_bits(1.0f);
    mode_bits_ |= kBasisZero;
    return;
  }
  modify([&](Style& s) {
    s.flex_grow = g;
    s.flex_shrink = 1.0f;
    s.flex_basis = Dim::points(0);
  });
}

void CompactStyle::set_flex_shrink(float v) {
  if (!cold_ && bf16_exact(v)) {
    flex_shrink_ = bf16_bits(v);
    return;
  }
  modify([&](Style& s) { s.flex_shrink = v; });
}

void CompactStyle::set_margin_left(float v) {
  if (!cold_ && v == 0.0f) return;
  modify([&](Style& s) { s.margin.left = Dim::points(v); });
}

void CompactStyle::set_margin_top(float v) {
  if (!cold_ && v == 0.0f) return;
  modify([&](Style& s) { s.margin.top = Dim::points(v); });
}

void CompactStyle::set_border(float left, float right, float top, float bottom) {
  if (!cold_ && left == 0.0f && right == 0.0f && top == 0.0f && bottom == 0.0f) return;
  modify([&](Style& s) {
    s.border = {Dim::points(left), Dim::points(right), Dim::points(top), Dim::points(bottom)};
  });
}

void CompactStyle::set_aspect_ratio(std::optional<float> ratio) {
  modify([&](Style& s) { s.aspect_ratio = ratio; });
}

void CompactStyle::set_absolute_inset(Edges<Dim> inset) {
  if (!cold_ && inset.left.is_auto() && inset.right.is_auto() && inset.top.is_auto() &&
      inset.bottom.is_auto()) {
    mode_bits_ = static_cast<std::uint8_t>((mode_bits_ & ~0x18u) | (2u << 3));
    return;
  }
  modify([&](Style& s) {
    s.position = Position::Absolute;
    s.inset = inset;
  });
}

void CompactStyle::set_position(Position p) {
  const auto code = static_cast<unsigned>(p);
  if (!cold_ && code < 3) {
    mode_bits_ = static_cast<std::uint8_t>((mode_bits_ & ~0x18u) | (code << 3));
    return;
  }
  modify([&](Style& s) { s.position = p; });
}

void CompactStyle::set_display(Display d) {
  if (!cold_ && d != Display::Grid) {
    mode_bits_ = static_cast<std::uint8_t>((mode_bits_ & ~7u) | static_cast<unsigned>(d));
    return;
  }
  modify([&](Style& s) { s.display = d; });
}

void CompactStyle::set_flex_direction(FlexDirection d) {
  if (cold_) cold_mut().flex_direction = d;
  flex_bits_ = static_cast<std::uint8_t>((flex_bits_ & ~3u) | static_cast<unsigned>(d));
}

void CompactStyle::set_flex_wrap(FlexWrap w) {
  if (cold_) cold_mut().flex_wrap = w;
  flex_bits_ = static_cast<std::uint8_t>((flex_bits_ & ~0x0Cu) | static_cast<unsigned>(w) << 2);
}

void CompactStyle::set_overflow(Overflow x, Overflow y) {
  if (cold_) {
    Style& box = cold_mut();
    box.overflow_x = x;
    box.overflow_y = y;
  }
  flex_bits_ = static_cast<std::uint8_t>((flex_bits_ & 0x0Fu) | static_cast<unsigned>(x) << 4 |
                                         static_cast<unsigned>(y) << 6);
}

// The bytes always mirror the boxed style, so both are written.
void CompactStyle::set_align_items(Align a) {
  if (cold_) cold_mut().align_items = a;
  align_items_ = encode_align(a);
}

void CompactStyle::set_align_self(Align a) {
  if (cold_) cold_mut().align_self = a;
  align_self_ = encode_align(a);
}

void CompactStyle::set_justify_content(Align a) {
  if (cold_) cold_mut().justify_content = a;
  justify_content_ = encode_align(a);
}

void CompactStyle::set_align_content(Align a) {
  if (cold_) cold_mut().align_content = a;
  align_content_ = encode_align(a);
}

}  // namespace quarl_layout::style
