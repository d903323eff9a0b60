#include "edit/history.h"

#include <cstring>
#include <utility>

#include "edit/text_edit.h"

namespace quarl::edit {
namespace history {
namespace {

// Blocks equal as blocks compare; equal bytes are found at once.
bool same_blocks(const std::vector<model::Block>& a, const std::vector<model::Block>& b) {
  static_assert(sizeof(model::Block) == 2);
  if (a.size() != b.size()) return false;
  return (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(model::Block)) == 0) ||
         a == b;
}

}  // namespace

bool same_text(const Snapshot& a, const Snapshot& b) {
  if (a.text == b.text) return true;
  if (!a.text || !b.text) return false;
  return a.text->view() == b.text->view();
}

bool Snapshot::same_doc(const Snapshot& a, const Snapshot& b) {
  return same_text(a, b) && a.marks == b.marks && same_blocks(a.blocks, b.blocks) &&
         a.soft_breaks == b.soft_breaks;
}

std::size_t Snapshot::bytes() const {
  return 48 * marks.size() + (text ? text->size() : 0) + 2 * blocks.size() + 4 * soft_breaks.size();
}

}  // namespace history

using history::Change;
using history::History;
using history::Snapshot;

namespace {

// Drops the oldest changes until the count and the byte budget hold.
void trim(History& h) {
  while (h.undo.size() > History::kMaxChanges || h.bytes > History::kMaxBytes) {
    h.bytes -= h.undo.front().bytes();
    h.undo.pop_front();
  }
}

}  // namespace

History& TextEdit::own_history() {
  if (!history) {
    history = std::make_shared<History>();
  } else if (history.use_count() > 1) {
    history = std::make_shared<History>(*history);
  }
  return *history;
}

Snapshot TextEdit::snapshot_now() const {
  return {marks, blocks, soft_breaks, std::make_shared<SecretString>(text), anchor, caret};
}

std::optional<Snapshot> TextEdit::before_change() const {
  // A change of a text longer than the budget could never be kept: it is not copied for it.
  if (secure || text.size() > History::kMaxBytes) return std::nullopt;
  return snapshot_now();
}

void TextEdit::break_history_group() {
  if (history && history->merging) own_history().merging = false;
}

void TextEdit::record_change(std::optional<Snapshot> before, bool merge) {
  if (secure) return;
  if (!before) {
    // Past the budget: the history ends as keeping the change would have left it, empty.
    if (history && (!history->undo.empty() || !history->redo.empty()))
      history = std::make_shared<History>();
    return;
  }
  Snapshot after = snapshot_now();
  if (Snapshot::same_doc(*before, after)) return;
  History& h = own_history();
  const Snapshot* tip = !h.redo.empty()   ? &h.redo.back().before
                        : !h.undo.empty() ? &h.undo.back().after
                                          : nullptr;
  if (tip && !history::same_text(*tip, *before)) {
    h = History{};
  } else {
    for (const Change& c : h.redo) h.bytes -= c.bytes();
    h.redo.clear();
  }
  const bool collapsed = before->anchor == before->caret;
  Change* newest = h.undo.empty() ? nullptr : &h.undo.back();
  if (merge && h.merging && collapsed && newest && newest->after.anchor == before->anchor &&
      newest->after.caret == before->anchor && Snapshot::same_doc(newest->after, *before)) {
    h.bytes -= newest->bytes();
    newest->after = std::move(after);
    h.bytes += newest->bytes();
  } else {
    Change change{std::move(*before), std::move(after)};
    h.bytes += change.bytes();
    h.undo.push_back(std::move(change));
  }
  h.merging = merge;
  trim(h);
}

bool TextEdit::continues_typing(std::uint32_t start, std::uint32_t end,
                                std::string_view replacement) const {
  // The conditions under which recording would merge, read before the change: the newest change
  // ends in this very document with a caret here, and the key changes the text.
  if (secure || !history || !history->merging || !history->redo.empty() || history->undo.empty() ||
      anchor != caret)
    return false;
  const Snapshot& tip = history->undo.back().after;
  if (tip.anchor != anchor || tip.caret != anchor || !tip.text) return false;
  if (text.view().substr(start, end - start) == replacement) return false;
  return tip.text->view() == text.view() && tip.marks == marks &&
         history::same_blocks(tip.blocks, blocks) && tip.soft_breaks == soft_breaks;
}

void TextEdit::extend_typing(std::uint32_t start, std::uint32_t end, std::uint32_t inserted) {
  History& h = own_history();
  Change& newest = h.undo.back();
  h.bytes -= newest.bytes();
  Snapshot& after = newest.after;
  if (after.text.use_count() == 1) {
    splice_text(*after.text, start, end, text.view().substr(start, inserted));
  } else {
    after.text = std::make_shared<SecretString>(text);
  }
  after.marks = marks;
  after.blocks = blocks;
  after.soft_breaks = soft_breaks;
  after.anchor = anchor;
  after.caret = caret;
  h.bytes += newest.bytes();
  h.merging = true;
  trim(h);
}

namespace {

// Moves the newest change of `from` to `to` when the text is where the change says, restoring
// the change's other side; a history that does not describe the text is discarded.
void step(TextEdit& e, History& h, bool back) {
  Change change = back ? std::move(h.undo.back()) : std::move(h.redo.back());
  back ? h.undo.pop_back() : h.redo.pop_back();
  const Snapshot& from = back ? change.after : change.before;
  if (from.text && e.text.view() == from.text->view()) {
    e.restore(back ? change.before : change.after);
    back ? h.redo.push_back(std::move(change)) : h.undo.push_back(std::move(change));
  } else {
    h = History{};
  }
}

}  // namespace

void TextEdit::undo() {
  if (secure) return;
  break_history_group();
  if (preedit) {
    preedit.reset();
    return;
  }
  if (history && !history->undo.empty()) step(*this, own_history(), true);
}

void TextEdit::redo() {
  if (secure) return;
  break_history_group();
  if (preedit) {
    preedit.reset();
    return;
  }
  if (history && !history->redo.empty()) step(*this, own_history(), false);
}

void TextEdit::restore(const Snapshot& snapshot) {
  text.assign(snapshot.text ? snapshot.text->view() : std::string_view());
  anchor = snapshot.anchor;
  caret = snapshot.caret;
  marks = snapshot.marks;
  blocks = snapshot.blocks;
  soft_breaks = snapshot.soft_breaks;
  pending_marks.reset();
  preedit.reset();
  sync_invariants();
}

}  // namespace quarl::edit
