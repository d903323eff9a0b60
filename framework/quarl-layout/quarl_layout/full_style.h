// The layout engine's full style record: the box, flexbox and alignment properties in their CSS
// form. Elements and layout slots carry it compactly (style.h); the engine reads it through that.
#pragma once

#include <cstdint>
#include <optional>

namespace quarl_layout::style {

enum class Display : std::uint8_t { Flex, Block, Grid, FlowRoot, None };
// Fixed is placed as absolute and sticky as relative; scrolling does the rest.
enum class Position : std::uint8_t { Static, Relative, Absolute, Fixed, Sticky };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };

// A length, a percentage (a fraction: 1 is 100 %), auto or an intrinsic sizing keyword. Each
// property takes a subset: paddings, borders and gaps take points and percent, margins and insets
// add auto, sizes and the flex basis take all.
struct Dim {
  enum class Kind : std::uint8_t { Points, Percent, Auto, MaxContent, MinContent };
  Kind kind = Kind::Auto;
  float value = 0.0f;

  static constexpr Dim points(float v) { return {Kind::Points, v}; }
  static constexpr Dim percent(float fraction) { return {Kind::Percent, fraction}; }
  static constexpr Dim automatic() { return {Kind::Auto, 0.0f}; }
  static constexpr Dim max_content() { return {Kind::MaxContent, 0.0f}; }
  static constexpr Dim min_content() { return {Kind::MinContent, 0.0f}; }

  constexpr bool is_points() const { return kind == Kind::Points; }
  constexpr bool is_percent() const { return kind == Kind::Percent; }
  constexpr bool is_auto() const { return kind == Kind::Auto; }
  // The length when this is one in points.
  constexpr std::optional<float> as_points() const {
    return kind == Kind::Points ? std::optional<float>(value) : std::nullopt;
  }
  // Points as they are, a percentage of `basis` when the basis is known; none otherwise.
  constexpr std::optional<float> resolve(std::optional<float> basis) const {
    if (kind == Kind::Points) return value;
    if (kind == Kind::Percent && basis) return *basis * value;
    return std::nullopt;
  }

  friend constexpr bool operator==(const Dim&, const Dim&) = default;
};

template <class T>
struct Edges {
  T left, right, top, bottom;
  friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

template <class T>
struct Size {
  T width, height;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// An alignment value: a keyword number and a modifier. The modifier is the overflow position of a
// positional keyword (0 default, 1 safe, 2 unsafe), the kind of distribution for `kSpace` (0
// between, 1 around, 2 evenly) and first (0) or last (1) for `kBaseline`.
struct Align {
  static constexpr std::uint8_t kNormal = 0;  // the default: stretching where that applies
  static constexpr std::uint8_t kStretch = 1;
  static constexpr std::uint8_t kBaseline = 2;
  static constexpr std::uint8_t kStart = 3;
  static constexpr std::uint8_t kEnd = 4;
  static constexpr std::uint8_t kCenter = 5;
  static constexpr std::uint8_t kFlexStart = 6;
  static constexpr std::uint8_t kFlexEnd = 7;
  static constexpr std::uint8_t kSpace = 8;
  static constexpr std::uint8_t kAuto = 9;  // self alignment unset: the parent's item alignment

  static constexpr std::uint8_t kSafe = 1;
  static constexpr std::uint8_t kUnsafe = 2;
  static constexpr std::uint8_t kBetween = 0;
  static constexpr std::uint8_t kAround = 1;
  static constexpr std::uint8_t kEvenly = 2;

  std::uint8_t modifier = 0;
  std::uint8_t keyword = kNormal;

  friend constexpr bool operator==(const Align&, const Align&) = default;
};

// Defaults are the engine's: a static flex item that neither grows nor shrinks below its basis
// unless told (shrink 1), auto sizes, zero boxes.
struct Style {
  Display display = Display::Flex;
  Position position = Position::Static;
  BoxSizing box_sizing = BoxSizing::BorderBox;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
  float scrollbar_width = 0.0f;

  Edges<Dim> inset{Dim::automatic(), Dim::automatic(), Dim::automatic(), Dim::automatic()};
  Size<Dim> size{Dim::automatic(), Dim::automatic()};
  Size<Dim> min_size{Dim::automatic(), Dim::automatic()};
  Size<Dim> max_size{Dim::automatic(), Dim::automatic()};
  std::optional<float> aspect_ratio;
  Edges<Dim> margin{Dim::points(0), Dim::points(0), Dim::points(0), Dim::points(0)};
  Edges<Dim> padding{Dim::points(0), Dim::points(0), Dim::points(0), Dim::points(0)};
  Edges<Dim> border{Dim::points(0), Dim::points(0), Dim::points(0), Dim::points(0)};

  Align align_items{};
  Align align_self{0, Align::kAuto};
  Align justify_items{};
  Align justify_self{0, Align::kAuto};
  Align align_content{};
  Align justify_content{};

  // width: the column gap, height: the row gap.
  Size<Dim> gap{Dim::points(0), Dim::points(0)};
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  Dim flex_basis = Dim::automatic();
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;

  // Property by property; floats as numbers (0 equals -0, NaN equals nothing).
  friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace quarl_layout::style
