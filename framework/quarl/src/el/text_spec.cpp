/*
 * Keeps a text's shown form in step with the text as written. apply_case changes the letters and
 * moves spans, links and highlights to the new offsets, keeping the written text in `source`;
 * source_slice and copy_slice go the other way, from shown offsets back to what was written.
 * conceal puts bullets in place of the content and drops what was derived from it. layout_for
 * hands the result to the text system, with the stored shape key where it still fits. Offsets
 * count UTF-8 bytes, and methods that change the content also invalidate the shape.
 */
#include "el/text_spec.h"

#include <algorithm>
#include <bit>

#include "text/text_system.h"

namespace quarl::el::text_spec {
namespace {

// Offset 0 and the size count as boundaries, and so does any byte that is not a UTF-8 continuation
// (top bits 10). Inside a two-byte character, offset 1 is refused.
bool boundary(std::string_view s, std::uint32_t i) {
  return i == 0 || i == s.size() ||
         (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

std::uint32_t floor_boundary(std::string_view s, std::uint32_t i) {
  i = std::min<std::uint32_t>(i, static_cast<std::uint32_t>(s.size()));
  while (!boundary(s, i)) --i;
  return i;
}

using Map = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A start maps through the last entry at or before it, an end through the first at or after it;
// beyond the map both give the shown length.
std::uint32_t map_start(const Map& map, std::uint32_t at) {
  // Needs a non-empty map sorted by written offset. With the entries (0,0), (2,3), (4,6), a start
  // of 3 gives 3 and an end of 3 gives 6, so a range that cuts into an entry widens to all of it.
  auto it = std::upper_bound(map.begin(), map.end(), at,
                             [](std::uint32_t v, const auto& e) { return v < e.first; });
  if (it == map.end() && at > map.back().first) return map.back().second;
  return it == map.begin() ? map.front().second : std::prev(it)->second;
}

std::uint32_t map_end(const Map& map, std::uint32_t at) {
  auto it = std::lower_bound(map.begin(), map.end(), at,
                             [](const auto& e, std::uint32_t v) { return e.first < v; });
  return it == map.end() ? map.back().second : it->second;
}

template <class T>
void remap(const Map& map, T& range) {
  const std::uint32_t s = map_start(map, range.start);
  const std::uint32_t e = map_end(map, range.end);
  range.start = s;
  range.end = e;
}

void remap_pair(const Map& map, ByteRange& range) {
  range = {map_start(map, range.first), map_end(map, range.second)};
}

constexpr std::string_view kTwelveBullets =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

}  // namespace

TextSpec::TextSpec() = default;
TextSpec::TextSpec(std::string_view text) : content(text) {}
TextSpec::TextSpec(const TextSpec&) = default;
TextSpec::TextSpec(TextSpec&&) noexcept = default;
TextSpec& TextSpec::operator=(const TextSpec&) = default;
TextSpec& TextSpec::operator=(TextSpec&&) noexcept = default;
TextSpec::~TextSpec() = default;

void TextSpec::apply_case() {
  invalidate_shape();
  if (concealed) {
    case_.reset();
    return;
  }
  // Cuts spans where a range of ranges_b begins or ends inside them: span 0..10 with range 3..6
  // becomes 0..3, 3..6 and 6..10. Both sides are in written offsets, so this comes before the case
  // change, and it runs without a case as well.
  if (!ranges_b.empty()) {
    std::vector<text::span::Span> split;
    for (const text::span::Span& s : spans) {
      std::vector<std::uint32_t> cuts = {s.start, s.end};
      for (const DataRange& r : ranges_b) {
        for (std::uint32_t b : {r.start, r.end}) {
          if (s.start < b && b < s.end) cuts.push_back(b);
        }
      }
      std::sort(cuts.begin(), cuts.end());
      // A bound shared by two ranges would otherwise give an empty piece.
      cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
      for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        text::span::Span piece = s;
        piece.start = cuts[i];
        piece.end = cuts[i + 1];
        split.push_back(piece);
      }
    }
    spans = std::move(split);
  }
  if (!case_) return;
  // The content has to be the written text at this point, since it is what becomes the source.
  SecretString written = std::move(content);
  text::casing::Source cased = text::casing::Source::make(*case_ != 0, written.view());
  // This refers into `cased`, so the ranges are moved before `cased` itself goes into `source`.
  const Map& map = cased.map;
  for (auto& s : spans) remap(map, s);
  for (auto& l : links) remap(map, l);
  for (auto& r : ranges_a) remap_pair(map, r);
  for (auto& r : ranges_b) remap(map, r);
  for (auto& r : ranges_c) remap_pair(map, r);
  for (auto& h : highlights) remap(map, h);
  content = std::move(cased.text);
  source.emplace(std::move(cased));
}

std::string_view TextSpec::source_text() const {
  return source ? source->source.view() : content.view();
}

std::optional<std::string_view> TextSpec::source_slice(std::uint32_t start,
                                                       std::uint32_t end) const {
  if (!source) {
    const std::string_view c = content.view();
    if (start > end || end > c.size() || !boundary(c, start) || !boundary(c, end))
      return std::nullopt;
    return c.substr(start, end - start);
  }
  const Map& map = source->map;
  // Both ends widen to whole map entries, since a part of one has no written offset of its own.
  // With (0,0), (2,3), (4,6) as written and shown offsets, shown 4..5 gives written 2..4. An end
  // past the last entry runs to the end of the source.
  std::uint32_t from = map.front().first;
  for (const auto& e : map) {
    if (e.second <= start) from = e.first;
  }
  std::uint32_t to = static_cast<std::uint32_t>(source->source.size());
  for (const auto& e : map) {
    if (e.second >= end) {
      to = e.first;
      break;
    }
  }
  const std::string_view src = source->source.view();
  if (to < from || !boundary(src, from) || !boundary(src, to)) return std::nullopt;
  return src.substr(from, to - from);
}

// Copies the written text of a shown range but leaves out ranges_a: 0..10 with 3..5 left out joins
// 0..3 and 5..10. It relies on ranges_a being in ascending order. One piece that cannot be sliced
// fails the whole copy, while an empty range gives an empty string.
std::optional<std::string> TextSpec::copy_slice(std::uint32_t start, std::uint32_t end) const {
  if (concealed) return std::nullopt;
  std::string out;
  std::uint32_t p = start;
  for (const ByteRange& r : ranges_a) {
    if (r.second <= start || r.first >= end) continue;
    if (p < r.first) {
      const auto piece = source_slice(p, r.first);
      if (!piece) return std::nullopt;
      out.append(*piece);
    }
    p = std::max(p, r.second);
  }
  if (p < end) {
    const auto piece = source_slice(p, end);
    if (!piece) return std::nullopt;
    out.append(*piece);
  }
  return out;
}

void TextSpec::replace_content(std::string_view text) {
  content.assign(text);
  invalidate_shape();
}

void TextSpec::conceal() {
  if (!concealed) return;
  revealed = false;
  invalidate_shape();
  // The same bullets whatever the length, so the shown text tells only whether there was any
  // content.
  content.assign(content.empty() ? std::string_view() : kTwelveBullets);
  // `source` holds the written text and the lists hold offsets or values that belong to it, so
  // they go together with the content.
  source.reset();
  case_.reset();
  spans.clear();
  links.clear();
  ranges_a.clear();
  ranges_b.clear();
  ranges_c.clear();
  display_bytes.clear();
  edit_values.clear();
  pills.clear();
  wrap = false;
  secure_flag = false;
  elision = 0;
  // Highlights stay, but only over the bullets and on their character boundaries.
  const std::string_view shown = content.view();
  // Each bullet takes three bytes: a highlight 4..10 becomes 3..9, while 4..5 shrinks to 3..3 and
  // is removed.
  std::erase_if(highlights, [&](text::span::TextHighlight& h) {
    h.start = floor_boundary(shown, h.start);
    h.end = floor_boundary(shown, h.end);
    return h.start >= h.end;
  });
}

Rc<text::engine::Layout> layout_for(text::TextSystem& system, const TextSpec& spec,
                                    std::optional<float> max_width, text::Align alignment,
                                    float scale) {
  // The stored key serves only the scale it was computed at, bit for bit.
  const auto& cache = spec.shape_cache;
  // When the scale differs or no key is stored, the layout is requested without a key rather than
  // with one made for another scale.
  const std::optional<std::uint64_t> key =
      cache.validity != 0 &&
              std::bit_cast<std::uint32_t>(cache.scale) == std::bit_cast<std::uint32_t>(scale)
          ? std::optional<std::uint64_t>(cache.key)
          : std::nullopt;
  return system.layout_keyed({.text = spec.content.view(),
                              .font = spec.font,
                              .scale = scale,
                              .max_width = max_width,
                              .spans = spec.spans,
                              .blocks = spec.rich_blocks,
                              .pills = spec.pills,
                              .alignment = alignment,
                              .secure = spec.secure_flag,
                              .cacheable = !spec.concealed,
                              .key = key,
                              .near = spec.near});
}

}  // namespace quarl::el::text_spec
