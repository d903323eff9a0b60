// What an edit shows: bullets for secure text, the composition spliced in at the selection, the
// offset mappings between model and display, pills and rich-text runs in display offsets; and
// the concealment of a stored secret.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "edit/text_edit.h"
#include "text/span.h"

namespace quarl::edit {
namespace {

using model::Block;
using model::Mark;
using model::MarkRange;

constexpr std::string_view kBullet = "\xE2\x80\xA2";
// A concealed multi-line field hides even the length of its secret.
constexpr std::size_t kMultiBullets = 12;
constexpr std::uint32_t kMultiDisplay = kMultiBullets * 3;

std::uint32_t count_chars(std::string_view s) {
  return static_cast<std::uint32_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string bullets(std::size_t n) {
  std::string out;
  out.reserve(n * kBullet.size());
  for (std::size_t i = 0; i < n; ++i) out += kBullet;
  return out;
}

}  // namespace

std::uint32_t TextEdit::display_index(std::uint32_t i) const {
  const std::string_view t = text.view();
  if (concealed() && line_mode == model::LineMode::Multi) return t.empty() ? 0 : kMultiDisplay;
  i = std::min<std::uint32_t>(i, static_cast<std::uint32_t>(t.size()));
  if (!concealed()) return i;
  // An offset inside a character counts from that character's start, like every outside offset.
  return 3 * count_chars(t.substr(0, floor(i)));
}

Range TextEdit::display_selection_range(std::uint32_t a, std::uint32_t b) const {
  if (concealed() && line_mode == model::LineMode::Multi) {
    return a == b || text.empty() ? Range(0, 0) : Range(0, kMultiDisplay);
  }
  return {display_index(a), display_index(b)};
}

void TextEdit::conceal() {
  if (!secure) return;
  revealed = false;
  const std::string_view t = text.view();
  const std::string shown = t.empty()                             ? std::string()
                            : line_mode == model::LineMode::Multi ? bullets(kMultiBullets)
                                                                  : bullets(count_chars(t));
  replace_text(shown);
}

Display TextEdit::display() const {
  const std::string_view t = text.view();
  if (secure) {
    if (revealed) return {std::string(t), std::nullopt};
    if (line_mode == model::LineMode::Multi)
      return {t.empty() ? std::string() : bullets(kMultiBullets), std::nullopt};
    return {bullets(count_chars(t)), std::nullopt};
  }
  if (preedit) {
    const std::uint32_t lo = floor(std::min(anchor, caret));
    const std::uint32_t hi = floor(std::max(anchor, caret));
    std::string out;
    out.reserve(t.size() + preedit->text.size());
    out.append(t.substr(0, lo));
    out.append(preedit->text.view());
    out.append(t.substr(hi));
    return {std::move(out), Range(lo, lo + static_cast<std::uint32_t>(preedit->text.size()))};
  }
  return {std::string(t), std::nullopt};
}

std::vector<Range> TextEdit::map_range_to_display(std::uint32_t s, std::uint32_t e) const {
  if (s >= e || concealed()) return {};
  s = floor(s);
  e = floor(e);
  if (s >= e) return {};
  const std::uint32_t lo = floor(std::min(anchor, caret));
  if (!preedit || lo >= e) return {Range(s, e)};
  const std::uint32_t hi = floor(std::max(anchor, caret));
  const auto p = static_cast<std::int64_t>(preedit->text.size());
  const std::int64_t shift = static_cast<std::int64_t>(lo) + p - hi;
  auto at = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
  std::vector<Range> out;
  if (s < hi) {
    if (s < lo) out.emplace_back(s, lo);
    if (hi < e) out.emplace_back(at(lo + p), at(e + shift));
  } else {
    out.emplace_back(at(s + shift), at(e + shift));
  }
  return out;
}

std::vector<DisplayPill> TextEdit::display_pills() const {
  std::vector<DisplayPill> out;
  if (secure) return out;
  for (const MarkRange& r : marks) {
    if (r.mark.kind != Mark::Kind::Pill) continue;
    const std::int64_t length = static_cast<std::int64_t>(r.end) - r.start;
    if (!preedit) {
      const std::uint32_t s = floor(r.start), e = floor(r.end);
      if (static_cast<std::int64_t>(e) - s == length && e > s) out.push_back({s, e, r.mark.text});
      continue;
    }
    const auto pieces = map_range_to_display(r.start, r.end);
    if (pieces.size() == 1 &&
        static_cast<std::int64_t>(pieces[0].second) - pieces[0].first == length) {
      out.push_back({pieces[0].first, pieces[0].second, r.mark.text});
    }
  }
  return out;
}

RichDisplaySpecs TextEdit::rich_display_specs(float base_weight,
                                              const model::RichStyle& style) const {
  RichDisplaySpecs out;
  if (secure) return out;
  auto effect = [&](const Mark& mark, std::uint32_t start, std::uint32_t end) {
    if (start >= end) return;
    text::span::Span span;
    span.start = start;
    span.end = end;
    switch (mark.kind) {
      case Mark::Kind::Bold:
        span.weight = std::min(std::max(base_weight + 250.0f, 600.0f), 900.0f);
        break;
      case Mark::Kind::Italic:
        span.italic = true;
        break;
      case Mark::Kind::Underline:
        span.underline = color::Color{0, 0, 0, 0};
        break;
      case Mark::Kind::Strike:
        out.strikes.push_back({start, end, std::nullopt});
        return;
      case Mark::Kind::Code:
        span.color = style.code_color;
        span.code = true;
        span.background = std::pair(style.code_background, 2.0f);
        break;
      case Mark::Kind::Link: {
        const color::Color c = style.link_color;
        span.color = c;
        span.underline = color::Color{c.r, c.g, c.b, 0.65f};
        out.links.emplace_back(mark.text, start, end);
        break;
      }
      case Mark::Kind::Pill:
        return;
    }
    out.spans.push_back(std::move(span));
  };
  out.spans.reserve(marks.size());
  out.links.reserve(
      static_cast<std::size_t>(std::count_if(marks.begin(), marks.end(), [](const MarkRange& r) {
        return r.mark.kind == Mark::Kind::Link;
      })));
  for (const MarkRange& r : marks) {
    // Without a composition a mark shows where it lies; a long text has many.
    if (!preedit) {
      effect(r.mark, floor(r.start), floor(r.end));
      continue;
    }
    for (const Range& piece : map_range_to_display(r.start, r.end)) {
      effect(r.mark, piece.first, piece.second);
    }
  }
  // The composition shows with the marks it will be typed with.
  if (preedit && !preedit->text.empty()) {
    const std::uint32_t lo = floor(std::min(anchor, caret));
    const auto composed = static_cast<std::uint32_t>(preedit->text.size());
    for (const Mark& m : active_marks()) effect(m, lo, lo + composed);
  }

  // The display is the text itself but for a composition.
  const std::optional<Display> composed_display =
      preedit ? std::optional<Display>(display()) : std::nullopt;
  const std::string_view d =
      composed_display ? std::string_view(composed_display->text) : text.view();
  const std::uint32_t display_lines = count_newlines(d) + 1;
  out.blocks = blocks;
  Block fill{};
  if (preedit) {
    const std::string_view t = text.view();
    const std::uint32_t lo = floor(std::min(anchor, caret));
    const std::uint32_t hi = floor(std::max(anchor, caret));
    const std::size_t first = count_newlines(t.substr(0, lo));
    const std::size_t last = count_newlines(t.substr(0, hi));
    if (first < out.blocks.size()) {
      fill = out.blocks[first];
      const std::size_t end = std::min(last + 1, out.blocks.size());
      if (first + 1 < end) {
        out.blocks.erase(out.blocks.begin() + static_cast<std::ptrdiff_t>(first + 1),
                         out.blocks.begin() + static_cast<std::ptrdiff_t>(end));
      }
    }
  }
  while (out.blocks.size() < display_lines) out.blocks.push_back(fill);

  if (std::none_of(out.blocks.begin(), out.blocks.end(),
                   [](const Block& b) { return b.kind == Block::kCode; }))
    return out;
  std::size_t line_start = 0;
  for (std::size_t line = 0; line < display_lines; ++line) {
    const std::size_t lf = d.find('\n', line_start);
    const std::size_t line_end = lf == std::string_view::npos ? d.size() : lf;
    if (out.blocks[line].kind == Block::kCode && line_end > line_start) {
      text::span::Span span;
      span.start = static_cast<std::uint32_t>(line_start);
      span.end = static_cast<std::uint32_t>(line_end);
      span.color = style.code_color;
      span.code = true;
      out.spans.push_back(std::move(span));
    }
    line_start = line_end + 1;
  }
  return out;
}

}  // namespace quarl::edit
