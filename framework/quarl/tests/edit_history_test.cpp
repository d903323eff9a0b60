// The undo history: typing groups, what ends them, the count and byte limits, a history that no
// longer matches its text, and copies that share one.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "edit/text_edit.h"
#include "edit_notation.h"

namespace {

using quarl::edit::TextEdit;
using quarl::edit::history::History;
using quarl::edit::history::Snapshot;
using quarl::edit::model::Block;

void type(TextEdit& e, std::string_view s) {
  const auto [lo, hi] = e.range();
  e.replace(lo, hi, s, true);
}

// Undoes until nothing changes; the texts seen after each step, the first being the current one.
std::vector<std::string> undo_all(TextEdit& e) {
  std::vector<std::string> seen{std::string(e.text.view())};
  while (!e.history->undo.empty()) {
    e.undo();
    seen.emplace_back(e.text.view());
  }
  return seen;
}

struct HistoryCase {
  const char* name;
  std::function<void(TextEdit&)> run;
  std::vector<std::string> undone;  // texts from the last state back to the first
};

TEST(EditHistory, StepsTable) {
  const HistoryCase cases[] = {
      {"typing one key at a time is one step",
       [](TextEdit& e) {
         for (const char* k : {"a", "b", "c"}) type(e, k);
       },
       {"abc", ""}},
      {"moving the caret between keys makes two",
       [](TextEdit& e) {
         type(e, "a");
         type(e, "b");
         e.set(0, false);
         type(e, "c");
       },
       {"cab", "ab", ""}},
      {"a block command closes the group even when it changes nothing",
       [](TextEdit& e) {
         type(e, "a");
         e.set_block(Block{});
         type(e, "b");
       },
       {"ab", "a", ""}},
      {"a block change is a step of its own",
       [](TextEdit& e) {
         type(e, "a");
         e.set_block({Block::kQuote, 0});
         type(e, "b");
       },
       {"ab", "a", "a", ""}},
      {"a composition event closes the group",
       [](TextEdit& e) {
         type(e, "a");
         e.ime(quarl::edit::ime::Preedit{quarl::SecretString("x"), std::nullopt});
         e.ime(quarl::edit::ime::Preedit{quarl::SecretString(""), std::nullopt});
         type(e, "b");
       },
       {"ab", "a", ""}},
      {"the runtime's break closes the group",
       [](TextEdit& e) {
         type(e, "a");
         e.break_history_group();
         type(e, "b");
       },
       {"ab", "a", ""}},
      {"a change that only moves the selection is not recorded",
       [](TextEdit& e) {
         type(e, "ab");
         std::optional<Snapshot> before = e.before_change();
         e.set(0, false);
         e.record_change(std::move(before), false);
         e.replace(0, 2, "ab", false);  // the same text again
       },
       {"ab", ""}},
      {"a text changed behind the history between two keys starts it over",
       [](TextEdit& e) {
         type(e, "ab");
         e.text.assign("xy");
         type(e, "z");
       },
       {"xyz", "xy"}},
      {"a block changed behind the history between two keys parts them",
       [](TextEdit& e) {
         type(e, "a");
         e.blocks[0] = {Block::kQuote, 0};
         type(e, "b");
       },
       {"ab", "a", ""}},
      {"a new change after an undo empties redo",
       [](TextEdit& e) {
         type(e, "a");
         e.insert("b");
         e.undo();
         e.insert("c");
         EXPECT_TRUE(e.history->redo.empty());
       },
       {"ac", "a", ""}},
  };
  for (const HistoryCase& c : cases) {
    TextEdit e;
    c.run(e);
    EXPECT_EQ(undo_all(e), c.undone) << c.name;
  }
}

TEST(EditHistory, UndoCancelsACompositionFirstThenRedoReplays) {
  TextEdit e;
  type(e, "ab");
  e.ime(quarl::edit::ime::Preedit{quarl::SecretString("k"), std::nullopt});
  e.undo();
  EXPECT_FALSE(e.preedit);
  EXPECT_EQ(e.text.view(), "ab");
  EXPECT_EQ(e.history->undo.size(), 1u);
  e.undo();
  EXPECT_EQ(e.text.view(), "");
  e.redo();
  EXPECT_EQ(e.text.view(), "ab");
  EXPECT_EQ(e.caret, 2u);
}

TEST(EditHistory, CountAndByteLimits) {
  // The 129th change drops the oldest.
  TextEdit e;
  for (int i = 0; i < 129; ++i) e.insert("x");
  EXPECT_EQ(e.history->undo.size(), History::kMaxChanges);
  while (!e.history->undo.empty()) e.undo();
  EXPECT_EQ(e.text.view(), "x");

  // Weights: 48 per mark range, 1 per byte, 2 per block, 4 per soft break.
  TextEdit w = edit_notation::parse("P|<b>ab</b>\n~Q|c<i>d</i>");
  w.sync_invariants();
  EXPECT_EQ(w.snapshot_now().bytes(), 2 * 48 + 5 + 2 * 2 + 4u);

  // With 100,000-byte texts each change weighs about 200,000: five fit.
  TextEdit big(std::string(100000, 'a'));
  for (int i = 0; i < 10; ++i) big.insert("b");
  EXPECT_EQ(big.history->undo.size(), 5u);
  EXPECT_LE(big.history->bytes, History::kMaxBytes);

  // One paste that alone weighs over the budget leaves nothing to undo.
  TextEdit p;
  p.insert("a");
  p.insert(std::string(History::kMaxBytes + 1, 'z'));
  EXPECT_TRUE(p.history->undo.empty());
  EXPECT_EQ(p.history->bytes, 0u);
}

// A text past the budget keeps no change (each would weigh more than the budget), so none is
// taken of it: the history is left empty, as keeping and dropping one would leave it, and
// records again once the text is short.
TEST(EditHistory, ChangesOfATextPastTheBudgetLeaveTheHistoryEmpty) {
  TextEdit e;
  type(e, "ab");
  ASSERT_FALSE(e.history->undo.empty());
  const std::string big(History::kMaxBytes + 1, 'z');
  e.text.assign(big);
  e.set_caret(static_cast<std::uint32_t>(big.size()));
  type(e, "x");
  EXPECT_TRUE(e.history->undo.empty() && e.history->redo.empty());
  e.undo();
  EXPECT_EQ(e.text.view(), big + "x");
  // All of it taken away, then typed again: short texts record as before.
  e.anchor = 0;
  e.insert("");
  EXPECT_TRUE(e.history->undo.empty());
  type(e, "cd");
  e.undo();
  EXPECT_EQ(e.text.view(), "");
}

TEST(EditHistory, AHistoryThatNoLongerMatchesIsDiscarded) {
  // Undo: the newest change does not end in the current text.
  TextEdit e;
  type(e, "ab");
  e.text.assign("zz");
  e.undo();
  EXPECT_EQ(e.text.view(), "zz");
  EXPECT_TRUE(e.history->undo.empty() && e.history->redo.empty());

  // Redo: the change does not start from the current text.
  TextEdit r;
  type(r, "ab");
  r.undo();
  r.text.assign("q");
  r.redo();
  EXPECT_EQ(r.text.view(), "q");
  EXPECT_TRUE(r.history->undo.empty() && r.history->redo.empty());

  // Recording over a changed text starts a new history.
  TextEdit c;
  c.insert("a");
  c.insert("b");
  c.text.assign("xy");
  c.set(2, false);
  c.insert("z");
  EXPECT_EQ(c.history->undo.size(), 1u);
  EXPECT_EQ(undo_all(c), (std::vector<std::string>{"xyz", "xy"}));
}

TEST(EditHistory, CopiesDivergeAndSecureEditsKeepNothing) {
  TextEdit a;
  type(a, "ab");
  a.break_history_group();
  TextEdit b = a.synced();
  EXPECT_EQ(a.history, b.history);
  a.break_history_group();  // not merging: nothing to write, nothing copied
  EXPECT_EQ(a.history, b.history);
  b.insert("c");
  EXPECT_NE(a.history, b.history);
  EXPECT_EQ(a.history->undo.size(), 1u);
  EXPECT_EQ(b.history->undo.size(), 2u);
  a.undo();
  EXPECT_EQ(a.text.view(), "");
  EXPECT_EQ(b.history->undo.size(), 2u);
  EXPECT_EQ(undo_all(b), (std::vector<std::string>{"abc", "ab", ""}));

  // The text set programmatically gets a fresh history; the copy's still works.
  TextEdit c = b;
  b.replace_text("new");
  EXPECT_TRUE(b.history->undo.empty());
  c.redo();
  EXPECT_EQ(c.text.view(), "ab");

  TextEdit s;
  s.secure = true;
  type(s, "pw");
  s.record_change(s.snapshot_now(), false);
  EXPECT_TRUE(s.history->undo.empty());
  EXPECT_FALSE(s.before_change());
}

TEST(EditHistory, TypingIntoACopyExtendsOnlyTheCopysStep) {
  TextEdit a;
  type(a, "a");
  type(a, "b");
  TextEdit b = a;
  type(b, "c");
  EXPECT_NE(a.history, b.history);
  EXPECT_EQ(undo_all(b), (std::vector<std::string>{"abc", ""}));
  a.undo();
  a.redo();
  EXPECT_EQ(a.text.view(), "ab");
  type(a, "d");  // the redo closed the group
  EXPECT_EQ(undo_all(a), (std::vector<std::string>{"abd", "ab", ""}));
}

TEST(EditHistory, SameDocIgnoresTheSelection) {
  TextEdit e = edit_notation::parse("P|<b>a[]b</b>");
  const Snapshot one = e.snapshot_now();
  e.set(0, false);
  EXPECT_TRUE(Snapshot::same_doc(one, e.snapshot_now()));
  e.blocks[0] = {Block::kBullet, 1};
  EXPECT_FALSE(Snapshot::same_doc(one, e.snapshot_now()));
}

}  // namespace
