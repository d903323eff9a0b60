// Undo and redo of a text edit: whole-document snapshots, typing merged into one step, a count and
// a byte budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "edit/model.h"
#include "quarl_base/secret.h"

namespace quarl::edit::history {

// One complete document state. The text is shared between snapshots and wiped when the last goes.
struct Snapshot {
  std::vector<model::MarkRange> marks;
  std::vector<model::Block> blocks;
  std::vector<std::uint32_t> soft_breaks;
  // Changed in place only while no other snapshot holds it.
  std::shared_ptr<SecretString> text;
  std::uint32_t anchor = 0;
  std::uint32_t caret = 0;

  // The same document: text, marks, blocks and soft breaks; the selection is not compared.
  static bool same_doc(const Snapshot& a, const Snapshot& b);
  // Accounting weight: 48 per mark range, 1 per text byte, 2 per block, 4 per soft break.
  std::size_t bytes() const;
};

// Texts that are the same shared string or byte-equal.
bool same_text(const Snapshot& a, const Snapshot& b);

struct Change {
  Snapshot before;
  Snapshot after;
  std::size_t bytes() const { return before.bytes() + after.bytes(); }
};

struct History {
  static constexpr std::size_t kMaxChanges = 128;
  static constexpr std::size_t kMaxBytes = 1048576;

  std::deque<Change> undo;   // oldest at the front
  std::vector<Change> redo;  // the next to redo is the last
  std::size_t bytes = 0;     // weight of every change on both stacks
  bool merging = false;      // the newest undo change may absorb the next typing change
};

}  // namespace quarl::edit::history
