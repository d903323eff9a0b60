// Formatting of an edit: inline marks over the selection or pending at the caret, line blocks and
// list levels, and the queries that tell controls what is active.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "edit/text_edit.h"

namespace quarl::edit {
namespace {

using model::Block;
using model::Mark;
using model::MarkRange;

bool is_list(const Block& b) { return b.kind == Block::kBullet || b.kind == Block::kNumbered; }

// An unset mask allows every kind; otherwise bit n of the mask stands for the kind whose enum
// value is n.
bool allows(std::optional<std::uint16_t> mask, Mark::Kind kind) {
  return !mask || ((*mask >> static_cast<unsigned>(kind)) & 1u);
}

std::uint32_t lines_before(std::string_view t, std::uint32_t p) {
  return count_newlines(t.substr(0, std::min<std::size_t>(p, t.size())));
}

}  // namespace

// Ranges are half-open: one over 2 to 5 answers at 2, 3 and 4 but not at 5. inherited_marks_at
// takes the other side, start excluded and end included, since typing continues what stands before
// the caret.
std::vector<Mark> TextEdit::marks_at(std::uint32_t p) const {
  std::vector<Mark> out;
  for (const MarkRange& r : marks) {
    if (r.start <= p && p < r.end) out.push_back(r.mark);
  }
  return out;
}

// A range that merely touches the span does not count, and with `s` equal to `e` the point must
// lie strictly inside the range. Pills are left out.
std::vector<MarkRange> TextEdit::ranges_overlapping(std::uint32_t s, std::uint32_t e) const {
  std::vector<MarkRange> out;
  for (const MarkRange& r : marks) {
    if (r.mark.kind != Mark::Kind::Pill && r.start < e && s < r.end) out.push_back(r);
  }
  return out;
}

std::vector<Mark> TextEdit::allowed_only(std::vector<Mark> list) const {
  std::erase_if(list, [&](const Mark& m) { return !allows(allowed_marks, m.kind); });
  return list;
}

// Kinds alone are compared, so a link in `off` also takes out a link with another text.
void TextEdit::remove_kinds(std::vector<Mark>& list, const std::vector<Mark>& off) {
  std::erase_if(list, [&](const Mark& m) {
    return std::any_of(off.begin(), off.end(), [&](const Mark& o) { return o.kind == m.kind; });
  });
}

std::pair<std::uint32_t, std::uint32_t> TextEdit::selected_line_range() const {
  const std::string_view t = text.view();
  const auto [lo, hi] = range();
  const std::uint32_t first = lines_before(t, lo);
  const std::uint32_t last =
      lo != hi && t[hi - 1] == '\n' ? lines_before(t, hi - 1) : lines_before(t, hi);
  return {first, std::max(first, last)};
}

Block TextEdit::active_block() const {
  const std::uint32_t first = selected_line_range().first;
  return first < blocks.size() ? blocks[first] : Block{};
}

bool TextEdit::selection_in_list() const {
  const auto [first, last] = selected_line_range();
  for (std::uint32_t l = first; l <= last && l < blocks.size(); ++l) {
    if (is_list(blocks[l])) return true;
  }
  return false;
}

// The marks that text typed at `p` continues: a range counts when it starts before `p` and ends at
// or after it, so typing at the end of a bold word stays bold and typing just before it does not.
// Code lines and line starts inherit nothing, and of each kind the first range found wins.
std::vector<Mark> TextEdit::inherited_marks_at(std::uint32_t p) const {
  std::vector<Mark> out;
  if (marks.empty()) return out;
  const std::string_view t = text.view();
  p = std::min<std::uint32_t>(p, static_cast<std::uint32_t>(t.size()));
  if (code_line_at(p)) return out;
  const std::size_t lf = p == 0 ? std::string_view::npos : t.rfind('\n', p - 1);
  const std::size_t line_start = lf == std::string_view::npos ? 0 : lf + 1;
  if (p <= line_start) return out;
  for (const MarkRange& r : marks) {
    if (r.mark.kind == Mark::Kind::Pill || !(r.start < p && p <= r.end)) continue;
    if (std::none_of(out.begin(), out.end(), [&](const Mark& m) { return m.kind == r.mark.kind; }))
      out.push_back(r.mark);
  }
  return out;
}

std::vector<Mark> TextEdit::active_marks() const {
  const auto [lo, hi] = range();
  std::vector<Mark> out;
  if (lo == hi) {
    const std::uint32_t line = lines_before(text.view(), lo);
    if (line < blocks.size() && blocks[line].kind == Block::kCode) return out;
    // Pending marks hold just for the anchor and caret they were recorded at; once either has
    // moved, the marks before the caret count again.
    if (pending_marks && pending_marks->anchor == anchor && pending_marks->caret == caret)
      return pending_marks->marks;
    return inherited_marks_at(lo);
  }
  for (const MarkRange& r : marks) {
    // One range must cover the whole selection for its mark to be active; two ranges that cover it
    // between them do not count.
    if (r.start <= lo && r.end >= hi && std::find(out.begin(), out.end(), r.mark) == out.end())
      out.push_back(r.mark);
  }
  return out;
}

namespace {

// At a collapsed caret outside code, changes the active marks by `change` (given the list, the
// first mark of `mark`'s kind or the end, and the mark) and keeps them pending for the caret.
template <class Change>
void pend(TextEdit& e, Mark mark, Change change) {
  const std::uint32_t line = lines_before(e.text.view(), e.range().first);
  if (mark.kind == Mark::Kind::Pill ||
      (line < e.blocks.size() && e.blocks[line].kind == Block::kCode))
    return;
  // Starting from the active marks lets changes add up: bold and then italic at the same caret
  // leaves both pending.
  std::vector<Mark> list = e.active_marks();
  const auto same =
      std::find_if(list.begin(), list.end(), [&](const Mark& m) { return m.kind == mark.kind; });
  change(list, same, std::move(mark));
  // The list is kept even when it is empty. That is how bold is switched off inside a bold word:
  // replace_synced then gives the typed text no marks instead of the inherited ones.
  e.pending_marks = PendingMarks{e.anchor, e.caret, std::move(list)};
}

}  // namespace

void TextEdit::set_mark(Mark mark) {
  if (secure || !allows(allowed_marks, mark.kind)) return;
  sync_invariants();
  const auto [lo, hi] = range();
  if (lo == hi) {
    pend(*this, std::move(mark), [](std::vector<Mark>& list, auto same, Mark m) {
      if (same != list.end()) {
        *same = std::move(m);
      } else {
        list.push_back(std::move(m));
      }
    });
    return;
  }
  break_history_group();
  // The state to undo to has to be taken before the first change to `marks`.
  std::optional<history::Snapshot> before = before_change();
  if (mark.kind == Mark::Kind::Pill) {
    // Pills do not overlap, so a new one displaces each pill the selection meets, even in part.
    std::erase_if(marks, [&](const MarkRange& r) {
      return r.mark.kind == Mark::Kind::Pill && lo < r.end && r.start < hi;
    });
  }
  marks.push_back({std::move(mark), lo, hi});
  pending_marks.reset();
  normalize_marks();
  record_change(std::move(before), false);
}

void TextEdit::remove_mark(const Mark& mark) {
  if (secure) return;
  sync_invariants();
  const auto [lo, hi] = range();
  if (lo == hi) {
    std::vector<Mark> list = active_marks();
    std::erase_if(list, [&](const Mark& m) { return m.kind == mark.kind; });
    pending_marks = PendingMarks{anchor, caret, std::move(list)};
    return;
  }
  break_history_group();
  std::optional<history::Snapshot> before = before_change();
  std::vector<MarkRange> kept;
  // Ranges of the kind are cut to what lies outside the selection: bold over 2 to 10 with 4 to 6
  // selected leaves 2 to 4 and 6 to 10. A pill the selection meets goes whole, as half of one
  // means nothing.
  for (MarkRange& r : marks) {
    if (r.mark.kind != mark.kind || !(r.start < hi && lo < r.end)) {
      kept.push_back(std::move(r));
    } else if (r.mark.kind != Mark::Kind::Pill) {
      if (r.start < lo) kept.push_back({r.mark, r.start, lo});
      if (hi < r.end) kept.push_back({r.mark, hi, r.end});
    }
  }
  marks = std::move(kept);
  pending_marks.reset();
  normalize_marks();
  record_change(std::move(before), false);
}

void TextEdit::toggle_mark(Mark mark) {
  if (secure || !allows(allowed_marks, mark.kind)) return;
  sync_invariants();
  const auto [lo, hi] = range();
  if (lo == hi) {
    pend(*this, std::move(mark), [](std::vector<Mark>& list, auto same, Mark m) {
      // A link with a different, non-empty text replaces the present one; any other mark of a kind
      // already in the list is switched off.
      if (same == list.end()) {
        list.push_back(std::move(m));
      } else if (m.kind != Mark::Kind::Link || same->text == m.text || m.text.empty()) {
        list.erase(same);
      } else {
        *same = std::move(m);
      }
    });
    return;
  }
  // A selection that is bold only in part does not count as bold, so the toggle first makes all of
  // it bold and the next one clears it. For links and pills the text must match too, except that a
  // link without text matches any link.
  const bool present = std::any_of(marks.begin(), marks.end(), [&](const MarkRange& r) {
    if (r.mark.kind != mark.kind || r.start > lo || r.end < hi) return false;
    if (mark.kind == Mark::Kind::Link) return mark.text.empty() || r.mark.text == mark.text;
    return mark.kind != Mark::Kind::Pill || r.mark.text == mark.text;
  });
  if (present) {
    remove_mark(mark);
  } else {
    set_mark(std::move(mark));
  }
}

void TextEdit::set_block(Block block) {
  if (secure || line_mode == model::LineMode::Single) return;
  if (allowed_blocks && !((*allowed_blocks >> block.kind) & 1u)) return;
  if (is_list(block)) block.level = std::min<std::uint8_t>(block.level, 3);
  sync_invariants();
  break_history_group();
  std::optional<history::Snapshot> before = before_change();
  const auto [first, last] = selected_line_range();
  for (std::uint32_t l = first; l <= last && l < blocks.size(); ++l) blocks[l] = block;
  // Code lines take no marks, so marks waiting for the caret are dropped.
  if (block.kind == Block::kCode) pending_marks.reset();
  normalize_marks();
  record_change(std::move(before), false);
}

namespace {

// Moves every selected list item one level in or out, within 0 to 3.
bool shift_list(TextEdit& e, int step) {
  if (e.secure || e.line_mode == model::LineMode::Single) return false;
  e.sync_invariants();
  const auto [first, last] = e.selected_line_range();
  bool any = false;
  // The selection is searched before the history is touched: without a list item the call returns
  // false and leaves no undo step. An item already at the last level still gives true.
  for (std::uint32_t l = first; l <= last && l < e.blocks.size(); ++l) any |= is_list(e.blocks[l]);
  if (!any) return false;
  e.break_history_group();
  std::optional<history::Snapshot> before = e.before_change();
  for (std::uint32_t l = first; l <= last && l < e.blocks.size(); ++l) {
    Block& b = e.blocks[l];
    // The sum is an int, so level 0 moved out gives -1 and clamps to 0; in eight bits it would
    // wrap to 255.
    if (is_list(b)) b.level = static_cast<std::uint8_t>(std::clamp(b.level + step, 0, 3));
  }
  e.record_change(std::move(before), false);
  return true;
}

}  // namespace

bool TextEdit::indent_list() { return shift_list(*this, 1); }
bool TextEdit::outdent_list() { return shift_list(*this, -1); }

}  // namespace quarl::edit
