/*
 * Holds the parts of text layout that need no text service: moving byte ranges onto text with a
 * stretch replaced by an ellipsis, reading an element's specification into a TextInput, rounding
 * sizes, and finding grapheme, white space and caret positions. The templates of the header build
 * on them, probing cuts at grapheme boundaries, moving spans through Elision and rounding what
 * they measure. Text offsets are UTF-8 bytes.
 */
#include "runtime/commit/text_layout.h"

#include "el/text_spec.h"
#include "text/platform/icu.h"

namespace quarl::runtime::text_layout {

namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;

// d is negative when the cut is longer than the ellipsis, so the sum is made in 64 bits and
// clamped instead of wrapping.
std::uint32_t shifted(std::uint32_t p, std::int64_t d) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{p} + d, 0, 0xFFFFFFFFll));
}

template <class R>
std::vector<R> remap_dropping_empty(const Elision& e, std::span<const R> in) {
  std::vector<R> out;
  out.reserve(in.size());
  for (const R& r : in) {
    const auto [a, b] = e.map(r.start, r.end);
    if (a >= b) continue;
    R copy = r;
    copy.start = a;
    copy.end = b;
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace

// With bytes 5 to 10 cut and a three-byte ellipsis, d is -2: [0, 12) becomes [0, 10), [2, 7)
// becomes [2, 8) and [7, 12) becomes [8, 10). [6, 9) lies inside the cut and comes out empty at 8.
Range Elision::map(std::uint32_t a, std::uint32_t b) const {
  const std::uint32_t s = start, e = end, ellipsis_end = s + kEllipsisBytes;
  const std::int64_t d = std::int64_t{s} + kEllipsisBytes - std::int64_t{e};
  if (b <= s) return {a, b};
  if (a >= e) return {shifted(a, d), shifted(b, d)};
  if (a <= s && b > e) return {a, shifted(b, d)};
  if (a < s) return {a, ellipsis_end};  // runs into the cut: over the ellipsis
  if (b > e) return {ellipsis_end, shifted(b, d)};
  return {ellipsis_end, ellipsis_end};  // inside the cut, or from its start into it
}

// An end inside the cut takes in the ellipsis for a selection and leaves it out otherwise. With
// bytes 5 to 10 cut, [6, 9) gives 5 and 8 for a selection, but 8 and 5 in the other case, so
// compare the two before taking a length.
Range Elision::display_range(std::uint32_t a, std::uint32_t b, RangeMode mode) const {
  const std::uint32_t s = start, e = end;
  const std::int64_t d = std::int64_t{s} + kEllipsisBytes - std::int64_t{e};
  const bool selection = mode == RangeMode::Selection;
  const std::uint32_t from = a < s       ? a
                             : a >= e    ? shifted(a, d)
                             : selection ? s
                                         : s + kEllipsisBytes;
  const std::uint32_t to = b <= s ? b : b > e ? shifted(b, d) : selection ? s + kEllipsisBytes : s;
  return {from, to};
}

std::vector<text::span::Span> Elision::spans(std::span<const text::span::Span> spans) const {
  std::vector<text::span::Span> out;
  spans_into(spans, out);
  return out;
}

void Elision::spans_into(std::span<const text::span::Span> spans,
                         std::vector<text::span::Span>& out) const {
  out.assign(spans.begin(), spans.end());
  // Spans that shrink to nothing stay in the list, unlike highlights, rings and strikes, so count
  // and order still match the source.
  for (text::span::Span& s : out) std::tie(s.start, s.end) = map(s.start, s.end);
}

std::vector<text::span::TextHighlight> Elision::highlights(
    std::span<const text::span::TextHighlight> h) const {
  return remap_dropping_empty(*this, h);
}
std::vector<text::decorations::RingRange> Elision::rings(
    std::span<const text::decorations::RingRange> r) const {
  return remap_dropping_empty(*this, r);
}
std::vector<text::decorations::StrikeRange> Elision::strikes(
    std::span<const text::decorations::StrikeRange> s) const {
  return remap_dropping_empty(*this, s);
}

// The text view, the spans and the font pointer borrow from spec, which must outlive the result.
TextInput input_of(const el::text_spec::TextSpec& spec) {
  TextInput in;
  in.text = spec.content.view();
  in.spans = spec.spans;
  in.blocks = spec.rich_blocks;
  in.boxes = spec.pills;
  in.font = &spec.font;
  in.wrap = spec.wrap;
  in.justify = spec.justify;
  in.align = align_of(spec.align);
  in.elide = spec.elide;
  in.elide_mode = spec.elide_mode;
  in.max_lines = static_cast<std::uint32_t>(std::min<std::uint64_t>(spec.elision, 0xFFFFFFFFu));
  in.concealed = spec.concealed;
  in.break_anywhere = spec.secure_flag;
  in.fine_height = spec.fine_height;
  in.truncate_fade = spec.truncate_fade;
  in.run = spec.shared_text;
  in.run_key = spec.run_key;
  in.run_offset = spec.run_offset;
  in.near = spec.near;
  if (spec.shape_cache.validity != 0) {
    in.shape_cache =
        std::pair(std::bit_cast<std::uint32_t>(spec.shape_cache.scale), spec.shape_cache.key);
  }
  return in;
}

float round_half_away(float v) { return std::round(v); }

// The thousandth absorbs float noise: 100.0005 gives 100, while 100.002 gives 101.
float ceil_width(float px) { return std::ceil(px - 0.001f); }

float line_box_px(const TextInput& input, float layout_height, float scale) {
  const float lh = input.line_height();
  // A NaN line height keeps the layout's own height. Otherwise the line height is a minimum: 16.25
  // points at scale 2 over a 30 pixel layout give 32.5, which becomes 33, or stays 32.5 with
  // fine_height.
  float h = std::isnan(lh) ? layout_height : std::max(layout_height, lh * scale);
  if (input.fine_height) return std::round(h * 64.0f) / 64.0f;
  return std::ceil(h);
}

Align align_of(text::Align setting) {
  switch (setting) {
    case text::Align::Center:
      return Align::Centre;
    case text::Align::End:
      return Align::End;
    case text::Align::Start:
      break;
  }
  return Align::Start;
}

Align alignment_code(const TextInput& input) {
  if (!input.wrap) return Align::Start;
  return input.justify ? Align::Justified : input.align;
}

std::vector<std::uint32_t> graphemes(std::string_view text, std::uint32_t base) {
  const std::vector<std::size_t> g = text::platform::icu::grapheme_boundaries(text);
  std::vector<std::uint32_t> out;
  out.reserve(g.size());
  for (std::size_t b : g) out.push_back(base + static_cast<std::uint32_t>(b));
  // Callers take size() - 1 as the grapheme count, which would wrap on an empty list.
  if (out.empty()) out.push_back(base);
  return out;
}

bool all_white_space(std::string_view text) { return text::platform::icu::all_white_space(text); }

// Steps back a whole UTF-8 character at a time: for "a", a space and the three-byte U+3000, end
// goes from 5 to 2 to 1.
std::uint32_t trim_white_end(std::string_view text, std::uint32_t end) {
  end = std::min(end, static_cast<std::uint32_t>(text.size()));
  while (end > 0) {
    std::uint32_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!all_white_space(text.substr(start, end - start))) break;
    end = start;
  }
  return end;
}

std::uint32_t caret_index(const edit::TextEdit& edit, std::string_view displayed) {
  const std::string_view t = edit.text.view();
  const std::uint32_t len = static_cast<std::uint32_t>(t.size());
  auto on_char = [&](std::uint32_t i) {
    i = std::min(i, len);
    while (i > 0 && i < len && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
    return i;
  };
  std::uint32_t caret;
  if (!edit.preedit) {
    caret = std::min(edit.caret, len);
    if (edit.concealed()) {
      if (edit.line_mode == edit::model::LineMode::Multi) {
        // The display is a fixed twelve bullets.
        caret = t.empty() ? 0 : 36;
      } else {
        // A bullet takes three bytes, so the characters before the caret are counted by their lead
        // bytes: a caret after "é1", at byte 3, lands on byte 6.
        std::uint32_t chars = 0;
        for (std::uint32_t i = 0; i < caret; ++i)
          chars += (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
        caret = 3 * chars;
      }
    }
  } else {
    // The composed text stands where the selection began: with anchor 4, caret 9 and six composed
    // bytes without a cursor, the caret is at 10.
    const std::uint32_t start = on_char(std::min(edit.anchor, edit.caret));
    const std::uint32_t composed = static_cast<std::uint32_t>(edit.preedit->text.size());
    caret = start +
            (edit.preedit->cursor ? std::min(edit.preedit->cursor->second, composed) : composed);
  }
  return std::min(caret, static_cast<std::uint32_t>(displayed.size()));
}

}  // namespace quarl::runtime::text_layout
