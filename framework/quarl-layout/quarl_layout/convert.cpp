// Encoding a full style into the compact form and back, and equality when a style is boxed.
#include <atomic>
#include <utility>

#include "quarl_layout/style.h"

namespace quarl_layout::style {
namespace {

// Negative zero passes too, since the comparison is numeric.
constexpr bool is_zero_points(const Dim& d) {
  return d.kind == Dim::Kind::Points && d.value == 0.0f;
}

bool all_zero_points(const Edges<Dim>& e) {
  return is_zero_points(e.left) && is_zero_points(e.right) && is_zero_points(e.top) &&
         is_zero_points(e.bottom);
}

bool all_auto(const Edges<Dim>& e) {
  return e.left.is_auto() && e.right.is_auto() && e.top.is_auto() && e.bottom.is_auto();
}

// Two-bit size kind; false for a value the inline form cannot hold.
bool size_code(const Dim& d, std::uint8_t& code) {
  switch (d.kind) {
    case Dim::Kind::Points:
      code = CompactStyle::kPoints;
      return true;
    case Dim::Kind::Percent:
      code = CompactStyle::kPercent;
      return true;
    case Dim::Kind::Auto:
      code = CompactStyle::kAuto;
      return true;
    case Dim::Kind::MaxContent:
      code = CompactStyle::kMaxContent;
      return true;
    case Dim::Kind::MinContent:
      break;
  }
  // Still assigned on failure, because `encode` shifts the code into its bits before acting on the
  // result.
  code = CompactStyle::kPoints;
  return false;
}

}  // namespace

// Runs a full trial encoding, so the answer cannot drift from what `encode` accepts.
bool CompactStyle::fits(const Style& style) {
  CompactStyle scratch;
  return scratch.encode(style);
}

// Writes the inline fields and returns whether they represent the style completely. A misfit does
// not stop it: the remaining fields are still filled, and the caller is expected to box the style.
// `cold_` is left untouched.
bool CompactStyle::encode(const Style& s) {
  // Apart from `display`, none of these has an inline field, so each must hold the one value
  // tested here; `to_style` leaves them at the defaults of `Style`.
  bool fit = s.display != Display::Grid && !s.aspect_ratio && all_zero_points(s.margin) &&
             all_zero_points(s.border) && all_auto(s.inset) &&
             s.box_sizing == BoxSizing::BorderBox && s.justify_items == Align{} &&
             s.justify_self == Align{0, Align::kAuto} && s.scrollbar_width == 0.0f;

  const Dim* sizes[6] = {&s.size.width,      &s.size.height,    &s.min_size.width,
                         &s.min_size.height, &s.max_size.width, &s.max_size.height};
  const Dim* pads[4] = {&s.padding.left, &s.padding.right, &s.padding.top, &s.padding.bottom};
  // Bits 0 to 11 hold six two-bit size kinds and bits 12 to 15 flag percentage padding. The
  // maximum width, at index 4, takes bits 8 and 9.
  std::uint16_t kinds = 0;
  for (int i = 0; i < 6; ++i) {
    std::uint8_t code;
    fit &= size_code(*sizes[i], code);
    kinds |= static_cast<std::uint16_t>(code << (2 * i));
    dims_[i] = sizes[i]->value;
  }
  for (int i = 0; i < 4; ++i) {
    if (pads[i]->is_percent())
      kinds |= static_cast<std::uint16_t>(1u << (12 + i));
    else if (!pads[i]->is_points())
      fit = false;
    dims_[kPadLeft + i] = pads[i]->value;
  }
  kinds_ = kinds;

  std::uint8_t mode = static_cast<std::uint8_t>(s.display);
  // Returns the 16-bit form of the value and records a percentage in `mode`. A value that would
  // change in 16 bits is refused rather than rounded, which keeps the round trip exact.
  auto gap = [&](const Dim& d, std::uint8_t percent_bit) -> std::uint16_t {
    if (d.is_percent())
      mode |= percent_bit;
    else if (!d.is_points())
      fit = false;
    if (!bf16_exact(d.value)) {
      fit = false;
      return 0;
    }
    return bf16_bits(d.value);
  };
  // Both calls may set bits in `mode`, so they must precede its store into `mode_bits_`.
  gap_column_ = gap(s.gap.width, kColumnGapPercent);
  gap_row_ = gap(s.gap.height, kRowGapPercent);

  const auto position = static_cast<std::uint8_t>(s.position);
  if (position >= 3) fit = false;
  // Position takes bits 3 and 4, directly above the display value, which therefore has to stay
  // below 8.
  mode |= static_cast<std::uint8_t>((position < 3 ? position : 3) << 3);
  // Only two bases fit inline, zero points and auto. Comparing the bits excludes negative zero,
  // whose sign the single flag could not keep.
  if (s.flex_basis.is_points() && std::bit_cast<std::uint32_t>(s.flex_basis.value) == 0) {
    mode |= kBasisZero;
  } else if (!s.flex_basis.is_auto()) {
    fit = false;
  }
  mode_bits_ = mode;

  // Four fields of two bits each, so none of these enums may grow past the value 3 without a new
  // layout.
  flex_bits_ = static_cast<std::uint8_t>(
      static_cast<unsigned>(s.flex_direction) | static_cast<unsigned>(s.flex_wrap) << 2 |
      static_cast<unsigned>(s.overflow_x) << 4 | static_cast<unsigned>(s.overflow_y) << 6);
  align_items_ = encode_align(s.align_items);
  align_self_ = encode_align(s.align_self);
  justify_content_ = encode_align(s.justify_content);
  align_content_ = encode_align(s.align_content);

  auto factor = [&](float v) -> std::uint16_t {
    if (!bf16_exact(v)) {
      fit = false;
      return 0;
    }
    return bf16_bits(v);
  };
  flex_grow_ = factor(s.flex_grow);
  flex_shrink_ = factor(s.flex_shrink);
  return fit;
}

// The inline fields are filled either way; when they cannot hold everything, the boxed copy is
// what `to_style` reads.
CompactStyle CompactStyle::from_style(Style style) {
  CompactStyle c;
  if (!c.encode(style)) {
    c.cold_ = std::make_unique<Style>(style);
    c.restamp();
  }
  return c;
}

// Takes ownership of the box: it is freed if the style now fits inline, and otherwise kept under a
// fresh stamp.
void CompactStyle::reencode(std::unique_ptr<Style> box) {
  if (encode(*box)) return;
  cold_ = std::move(box);
  restamp();
}

std::uint64_t CompactStyle::next_stamp() {
  static std::atomic<std::uint64_t> last{0};
  // Stamps start at 1. Relaxed order is enough because only uniqueness matters, and the atomic
  // increment gives concurrent callers different numbers.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

Style CompactStyle::to_style() const {
  // The box takes precedence, since the inline fields may be incomplete beside it.
  if (cold_) return *cold_;
  Style s;
  s.display = display();
  s.position = static_cast<Position>(position_code());
  s.overflow_x = overflow_x();
  s.overflow_y = overflow_y();
  s.size = size();
  s.min_size = min_size();
  s.max_size = max_size();
  s.padding = padding();
  s.align_items = align_items();
  s.align_self = align_self();
  s.align_content = align_content();
  s.justify_content = justify_content();
  s.gap = gap();
  s.flex_direction = flex_direction();
  s.flex_wrap = flex_wrap();
  s.flex_basis = flex_basis();
  s.flex_grow = flex_grow();
  s.flex_shrink = flex_shrink();
  return s;
}

void CompactStyle::copy_from(const CompactStyle& other) {
  std::memcpy(dims_, other.dims_, sizeof dims_);
  // Copies a raw run of `kTailBytes` starting at `gap_column_`, so reordering or adding members
  // there means checking that constant.
  std::memcpy(&gap_column_, &other.gap_column_, kTailBytes);
  // Each object owns its box, hence a deep copy; a plain source also clears a box held here.
  cold_ = other.cold_ ? std::make_unique<Style>(*other.cold_) : nullptr;
}

// At least one side must be boxed, since the mixed case below dereferences that box.
bool CompactStyle::eq_cold(const CompactStyle& a, const CompactStyle& b) {
  // Equal stamps settle it without comparing the styles; differing stamps prove nothing, so the
  // contents decide.
  if (a.cold_ && b.cold_) return a.stamp() == b.stamp() || *a.cold_ == *b.cold_;
  const CompactStyle& boxed = a.cold_ ? a : b;
  const CompactStyle& plain = a.cold_ ? b : a;
  CompactStyle encoded;
  // A boxed style may still fit inline, so it is encoded for comparison. If it does not fit, no
  // plain style can equal it.
  if (!encoded.encode(*boxed.cold_)) return false;
  // Flag bytes exactly; values as numbers.
  if (encoded.kinds_ != plain.kinds_ || encoded.flex_bits_ != plain.flex_bits_ ||
      encoded.mode_bits_ != plain.mode_bits_ || encoded.align_items_ != plain.align_items_ ||
      encoded.align_self_ != plain.align_self_ ||
      encoded.justify_content_ != plain.justify_content_ ||
      encoded.align_content_ != plain.align_content_) {
    return false;
  }
  for (int i = 0; i < 10; ++i) {
    // Numeric equality: 0 and -0 match, while a NaN makes the styles unequal.
    if (!(encoded.dims_[i] == plain.dims_[i])) return false;
  }
  const std::uint16_t halves[4][2] = {{encoded.gap_column_, plain.gap_column_},
                                      {encoded.gap_row_, plain.gap_row_},
                                      {encoded.flex_grow_, plain.flex_grow_},
                                      {encoded.flex_shrink_, plain.flex_shrink_}};
  for (const auto& pair : halves) {
    // Decoded first, so that these four follow the same numeric rule as the full floats rather
    // than comparing bit patterns.
    if (!(bf16_value(pair[0]) == bf16_value(pair[1]))) return false;
  }
  return true;
}

}  // namespace quarl_layout::style
