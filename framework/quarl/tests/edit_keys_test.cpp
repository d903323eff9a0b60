// Editing keys over the edit model, as one table in the notation of edit_notation.h, with the fake
// text system's lines for the visual-line keys; the undo steps keys make, input-method sequences,
// the display mapping of secure text and compositions, keys from outside, and the menu's key
// equivalent handed back for its Command chord.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "edit_notation.h"
#include "native_menu/native_menu.h"
#include "quarl_base/secret.h"
#include "quarl_test/fake_text.h"

namespace edit_keys_test {

using edit_notation::parse;
using edit_notation::print;
using quarl::SecretString;
using quarl::edit::KeyOutcome;
using quarl::edit::Range;
using quarl::edit::TextEdit;
using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::edit::model::LineMode;
using quarl::edit::model::Mark;
using quarl::edit::model::MarkRange;
namespace ime = quarl::edit::ime;

// "shift+cmd+Left": modifiers, then a key name; "'ab" types ab, "Command:z" is a Command key,
// "Mod" a modifier.
KeyEvent event(std::string_view spec) {
  KeyEvent e;
  // Each round takes one modifier and its plus sign off the front. The test for the quote ends the
  // loop, so that a plus in typed text is not taken for a separator: "shift+ctrl+'a" goes round
  // twice and leaves 'a.
  for (std::size_t plus; (plus = spec.find('+')) != std::string_view::npos && spec[0] != '\'';) {
    const std::string_view m = spec.substr(0, plus);
    // The flags are or-ed in, so a later prefix does not clear what an earlier one set. A word
    // that is none of the four is dropped without notice.
    e.shift |= m == "shift";
    e.cmd |= m == "cmd";
    e.alt |= m == "alt";
    e.ctrl |= m == "ctrl";
    spec.remove_prefix(plus + 1);
  }
  if (spec.starts_with("'")) {
    // A lone quote gives a typed key with empty text, which the test of keys from outside fills
    // with its own bytes.
    e.key = Key::typed(spec.substr(1));
  } else if (spec.starts_with("Command:")) {
    // Only the last character counts, and the cmd flag is left alone: the kind of the key is what
    // makes it a Command key here.
    e.key = Key::command(spec.back());
  } else if (spec == "Mod") {
    e.key = Key::modifier("ShiftLeft");
  } else {
    // Any other word is passed on unchecked as the key's name, so a misspelt one makes a key that
    // Key::name may not know rather than an error.
    e.key = Key{Key::Kind::Named, SecretString(spec)};
  }
  return e;
}

// Puts the outcome into words in a fixed order, submit, blur, copy, each followed by a space, and
// cuts the last space off. Nothing to report gives an empty string, and a copy of bc gives
// "copy:bc".
std::string outcome(const KeyOutcome& o) {
  std::string s;
  if (o.submit) s += "submit ";
  if (o.blur) s += "blur ";
  if (o.copy) s += "copy:" + std::string(o.copy->view()) + " ";
  return s.empty() ? s : s.substr(0, s.size() - 1);
}

// Lines of ten pixels per grapheme wrapped at 80: "aaa bbb ccc" shows as "aaa bbb " and "ccc".
quarl_test::FakeLines lines_of(const TextEdit& e) {
  // The lines are laid out from the displayed text, not the stored one, so bullets and a
  // composition take part in the wrapping as they would on screen.
  return quarl_test::FakeLines(quarl_test::FakeText::lay_out(e.display().text, 10, 80));
}

// One row of the table: the model before and after the key in the edit notation, the key as event
// reads it, and the expected outcome in the words of outcome. An empty outcome means that the key
// asked nothing of its caller.
struct KeyCase {
  const char* name;
  const char* before;
  const char* key;
  const char* flags;  // words: single, multi, rich, secure, revealed, edited, layout, composing
  const char* after;
  const char* outcome;
};

// Builds the model of a row from its notation and flag words. The layout flag is not handled here;
// the table test reads it to decide whether the key gets lines.
TextEdit prepare(const KeyCase& c) {
  TextEdit e = parse(c.before);
  const std::string_view f = c.flags;
  // Words are found as plain substrings, so a new flag must not contain an existing one or be
  // contained in it.
  auto has = [&](std::string_view w) { return f.find(w) != std::string_view::npos; };
  if (has("single")) e.line_mode = LineMode::Single;
  if (has("multi")) e.line_mode = LineMode::Multi;
  e.rich = has("rich");
  if (has("secure")) e.set_secure(true);
  e.revealed = has("revealed");
  e.edited = has("edited");
  // The composition is put straight into the field instead of going through ime, so no
  // input-method event runs before the key under test.
  if (has("composing")) e.preedit = quarl::edit::Composition{SecretString("k"), std::nullopt};
  // Comes last, so that the pass sees the modes and flags the key will meet.
  e.sync_invariants();
  return e;
}

// A hidden secret that has not been edited is replaced whole by the first key that changes it,
// which is why Enter there leaves two empty lines. For vertical movement, take the caret at offset
// 1: it stands at x = 10, the second visual line starts at offset 8, so Down lands on offset 9,
// behind the first c.
TEST(EditKeys, KeyTable) {
  const KeyCase cases[] = {
      // Enter.
      {"enter submits a single line", "P|ab[]", "Enter", "single", "P|ab[]", "submit"},
      {"enter submits an unset secure field", "P|ab[]", "Enter", "secure", "P|ab[]", "submit"},
      {"enter breaks a shown multi-line secret", "P|a[]b", "Enter", "multi secure revealed",
       "P|a\nP|[]b", ""},
      {"enter replaces a fresh hidden secret", "P|a[]b", "Enter", "multi secure", "P|\nP|[]", ""},
      {"cmd enter submits a multi-line secret", "P|a[]b", "cmd+Enter", "multi secure revealed",
       "P|a[]b", "submit"},
      {"ctrl enter submits a multi-line secret", "P|a[]b", "ctrl+Enter", "multi secure edited",
       "P|ab[]", "submit"},
      {"shift enter is a soft line in rich text", "B1|ab[]", "shift+Enter", "multi rich",
       "B1|ab\n~B1|[]", ""},
      {"shift enter is a hard line in plain text", "P|ab[]", "shift+Enter", "multi", "P|ab\nP|[]",
       ""},
      {"alt enter is a hard line in rich text", "Q|a[]b", "alt+Enter", "multi rich", "Q|a\nQ|[]b",
       ""},
      {"enter submits from a paragraph", "P|ab\nP|c[]d", "Enter", "multi rich", "P|ab\nP|c[]d",
       "submit"},
      {"enter continues a list item", "N2|ab[]", "Enter", "multi rich", "N2|ab\nN2|[]", ""},
      {"enter on an empty item leaves the list", "B0|ab\nB0|[]", "Enter", "multi rich",
       "B0|ab\nP|[]", ""},
      {"enter on an empty quote line leaves the quote", "Q|ab\nQ|[]", "Enter", "multi",
       "Q|ab\nP|[]", ""},
      {"enter on an empty last code line leaves the block", "C|ab\nC|[]", "Enter", "multi",
       "C|ab\nP|[]", ""},
      {"enter on an empty inner code line stays in the block", "C|[]\nC|x", "Enter", "multi",
       "C|\nC|[]\nC|x", ""},
      {"enter while composing does nothing", "B0|ab[]", "Enter", "multi composing", "B0|ab[]", ""},
      // Backspace.
      {"backspace outdents a level-2 item", "P|x\nN2|[]ab", "Backspace", "multi", "P|x\nN1|[]ab",
       ""},
      {"backspace outdents a level-1 item", "P|x\nN1|[]ab", "Backspace", "multi", "P|x\nN0|[]ab",
       ""},
      {"backspace turns a level-0 item into a paragraph", "P|x\nN0|[]ab", "Backspace", "multi",
       "P|x\nP|[]ab", ""},
      {"backspace at offset 0 of a quote ends it", "Q|[]ab", "Backspace", "multi", "P|[]ab", ""},
      {"backspace at a quote line joins it to the line above", "Q|x\nQ|[]ab", "Backspace", "multi",
       "Q|x[]ab", ""},
      {"backspace at a soft line joins it", "B0|ab\n~B0|[]cd", "Backspace", "multi rich",
       "B0|ab[]cd", ""},
      {"backspace deletes a selection", "P|a[bc]d", "Backspace", "multi", "P|a[]d", ""},
      {"backspace deletes a cluster", "P|ae\xCC\x81[]", "Backspace", "multi", "P|a[]", ""},
      {"alt backspace deletes spaces and a word", "P|one two  []", "alt+Backspace", "multi",
       "P|one []", ""},
      {"backspace after a pill deletes it", "P|a<p=x>pill</p>[]b", "Backspace", "multi", "P|a[]b",
       ""},
      {"cmd backspace deletes to the line feed, not the visual line", "P|x\nP|aaa bbb cc[]c",
       "cmd+Backspace", "multi layout", "P|x\nP|[]c", ""},
      {"cmd backspace in a concealed secret deletes to offset 0", "P|ab[]c", "cmd+Backspace",
       "single secure", "P|[]c", ""},
      {"backspace empties a fresh hidden secret", "P|ab[]c", "Backspace", "multi secure", "P|[]",
       ""},
      {"backspace at offset 0 does nothing", "P|[]ab", "Backspace", "multi", "P|[]ab", ""},
      // Delete.
      {"delete removes the cluster after the caret",
       "P|a[]\xF0\x9F\x98\x80"
       "b",
       "Delete", "multi", "P|a[]b", ""},
      {"alt delete removes the next word", "P|a[] bc d", "alt+Delete", "multi", "P|a[] d", ""},
      {"cmd delete removes one cluster", "P|a[]bc", "cmd+Delete", "multi", "P|a[]c", ""},
      {"delete at the end does nothing", "P|ab[]", "Delete", "multi", "P|ab[]", ""},
      // Horizontal movement.
      {"home goes to the start of the whole text", "P|ab\nP|c[]d", "Home", "multi", "P|[]ab\nP|cd",
       ""},
      {"shift end selects to the end of the whole text", "P|ab\nP|[]cd", "shift+End", "multi",
       "P|ab\nP|[cd]", ""},
      {"cmd left goes to the visual line start", "P|aaa bbb cc[]c", "cmd+Left", "layout",
       "P|aaa bbb []ccc", ""},
      {"cmd right goes to the visual line end", "P|a[]aa bbb ccc", "cmd+Right", "layout",
       "P|aaa bbb []ccc", ""},
      {"cmd right without a layout goes to the line feed", "P|a[]b\nP|c", "cmd+Right", "multi",
       "P|ab[]\nP|c", ""},
      {"left collapses a selection onto its start", "P|a[bc]d", "Left", "", "P|a[]bcd", ""},
      {"alt left collapses a selection onto its start", "P|a[bc]d", "alt+Left", "", "P|a[]bcd", ""},
      {"right collapses a selection onto its end", "P|a]bc[d", "Right", "", "P|abc[]d", ""},
      {"alt right goes over the next word", "P|[]ab cd", "alt+Right", "", "P|ab[] cd", ""},
      {"alt left goes over a pill", "P|a <p=x>pill</p>[]", "alt+Left", "", "P|a []<p=x>pill</p>",
       ""},
      {"right at the end of a trailing quote leaves it", "Q|ab[]", "Right", "multi", "Q|ab\nP|[]",
       ""},
      {"shift right at the end of a trailing quote stays", "Q|ab[]", "shift+Right", "multi",
       "Q|ab[]", ""},
      {"down at the end of a trailing code block leaves it", "C|ab[]", "Down", "multi",
       "C|ab\nP|[]", ""},
      // Vertical movement.
      {"down keeps the caret's x on the next line", "P|a[]aa bbb ccc", "Down", "layout",
       "P|aaa bbb c[]cc", ""},
      {"up keeps the caret's x on the line above", "P|aaa bbb cc[]c", "Up", "layout",
       "P|aa[]a bbb ccc", ""},
      {"up on the first line goes to offset 0", "P|aa[]a bbb ccc", "Up", "layout",
       "P|[]aaa bbb ccc", ""},
      {"down on the last line goes to the end", "P|aaa bbb c[]cc", "Down", "layout",
       "P|aaa bbb ccc[]", ""},
      {"shift down extends the selection", "P|a[]aa bbb ccc", "shift+Down", "layout",
       "P|a[aa bbb c]cc", ""},
      {"up without a layout goes to the start", "P|ab\nP|c[]d", "Up", "multi", "P|[]ab\nP|cd", ""},
      {"cmd down goes to the end", "P|a[]aa bbb ccc", "cmd+Down", "layout", "P|aaa bbb ccc[]", ""},
      // Control bindings.
      {"control a goes to the visual line start", "P|aaa bbb c[]cc", "ctrl+'a", "layout",
       "P|aaa bbb []ccc", ""},
      {"control shift a selects to the visual line start", "P|aaa bbb c[]cc", "shift+ctrl+'a",
       "layout", "P|aaa bbb ]c[cc", ""},
      {"control b goes back a cluster", "P|ab[]", "ctrl+'b", "", "P|a[]b", ""},
      {"control d deletes forward", "P|[]ab", "ctrl+'d", "", "P|[]b", ""},
      {"control e goes to the visual line end", "P|a[]aa bbb ccc", "ctrl+'e", "layout",
       "P|aaa bbb []ccc", ""},
      {"control f goes forward a cluster", "P|[]ab", "ctrl+'f", "", "P|a[]b", ""},
      {"control h deletes back", "P|ab[]", "ctrl+'h", "", "P|a[]", ""},
      {"control k deletes to the end of the visual line", "P|aaa b[]bb ccc", "ctrl+'k", "layout",
       "P|aaa b[]ccc", ""},
      {"control k at a line's end deletes the line feed", "P|ab[]\nP|cd", "ctrl+'k", "multi",
       "P|ab[]cd", ""},
      {"control n goes down", "P|a[]aa bbb ccc", "ctrl+'n", "layout", "P|aaa bbb c[]cc", ""},
      {"control p goes up", "P|aaa bbb c[]cc", "ctrl+'p", "layout", "P|a[]aa bbb ccc", ""},
      {"control capital F is control f", "P|[]ab", "ctrl+'F", "", "P|a[]b", ""},
      {"control alt f is no binding and types nothing", "P|[]ab", "ctrl+alt+'f", "", "P|[]ab", ""},
      // Tab.
      {"tab in a code block types a tab", "C|a[]b", "Tab", "multi", "C|a\t[]b", ""},
      {"tab indents a list item", "B0|a[]b", "Tab", "multi", "B1|a[]b", ""},
      {"shift tab outdents a list item", "B2|a[]b", "shift+Tab", "multi", "B1|a[]b", ""},
      {"tab does nothing in a single line", "B0|a[]b", "Tab", "single", "B0|a[]b", ""},
      // Command commands.
      {"command a selects all", "P|a[]b", "Command:a", "", "P|[ab]", ""},
      {"command c copies the selection", "P|a[bc]d", "Command:c", "", "P|a[bc]d", "copy:bc"},
      {"command c with nothing selected keeps the clipboard", "P|a[]b", "Command:c", "", "P|a[]b",
       ""},
      {"command x with nothing selected keeps the clipboard and the text", "P|a[]b", "Command:x",
       "", "P|a[]b", ""},
      {"command c in a secure field copies nothing", "P|[ab]", "Command:c", "single secure",
       "P|[ab]", ""},
      {"command x cuts", "P|a[bc]d", "Command:x", "", "P|a[]d", "copy:bc"},
      {"command b bolds the selection", "P|a[bc]d", "Command:b", "rich", "P|a[<b>bc</b>]d", ""},
      {"command b needs a rich edit", "P|a[bc]d", "Command:b", "", "P|a[bc]d", ""},
      {"command shift b does nothing", "P|a[bc]d", "shift+Command:b", "rich", "P|a[bc]d", ""},
      // Text and the rest.
      {"text is typed over the selection", "P|a[bc]d", "'xy", "", "P|axy[]d", ""},
      {"text with cmd is ignored", "P|a[]b", "cmd+'x", "", "P|a[]b", ""},
      {"text with ctrl is ignored", "P|a[]b", "ctrl+'z", "", "P|a[]b", ""},
      {"control characters alone type nothing", "P|a[]b", "'\x01\x1b", "multi", "P|a[]b", ""},
      {"a line feed is no text in a single line", "P|a[]b", "'\n", "single", "P|a[]b", ""},
      {"escape blurs", "P|a[]b", "Escape", "", "P|a[]b", "blur"},
      {"escape while composing keeps focus", "P|a[]b", "Escape", "composing", "P|a[]b", ""},
      {"page down does nothing", "P|a[]b", "PageDown", "", "P|a[]b", ""},
      {"a modifier key does nothing", "P|a[]b", "Mod", "", "P|a[]b", ""},
      // A hidden secret moves as a whole.
      {"arrows leave a hidden secret's caret at its end", "P|a[]bc", "Left", "multi secure",
       "P|abc[]", ""},
      {"shift arrows select a hidden secret whole", "P|a[]bc", "shift+Right", "multi secure",
       "P|[abc]", ""},
  };
  for (const KeyCase& c : cases) {
    TextEdit e = prepare(c);
    const bool layout = std::string_view(c.flags).find("layout") != std::string_view::npos;
    // Taken before the key acts, because the key is judged by the lines that were on screen when
    // it was pressed.
    const quarl_test::FakeLines lines = lines_of(e);
    // Without lines the visual-line keys fall back on the text alone: cmd+Right goes to the line
    // feed, and Up and Down go to the start and the end.
    const KeyOutcome out = e.key(event(c.key), layout ? &lines : nullptr);
    EXPECT_EQ(print(e), c.after) << c.name;
    EXPECT_EQ(outcome(out), c.outcome) << c.name;
  }
}

TEST(EditKeys, AModifierKeyLeavesEvenAnUnsyncedModelAlone) {
  TextEdit e = parse("P|ab\nP|c[]d");
  e.blocks.pop_back();  // a model the invariant pass would change
  const KeyOutcome out = e.key(event("Mod"));
  // Still one block for two lines: the key returned without running the invariant pass. A modifier
  // pressed on its own must not touch the model.
  EXPECT_EQ(e.blocks.size(), 1u);
  EXPECT_FALSE(out.copy || out.submit || out.blur);
}

// A control binding needs ctrl without cmd and a single letter from the known set, with case
// ignored, so Shift does not hinder it. A Command command allows Shift for z, where it means redo,
// but not for v, and Option rules v out.
TEST(EditKeys, BindingsAndCommandsOfTheEvent) {
  struct Case {
    const char* key;
    std::optional<char> binding;
    std::optional<char> command;
  } cases[] = {
      {"ctrl+'a", 'a', std::nullopt},
      {"shift+ctrl+'K", 'k', std::nullopt},
      {"ctrl+'c", std::nullopt, std::nullopt},
      {"ctrl+cmd+'a", std::nullopt, std::nullopt},
      {"ctrl+'ab", std::nullopt, std::nullopt},
      {"ctrl+'\xC3\xA9", std::nullopt, std::nullopt},
      {"Command:v", std::nullopt, 'v'},
      {"shift+Command:z", std::nullopt, 'z'},
      {"shift+Command:v", std::nullopt, std::nullopt},
      {"alt+Command:v", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(event(c.key).control_binding(), c.binding) << c.key;
    EXPECT_EQ(event(c.key).edit_command(), c.command) << c.key;
  }
  EXPECT_EQ(Key::function(12).name(), quarl::edit::keys::Named::Function);
  EXPECT_EQ(Key::named(quarl::edit::keys::Named::Tab).name(), quarl::edit::keys::Named::Tab);
  // Return is another spelling of Enter, so both names must lead to the same key. F25 is not known
  // and gives no name.
  EXPECT_EQ((Key{Key::Kind::Named, SecretString("Return")}.name()),
            quarl::edit::keys::Named::Enter);
  EXPECT_EQ((Key{Key::Kind::Named, SecretString("F25")}.name()), std::nullopt);

  TextEdit rich = parse("P|[ab]");
  rich.rich = true;
  EXPECT_EQ(rich.format_chord(event("Command:i")), Mark::Kind::Italic);
  // The allowed marks are a bit set indexed by the mark's kind. With Bold's bit alone, the Italic
  // chord that worked just above is refused.
  rich.allowed_marks = 1u << static_cast<int>(Mark::Kind::Bold);
  EXPECT_EQ(rich.format_chord(event("Command:i")), std::nullopt);
  EXPECT_EQ(rich.format_chord(event("Command:b")), Mark::Kind::Bold);
}

TEST(EditKeys, LinesParagraphsAndHistoryHandles) {
  // The text is ab, an empty line and cd, so the line feeds are at offsets 2 and 3, the last line
  // starts at 4 and the text ends at 6.
  TextEdit e = parse("P|ab\n~Q|\nB2|cd");
  e.sync_invariants();
  EXPECT_EQ(e.line_range(0), (Range{0, 2}));
  EXPECT_EQ(e.line_range(1), (Range{3, 3}));
  EXPECT_EQ(e.line_range(2), (Range{4, 6}));
  // There is no fourth line; its range is the empty one at the end of the text. An offset past the
  // end likewise falls on the last line, as line_of_byte(99) shows.
  EXPECT_EQ(e.line_range(3), (Range{6, 6}));
  EXPECT_EQ(TextEdit().line_range(0), (Range{0, 0}));
  EXPECT_EQ(e.line_of_byte(3), 1u);
  EXPECT_EQ(e.line_of_byte(99), 2u);
  // Each entry holds the line's number, its start and end without the line feed, its block, and
  // whether it continues the line above by a soft break.
  const std::vector<quarl::edit::Paragraph> want = {
      {0, 0, 2, {0, 0}, false}, {1, 3, 3, {3, 0}, true}, {2, 4, 6, {1, 2}, false}};
  EXPECT_EQ(e.paragraphs(), want);

  const auto handle = e.weak_history();
  // A copy shares the history until one of the two writes, so the handle taken from the original
  // fits it too. Replacing the copy's text gives it a new history and leaves the original's in
  // place.
  TextEdit copy = e;
  EXPECT_TRUE(copy.matches_history(handle));
  copy.replace_text("other");
  EXPECT_FALSE(copy.matches_history(handle));
  EXPECT_TRUE(e.matches_history(handle));
}

TEST(EditKeys, ASpliceOfTheEditsOwnTextAndOfAGrowingText) {
  TextEdit e("abcdef");
  // The edit's buffer may move or shift while the replacement is still being read from it, so the
  // splice has to take the bytes first. Inserting def at offset 1 of abcdef gives adefbcdef.
  e.replace(1, 1, e.text.view().substr(3), false);  // the replacement lies in the text itself
  EXPECT_EQ(e.text.view(), "adefbcdef");
  e.replace(9, 9, std::string(300, 'x'), false);  // outgrows the buffer
  e.replace(0, 2, "12345", false);
  EXPECT_EQ(e.text.view(), "12345efbcdef" + std::string(300, 'x'));
  // The text is 9 + 300 - 2 + 5 = 312 bytes long by now, so this keeps just the first byte and the
  // last. The caret ends behind the empty replacement, at offset 1.
  e.replace(1, 311, "", false);
  EXPECT_EQ(e.text.view(), "1x");
  EXPECT_EQ(e.caret, 1u);
}

// The keys go through the same entry as a user's, Command+z included, so this covers how keys
// group their changes and not just the history on its own.
TEST(EditKeys, TypingAWordIsOneUndoStep) {
  TextEdit e = parse("B0|[]");
  e.line_mode = LineMode::Multi;
  e.rich = true;
  for (const char* k : {"'w", "'o", "'r", "'d"}) e.key(event(k));
  EXPECT_EQ(e.history->undo.size(), 1u);
  e.key(event("Enter"));  // a new item closes the word's step
  for (const char* k : {"'n", "'e"}) e.key(event(k));
  e.key(event("Command:b"));  // so does a formatting chord, though it changes no text
  for (const char* k : {"'x", "'t"}) e.key(event(k));
  EXPECT_EQ(print(e), "B0|word\nB0|ne<b>xt</b>[]");
  std::vector<std::string> seen;
  while (!e.history->undo.empty()) {
    e.key(event("Command:z"));
    seen.emplace_back(e.text.view());
  }
  // Four steps, newest first: xt, ne, the Enter that made the second item, and word. Had the bold
  // chord not closed the group, ne and xt would go in one step and word\nne would be missing.
  EXPECT_EQ(seen, (std::vector<std::string>{"word\nne", "word\n", "word", ""}));
  e.key(event("shift+Command:z"));
  EXPECT_EQ(e.text.view(), "word");
  // A caret movement between typed characters starts a new step.
  TextEdit m = parse("P|[]");
  m.key(event("'a"));
  m.key(event("Left"));
  m.key(event("'b"));
  EXPECT_EQ(m.history->undo.size(), 2u);
}

// The first Command+z is used up by the composition and leaves the history alone, so the typed ab
// survives it; the second one then undoes the typing.
TEST(EditKeys, CommandZWhileComposingOnlyCancelsTheComposition) {
  TextEdit e = parse("P|[]");
  e.key(event("'ab"));
  e.ime(ime::Preedit{SecretString("k"), std::nullopt});
  e.key(event("Command:z"));
  EXPECT_FALSE(e.preedit);
  EXPECT_EQ(e.text.view(), "ab");
  e.key(event("Command:z"));
  EXPECT_EQ(e.text.view(), "");
}

TEST(EditKeys, CompositionCommitsOnceWithTheCaretsMarks) {
  TextEdit e = parse("P|<b>ab[]</b>");
  e.rich = true;
  e.sync_invariants();
  // Each event replaces the composition before it. It shows behind the text, but the stored text
  // and the history stay as they were until the commit.
  for (const char* step : {"k", "ka", "\xE3\x81\x8B"}) {
    const KeyOutcome out = e.ime(ime::Preedit{SecretString(step), std::nullopt});
    EXPECT_FALSE(out.copy || out.submit || out.blur);
    EXPECT_EQ(e.text.view(), "ab");
    EXPECT_EQ(e.display().text, std::string("ab") + step);
    EXPECT_TRUE(e.history->undo.empty());
  }
  // The composition shows bold, as it will be typed.
  const auto specs = e.rich_display_specs(400, {});
  ASSERT_EQ(specs.spans.size(), 2u);
  // The composition covers display bytes 2 to 5: two bytes of ab come before it, and the character
  // in it takes three.
  EXPECT_EQ(std::pair(specs.spans[1].start, specs.spans[1].end), std::pair(2u, 5u));
  // Bold follows the base weight passed in: 400 gives 650 here, and 700 gives 900 in the mapping
  // test below.
  EXPECT_EQ(specs.spans[1].weight, 650.0f);
  const KeyOutcome out = e.ime(ime::Commit{SecretString("\xE3\x81\x8B")});
  EXPECT_FALSE(out.copy || out.submit || out.blur);
  // The committed character appears once although the composition already showed it, and it takes
  // the bold of the text before the caret.
  EXPECT_EQ(print(e), "P|<b>ab\xE3\x81\x8B</b>[]");
  EXPECT_EQ(e.history->undo.size(), 1u);
  EXPECT_FALSE(e.preedit);
  // The input method being switched on or off carries no text, so neither event may change the
  // edit or ask anything of the caller.
  for (const ime::Ime& other : {ime::Ime(ime::Enabled{}), ime::Ime(ime::Disabled{})}) {
    const KeyOutcome none = e.ime(other);
    EXPECT_FALSE(none.copy || none.submit || none.blur);
  }
  EXPECT_EQ(print(e), "P|<b>ab\xE3\x81\x8B</b>[]");
}

// One bullet takes three bytes in UTF-8, so the display offsets in the tests below are multiples
// of 3.
std::string bullets_of(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\xE2\x80\xA2";
  return s;
}

// The wipe observer is a plain function with no argument for a context, so the set it fills is
// reached through this pointer. It is null outside the tests that watch wipes, and each of them
// must reset it before its local set goes away.
std::set<const void*>* wiped_here = nullptr;
// Keeps the address alone, to be compared later; the bytes behind it are not read.
void note_wipe(const void* data, std::size_t) {
  if (wiped_here) wiped_here->insert(data);
}

TEST(EditKeys, ASecureEditDropsEveryCompositionAndWipesIt) {
  std::set<const void*> seen;
  wiped_here = &seen;
  quarl::set_wipe_observer(note_wipe);
  const std::string long_text(64, 'k');

  TextEdit e("secret");
  e.ime(ime::Preedit{SecretString(long_text), std::nullopt});
  // The address has to be taken while the composition exists, because set_secure removes it.
  // Afterwards it is only compared with what the observer saw, not followed.
  const void* composition = e.preedit->text.data();
  e.set_secure(true);
  EXPECT_FALSE(e.preedit);
  EXPECT_TRUE(seen.count(composition));

  // Composing in a secure edit shows and inserts nothing.
  e.line_mode = LineMode::Single;
  e.ime(ime::Preedit{SecretString("ka"), std::nullopt});
  EXPECT_FALSE(e.preedit);
  // A commit arrives as finished text, but a secure edit takes none from an input method: the
  // stored secret must come out unchanged.
  e.ime(ime::Commit{SecretString("ka")});
  EXPECT_EQ(e.text.view(), "secret");

  // Concealing replaces the stored secret by its bullets, wiping it.
  const std::string long_secret(40, 's');
  TextEdit hidden(long_secret);
  hidden.line_mode = LineMode::Multi;
  hidden.set_secure(true);
  // Both flags are set so that the checks after conceal can see it clear them.
  hidden.revealed = true;
  hidden.edited = true;
  const void* secret = hidden.text.data();
  hidden.conceal();
  EXPECT_TRUE(seen.count(secret));
  // Forty characters become twelve bullets, the fixed number a multi-line secret shows at any
  // length above zero, so the length is not given away. The history must go as well, or undo could
  // bring the secret back.
  EXPECT_EQ(hidden.text.view(), bullets_of(12));
  EXPECT_FALSE(hidden.revealed);
  EXPECT_FALSE(hidden.edited);
  EXPECT_TRUE(hidden.history->undo.empty());
  TextEdit open("plain");
  open.conceal();  // not secure: nothing happens
  EXPECT_EQ(open.text.view(), "plain");

  quarl::set_wipe_observer(nullptr);
  wiped_here = nullptr;
}

// One input-method sequence: each step, and whether the composition it ends is wiped.
struct ImeStep {
  const char* what;
  std::function<void(TextEdit&)> act;
  // Speaks of the composition that was in place before the step. The first step of a sequence has
  // none, so its flag is not looked at.
  bool wipes;
};

ime::Ime preedit_of(const std::string& text) {
  return ime::Preedit{SecretString(text), std::nullopt};
}

TEST(EditKeys, ImeSequencesReleaseOrWipeTheComposition) {
  const std::string long_a(100, 'a'), long_b(120, 'b');
  // The returned function holds its own copy of the text, because the steps run long after compose
  // has returned.
  auto compose = [](std::string text) { return [text](TextEdit& e) { e.ime(preedit_of(text)); }; };
  const std::vector<std::vector<ImeStep>> sequences = {
      // A composition replaced by a newer one or ended by a commit goes unwiped.
      {{"k", compose("k"), false},
       {"ka", compose("ka"), false},
       {"kana", compose("\xE3\x81\x8B"), false},
       {"commit", [](TextEdit& e) { e.ime(ime::Commit{SecretString("\xE3\x81\x8B")}); }, false}},
      {{"long", compose(long_a), false},
       {"longer", compose(long_b), false},
       {"commit", [](TextEdit& e) { e.ime(ime::Commit{SecretString("z")}); }, false}},
      // Every other end wipes it.
      {{"long", compose(long_a), false}, {"empty composition", compose(""), true}},
      {{"long", compose(long_a), false},
       {"undo", [](TextEdit& e) { e.key(event("Command:z")); }, true}},
      {{"long", compose(long_a), false}, {"replacement", [](TextEdit& e) { e.insert("q"); }, true}},
      {{"long", compose(long_a), false}, {"secure", [](TextEdit& e) { e.set_secure(true); }, true}},
      {{"long", compose(long_a), false}, {"cleared", [](TextEdit& e) { e.clear_preedit(); }, true}},
      {{"long", compose(long_a), false},
       {"event in a secure edit",
        [&](TextEdit& e) {
          // The field is set directly, since set_secure would wipe the composition by itself, as
          // the case before shows. This way the wipe can only come from the event that follows.
          e.secure = true;
          e.ime(preedit_of(long_b));
        },
        true}},
  };
  std::set<const void*> seen;
  wiped_here = &seen;
  quarl::set_wipe_observer(note_wipe);
  for (const std::vector<ImeStep>& steps : sequences) {
    TextEdit e = parse("P|ab[]");
    for (const ImeStep& step : steps) {
      const void* ended = e.preedit ? e.preedit->text.data() : nullptr;
      // Cleared before each step, so that a wipe noted earlier at an address that has since been
      // reused does not count for this one.
      seen.clear();
      step.act(e);
      // A commit or a newer composition is the ordinary course and must not wipe. The other
      // endings must, and the comparison fails on a wipe too many as well as on a missing one.
      if (ended) {
        EXPECT_EQ(seen.count(ended) == 1, step.wipes) << step.what;
      }
    }
  }
  quarl::set_wipe_observer(nullptr);
  wiped_here = nullptr;
}

TEST(EditKeys, DisplayMappingTable) {
  struct Case {
    const char* name;
    std::string text;
    const char* flags;
    std::string display;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index;  // model -> display
    // An offset inside a bullet goes back to the start of its character: display offset 7 lies in
    // the third bullet, which stands for model offset 2. With the twelve bullets of a multi-line
    // secret, each display offset tried leads to the end of the text.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> back;   // display -> model
    // Model offset 3 lies inside the two-byte letter of the first case and counts as its start, so
    // 1 to 3 becomes 3 to 6. In a concealed multi-line field that is not empty, the selection
    // shows as the whole run of bullets.
    Range selection;                                             // of the model selection (1, 3)
  } cases[] = {
      {"single concealed: a bullet per character",
       "ab\xC3\xA9"
       "cd",
       "single secure",
       bullets_of(5),
       {{0, 0}, {2, 6}, {4, 9}, {6, 15}, {99, 15}},
       {{15, 6}, {6, 2}, {9, 4}, {7, 2}},
       {3, 6}},
      {"multi concealed: twelve bullets",
       "a",
       "multi secure",
       bullets_of(12),
       {{0, 36}, {1, 36}},
       {{0, 1}, {36, 1}},
       {0, 36}},
      {"multi concealed: twelve bullets for a long secret",
       std::string(1000, 'x'),
       "multi secure",
       bullets_of(12),
       {{0, 36}, {500, 36}},
       {{3, 1000}},
       {0, 36}},
      {"multi concealed and empty: nothing", "", "multi secure", "", {{0, 0}}, {{9, 0}}, {0, 0}},
      {"revealed: the text",
       "ab\xC3\xA9",
       "single secure revealed",
       "ab\xC3\xA9",
       {{2, 2}},
       {{9, 4}},
       {1, 3}},
      {"plain: the text", "abc", "", "abc", {{2, 2}, {7, 3}}, {{2, 2}}, {1, 3}},
  };
  for (const Case& c : cases) {
    TextEdit e(c.text);
    const std::string_view f = c.flags;
    if (f.find("single") != std::string_view::npos) e.line_mode = LineMode::Single;
    if (f.find("multi") != std::string_view::npos) e.line_mode = LineMode::Multi;
    if (f.find("secure") != std::string_view::npos) e.set_secure(true);
    e.revealed = f.find("revealed") != std::string_view::npos;
    // A composition never shows in a secure edit.
    if (e.secure) e.preedit = quarl::edit::Composition{SecretString("zz"), std::nullopt};
    EXPECT_EQ(e.display().text, c.display) << c.name;
    EXPECT_FALSE(e.display().composition) << c.name;
    for (const auto& [m, d] : c.index) EXPECT_EQ(e.display_index(m), d) << c.name << " " << m;
    for (const auto& [d, m] : c.back) EXPECT_EQ(e.model_index(d), m) << c.name << " " << d;
    EXPECT_EQ(e.display_selection_range(1, 3), c.selection) << c.name;
  }
  // A collapsed selection of a concealed multi-line field shows nothing selected.
  TextEdit multi("abc");
  multi.line_mode = LineMode::Multi;
  multi.set_secure(true);
  // A caret is not a selection, so the widening to the whole run of bullets must not happen here.
  EXPECT_EQ(multi.display_selection_range(2, 2), (Range{0, 0}));

  // A composition inside rich text: the replaced selection is not shown, marks go around it.
  TextEdit rich = parse("P|<b>a[b]c</b>");
  rich.rich = true;
  rich.sync_invariants();
  rich.ime(ime::Preedit{SecretString("xy"), std::nullopt});
  EXPECT_EQ(rich.display().text, "axyc");
  EXPECT_EQ(rich.display().composition, (Range{1, 3}));
  // The composition takes the place of the selected b at display offsets 1 to 3, so the model
  // range 0 to 3 falls into the part before it and the part behind it.
  EXPECT_EQ(rich.map_range_to_display(0, 3), (std::vector<Range>{{0, 1}, {3, 4}}));
  std::vector<Range> bold;
  for (const auto& s : rich.rich_display_specs(700, {}).spans) {
    EXPECT_EQ(s.weight, 900.0f);
    bold.emplace_back(s.start, s.end);
  }
  // The pieces of the stored mark come first and the composition's own span last, so this list is
  // not in text order.
  EXPECT_EQ(bold, (std::vector<Range>{{0, 1}, {3, 4}, {1, 3}}));
}

TEST(EditKeys, DisplayAndModelIndexAreInverseOnCharacterStarts) {
  std::mt19937 rng(7);
  const char* pieces[] = {"a", "\xC3\xA9", "\xE3\x81\x8B", "\xF0\x9F\x98\x80", "\n", " "};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (std::uint32_t n = rng() % 12; n > 0; --n) text += pieces[rng() % std::size(pieces)];
    TextEdit e(text);
    // Multi is left out on purpose: a concealed multi-line secret maps its offsets to one place,
    // so there is no way back to test.
    e.line_mode = rng() % 2 ? LineMode::Single : LineMode::Unset;
    if (rng() % 3) e.set_secure(true);
    e.revealed = rng() % 4 == 0;
    // Counts the character starts passed so far, which is also the number of bullets in front of
    // offset i when the text is concealed.
    std::uint32_t chars = 0;
    for (std::uint32_t i = 0; i <= text.size(); ++i) {
      // A byte of the form 10xxxxxx continues a character and is no valid offset to map. The
      // length is checked first because the loop also visits the end of the text, where there is
      // no byte to read.
      if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      const std::uint32_t d = e.display_index(i);
      ASSERT_EQ(e.model_index(d), i) << "round " << round << " offset " << i;
      ASSERT_EQ(d, e.concealed() ? 3 * chars : i) << "round " << round;
      ASSERT_LE(d, e.display().text.size());
      ++chars;
    }
  }
}

TEST(EditKeys, KeysFromOutsideLeaveValidUtf8) {
  // Malformed, overlong, truncated and surrogate sequences, zero bytes and very long runs. Strings
  // that hold or may hold a zero byte are given with their length, since a plain literal would end
  // there.
  const std::string inputs[] = {std::string("\xF0\x28\x8C\xBC", 4),
                                std::string("a\0b", 3),
                                std::string(1, '\0'),
                                "\xED\xA0\x80",
                                "\xC0\xAF",
                                std::string("\xE2\x80", 2),
                                std::string(1 << 17, '\xC3'),  // 128 KiB of lead bytes
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 10000; ++i)
                                    s += "x\r\n\t\xF0\x9F\x98\x80\x7F";
                                  return s;
                                }()};
  for (const std::string& in : inputs) {
    for (const char* flags : {"single", "multi", "multi rich", "multi secure", "secure"}) {
      KeyCase c{"", "B0|ke[]ep", "", flags, "", ""};
      TextEdit e = prepare(c);
      for (const char* mods : {"", "ctrl+", "shift+"}) {
        // The key is made with empty text and filled afterwards, so that event does not read the
        // foreign bytes as part of its own notation.
        KeyEvent k = event(std::string(mods) + "'");
        k.key.text.assign(in);
        e.key(k);
        ASSERT_TRUE(oculet::text::valid_utf8(e.text.view())) << flags;
      }
      // The same bytes now arrive as a key's name and then as a Command key's character. Neither
      // is a known key, and the lookup has to cope with them.
      KeyEvent named{Key{Key::Kind::Named, SecretString(in)}};
      e.key(named);
      KeyEvent command{Key{Key::Kind::Command, SecretString(in)}};
      e.key(command);
      ASSERT_TRUE(oculet::text::valid_utf8(e.text.view())) << flags;
      // The caret starts behind ke, so text typed there leaves these two letters alone. A secure
      // edit is exempt because its first change may replace the whole secret.
      if (!e.secure) {
        EXPECT_NE(e.text.view().find("ke"), std::string_view::npos) << flags;
      }
    }
  }
}

// The menu bar's left-over key equivalent goes back only with its own Command chord.
using quarl::native_menu::leave_unhandled;
using quarl::native_menu::take_unhandled;
using quarl::native_menu::Unhandled;

// One left-over menu key and the key event that comes after it; taken says whether that event may
// have it back.
struct MenuTakeCase {
  const char* name;
  std::string waiting;  // the left-over key's character
  KeyEvent key;
  bool taken;
};

KeyEvent menu_key(Key key, bool alt = false, bool ctrl = false, bool shift = false) {
  KeyEvent e{std::move(key)};
  // Read from the event's key and not from the argument, which has been moved from by now. A
  // Command key thus carries the cmd flag, as its chord would.
  e.cmd = e.key.kind == Key::Kind::Command;
  e.alt = alt;
  e.ctrl = ctrl;
  e.shift = shift;
  return e;
}

// The match needs a Command key with the same character and neither Option nor Control; Shift
// makes no difference. A left-over key without a character has nothing to compare and goes to
// whatever key comes next.
TEST(EditKeys, MenuKeyGoesBackOnlyWithItsOwnCommandChord) {
  const MenuTakeCase cases[] = {
      {"its Command chord", "w", menu_key(Key::command('w')), true},
      {"its Command chord with Shift", "w", menu_key(Key::command('w'), false, false, true), true},
      {"another character", "w", menu_key(Key::command('q')), false},
      {"with Option", "w", menu_key(Key::command('w'), true), false},
      {"with Control", "w", menu_key(Key::command('w'), false, true), false},
      {"the typed character", "w", menu_key(Key::typed("w")), false},
      {"a named key", "w", menu_key(Key::named(quarl::edit::keys::Named::Enter)), false},
      {"no character: any key", "", menu_key(Key::typed("x")), true},
  };
  for (const MenuTakeCase& c : cases) {
    // Each case leaves its own key behind, and the second take at the end of the loop shows the
    // place empty again, so no case can pass on what an earlier one left.
    leave_unhandled(Unhandled{c.waiting});
    const std::optional<Unhandled> got = take_unhandled(&c.key);
    EXPECT_EQ(got.has_value(), c.taken) << c.name;
    if (got) {
      EXPECT_EQ(got->character, c.waiting) << c.name;
    }
    // Taken or dropped, it is gone.
    EXPECT_FALSE(take_unhandled(&c.key)) << c.name;
  }
}

TEST(EditKeys, MenuKeyTakenWithoutAKeyStaysWaiting) {
  leave_unhandled(Unhandled{"m"});
  // Asking without a key gives nothing and keeps the left-over one waiting, unlike asking with a
  // key that does not match, which drops it.
  EXPECT_FALSE(take_unhandled(nullptr));
  const KeyEvent chord = menu_key(Key::command('m'));
  const std::optional<Unhandled> got = take_unhandled(&chord);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->character, "m");
}

}  // namespace edit_keys_test
