#include "edit/history.h"

#include <utility>

#include "edit/text_edit.h"

namespace quarl::edit {
namespace history {

bool same_text(const Snapshot& a, const Snapshot& b) {
  if (a.text == b.text) return true;
  if (!a.text || !b.text) return false;
  return a.text->view() == b.text->view();
}

bool Snapshot::same_doc(const Snapshot& a, const Snapshot& b) {
  return same_text(a, b) && a.marks == b.marks && a.blocks == b.blocks &&
         a.soft_breaks == b.soft_breaks;
}

std::size_t Snapshot::bytes() const {
  return 48 * marks.size() + (text ? text->size() : 0) + 2 * blocks.size() + 4 * soft_breaks.size();
}

}  // namespace history

using history::Change;
using history::History;
using history::Snapshot;

History& TextEdit::own_history() {
  if (!history) {
    history = std::make_shared<History>();
  } else if (history.use_count() > 1) {
    history = std::make_shared<History>(*history);
  }
  return *history;
}

Snapshot TextEdit::snapshot_now() const {
  return {marks, blocks, soft_breaks, std::make_shared<const SecretString>(text), anchor, caret};
}

std::optional<Snapshot> TextEdit::before_change() const {
  if (secure) return std::nullopt;
  return snapshot_now();
}

void TextEdit::break_history_group() {
  if (history && history->merging) own_history().merging = false;
}

void TextEdit::record_change(std::optional<Snapshot> before, bool merge) {
  if (!before || secure) return;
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
  while (h.undo.size() > History::kMaxChanges || h.bytes > History::kMaxBytes) {
    h.bytes -= h.undo.front().bytes();
    h.undo.pop_front();
  }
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
