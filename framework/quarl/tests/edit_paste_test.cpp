// Rich paste into an edit and its fallbacks to plain paste, and the HTML of a selection.
#include <gtest/gtest.h>

#include <string>

#include "edit/text_edit.h"
#include "edit_notation.h"

namespace edit_paste_test {

using quarl::edit::TextEdit;
using quarl::edit::model::LineMode;
using quarl::edit::model::Mark;

// One row drives a whole paste: made builds the edit from before, the test pastes html and plain
// into it, and print turns the result back into notation to compare with after. Both ends are
// notation, so text, marks, blocks and selection are checked by a single string comparison. The
// rows are positional and fill in all nine fields, so a field added in the middle shifts the
// values after it.
struct PasteCase {
  const char* name;
  const char* before;  // edit notation
  bool rich = true;
  bool secure = false;
  LineMode mode = LineMode::Unset;
  const char* html;
  const char* plain;
  bool pills = false;
  const char* after;
};

// parse leaves the model unsynchronised, so sync_invariants comes last, once the flags it may
// depend on are set. A secure edit has lost its blocks by then, and print shows a missing block as
// a plain paragraph, hence the "P|" in the secure row's result.
TextEdit made(const PasteCase& c) {
  TextEdit e = edit_notation::parse(c.before);
  e.rich = c.rich;
  e.line_mode = c.mode;
  if (c.secure) e.set_secure(true);
  e.sync_invariants();
  return e;
}

TEST(EditPaste, RichOrPlainByCase) {
  // Where html and plain differ, the result tells which of them was used: the secure row offers a
  // bold x against "y" and ends as "P|y[]". The list pasted into "xy[]zw" shows how blocks fall:
  // the first item joins the paragraph and takes its block, the second starts a bullet line, and
  // "zw" follows the caret there.
  const PasteCase cases[] = {
      {"bold into an empty rich paragraph", "P|[]", true, false, LineMode::Unset, "<b>x</b>", "x",
       false, "P|<b>x</b>[]"},
      {"the same into a field that is not rich", "P|[]", false, false, LineMode::Unset, "<b>x</b>",
       "x", false, "P|x[]"},
      {"secure edit pastes the plain text", "P|[]", true, true, LineMode::Unset, "<b>x</b>", "y",
       false, "P|y[]"},
      {"blank HTML pastes the plain text", "P|a[]", true, false, LineMode::Unset, " \n\t ", "plain",
       false, "P|aplain[]"},
      {"mark-free paragraphs paste the plain text", "P|[]", true, false, LineMode::Unset,
       "<p>one</p><p>two</p>", "plain", false, "P|plain[]"},
      {"no marks and no plain text paste the parsed text", "P|[]", true, false, LineMode::Unset,
       "<p>one</p>", "", false, "P|one[]"},
      {"caret on a code line takes the plain text", "C|co[]de", true, false, LineMode::Unset,
       "<b>x</b>", "x", false, "C|cox[]de"},
      {"code line with no plain text takes the parsed text", "C|[]", true, false, LineMode::Unset,
       "<b>x</b>", "", false, "C|x[]"},
      {"a list into an empty paragraph line", "P|[]", true, false, LineMode::Unset,
       "<ul><li>a</li><li>b</li></ul>", "a\nb", false, "B0|a\nB0|b[]"},
      {"a list in the middle of a paragraph", "P|xy[]zw", true, false, LineMode::Unset,
       "<ul><li>a</li><li>b</li></ul>", "a\nb", false, "P|xya\nB0|b[]zw"},
      {"multi-line into a list line keeps the target's block", "B0|it[]", true, false,
       LineMode::Unset, "<ul><li><b>a</b></li></ul><p>b</p>", "a\nb", false,
       "B0|it<b>a</b>\nP|b[]"},
      {"a selection is replaced first", "P|[ab]c", true, false, LineMode::Unset, "<i>z</i>", "z",
       false, "P|<i>z</i>[]c"},
      {"a pill without trust is its text", "P|[]", true, false, LineMode::Unset,
       "<span data-pill=\"u1\">Ann</span> <b>hi</b>", "Ann hi", false, "P|Ann <b>hi</b>[]"},
      {"a pill with trust stays a pill", "P|[]", true, false, LineMode::Unset,
       "<span data-pill=\"u1\">Ann</span> <b>hi</b>", "Ann hi", true,
       "P|<p=u1>Ann</p> <b>hi</b>[]"},
      {"single line flattens with spaces", "P|[]", true, false, LineMode::Single,
       "<p>a</p><p><b>b</b></p>", "a\nb", false, "P|a <b>b</b>[]"},
      {"single line drops a leading line feed", "P|[]", true, false, LineMode::Single,
       "<p></p><p><b>b</b></p>", "b", false, "P|<b>b</b>[]"},
      {"single line without rich takes the sanitised plain text", "P|[]", false, false,
       LineMode::Single, "<p>a</p><p><b>b</b></p>", "a\nb", false, "P|ab[]"},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e = made(c);
    const auto out =
        c.pills ? e.paste_html_with_pills(c.html, c.plain) : e.paste_html(c.html, c.plain);
    EXPECT_FALSE(out.copy || out.blur || out.submit);
    EXPECT_EQ(edit_notation::print(e), c.after);
  }
}

TEST(EditPaste, DisallowedMarksAreDroppedBeforeInsertion) {
  TextEdit e = edit_notation::parse("P|[]");
  e.rich = true;
  // The mask has one bit per mark kind, numbered by the enum value. Bold loses its mark but not
  // its character, and the italic that remains still makes this a rich paste.
  e.allowed_marks = 1u << static_cast<int>(Mark::Kind::Italic);
  e.paste_html("<b>x</b><i>y</i>", "xy");
  EXPECT_EQ(edit_notation::print(e), "P|x<i>y</i>[]");
}

TEST(EditPaste, ConcealedSecretAppendsOrReplacesAll) {
  TextEdit e;
  e.line_mode = LineMode::Multi;
  e.set_secure(true);
  e.text.assign("abc");
  e.edited = true;  // not a fresh value, which any paste replaces
  // The collapsed caret stands after "a", yet "d" lands at the end: a concealed value is not split
  // at a caret position.
  e.set_selection(1, 1);
  e.paste("d");
  EXPECT_EQ(e.text.view(), "abcd");
  // Selecting "b" alone is enough to replace all of "abcd", since a concealed value is not
  // replaced in part.
  e.set_selection(1, 2);
  e.paste("z");
  EXPECT_EQ(e.text.view(), "z");
}

TEST(EditPaste, UndoRestoresEverythingInOneStep) {
  TextEdit e = edit_notation::parse("P|x[]");
  e.rich = true;
  e.sync_invariants();
  e.paste("y");  // a typing-free change before, so the paste is a step of its own
  const std::string before = edit_notation::print(e);
  e.paste_html("<ul><li><b>a</b></li><li>b</li></ul>", "a\nb");
  EXPECT_NE(edit_notation::print(e), before);
  // One undo has to take back the text, marks, list blocks and caret together, and leave the
  // earlier "y" in place. A paste recorded as several steps would stop halfway here.
  e.undo();
  EXPECT_EQ(edit_notation::print(e), before);
}

TEST(EditPaste, SelectedHtml) {
  // The text is "abcd" with both the bold range and the selection at 1 to 3, so the HTML must
  // leave out "a" and "d" but keep the mark.
  TextEdit e = edit_notation::parse("P|a<b>[bc]</b>d");
  e.rich = true;
  e.sync_invariants();
  EXPECT_EQ(e.selected_html(), "<p><strong>bc</strong></p>");
  e.set_selection(1, 1);
  EXPECT_EQ(e.selected_html(), "");
  TextEdit s("secret");
  s.set_secure(true);
  // The whole secret is selected, so the empty result comes from the secure flag and not from an
  // empty range.
  s.set_selection(0, 6);
  EXPECT_EQ(s.selected_html(), "");
}

}  // namespace edit_paste_test
