// Rich paste into an edit, falling back to plain paste wherever rich content would add nothing or
// cannot go where the caret is, and the HTML of a selection for a copy.
#include <algorithm>

#include "common/text.h"
#include "edit/html/html.h"
#include "edit/text_edit.h"

namespace quarl::edit {

using model::Block;
using model::Mark;
using model::MarkRange;

namespace paste_detail {

// The text on one line: a line feed becomes a space unless the result is empty or already ends
// in one; other controls and the line and paragraph separators go. `map` takes each character
// boundary of `text` to its place in the result.
std::string flatten(std::string_view text, std::vector<std::uint32_t>& map) {
  // For "a\n\nb" the result is "a b" and `map` holds 0, 1, 2, 2, 3: the second line feed adds
  // nothing, so it and "b" share a place. Entries inside a multi-byte character stay 0 and mean
  // nothing.
  std::string out;
  map.assign(text.size() + 1, 0);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t at = text.size() - rest.size();
    map[at] = static_cast<std::uint32_t>(out.size());
    const std::string_view before = rest;
    const char32_t c = oculet::text::next_char(rest);
    const std::size_t n = before.size() - rest.size();
    if (c == U'\n') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029) {
      continue;
    } else {
      out.append(before.substr(0, n));
    }
  }
  map[text.size()] = static_cast<std::uint32_t>(out.size());
  return out;
}

}  // namespace paste_detail

KeyOutcome TextEdit::paste_html(std::string_view html, std::string_view plain) {
  return paste_rich(html, plain, false);
}

KeyOutcome TextEdit::paste_html_with_pills(std::string_view html, std::string_view plain) {
  return paste_rich(html, plain, true);
}

KeyOutcome TextEdit::paste_rich(std::string_view html_text, std::string_view plain,
                                bool keep_pills) {
  // A secure edit holds no formatting, and blank HTML has none to give.
  if (secure || oculet::text::trim(html_text).empty()) return paste(plain);

  TextEdit p = html::parse_html(html_text);
  if (!keep_pills) {
    // Just the ranges go; the text a pill covered is still pasted.
    std::erase_if(p.marks, [](const MarkRange& r) { return r.mark.kind == Mark::Kind::Pill; });
  }
  p.allowed_marks = allowed_marks;
  p.allowed_blocks = allowed_blocks;
  p.sync_invariants();
  const std::string_view parsed = p.text.view();
  const std::string_view fallback_text = plain.empty() ? parsed : plain;

  // With marks, rich paste goes on unless the HTML gave no text. Without marks, plain paragraphs
  // offer nothing beyond `plain`, so a heading or list is needed to stay rich. An empty `plain`
  // leaves the parsed text as the one source.
  if (!p.marks.empty()) {
    if (!plain.empty() && parsed.empty()) return paste(plain);
  } else if (!plain.empty()) {
    const bool paragraphs = std::all_of(p.blocks.begin(), p.blocks.end(),
                                        [](const Block& b) { return b.kind == Block::kParagraph; });
    if (paragraphs || parsed.empty()) return paste(plain);
  }
  if (!rich) return paste(fallback_text);
  sync_invariants();
  if (line_mode != model::LineMode::Single) {
    const std::uint32_t line = count_newlines(text.view().substr(0, range().first));
    if (line < blocks.size() && blocks[line].kind == Block::kCode) return paste(fallback_text);
  }

  if (history && history->merging) own_history().merging = false;
  // Taken before the first splice and recorded once at the end, so removing the selection,
  // inserting and formatting undo as one step.
  const history::Snapshot before = snapshot_now();
  const auto [start, end] = range();

  if (line_mode == model::LineMode::Single) {
    std::vector<std::uint32_t> map;
    const std::string flat = paste_detail::flatten(parsed, map);
    apply_text_and_attr_replace(start, end, flat, {}, std::nullopt, false);
    // `map` carries the parsed offsets over to the flattened text. A mark over nothing but dropped
    // characters shrinks to an empty range and is skipped.
    for (const MarkRange& r : p.marks) {
      const std::uint32_t s = start + map[r.start], e = start + map[r.end];
      if (s < e) marks.push_back({r.mark, s, e});
    }
    pending_marks.reset();
    normalize_marks();
    record_change(before, false);
    return {};
  }

  // The selection goes first, so that the tests below judge the line as it is left without it.
  if (start < end) apply_text_and_attr_replace(start, end, "", {}, std::nullopt, false);
  const std::uint32_t line = count_newlines(text.view().substr(0, start));
  const Range target = line_range(line);
  const bool paragraph = line >= blocks.size() || blocks[line].kind == Block::kParagraph;
  const bool line_empty = target.first == target.second;
  const bool at_line_start = start == target.first;
  apply_text_and_attr_replace(start, start, parsed, {}, std::nullopt, false);

  const std::uint32_t pasted_lines = count_newlines(parsed) + 1;
  if (blocks.size() < line + pasted_lines) blocks.resize(line + pasted_lines);
  const auto block_of = [&](std::uint32_t i) {
    return i < p.blocks.size() ? p.blocks[i] : Block{};
  };
  // A single pasted line changes the block of an empty paragraph and of no other line: a heading
  // pasted into the middle of a sentence joins it as text.
  if (pasted_lines == 1) {
    if (line_empty && paragraph && block_of(0).kind != Block::kParagraph)
      blocks[line] = block_of(0);
  } else {
    // The first line takes the pasted block when nothing of a paragraph stands before the caret.
    // The later ones always take theirs, and the last also carries what followed the caret: "x\ny"
    // pasted into "ab|cd" gives "abx" and "ycd", the second with the block of "y".
    if (paragraph && (line_empty || at_line_start)) blocks[line] = block_of(0);
    for (std::uint32_t i = 1; i < pasted_lines; ++i) blocks[line + i] = block_of(i);
    for (std::uint32_t s : p.soft_breaks) soft_breaks.push_back(line + s);
  }
  for (const MarkRange& r : p.marks) marks.push_back({r.mark, start + r.start, start + r.end});
  pending_marks.reset();
  sync_invariants();
  record_change(before, false);
  return {};
}

std::string TextEdit::selected_html() const {
  const auto [start, end] = range();
  if (start == end || secure) return {};
  // Works on a synchronised copy, since a const method cannot bring this edit's own marks and
  // blocks in order.
  return html::serialize_html(synced(), start, end);
}

}  // namespace quarl::edit
