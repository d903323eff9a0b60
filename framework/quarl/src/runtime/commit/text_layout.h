// What the commit asks of the text system for a text element and what it makes of the answer:
// measured sizes for the layout engine, single-line elision and line clamps with the ellipsis at a
// grapheme boundary, decorations moved onto the elided text, carets, the text's ink box and the
// scroll of single-line inputs.
//
// The algorithms are written against a text service `T` (the window's text system, or the fake
// one of the tests) that offers:
//   using Layout = <shared layout handle, copyable, false when empty>;
//   Layout layout(const Request&);                       laid out, through the caches
//   std::optional<float> run_width(const TextInput&, float scale, float& height);   (measure)
//   std::optional<Layout> run_full_layout(const TextInput&, float scale);   (lay_out_text)
//   std::uint64_t shape_key(const TextInput&, float scale, float width_px);
//   std::uint64_t elide_key(std::uint64_t shape, std::uint8_t kind, std::uint32_t parameter,
//                           Align alignment, const TextInput&, float width_px);
//   std::optional<std::pair<Layout, Elision>> find_elision(std::uint64_t key);  (stamp refreshed)
//   void keep_elision(std::uint64_t key, const Layout&, Elision, std::uint64_t shape, std::uint32_t
//   cost); void supersede(std::uint64_t shape_key); static Metrics metrics(const Layout&);  static
//   std::size_t line_count(const Layout&); static LineInfo line(const Layout&, std::size_t i);
//   static float caret_x(const Layout&, std::uint32_t byte, float caret_width);
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/model.h"
#include "edit/text_edit.h"
#include "quarl_base/rc.h"
#include "quarl_base/secret.h"
#include "runtime/state/elision.h"
#include "runtime/state/path_map.h"
#include "text/align.h"
#include "text/decorations.h"
#include "text/span.h"
#include "tokens/font.h"

namespace quarl::el::text_spec {
struct TextSpec;
}

namespace quarl::runtime::text_layout {

// A text's horizontal alignment; the values are the text system's codes for it.
enum class Align : std::uint8_t { Start = 0, End = 1, Centre = 3, Justified = 5 };
// The element's alignment setting in the text system's codes.
Align align_of(text::Align setting);

// The text element's specification as this module reads it.
struct TextInput {
  std::string_view text;
  std::span<const text::span::Span> spans;
  std::span<const edit::model::Block> blocks;   // all kinds 0: none
  std::span<const text::span::PillChip> boxes;  // inline boxes
  const tok::Font* font = nullptr;
  bool wrap = false;
  bool justify = false;
  Align align = Align::Start;  // start, centre or end
  bool elide = false;
  std::uint8_t elide_mode = 0;  // 0 end, 1 middle, other start
  std::uint32_t max_lines = 0;
  bool concealed = false;
  bool break_anywhere = false;
  bool fine_height = false;
  bool truncate_fade = false;
  // The shape key cached for one scale (f32 bits).
  std::optional<std::pair<std::uint32_t, std::uint64_t>> shape_cache;
  // A prefix of a shared run string, up to `run_offset`.
  Rc<const std::string> run;
  std::uint64_t run_key = 0;
  std::uint32_t run_offset = 0;
  std::optional<std::uint32_t> near;  // an input's caret
  // The bytes its scroller showed when it was last drawn, for a long text laid out near `near`.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> shown;

  bool has_blocks() const {
    return std::any_of(blocks.begin(), blocks.end(),
                       [](const edit::model::Block& b) { return b.kind != 0; });
  }
  std::optional<std::uint64_t> cached_key(float scale) const {
    if (shape_cache && shape_cache->first == std::bit_cast<std::uint32_t>(scale))
      return shape_cache->second;
    return std::nullopt;
  }
  float font_size() const { return font ? font->size : 13.0f; }
  // Points; NaN stays NaN.
  float line_height() const {
    const float lh = font ? font->line_height : 0.0f;
    return lh > 0 || std::isnan(lh) ? lh : font_size() * 1.25f;
  }
};
TextInput input_of(const el::text_spec::TextSpec& spec);

// One request to the text system.
struct Request {
  std::optional<std::uint64_t> key;  // the cached shape key, when it was cached for this scale
  std::string_view text;
  std::span<const text::span::Span> spans;
  const TextInput* input = nullptr;  // blocks, base style, break-anywhere
  bool with_boxes = true;
  float scale = 1;
  std::optional<float> wrap_width;  // pixels; none: one line, broken only at hard breaks
  Align alignment = Align::Start;
  bool cacheable = true;
};

struct Metrics {
  float width = 0;       // the widest line, trailing whitespace left out
  float full_width = 0;  // trailing whitespace included
  float height = 0;
};
struct LineInfo {
  std::uint32_t start = 0, end = 0;  // bytes
  float x = 0, advance = 0, trailing = 0;
  float bottom = 0;
};

// Rounding of text sizes: up to a whole pixel less a thousandth, or to 1/64 pixel.
float round_half_away(float v);
float ceil_width(float px);
float line_box_px(const TextInput& input, float layout_height, float scale);

// The alignment the text system lays the text out with: only wrapped text aligns (or justifies)
// its lines itself.
Align alignment_code(const TextInput& input);

// Grapheme boundaries of `text` (n graphemes give n + 1 offsets), offset by `base`.
std::vector<std::uint32_t> graphemes(std::string_view text, std::uint32_t base = 0);
// Every character of the text has the White_Space property.
bool all_white_space(std::string_view text);
// `end` moved back over the white space characters that precede it.
std::uint32_t trim_white_end(std::string_view text, std::uint32_t end);

// The caret's byte in the displayed text of an input.
std::uint32_t caret_index(const edit::TextEdit& edit, std::string_view displayed);

// The text's ink box inside its element and the layout origin, in points.
struct Extent {
  float x = 0, y = 0, w = 0, h = 0, origin_x = 0, origin_y = 0;
};
struct Insets {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// The displayed text for a cut, into `out` (reused across probes).
template <class S>
void join_cut(std::string_view source, Elision cut, S& out) {
  out.clear();
  out.append(source.substr(0, cut.start));
  if (cut.start >= source.size()) return;  // nothing cut
  out.append("\u2026");
  if (cut.end < source.size()) out.append(source.substr(cut.end));
}

// --- The algorithms over a text service ---

template <class T>
struct Ops {
  using Layout = typename T::Layout;

  // A width fits when it is a number no more than `max` + 0.5.
  static bool fits(float width, float max) { return !std::isnan(width) && width <= max + 0.5f; }

  // The layout of the text (or, when `cut` is given, of its elided form) with the element's
  // spans moved onto it.
  struct Prober {
    T& text;
    const TextInput& input;
    float scale;
    std::string buffer;
    std::vector<text::span::Span> spans;

    Layout lay_out(Elision cut, std::optional<float> wrap_width, Align alignment) {
      cut.spans_into(input.spans, spans);
      Request r;
      r.spans = spans;
      r.input = &input;
      r.with_boxes = false;
      r.scale = scale;
      r.wrap_width = wrap_width;
      r.alignment = alignment;
      r.cacheable = !input.concealed;
      if (input.concealed) {
        // Secret text is joined in a wiped buffer, freed right after the call.
        SecretString joined;
        join_cut(input.text, cut, joined);
        r.text = joined.view();
        return text.layout(r);
      }
      join_cut(input.text, cut, buffer);
      r.text = buffer;
      return text.layout(r);
    }
  };

  static std::uint64_t shape_key(T& text, const TextInput& input, float scale, float width) {
    if (auto k = input.cached_key(scale)) return *k;
    return text.shape_key(input, scale, width);
  }

  static Elision cut_of(const std::vector<std::uint32_t>& g, std::uint8_t mode, std::uint32_t d,
                        std::string_view source) {
    const std::uint32_t n = static_cast<std::uint32_t>(g.size() - 1);
    std::uint32_t prefix, suffix;
    if (mode == 0) {
      prefix = d;
      suffix = 0;
    } else if (mode == 1) {
      suffix = d / 2;
      prefix = d - suffix;
    } else {
      prefix = 0;
      suffix = d;
    }
    auto white = [&](std::uint32_t i) {
      return all_white_space(source.substr(g[i], g[i + 1] - g[i]));
    };
    while (prefix > 0 && white(prefix - 1)) --prefix;
    std::uint32_t tail = n - suffix;
    while (tail < n && white(tail)) ++tail;
    return Elision{g[prefix], g[tail]};
  }

  // The text on one line, cut to fit `max_px`, the ellipsis at the end, middle or start.
  static std::pair<Layout, Elision> truncated(T& text, const TextInput& input, float scale,
                                              float max_px) {
    std::optional<std::uint64_t> key;
    std::uint64_t shape = 0;
    if (!input.concealed) {
      shape = shape_key(text, input, scale, max_px);
      key = text.elide_key(shape, 0, input.elide_mode, Align::Start, input, max_px);
      if (auto hit = text.find_elision(*key)) return *hit;
    }
    const std::vector<std::uint32_t> g = graphemes(input.text);
    Prober probe{text, input, scale, {}, {}};
    probe.buffer.reserve(input.text.size() + 3);
    std::uint32_t low = 0, high = static_cast<std::uint32_t>(g.size() - 1);
    std::optional<std::pair<Layout, Elision>> best;
    while (low < high) {
      const std::uint32_t d = low + (high - low + 1) / 2;
      const Elision cut = cut_of(g, input.elide_mode, d, input.text);
      Layout l = probe.lay_out(cut, std::nullopt, Align::Start);
      if (fits(T::metrics(l).full_width, max_px)) {
        best.emplace(std::move(l), cut);
        low = d;
      } else {
        high = d - 1;
      }
    }
    if (!best) {
      const Elision cut = cut_of(g, input.elide_mode, 0, input.text);
      best.emplace(probe.lay_out(cut, std::nullopt, Align::Start), cut);
    }
    if (key) {
      const std::size_t shown = best->second.start + 3 + (input.text.size() - best->second.end);
      text.keep_elision(*key, best->first, best->second, shape, cost(shown));
    }
    return std::move(*best);
  }

  static std::uint32_t cost(std::size_t bytes) {
    const std::uint64_t c = std::uint64_t{bytes} * 64 + 2048;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(c, std::numeric_limits<std::uint32_t>::max()));
  }

  // Whether a layout breaks into at most `max_lines` lines, its last one fitting.
  static bool last_line_fits(const Layout& l, float wrap_px) {
    const std::size_t n = T::line_count(l);
    if (n == 0) return !(wrap_px + 0.5f < 0);
    const LineInfo last = T::line(l, n - 1);
    return fits(last.advance, wrap_px);
  }
  static bool needs_clamp(const Layout& l, std::uint32_t max_lines, float wrap_px) {
    return T::line_count(l) > max_lines || !last_line_fits(l, wrap_px);
  }

  // The paragraph clamped to `max_lines` lines, the ellipsis after the last text that fits.
  static std::pair<Layout, Elision> clamped(T& text, const TextInput& input, const Layout& full,
                                            std::uint32_t max_lines, float scale, float wrap_px,
                                            Align alignment) {
    std::optional<std::uint64_t> key;
    std::uint64_t shape = 0;
    if (!input.concealed) {
      shape = shape_key(text, input, scale, wrap_px);
      key = text.elide_key(shape, 1, max_lines, alignment, input, wrap_px);
      if (auto hit = text.find_elision(*key)) return *hit;
    }
    const std::uint32_t len = static_cast<std::uint32_t>(input.text.size());
    const std::size_t lines = T::line_count(full);
    const std::size_t last = std::min<std::size_t>(lines, max_lines) == 0
                                 ? 0
                                 : std::min<std::size_t>(lines, max_lines) - 1;
    std::uint32_t slice_start = 0, slice_end = len;
    if (lines > 0) {
      slice_start = std::min(T::line(full, last).start, len);
      if (lines > max_lines) slice_end = std::min(T::line(full, max_lines).end, len);
    }
    slice_end = std::max(slice_end, slice_start);
    const std::vector<std::uint32_t> g =
        graphemes(input.text.substr(slice_start, slice_end - slice_start), slice_start);
    // The ellipsis attaches to the previous line's text when nothing of the last line is kept.
    const std::uint32_t before = trim_white_end(input.text, slice_start);
    auto cut_for = [&](std::uint32_t k) {
      for (std::uint32_t j = k; j >= 1; --j) {
        if (!all_white_space(input.text.substr(g[j - 1], g[j] - g[j - 1])))
          return Elision{g[j], len};
      }
      return Elision{before, len};
    };
    Prober probe{text, input, scale, {}, {}};
    probe.buffer.reserve(input.text.size() + 3);
    auto fits_clamp = [&](const Layout& l) {
      return T::line_count(l) <= max_lines && last_line_fits(l, wrap_px);
    };
    std::uint32_t low = 0, high = static_cast<std::uint32_t>(g.size() - 1);
    std::optional<std::pair<Layout, Elision>> best;
    while (low < high) {
      const std::uint32_t d = low + (high - low + 1) / 2;
      const Elision cut = cut_for(d);
      Layout l = probe.lay_out(cut, wrap_px, alignment);
      if (fits_clamp(l)) {
        best.emplace(std::move(l), cut);
        low = d;
      } else {
        high = d - 1;
      }
    }
    if (!best) {
      const Elision cut = cut_for(0);
      best.emplace(probe.lay_out(cut, wrap_px, alignment), cut);
    }
    if (key)
      text.keep_elision(*key, best->first, best->second, shape, cost(best->second.start + 3));
    return std::move(*best);
  }
};

// Lays out `input` in pixels and reports its size in points, for the layout engine: `known`
// axes as given, others measured (wrapping at `available_width` when it is definite, at the
// narrowest for min-content, not at all for max-content).
enum class Space : std::uint8_t { Definite, MinContent, MaxContent };
struct Measured {
  float width = 0, height = 0;
};
template <class T>
Measured measure_text(T& text, const TextInput& input, float scale,
                      std::optional<float> known_width, std::optional<float> known_height,
                      Space space, float available_width) {
  Measured out{known_width.value_or(0.0f), known_height.value_or(0.0f)};
  if (known_width && known_height) return out;
  const bool wrap = input.wrap && space != Space::MaxContent;
  const float wrap_px = space == Space::Definite ? std::max(available_width, 0.0f) * scale : 0.0f;
  // A prefix of a shared run: its width from the run's own positions, not rounded.
  float run_height = 0;
  if (std::optional<float> run_width = text.run_width(input, scale, run_height)) {
    if (!known_width) out.width = std::max(0.0f, *run_width / scale);
    if (!known_height) out.height = line_box_px(input, run_height, scale) / scale;
    return out;
  }
  Request r;
  r.key = input.cached_key(scale);
  r.text = input.text;
  r.spans = input.spans;
  r.input = &input;
  r.scale = scale;
  if (wrap) r.wrap_width = wrap_px;
  r.alignment = Align::Start;
  r.cacheable = !input.concealed;
  typename T::Layout l = text.layout(r);
  const Metrics m = T::metrics(l);
  if (!known_width) {
    out.width = ceil_width(wrap ? m.width : m.full_width) / scale;
    if ((input.elide || input.truncate_fade || input.max_lines > 0) && space == Space::Definite) {
      out.width = std::min(out.width, available_width);
    }
  }
  if (!known_height) {
    float h = line_box_px(input, m.height, scale);
    const std::size_t lines = T::line_count(l);
    if (input.max_lines > 0 && lines > input.max_lines) {
      h = std::min(h, std::ceil(T::line(l, input.max_lines - 1).bottom));
    }
    out.height = h / scale;
  }
  return out;
}

// The ink box of a laid-out text inside its element (points) and the layout's origin.
template <class T>
Extent text_extent(const Insets& insets, const TextInput& input, const typename T::Layout& layout,
                   float x, float y, float w, float h, float scale) {
  const Metrics m = T::metrics(layout);
  float left = 0, right = m.width;
  const std::size_t n = T::line_count(layout);
  if (n > 0) {
    left = std::numeric_limits<float>::infinity();
    right = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
      const LineInfo line = T::line(layout, i);
      if (!std::isnan(line.x)) left = std::min(left, line.x);
      if (!std::isnan(line.x + line.advance)) right = std::max(right, line.x + line.advance);
    }
    if (!std::isfinite(left)) left = 0;
    if (!std::isfinite(right)) right = m.width;
  }
  const float inner_left = x + insets.left, inner_right = x + w - insets.right,
              inner_top = y + insets.top;
  float origin_x = inner_left;
  if (!input.wrap && input.align == Align::Centre)
    origin_x = inner_left + (inner_right - inner_left - m.width / scale) * 0.5f;
  if (!input.wrap && input.align == Align::End) origin_x = inner_right - m.width / scale;
  const float line_px = line_box_px(input, m.height, scale);
  Extent e;
  e.x = origin_x + left / scale;
  e.y = inner_top;
  e.w = std::max(0.0f, std::min((right - left) / scale, inner_right - e.x));
  e.h = std::min(line_px / scale, h - insets.top - insets.bottom);
  e.origin_x = origin_x;
  e.origin_y = inner_top;
  return e;
}

// Horizontal scroll of a single-line input, in pixels.
template <class T>
float single_line_offset(const edit::TextEdit& edit, std::string_view displayed,
                         const typename T::Layout& layout, float saved_pts, float scale,
                         float visible_px) {
  const std::uint32_t caret = std::min<std::uint32_t>(caret_index(edit, displayed),
                                                      static_cast<std::uint32_t>(displayed.size()));
  const float cw = round_half_away(1.5f * scale);
  const float x = T::caret_x(layout, caret, cw);
  const float saved = saved_pts * scale;
  const float candidate = visible_px - cw < x - saved ? x - visible_px + cw : saved;
  const float offset = std::max(0.0f, std::min(candidate, x));
  const float maximum = std::max(0.0f, cw + T::metrics(layout).width - visible_px);
  return std::min(maximum, offset);
}

template <class T>
float single_line_scroll(PathMap<float>& offsets, const std::string& key,
                         const edit::TextEdit& edit, std::string_view displayed, float scale,
                         float visible_px, const typename T::Layout& layout) {
  if (!edit.focused) {
    offsets.erase(key);
    return 0.0f;
  }
  const auto it = offsets.find(key);
  const float saved = it == offsets.end() ? 0.0f : it->second;
  const float px = single_line_offset<T>(edit, displayed, layout, saved, scale, visible_px);
  offsets.insert_or_assign(std::string(key), px / scale);
  return px;
}

}  // namespace quarl::runtime::text_layout
