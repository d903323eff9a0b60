// Scroll-container settings: edge settings and the style of an edge fade.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "el/closure.h"

namespace quarl::el::scroll {

// The axes a scroll container scrolls along. Scrolling sideways, its children keep their natural
// width, and several of them stand in a row; scrolling both ways, they keep their own direction
// and their natural height too.
enum class Axes : std::uint8_t { Vertical, Horizontal, Both };

struct FadeStyle {
  // The first form: a fade measured along the content, turned into a ramp at an active edge.
  struct Span {
    float start = 0;
    float extent = 0;
    float ramp = 0;
    bool linear = false;
    friend bool operator==(const Span&, const Span&) = default;
  };
  // The second form: a ramp length in points.
  struct Ramp {
    float length = 0;
    bool linear = false;
    friend bool operator==(const Ramp&, const Ramp&) = default;
  };

  std::variant<Span, Ramp> form;
  std::uint8_t reversed = 0;
  std::uint16_t setting = 0;

  // The style and extent for one scroller edge: unchanged unless the edge is active and the style
  // is in the first form, which becomes a ramp of its third float with its own extent.
  static std::pair<FadeStyle, float> edge(const FadeStyle& style, bool active, float extent) {
    const Span* span = std::get_if<Span>(&style.form);
    if (!active || span == nullptr) return {style, extent};
    FadeStyle out = style;
    out.form = Ramp{span->ramp, span->linear};
    return {out, span->extent};
  }

  friend bool operator==(const FadeStyle&, const FadeStyle&) = default;
};

}  // namespace quarl::el::scroll

namespace quarl::el {

// A further edge behaviour: a kind with its amount and word.
struct EdgeExtra {
  std::uint8_t kind = 0;
  float amount = 0;
  std::uint32_t word = 0;
  friend bool operator==(const EdgeExtra&, const EdgeExtra&) = default;
};

struct ScrollEdges {
  std::array<float, 3> lengths{};
  std::array<std::uint8_t, 4> flags{};
  std::uint32_t word = 0;
  std::optional<EdgeExtra> extra;
  // Content fades out towards the edges beyond which more of it lies: the fade's length in
  // points (0: none) and its style.
  float fade = 0;
  scroll::FadeStyle fade_style{scroll::FadeStyle::Ramp{}};
  bool anchoring = false;   // at rest, the first visible row is kept in place
  float reveal_margin = 0;  // points left around a revealed target
  friend bool operator==(const ScrollEdges&, const ScrollEdges&) = default;
};

}  // namespace quarl::el

namespace quarl::el::scroll {

// Where a scroller stands, as its scroll-position watchers hear it (points; x then y).
struct Position {
  std::array<double, 2> offset{};
  std::array<double, 2> content{};   // the content's size: the viewport plus the scroll range
  std::array<double, 2> viewport{};  // the scroller's laid-out size
  bool user = false;                 // the user scrolled it since the last record
  friend bool operator==(const Position&, const Position&) = default;
};

// A scroll-position watcher; `quarl::runtime::scroll_watch::current` tells it more while it runs.
using Watcher = Closure<void(const Position&)>;

}  // namespace quarl::el::scroll
