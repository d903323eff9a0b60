// The cut of an elided or clamped text and how ranges of the source text move onto what is shown.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "text/span.h"

namespace quarl::text::decorations {
struct StrikeRange;
struct RingRange;
}  // namespace quarl::text::decorations

namespace quarl::runtime::text_layout {

// How a range that meets the cut is shown: selections cover the ellipsis, links leave it out.
enum class RangeMode : std::uint8_t { Selection, Link };

// The cut of an elided text: source[0, start) + "…" + source[end, len) is shown.
struct Elision {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Elision&, const Elision&) = default;

  static constexpr std::uint32_t kEllipsisBytes = 3;
  // A source range [a, b) moved onto the displayed text (decorations).
  std::pair<std::uint32_t, std::uint32_t> map(std::uint32_t a, std::uint32_t b) const;
  // A source range for boxes drawn over the displayed text, by mode.
  std::pair<std::uint32_t, std::uint32_t> display_range(std::uint32_t a, std::uint32_t b,
                                                        RangeMode mode) const;

  // Spans keep their empty results; the others drop every range that ends up empty.
  std::vector<text::span::Span> spans(std::span<const text::span::Span> spans) const;
  // The same into `out`, whose allocation is kept (probes reuse one array).
  void spans_into(std::span<const text::span::Span> spans,
                  std::vector<text::span::Span>& out) const;
  std::vector<text::span::TextHighlight> highlights(
      std::span<const text::span::TextHighlight> highlights) const;
  std::vector<text::decorations::RingRange> rings(
      std::span<const text::decorations::RingRange> rings) const;
  std::vector<text::decorations::StrikeRange> strikes(
      std::span<const text::decorations::StrikeRange> strikes) const;
};

}  // namespace quarl::runtime::text_layout
