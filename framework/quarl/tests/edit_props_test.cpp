// Properties of the edit model over seeded random models and operation sequences, keys among
// them: invariants after every operation, undo and redo back and forth, the fast splice against
// the general one, offsets from outside, grapheme steps against Unicode's own test file, and
// wiping.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "edit_notation.h"
#include "quarl_base/secret.h"
#include "quarl_test/fake_text.h"

namespace {

using quarl::edit::TextEdit;
using quarl::edit::history::Snapshot;
using quarl::edit::model::Block;
using quarl::edit::model::Mark;
using quarl::edit::model::MarkRange;

// Tells whether p lies between characters: UTF-8 continuation bytes have the form 10xxxxxx. In
// "\xC3\xA9", 0 and 2 pass and 1 fails, as 0xA9 & 0xC0 is 0x80. The end of the text is accepted
// before t[p] is read.
bool boundary(std::string_view t, std::uint32_t p) {
  return p <= t.size() && (p == t.size() || (static_cast<unsigned char>(t[p]) & 0xC0) != 0x80);
}

// Every invariant the invariant pass restores; the first broken one, or empty.
std::string broken(const TextEdit& e) {
  const std::string_view t = e.text.view();
  if (!boundary(t, e.anchor) || !boundary(t, e.caret)) return "selection off a character";
  // A secure edit carries no formatting at all, not even one block per line, so the checks below
  // would not fit it.
  if (e.secure) {
    return e.marks.empty() && e.blocks.empty() && e.soft_breaks.empty() ? "" : "secure formatting";
  }
  // An empty text still counts as one line and needs one block.
  const std::size_t lines = quarl::edit::count_newlines(t) + 1;
  if (e.blocks.size() != lines) return "blocks per line";
  for (std::size_t i = 0; i < e.soft_breaks.size(); ++i) {
    if (e.soft_breaks[i] == 0 || e.soft_breaks[i] >= lines) return "soft break out of range";
    if (i > 0 && e.soft_breaks[i] <= e.soft_breaks[i - 1]) return "soft breaks unsorted";
  }
  // Byte ranges of the code lines, each with its line feed: a code line "ab" at the start of
  // "ab\ncd" gives 0 to 3. An empty last line gives an empty range, which a mark inside the text
  // cannot meet.
  std::vector<std::pair<std::size_t, std::size_t>> code;
  std::size_t start = 0;
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t lf = t.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? t.size() : lf + 1;
    if (e.blocks[line].kind == Block::kCode) code.emplace_back(start, end);
    start = end;
  }
  for (std::size_t i = 0; i < e.marks.size(); ++i) {
    const MarkRange& r = e.marks[i];
    if (!(r.start < r.end) || r.end > t.size() || !boundary(t, r.start) || !boundary(t, r.end))
      return "mark range";
    if (i > 0) {
      const MarkRange& p = e.marks[i - 1];
      // Order is by start, then end, then kind. Equal keys pass here; the pairwise check below
      // rejects them as an overlap.
      if (std::tuple(p.start, p.end, p.mark.kind) > std::tuple(r.start, r.end, r.mark.kind))
        return "marks unsorted";
    }
    for (const auto& [s, end] : code) {
      // Ranges are half-open, so a mark may end exactly where a code line starts.
      if (r.start < end && s < r.end) return "mark in code";
    }
    // Ranges of one kind need not be neighbours in the list, as other kinds may sort between them,
    // so every earlier range is compared.
    for (std::size_t j = 0; j < i; ++j) {
      const MarkRange& o = e.marks[j];
      if (o.mark.kind != r.mark.kind) continue;
      const bool overlap = o.start < r.end && r.start < o.end;
      const bool touch = o.end == r.start || r.end == o.start;
      if (overlap) return "same kind overlaps";
      // The kinds before Link carry no text, so bold 0 to 2 beside bold 2 to 4 must already be a
      // single 0 to 4. Touching links may stay apart if their targets differ, and touching pills
      // may always stay apart.
      if (touch && r.mark.kind < Mark::Kind::Link) return "same kind touches";
      if (touch && r.mark.kind == Mark::Kind::Link && o.mark == r.mark) return "links unmerged";
    }
    if (r.mark.kind == Mark::Kind::Pill) {
      if (t.substr(r.start, r.end - r.start).find('\n') != std::string_view::npos)
        return "pill over a line";
      for (std::uint32_t p : {e.anchor, e.caret}) {
        // Both edges of a pill are valid places for the selection; strictly inside is not.
        if (r.start < p && p < r.end) return "selection in a pill";
      }
    }
  }
  // Pending marks belong to the selection they were set at and must be gone once either end moves.
  if (e.pending_marks && (e.pending_marks->anchor != e.anchor || e.pending_marks->caret != e.caret))
    return "stale pending marks";
  return "";
}

// Random models over a small alphabet with multi-byte characters and line feeds.
struct Gen {
  // All draws come from this one generator, so a seed names a whole run. Adding or removing a draw
  // anywhere changes what the later ones produce for that seed.
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  // The result is below n; a zero n gives 0 without a division by zero and without using up a
  // draw.
  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : rng() % n; }
  bool coin(int percent = 50) { return below(100) < static_cast<std::uint32_t>(percent); }

  std::string text(std::uint32_t max) {
    // The pieces mix character widths with graphemes of two code points: "e" with a combining
    // accent, and CR LF, which also starts a new line. Offsets drawn by byte therefore often fall
    // inside a character or a grapheme.
    static const char* pieces[] = {
        "a", "b", " ", "\n", "\xC3\xA9", "e\xCC\x81", "\xF0\x9F\x98\x80", "\r\n", "x"};
    std::string s;
    const std::uint32_t n = below(max);
    for (std::uint32_t i = 0; i < n; ++i) s += pieces[below(std::size(pieces))];
    return s;
  }
  Mark mark() {
    const auto kind = static_cast<Mark::Kind>(below(7));
    std::string s;
    if (kind == Mark::Kind::Link || kind == Mark::Kind::Pill)
      s = std::string(1, char('A' + below(3)));
    return {kind, s};
  }
  Block block() {
    return {static_cast<std::uint8_t>(below(5)), static_cast<std::uint8_t>(below(5))};
  }
  // Any offset, sometimes past the end or far out.
  std::uint32_t offset(const TextEdit& e) {
    if (coin(5)) return 0xFFFFFFFFu;
    return below(static_cast<std::uint32_t>(e.text.size()) + 4);
  }

  TextEdit model() {
    TextEdit e(text(24));
    const std::uint32_t lines = quarl::edit::count_newlines(e.text.view()) + 1;
    for (std::uint32_t i = 0; i < lines; ++i) e.blocks.push_back(coin(60) ? Block{} : block());
    // Values run from 0 to lines, both of them invalid, and may repeat or come unsorted. Marks
    // below may likewise be reversed, empty or out of range; sync_invariants has to turn all this
    // into a valid model.
    for (std::uint32_t i = below(4); i > 0; --i) e.soft_breaks.push_back(below(lines + 1));
    for (std::uint32_t i = below(6); i > 0; --i) e.marks.push_back({mark(), offset(e), offset(e)});
    e.anchor = offset(e);
    e.caret = coin() ? e.anchor : offset(e);
    e.sync_invariants();
    return e;
  }

  // A key as the window layer or a script may send it; `undoing` allows Command-Z.
  quarl::edit::keys::KeyEvent key(bool undoing) {
    using quarl::edit::keys::Key;
    quarl::edit::keys::KeyEvent k;
    k.shift = coin(30);
    k.cmd = coin(15);
    k.alt = coin(15);
    k.ctrl = coin(10);
    switch (below(4)) {
      case 0:
        k.key = Key::typed(text(3));
        break;
      case 1:
        k.key = Key::named(static_cast<quarl::edit::keys::Named>(below(19)));
        break;
      case 2: {
        // Command-Z is left out for recorded runs, as an undo in the middle would move steps off
        // the stack that the test later unwinds.
        const std::string_view commands = undoing ? "abcixuvz" : "abcixuv";
        k.key = Key::command(commands[below(static_cast<std::uint32_t>(commands.size()))]);
        break;
      }
      default:
        k.key = Key::typed(std::string(1, "abdefhknp"[below(9)]));
        // Overrides the random modifiers above, so that the letter arrives as a plain Control
        // chord, with or without Shift.
        k.ctrl = true;
        k.cmd = k.alt = false;
        break;
    }
    return k;
  }

  // One operation; `recorded` limits the choice to those that keep the history whole.
  void step(TextEdit& e, bool recorded) {
    if (coin(25)) {
      // Lines of six graphemes or fewer, so that the visual-line keys meet wraps.
      const quarl_test::FakeLines lines(quarl_test::FakeText::lay_out(e.display().text, 10, 60));
      e.key(key(!recorded), coin() ? &lines : nullptr);
      return;
    }
    // Cases 0 to 11 serve both modes. Undo, redo, the direct splice and the composition come from
    // 12 up and stay out of recorded runs.
    switch (below(recorded ? 12 : 16)) {
      case 0:
      case 1:
        e.replace(offset(e), offset(e), text(4), coin());
        break;
      case 2:
        e.insert(text(6));
        break;
      case 3:
        e.set(offset(e), coin());
        break;
      case 4:
        e.set_selection(offset(e), offset(e));
        break;
      case 5:
        e.toggle_mark(mark());
        break;
      case 6:
        e.set_mark(mark());
        break;
      case 7:
        e.remove_mark(mark());
        break;
      case 8:
        e.set_block(block());
        break;
      case 9:
        coin() ? (void)e.indent_list() : (void)e.outdent_list();
        break;
      case 10:
        e.break_history_group();
        break;
      case 11: {
        const auto [lo, hi] = e.range();
        e.replace(lo, hi, text(2), true);
        break;
      }
      case 12:
        e.undo();
        break;
      case 13:
        e.redo();
        break;
      case 14: {
        std::vector<Mark> marks;
        for (std::uint32_t i = below(3); i > 0; --i) marks.push_back(mark());
        std::optional<Block> b;
        if (coin()) b = block();
        e.sync_invariants();
        e.apply_text_and_attr_replace(offset(e), offset(e), text(5), marks, b, coin());
        break;
      }
      default:
        e.ime(quarl::edit::ime::Preedit{quarl::SecretString(text(3)), std::nullopt});
        break;
    }
  }
};

bool same_doc(const TextEdit& a, const TextEdit& b) {
  // Goes through snapshots, so state that a snapshot does not hold cannot make two models differ.
  return Snapshot::same_doc(a.snapshot_now(), b.snapshot_now());
}

TEST(EditProps, InvariantsHoldAfterEveryOperation) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    Gen g(seed);
    TextEdit e = g.model();
    // Checked before the first step, so that a model the invariant pass left broken is not blamed
    // on an operation.
    ASSERT_EQ(broken(e), "") << "seed " << seed << ": " << edit_notation::print(e);
    for (int i = 0; i < 40; ++i) {
      g.step(e, false);
      ASSERT_EQ(broken(e), "") << "seed " << seed << " step " << i << ": "
                               << edit_notation::print(e);
    }
  }
}

TEST(EditProps, UndoingEverythingRestoresTheFirstModelAndRedoReplays) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    Gen g(seed);
    TextEdit e = g.model();
    const TextEdit first = e;
    for (int i = 0; i < 30; ++i) g.step(e, true);
    const TextEdit last = e;
    while (!e.history->undo.empty()) e.undo();
    // The undo stack is empty here, so any change that was made without being recorded shows up as
    // a difference from the first model.
    ASSERT_TRUE(same_doc(e, first)) << "seed " << seed << ": " << edit_notation::print(e)
                                    << " want " << edit_notation::print(first);
    EXPECT_EQ(e.text.view(), first.text.view());
    while (!e.history->redo.empty()) e.redo();
    ASSERT_TRUE(same_doc(e, last)) << "seed " << seed << ": " << edit_notation::print(e) << " want "
                                   << edit_notation::print(last);
  }
}

TEST(EditProps, FastSpliceEqualsTheGeneralOne) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Gen g(seed);
    TextEdit fast(g.text(20));
    fast.sync_invariants();
    // An empty range that the invariant pass removes sends the same edit down the general path.
    TextEdit general = fast;
    general.marks.push_back({Mark{Mark::Kind::Italic, ""}, 0, 0});
    // The two offsets are independent, so the range may be reversed, past the end or inside a
    // character, and both paths must resolve it alike.
    const std::uint32_t s = g.offset(fast), e = g.offset(fast);
    const std::string in = g.text(5);
    fast.apply_text_and_attr_replace(s, e, in, {}, std::nullopt, false);
    general.apply_text_and_attr_replace(s, e, in, {}, std::nullopt, false);
    EXPECT_EQ(edit_notation::print(fast), edit_notation::print(general)) << "seed " << seed;
    EXPECT_EQ(broken(fast), "") << "seed " << seed;
  }
}

// Every line of Unicode's grapheme break test: steps forward and back land on its boundaries.
TEST(EditProps, GraphemeStepsFollowUnicodesTest) {
  std::ifstream file("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  ASSERT_TRUE(file) << "unicode-data is missing";
  std::string line;
  int checked = 0;
  while (std::getline(file, line)) {
    line = line.substr(0, line.find('#'));
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string word, text;
    std::vector<std::uint32_t> breaks;
    while (words >> word) {
      // The file writes a division sign where a break is and a multiplication sign where none is,
      // with hex code points between. A line with 0020, no break, 0308, break, 0020 gives the
      // bytes 20 CC 88 20 and breaks at 0, 3 and 4, so a step forward from 0 must reach 3.
      if (word == "\xC3\xB7") {
        breaks.push_back(static_cast<std::uint32_t>(text.size()));
      } else if (word != "\xC3\x97") {
        oculet::text::append_utf8(text, static_cast<char32_t>(std::stoul(word, nullptr, 16)));
      }
    }
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
      EXPECT_EQ(quarl::edit::next_char(text, breaks[i]), breaks[i + 1]) << line;
      EXPECT_EQ(quarl::edit::prev_char(text, breaks[i + 1]), breaks[i]) << line;
    }
    ++checked;
  }
  // Without a lower bound, an empty or cut-off file would pass with nothing checked.
  EXPECT_GT(checked, 500);
}

// The wipe observer sees every buffer that held a secret zeroed before it goes.
std::set<const void*>* wiped = nullptr;
// Once false it stays false, so a single check at the end covers all the wipes observed.
bool all_zero = true;
void observe(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) all_zero = all_zero && bytes[i] == 0;
  // Addresses are kept as keys to look up later and are not read through again, as the buffers may
  // be gone by then.
  if (wiped) wiped->insert(data);
}

TEST(EditProps, SecretsSnapshotsAndCompositionsAreWiped) {
  std::set<const void*> seen;
  wiped = &seen;
  quarl::set_wipe_observer(observe);
  const std::string long_text(64, 's');

  TextEdit secure(long_text);
  secure.secure = true;
  // The address is taken before the edit, which is expected to wipe this buffer when the text
  // moves to a new one.
  const void* secret = secure.text.data();
  secure.replace(0, 1, "x", false);
  EXPECT_TRUE(seen.count(secret));

  TextEdit rich(long_text);
  rich.insert("y");
  const void* snapshot = rich.history->undo.back().before.text->data();
  rich.ime(quarl::edit::ime::Preedit{quarl::SecretString(long_text), std::nullopt});
  const void* composition = rich.preedit->text.data();
  rich.insert("z");  // clears the composition
  EXPECT_TRUE(seen.count(composition));
  rich.replace_text("fresh");  // drops the history
  EXPECT_TRUE(seen.count(snapshot));

  {
    TextEdit dropped(long_text);
    dropped.ime(quarl::edit::ime::Preedit{quarl::SecretString(long_text), std::nullopt});
    secret = dropped.text.data();
    composition = dropped.preedit->text.data();
  }
  // The block has ended, so it is the destructor that must have wiped both buffers. The pointers
  // are compared as addresses alone.
  EXPECT_TRUE(seen.count(secret) && seen.count(composition));
  EXPECT_TRUE(all_zero);
  // The observer outlives the test unless it is removed, and wiped would then point to a set that
  // is gone. The checks above are EXPECTs, which do not return early, so a failure still gets
  // here.
  quarl::set_wipe_observer(nullptr);
  wiped = nullptr;
}

}  // namespace
