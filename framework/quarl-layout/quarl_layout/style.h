// An element's layout style in 64 bytes: the handful of properties elements use inline, the full
// record boxed only when a value does not fit. Building, cloning and comparing the common style
// costs no allocation; the comparison is two byte compares.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "quarl_layout/full_style.h"

namespace quarl_layout::style {

// bfloat16: the high half of an f32 whose low half is zero.
constexpr bool bf16_exact(float v) { return (std::bit_cast<std::uint32_t>(v) & 0xFFFFu) == 0; }
constexpr std::uint16_t bf16_bits(float v) {
  return static_cast<std::uint16_t>(std::bit_cast<std::uint32_t>(v) >> 16);
}
constexpr float bf16_value(std::uint16_t bits) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16);
}

class CompactStyle {
 public:
  // Indices of the ten inline f32 values.
  enum Slot : int {
    kWidth,
    kHeight,
    kMinWidth,
    kMinHeight,
    kMaxWidth,
    kMaxHeight,
    kPadLeft,
    kPadRight,
    kPadTop,
    kPadBottom,
  };
  // Size kind codes (two bits per size value).
  static constexpr std::uint8_t kPoints = 0, kPercent = 1, kAuto = 2, kMaxContent = 3;
  // Bits of `mode_bits`.
  static constexpr std::uint8_t kColumnGapPercent = 1u << 5, kRowGapPercent = 1u << 6,
                                kBasisZero = 1u << 7;

  // The engine's default style, inline.
  CompactStyle() = default;
  CompactStyle(const CompactStyle& other) { copy_from(other); }
  CompactStyle(CompactStyle&&) noexcept = default;
  CompactStyle& operator=(const CompactStyle& other) {
    if (this != &other) copy_from(other);
    return *this;
  }
  CompactStyle& operator=(CompactStyle&&) noexcept = default;
  ~CompactStyle() = default;

  // Encodes a full style: inline when every value fits, else with the style boxed.
  static CompactStyle from_style(Style style);
  // The full style: the boxed one, else decoded from the inline form with defaults elsewhere.
  Style to_style() const;
  // Whether a full style fits the inline form.
  static bool fits(const Style& style);

  friend bool operator==(const CompactStyle& a, const CompactStyle& b) {
    if (!a.cold_ && !b.cold_) return a.same_inline_bytes(b);
    return eq_cold(a, b);
  }

  // Setters: inline when there is no boxed style and the value fits, else through the full style.
  void set_width(Dim v) { set_size(kWidth, v); }
  void set_height(Dim v) { set_size(kHeight, v); }
  void set_min_width(Dim v) { set_size(kMinWidth, v); }
  void set_max_width(Dim v) { set_size(kMaxWidth, v); }
  void set_max_height(Dim v) { set_size(kMaxHeight, v); }
  void set_pad_left(float v) { set_padding(kPadLeft, v); }
  void set_pad_right(float v) { set_padding(kPadRight, v); }
  void set_pad_top(float v) { set_padding(kPadTop, v); }
  void set_pad_bottom(float v) { set_padding(kPadBottom, v); }
  void set_padding_all(float v);
  void set_gap(float column, float row);
  // Flex grow `g`, shrink 1 and a zero basis.
  void set_grow(float g);
  void set_flex_shrink(float v);
  void set_margin_left(float v);
  void set_margin_top(float v);
  void set_border(float left, float right, float top, float bottom);
  void set_aspect_ratio(std::optional<float> ratio);
  // Absolute with these insets (points or auto).
  void set_absolute_inset(Edges<Dim> inset);
  // The properties always mirrored inline; the boxed style, when present, follows.
  void set_position(Position p);
  void set_display(Display d);
  void set_flex_direction(FlexDirection d);
  void set_flex_wrap(FlexWrap w);
  void set_overflow(Overflow x, Overflow y);
  void set_align_items(Align a);
  void set_align_self(Align a);
  void set_justify_content(Align a);
  void set_align_content(Align a);

  // Any change to the full style, re-encoded (inline again when it fits).
  template <class Change>
  void modify(Change&& change) {
    std::unique_ptr<Style> box = std::move(cold_);
    if (!box) box = std::make_unique<Style>(to_style());
    std::forward<Change>(change)(*box);
    reencode(std::move(box));
  }

  // Reading, from the boxed style when there is one, else from the inline form.
  bool has_cold() const { return cold_ != nullptr; }
  const Style* cold() const { return cold_.get(); }

  // Codes 5 to 7 read as none.
  Display display() const {
    const unsigned code = mode_bits_ & 7u;
    return code >= 4 ? Display::None : static_cast<Display>(code);
  }
  bool is_displayed() const { return display() != Display::None; }
  bool is_flex_container() const { return display() == Display::Flex; }
  std::uint8_t position_code() const { return (mode_bits_ >> 3) & 3u; }
  Position position() const {
    const unsigned code = position_code();
    return code == 3 && cold_ ? cold_->position : static_cast<Position>(code);
  }
  bool is_absolute() const {
    const Position p = position();
    return p == Position::Absolute || p == Position::Fixed;
  }
  FlexDirection flex_direction() const { return static_cast<FlexDirection>(flex_bits_ & 3u); }
  FlexWrap flex_wrap() const {
    const unsigned w = (flex_bits_ >> 2) & 3u;
    return w >= 2 ? FlexWrap::WrapReverse : static_cast<FlexWrap>(w);
  }
  Overflow overflow_x() const { return static_cast<Overflow>((flex_bits_ >> 4) & 3u); }
  Overflow overflow_y() const { return static_cast<Overflow>((flex_bits_ >> 6) & 3u); }
  Align align_items() const { return decode_align(align_items_); }
  Align align_self() const { return decode_align(align_self_); }
  Align justify_content() const { return decode_align(justify_content_); }
  Align align_content() const { return decode_align(align_content_); }
  Align justify_items() const { return cold_ ? cold_->justify_items : Align{}; }
  Align justify_self() const { return cold_ ? cold_->justify_self : Align{0, Align::kAuto}; }

  Dim width() const { return cold_ ? cold_->size.width : inline_size(kWidth); }
  Dim height() const { return cold_ ? cold_->size.height : inline_size(kHeight); }
  Dim min_width() const { return cold_ ? cold_->min_size.width : inline_size(kMinWidth); }
  Dim min_height() const { return cold_ ? cold_->min_size.height : inline_size(kMinHeight); }
  Dim max_width() const { return cold_ ? cold_->max_size.width : inline_size(kMaxWidth); }
  Dim max_height() const { return cold_ ? cold_->max_size.height : inline_size(kMaxHeight); }
  Size<Dim> size() const { return {width(), height()}; }
  Size<Dim> min_size() const { return {min_width(), min_height()}; }
  Size<Dim> max_size() const { return {max_width(), max_height()}; }
  Dim pad_left() const { return cold_ ? cold_->padding.left : inline_padding(kPadLeft); }
  Dim pad_right() const { return cold_ ? cold_->padding.right : inline_padding(kPadRight); }
  Dim pad_top() const { return cold_ ? cold_->padding.top : inline_padding(kPadTop); }
  Dim pad_bottom() const { return cold_ ? cold_->padding.bottom : inline_padding(kPadBottom); }
  Edges<Dim> padding() const { return {pad_left(), pad_right(), pad_top(), pad_bottom()}; }
  Edges<Dim> margin() const { return cold_ ? cold_->margin : kZeroEdges; }
  Edges<Dim> border() const { return cold_ ? cold_->border : kZeroEdges; }
  Edges<Dim> inset() const { return cold_ ? cold_->inset : kAutoEdges; }
  Dim gap_column() const {
    return cold_ ? cold_->gap.width : inline_gap(gap_column_, mode_bits_ & kColumnGapPercent);
  }
  Dim gap_row() const {
    return cold_ ? cold_->gap.height : inline_gap(gap_row_, mode_bits_ & kRowGapPercent);
  }
  Size<Dim> gap() const { return {gap_column(), gap_row()}; }
  float flex_grow() const { return cold_ ? cold_->flex_grow : bf16_value(flex_grow_); }
  float flex_shrink() const { return cold_ ? cold_->flex_shrink : bf16_value(flex_shrink_); }
  Dim flex_basis() const {
    if (cold_) return cold_->flex_basis;
    return (mode_bits_ & kBasisZero) ? Dim::points(0) : Dim::automatic();
  }
  std::optional<float> aspect_ratio() const { return cold_ ? cold_->aspect_ratio : std::nullopt; }
  float scrollbar_width() const { return cold_ ? cold_->scrollbar_width : 0.0f; }
  BoxSizing box_sizing() const { return cold_ ? cold_->box_sizing : BoxSizing::BorderBox; }

  // The raw inline form.
  float raw_value(Slot s) const { return dims_[s]; }
  const float* raw_values() const { return dims_; }
  std::uint16_t kinds() const { return kinds_; }
  std::uint16_t raw_gap_column() const { return gap_column_; }
  std::uint16_t raw_gap_row() const { return gap_row_; }
  std::uint16_t raw_flex_grow() const { return flex_grow_; }
  std::uint16_t raw_flex_shrink() const { return flex_shrink_; }
  std::uint8_t flex_bits() const { return flex_bits_; }
  std::uint8_t mode_bits() const { return mode_bits_; }
  std::uint8_t raw_align_items() const { return align_items_; }
  std::uint8_t raw_align_self() const { return align_self_; }
  std::uint8_t raw_justify_content() const { return justify_content_; }
  std::uint8_t raw_align_content() const { return align_content_; }

  static std::uint8_t encode_align(Align a) {
    if (a.keyword >= Align::kAuto) return 0xFF;
    return static_cast<std::uint8_t>(((a.modifier & 3u) << 4) | a.keyword);
  }
  // A modifier of 3 reads as 2; a keyword of 9 or more as unset.
  static Align decode_align(std::uint8_t byte) {
    const std::uint8_t keyword = byte & 15u;
    if (keyword >= Align::kAuto) return Align{0, Align::kAuto};
    const std::uint8_t modifier = (byte >> 4) & 3u;
    return Align{static_cast<std::uint8_t>(modifier == 3 ? 2 : modifier), keyword};
  }

 private:
  // A boxed style leaves the inline values unread: their first eight bytes hold a stamp of the
  // box's contents instead. A copy keeps it and every change takes a new one, so equal stamps mean
  // equal styles without a comparison field by field, nor a read of either box.
  static std::uint64_t next_stamp();
  void restamp() {
    const std::uint64_t stamp = next_stamp();
    std::memcpy(dims_, &stamp, sizeof stamp);
  }
  std::uint64_t stamp() const {
    std::uint64_t stamp;
    std::memcpy(&stamp, dims_, sizeof stamp);
    return stamp;
  }
  // The boxed style about to change in place.
  Style& cold_mut() {
    restamp();
    return *cold_;
  }

  static bool eq_cold(const CompactStyle& a, const CompactStyle& b);
  void copy_from(const CompactStyle& other);
  // Writes every inline field from `style`; true when the style fits.
  bool encode(const Style& style);
  void reencode(std::unique_ptr<Style> box);
  void set_size(Slot slot, Dim v);
  void set_padding(Slot slot, float v);

  // Word by word: a memcmp of 40 bytes is a call, these are seven loads a side.
  bool same_inline_bytes(const CompactStyle& other) const {
    const auto words = [](const void* bytes, std::size_t n, std::uint64_t* out) {
      std::memcpy(out, bytes, n);
    };
    std::uint64_t a[7], b[7];
    words(dims_, sizeof dims_, a);
    words(other.dims_, sizeof dims_, b);
    words(&gap_column_, kTailBytes, a + 5);
    words(&other.gap_column_, kTailBytes, b + 5);
    std::uint64_t differ = 0;
    for (int i = 0; i < 7; ++i) differ |= a[i] ^ b[i];
    return differ == 0;
  }
  Dim inline_size(Slot s) const {
    static constexpr Dim::Kind kKinds[4] = {Dim::Kind::Points, Dim::Kind::Percent, Dim::Kind::Auto,
                                            Dim::Kind::MaxContent};
    return Dim{kKinds[(kinds_ >> (2 * s)) & 3u], dims_[s]};
  }
  Dim inline_padding(Slot s) const {
    const bool percent = (kinds_ >> (12 + (s - kPadLeft))) & 1u;
    return percent ? Dim::percent(dims_[s]) : Dim::points(dims_[s]);
  }
  static Dim inline_gap(std::uint16_t bits, bool percent) {
    return percent ? Dim::percent(bf16_value(bits)) : Dim::points(bf16_value(bits));
  }

  static constexpr std::size_t kTailBytes = 16;
  static constexpr Edges<Dim> kZeroEdges{Dim::points(0), Dim::points(0), Dim::points(0),
                                         Dim::points(0)};
  static constexpr Edges<Dim> kAutoEdges{Dim::automatic(), Dim::automatic(), Dim::automatic(),
                                         Dim::automatic()};

  float dims_[10] = {};
  std::unique_ptr<Style> cold_;
  std::uint16_t gap_column_ = 0;
  std::uint16_t gap_row_ = 0;
  std::uint16_t flex_grow_ = 0;
  std::uint16_t flex_shrink_ = 0x3F80;  // 1.0
  std::uint16_t kinds_ = 0x0AAA;        // sizes auto, paddings in points
  std::uint8_t flex_bits_ = 0;
  std::uint8_t mode_bits_ = 0;
  std::uint8_t align_items_ = 0;
  std::uint8_t align_self_ = 0xFF;
  std::uint8_t justify_content_ = 0;
  std::uint8_t align_content_ = 0;
};

static_assert(sizeof(CompactStyle) == 64);

}  // namespace quarl_layout::style
