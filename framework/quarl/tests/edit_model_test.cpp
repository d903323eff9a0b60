// The edit model's replacement arithmetic, formatting commands and normalisation, as one table in
// the compact notation of edit_notation.h.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "edit/text_edit.h"
#include "edit_notation.h"

namespace {

using edit_notation::parse;
using edit_notation::print;
using quarl::edit::TextEdit;
using quarl::edit::model::Block;
using quarl::edit::model::LineMode;
using quarl::edit::model::Mark;
using quarl::edit::model::MarkRange;

// The mark's second field is shared between kinds: it holds the href for a link and the id for a
// pill, and stays an empty string for bold and italic, which need no value.
Mark bold() { return {Mark::Kind::Bold, ""}; }
Mark italic() { return {Mark::Kind::Italic, ""}; }
// The href matters when a link is set or toggled, but not when it is removed: the rows below
// remove link A by passing "zz" to remove_mark, and toggling with an empty href also takes a
// covering link away.
Mark link(const char* href) { return {Mark::Kind::Link, href}; }
Mark pill(const char* id) { return {Mark::Kind::Pill, id}; }

// Replaces the selection as typing does.
std::function<void(TextEdit&)> type(const char* s) {
  // The range is read when the row runs, not when the table is built, because the edit does not
  // exist until the row's model has been parsed. Only the pointer is captured, so the argument
  // must outlive the table, as a string literal does.
  return [s](TextEdit& e) {
    const auto [lo, hi] = e.range();
    e.replace(lo, hi, s, true);
  };
}
// Replaces explicit byte offsets whatever the selection is, so a row can aim inside a pill, inside
// a character or past the end. It passes false where type() passes true as the last argument. Rows
// that leave the caret elsewhere in the model also check that it moves to the end of the new text.
std::function<void(TextEdit&)> at(std::uint32_t s, std::uint32_t end, const char* with) {
  return [=](TextEdit& e) { e.replace(s, end, with, false); };
}

// One row: model is parsed into an edit, op changes it, and the printed result must equal want. As
// the comparison is on the notation, it covers text, selection, marks, block kinds and soft breaks
// together.
struct ModelCase {
  const char* name;
  const char* model;
  // An op may hold its own EXPECT for a return value. Such a failure points at the lambda's line
  // and does not carry the row's name.
  std::function<void(TextEdit&)> op;
  const char* want;
};

TEST(EditModel, OperationsTable) {
  // Offsets count bytes of the bare text: tags, brackets and line prefixes take none, and a line
  // break takes one. In the row where pills widen the range, the text is "abcdefghi", the
  // selection is 2 to 7 and the pills cover 1 to 4 and 5 to 8. The replaced range therefore grows
  // to 1 to 8, and only "a" and "i" remain around the X. In the notation "[" is the anchor and "]"
  // the caret, so a backward selection shows "]" first.
  const ModelCase cases[] = {
      // Replacement: which marks the new text takes.
      {"typing inside bold extends it", "P|<b>ab[]cd</b>", type("x"), "P|<b>abx[]cd</b>"},
      {"typing after bold mid-line inherits it", "P|<b>ab</b>[]cd", type("x"), "P|<b>abx</b>[]cd"},
      {"typing at a line start inherits nothing", "P|<b>ab\nP|</b>[]cd", type("x"),
       "P|<b>ab\nP|</b>x[]cd"},
      {"a selection takes the marks of its first character", "P|<a=h>ab[c</a>d]e", type("XY"),
       "P|<a=h>abXY</a>[]e"},
      {"the same text again only moves the caret", "P|a[bc]d", at(1, 3, "bc"), "P|abc[]d"},
      {"pills widen the range on both ends", "P|a<p=1>b[cd</p>e<p=2>fg]h</p>i", type("X"),
       "P|aX[]i"},
      {"a collapsed insertion inside a pill lands after it", "P|a<p=1>bcd</p>e[]", at(2, 2, "X"),
       "P|a<p=1>bcd</p>X[]e"},
      {"a range ending inside a pill removes it whole", "P|ab<p=1>cde</p>f[]", at(1, 3, ""),
       "P|a[]f"},
      {"offsets past the end are clamped", "P|ab[]", at(7, 99, "c"), "P|abc[]"},
      {"offsets inside a character are floored", "P|\xC3\xA9[]", at(1, 1, "x"), "P|x[]\xC3\xA9"},
      // Blocks and soft breaks moved with the text.
      {"whole empty lines up to a quote keep the quote", "P|[\nQ|]ab", at(0, 1, ""), "Q|[]ab"},
      {"a first line with text keeps its block", "P|x[\nQ|]ab", at(1, 2, ""), "P|x[]ab"},
      {"a line break in code makes code", "C|ab[]cd", type("\n"), "C|ab\nC|[]cd"},
      {"a line break in a list item makes a paragraph", "B0|ab[]cd", type("\n"), "B0|ab\nP|[]cd"},
      {"soft breaks after the edit move", "P|a[]b\n~P|c", type("\n"), "P|a\nP|[]b\n~P|c"},
      {"soft breaks inside the removed lines go", "P|a[b\n~P|c]d\nP|e", type(""), "P|a[]d\nP|e"},
      {"a line break after bold that stops takes no bold", "P|<b>ab</b>[]cd", type("\n"),
       "P|<b>ab</b>\nP|[]cd"},
      {"a line break inside bold stays bold", "P|<b>a[]b</b>", type("\n"), "P|<b>a\nP|[]b</b>"},
      {"a line break inside a link of another href stays plain", "P|<a=x>a</a>[]<a=y>b</a>",
       type("\n"), "P|<a=x>a</a>\nP|[]<a=y>b</a>"},
      // Formatting commands.
      {"toggle bold over a mixed selection bolds it all", "P|<b>a[b</b>c]d",
       [](TextEdit& e) { e.toggle_mark(bold()); }, "P|<b>a[bc</b>]d"},
      {"toggle bold inside one bold range removes it there", "P|<b>a[b]c</b>",
       [](TextEdit& e) { e.toggle_mark(bold()); }, "P|<b>a</b>[b]<b>c</b>"},
      {"toggle over two merged ranges counts as present", "P|<b>a[b</b><b>c]d</b>",
       [](TextEdit& e) { e.toggle_mark(bold()); }, "P|<b>a</b>[bc]<b>d</b>"},
      {"toggle link B over link A applies B", "P|<a=A>a[b]c</a>",
       [](TextEdit& e) { e.toggle_mark(link("B")); }, "P|<a=A>a</a>[<a=B>b</a>]<a=A>c</a>"},
      {"toggle a link without href removes a covering link", "P|<a=A>a[bc]d</a>",
       [](TextEdit& e) { e.toggle_mark(link("")); }, "P|<a=A>a</a>[bc]<a=A>d</a>"},
      {"remove link of any href", "P|[<a=A>ab</a>]", [](TextEdit& e) { e.remove_mark(link("zz")); },
       "P|[ab]"},
      {"a pill over a selection replaces the pills it meets", "P|[a<p=1>bc</p>]d",
       [](TextEdit& e) { e.set_mark(pill("2")); }, "P|[<p=2>abc</p>]d"},
      {"a pill at a collapsed caret does nothing", "P|a[]b",
       [](TextEdit& e) { e.set_mark(pill("2")); }, "P|a[]b"},
      {"bullet level is limited to 3", "P|[]a",
       [](TextEdit& e) {
         // Level 7 is accepted as a request and stored as 3, the same ceiling that indenting stops
         // at.
         e.set_block({Block::kBullet, 7});
       },
       "B3|[]a"},
      {"a selection ending at a line start leaves that line", "P|[a\nP|b\nP|]c",
       [](TextEdit& e) {
         // The selection runs from 0 to 4 in "a\nb\nc". Offset 4 is the start of the third line
         // and no character of that line is selected, so it stays a paragraph.
         e.set_block({Block::kQuote, 0});
       },
       "Q|[a\nQ|b\nP|]c"},
      {"code lines lose their marks", "P|<b>a[]b\nP|c</b>",
       [](TextEdit& e) {
         // The bold range 0 to 4 spans both lines, but only the caret's line becomes code. The
         // range is cut rather than dropped, which leaves bold on "c" at 3 to 4.
         e.set_block({Block::kCode, 0});
       },
       "C|a[]b\nP|<b>c</b>"},
      {"indent changes only list items", "P|[a\nB1|b\nP|c]",
       [](TextEdit& e) { EXPECT_TRUE(e.indent_list()); }, "P|[a\nB2|b\nP|c]"},
      {"indent stops at level 3", "N3|[]a", [](TextEdit& e) { EXPECT_TRUE(e.indent_list()); },
       "N3|[]a"},
      {"outdent stops at level 0 and keeps the item", "B0|[]a",
       [](TextEdit& e) { EXPECT_TRUE(e.outdent_list()); }, "B0|[]a"},
      {"indent without list lines does nothing", "P|[]a",
       [](TextEdit& e) { EXPECT_FALSE(e.indent_list()); }, "P|[]a"},
      // Normalisation.
      {"touching bold ranges merge", "P|[]<b>abc</b><b>def</b>",
       [](TextEdit& e) { e.sync_invariants(); }, "P|[]<b>abcdef</b>"},
      {"touching links of different hrefs stay apart", "P|[]<a=A>abc</a><a=B>def</a>",
       [](TextEdit& e) { e.sync_invariants(); }, "P|[]<a=A>abc</a><a=B>def</a>"},
      {"a later overlapping link wins", "P|[]<a=A>abc<a=B>de</a>fghij</a>",
       [](TextEdit& e) { e.sync_invariants(); }, "P|[]<a=A>abc</a><a=B>de</a><a=A>fghij</a>"},
      {"code lines cut other marks", "P|[]<b>ab\nC|cd\nP|e</b>f",
       [](TextEdit& e) { e.sync_invariants(); }, "P|[]<b>ab\nC|</b>cd\nP|<b>e</b>f"},
      {"overlapping pills keep the first", "P|[]<p=1>ab<p=2>c</p>d</p>",
       [](TextEdit& e) { e.sync_invariants(); }, "P|[]<p=1>abcd</p>"},
      {"a pill over a line break goes", "P|[]<p=1>a\nP|b</p>",
       [](TextEdit& e) { e.sync_invariants(); }, "P|[]a\nP|b"},
      {"soft breaks sorted and limited", "P|[]a\n~P|b\nP|c\n~P|d\nP|e",
       [](TextEdit& e) {
         // Entries are line numbers, and the five lines are 0 to 4. Sorting and removing the
         // duplicate 1 is not enough: 0 goes because no break precedes the first line, and 9 goes
         // because there is no such line. That leaves 1 and 3, the breaks the model began with.
         e.soft_breaks = {3, 1, 1, 0, 9};
         e.sync_invariants();
       },
       "P|[]a\n~P|b\nP|c\n~P|d\nP|e"},
      {"a caret inside a pill moves to the nearer end", "P|ab<p=1>cd[]efg</p>",
       [](TextEdit& e) { e.sync_invariants(); }, "P|ab[]<p=1>cdefg</p>"},
      {"a tie goes to the end", "P|ab<p=1>cd[]ef</p>", [](TextEdit& e) { e.sync_invariants(); },
       "P|ab<p=1>cdef</p>[]"},
      {"a selection grows over the pills it cuts", "P|a[bc<p=1>d]ef</p>",
       [](TextEdit& e) { e.sync_invariants(); }, "P|a[bc<p=1>def</p>]"},
      {"a backward selection grows backward", "P|<p=1>a]b</p>cd[e",
       [](TextEdit& e) { e.sync_invariants(); }, "P|]<p=1>ab</p>cd[e"},
  };
  for (const ModelCase& c : cases) {
    // Each row starts from a freshly parsed edit, so rows do not depend on their order.
    TextEdit e = parse(c.model);
    c.op(e);
    // The loop does not normalise before printing. Replacement and formatting must leave the edit
    // in order by themselves; only the normalisation rows call sync_invariants, in their op.
    EXPECT_EQ(print(e), c.want) << c.name;
  }
}

TEST(EditModel, LinksInStoredOrderAndMultiByteEnds) {
  // The earlier-stored link loses where a later one covers it; stored the other way round, the
  // inner one disappears.
  TextEdit e("abcdefghij");
  // B covers 3 to 5, so A is split into 0 to 3 and 5 to 10 around it.
  e.marks = {{link("A"), 0, 10}, {link("B"), 3, 5}};
  e.sync_invariants();
  EXPECT_EQ(print(e), "P|[]<a=A>abc</a><a=B>de</a><a=A>fghij</a>");
  // With A stored last, its range 0 to 10 covers the whole of B, so nothing of B is left and A
  // prints as one piece.
  e.marks = {{link("B"), 3, 5}, {link("A"), 0, 10}};
  e.sync_invariants();
  EXPECT_EQ(print(e), "P|[]<a=A>abcdefghij</a>");

  // A range ending inside a two-byte character is floored; one that becomes empty goes.
  TextEdit m("a\xC3\xA9");
  // The accented character fills bytes 1 to 3, so an end of 2 falls back to 1. Bold becomes 0 to
  // 1, while italic becomes 1 to 1 and is dropped.
  m.marks = {{bold(), 0, 2}, {italic(), 1, 2}};
  m.sync_invariants();
  // This has to stop the test on failure, since the next line indexes the first mark.
  ASSERT_EQ(m.marks.size(), 1u);
  EXPECT_EQ(m.marks[0].end, 1u);
}

TEST(EditModel, SyncOfEmptySecureAndMaskedEdits) {
  TextEdit empty;
  empty.sync_invariants();
  // Empty text still counts as one line, so it gets one default block.
  EXPECT_EQ(empty.blocks, std::vector<Block>{Block{}});
  EXPECT_TRUE(empty.marks.empty());

  TextEdit secure = parse("B1|<b>a[]b</b>\n~Q|c");
  secure.pending_marks = quarl::edit::PendingMarks{2, 2, {bold()}};
  // The flag is set only after marks, blocks, a soft break and pending marks are in place, so that
  // the sync has something to strip.
  secure.secure = true;
  secure.sync_invariants();
  // Unlike the empty ordinary edit above, a secure edit keeps no block at all.
  EXPECT_TRUE(secure.marks.empty() && secure.blocks.empty() && secure.soft_breaks.empty());
  EXPECT_FALSE(secure.pending_marks);

  TextEdit masked = parse("P|a\nB2|[]b");
  // The mask has one bit per block kind. With bit 1 clear, the bullet line turns into a paragraph
  // and loses its level too.
  masked.allowed_blocks = 0b11101;
  masked.sync_invariants();
  EXPECT_EQ(print(masked), "P|a\nP|[]b");

  // Pending marks go once the caret moves, and when the caret's line turns into code.
  TextEdit pending = parse("P|ab[]cd");
  // With a collapsed caret there is no text to mark, so the toggle is held as pending and reported
  // by active_marks. A second toggle takes it back.
  pending.toggle_mark(italic());
  EXPECT_EQ(pending.active_marks(), std::vector<Mark>{italic()});
  pending.toggle_mark(italic());
  EXPECT_TRUE(pending.active_marks().empty());
  pending.toggle_mark(italic());
  // Writing the fields directly moves the caret from 2 to 3 without going through a method, so it
  // is the sync that must notice the move.
  pending.caret = pending.anchor = 3;
  pending.sync_invariants();
  EXPECT_FALSE(pending.pending_marks);
  pending.set(2, false);
  pending.set_mark(bold());
  // No sync follows here: set_block itself has to drop the pending bold, because code lines carry
  // no marks.
  pending.set_block({Block::kCode, 0});
  EXPECT_FALSE(pending.pending_marks);
}

TEST(EditModel, QueriesAndCaretMarks) {
  // The text is "abcd\nef", with bold on 0 to 2, italic on 5 to 6 and the caret at 6. A collapsed
  // caret takes the marks of the character before it, here the italic "e".
  TextEdit e = parse("P|<b>ab</b>cd\nB2|<i>e</i>[]f");
  EXPECT_EQ(e.active_marks(), std::vector<Mark>{italic()});
  EXPECT_EQ(e.inherited_marks_at(2), std::vector<Mark>{bold()});
  // Italic begins exactly at 5, yet nothing is inherited, because what precedes that offset is a
  // line break.
  EXPECT_TRUE(e.inherited_marks_at(5).empty());  // the start of line 1
  EXPECT_EQ(e.active_block(), (Block{Block::kBullet, 2}));
  EXPECT_TRUE(e.selection_in_list());
  e.set_selection(0, 2);
  EXPECT_EQ(e.active_marks(), std::vector<Mark>{bold()});
  EXPECT_FALSE(e.selection_in_list());
  EXPECT_EQ(e.selected(), "ab");
  // The range holds a bold "b" and a plain "c". A mark is active for a selection only when it
  // covers all of it.
  e.set_selection(1, 3);  // only partly bold
  EXPECT_TRUE(e.active_marks().empty());

  // Pending marks with a pending list typed through, then the list is gone.
  TextEdit p = parse("P|ab[]");
  p.toggle_mark(bold());
  // The pending bold applies to the typed "c" alone, at 2 to 3, and is used up by it; "ab" stays
  // plain.
  p.replace(2, 2, "c", true);
  EXPECT_EQ(print(p), "P|ab<b>c</b>[]");
  EXPECT_FALSE(p.pending_marks);

  // A secure edit and a single-line edit take no formatting.
  TextEdit s("abc");
  s.secure = true;
  s.set_selection(0, 3);
  s.set_mark(bold());
  s.set_block({Block::kQuote, 0});
  EXPECT_TRUE(s.marks.empty() && s.blocks.empty());
  TextEdit one = parse("P|[abc]");
  one.line_mode = LineMode::Single;
  one.set_block({Block::kQuote, 0});
  // False means there was nothing to act on. Compare the table's row at level 3, where indenting
  // changes nothing but still returns true because a list item was selected.
  EXPECT_FALSE(one.indent_list());
  EXPECT_EQ(print(one), "P|[abc]");
  // A mark the mask forbids is refused.
  TextEdit masked = parse("P|[abc]");
  // Only bit 1 is set, so toggling bold has no effect and toggling italic works.
  masked.allowed_marks = 0b10;
  masked.toggle_mark(bold());
  masked.toggle_mark(italic());
  EXPECT_EQ(print(masked), "P|[<i>abc</i>]");
}

TEST(EditModel, SecureReplacementAndSanitize) {
  // A hidden multi-line secret not yet edited: the first character replaces it all.
  TextEdit s("hunter2");
  s.secure = true;
  s.line_mode = LineMode::Multi;
  // The insertion point is the end of the seven-byte text, so an ordinary edit would append here.
  s.replace(7, 7, "x", true);
  EXPECT_EQ(s.text.view(), "x");
  // Replacing everything happens once: from the second edit on, text is inserted at the given
  // offset.
  s.replace(1, 1, "y", true);
  EXPECT_EQ(s.text.view(), "xy");
  // Two replacements have run and neither left an undo entry, so the earlier text cannot come back
  // through the history.
  EXPECT_TRUE(s.history->undo.empty());

  const std::string in = "a\rb\r\nc\xE2\x80\xA8";
  // Single-line mode drops the carriage returns, the line feed and the line separator U+2028
  // instead of turning them into spaces.
  EXPECT_EQ(TextEdit::sanitize(false, LineMode::Single, in).view(), "abc");
  // With true as the first argument, a lone carriage return becomes a line feed and the line
  // separator is dropped. With false, below, both are kept, and only the "\r\n" pair is reduced to
  // "\n".
  EXPECT_EQ(TextEdit::sanitize(true, LineMode::Multi, "a\r\nb\rc\xE2\x80\xA8").view(), "a\nb\nc");
  EXPECT_EQ(TextEdit::sanitize(false, LineMode::Multi, "a\r\nb\rc\xE2\x80\xA8").view(),
            "a\nb\rc\xE2\x80\xA8");
}

// Stretches of plain text are copied eight bytes at a time: what is dropped or replaced is found
// wherever it falls in them.
TEST(EditModel, SanitizeFindsWhatItChangesAtAnyOffset) {
  // single is what the inserted bytes become in single-line mode; an empty string means they are
  // dropped.
  struct Row {
    const char* name;
    std::string in, single;
  };
  // Some rows sit on the edges of what is dropped: 0x1F is just below the space, and the tilde,
  // 0x7E, is just below delete, 0x7F, and must survive. An invalid byte is replaced by the three
  // bytes of U+FFFD.
  const Row rows[] = {
      {"carriage return", "\r", ""},
      {"line feed", "\n", ""},
      {"delete", "\x7F", ""},
      {"unit separator", "\x1F", ""},
      {"line separator", "\xE2\x80\xA8", ""},
      {"invalid byte", "\xFF", "\xEF\xBF\xBD"},
      {"e acute", "\xC3\xA9", "\xC3\xA9"},
      {"tilde", "~", "~"},
  };
  for (const Row& row : rows) {
    // Offsets 0 to 17 put the bytes at each position of the first two eight-byte stretches and at
    // the start of a third. At 7, a three-byte sequence occupies bytes 7 to 9 and so straddles two
    // stretches.
    for (std::size_t at = 0; at <= 17; ++at) {
      // Twenty letters leave at least three after the inserted bytes, so the copying that follows
      // a change is checked as well.
      const std::string plain(20, 'a');
      const std::string in = plain.substr(0, at) + row.in + plain.substr(at);
      EXPECT_EQ(TextEdit::sanitize(false, LineMode::Single, in).view(),
                plain.substr(0, at) + row.single + plain.substr(at))
          << row.name << " at " << at;
    }
  }
}

TEST(EditModel, ClampsAndSteps) {
  EXPECT_EQ(TextEdit::clamp_char_boundary("a\xC3\xA9", 2), 1u);
  EXPECT_EQ(TextEdit::clamp_char_boundary("a\xC3\xA9", 9), 3u);
  // A flag and a letter with a combining mark are one step each; offsets from outside are
  // clamped and floored.
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  // The flag is two four-byte code points, hence 8. The "a" is appended separately because inside
  // the literal it would be read as another digit of the last hex escape.
  EXPECT_EQ(quarl::edit::next_char(flag + "a", 0), 8u);
  EXPECT_EQ(quarl::edit::prev_char(flag + "a", 8), 0u);
  EXPECT_EQ(quarl::edit::next_char("e\xCC\x81x", 0), 3u);
  EXPECT_EQ(quarl::edit::prev_char("e\xCC\x81x", 3), 0u);
  EXPECT_EQ(quarl::edit::next_char("ab", 5), 2u);
  // Offset 2 lies inside the accented character, so it is floored to 1 before stepping back, which
  // gives 0 and not 1.
  EXPECT_EQ(quarl::edit::prev_char("a\xC3\xA9", 2), 0u);
  // Line feeds are counted, not lines of text, so the empty line and the trailing break both add
  // to the result.
  EXPECT_EQ(quarl::edit::count_newlines("a\nb\n\n"), 3u);
}

}  // namespace
