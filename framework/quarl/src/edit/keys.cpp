// Editing keys: the key event's bindings, caret movement, Enter, Backspace, Delete and Tab by
// block, the line helpers and the history handles.
#include "edit/keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "edit/text_edit.h"
#include "text/cursor.h"

namespace quarl::edit {
namespace keys {
namespace {

// Indexed by the value of Named, and name() casts an index back, so the order must follow the
// enumerators. "F" only keeps the place of Function, whose real texts carry a number.
constexpr std::array<std::string_view, 19> kNames = {
    "Enter", "Backspace", "Delete", "Left",     "Right",      "Up",          "Down",
    "Home",  "End",       "PageUp", "PageDown", "Insert",     "PrintScreen", "ScrollLock",
    "Pause", "Escape",    "Tab",    "F",        "ContextMenu"};

}  // namespace

std::string_view name_of(Named key) { return kNames[static_cast<std::size_t>(key)]; }

// The number is not checked here; name() later recognises only 1 to 24.
Key Key::function(int number) {
  return {Kind::Named, SecretString("F" + std::to_string(number)), true};
}

// Left with Shift held reads: Named("Left") shift. The kinds are indexed by Key::Kind, so their
// order must follow that enumeration.
std::string debug_form(const KeyEvent& event) {
  static constexpr std::array<std::string_view, 4> kKinds = {"Text", "Named", "Modifier",
                                                             "Command"};
  std::string out(kKinds[static_cast<std::size_t>(event.key.kind)]);
  out += "(\"";
  out += event.key.text.view();
  out += "\")";
  if (event.key.kind == Key::Kind::Modifier && !event.key.pressed) out += " up";
  for (const auto& [held, name] : {std::pair(event.shift, " shift"), std::pair(event.cmd, " cmd"),
                                   std::pair(event.alt, " alt"), std::pair(event.ctrl, " ctrl"),
                                   std::pair(event.logo, " logo")})
    if (held) out += name;
  return out;
}

// Keys are recognised by their text, with "Return" as a second spelling of Enter. A text outside
// the table gives nullopt, and key() then does nothing for a named key.
std::optional<Named> Key::name() const {
  if (kind != Kind::Named) return std::nullopt;
  const std::string_view t = text.view();
  if (t == "Return") return Named::Enter;
  // F1 to F24.
  if (t.size() >= 2 && t.size() <= 3 && t[0] == 'F' &&
      std::all_of(t.begin() + 1, t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // The length test above leaves one or two digits, so the conversion can neither fail nor
    // overflow.
    const int n = std::stoi(std::string(t.substr(1)));
    // The leading zero is refused because "F05" would otherwise pass as 5.
    if (n >= 1 && n <= 24 && t[1] != '0') return Named::Function;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (static_cast<Named>(i) != Named::Function && kNames[i] == t) return static_cast<Named>(i);
  }
  return std::nullopt;
}

namespace {

// One row of a desktop's editing keys: the key and whether Ctrl is held, and the key and
// modifiers of the edit's own bindings that do the same.
struct Binding {
  Named key;
  bool ctrl;
  Named as;
  bool as_command;
  bool as_option;
};

// Home and End have two rows each because the Ctrl state must match exactly: Home alone becomes
// the command form of Left, which goes to the line start, while Ctrl with Home becomes plain Home,
// which goes to the start of the text.
constexpr std::array<Binding, 8> kLinux{{
    {Named::Left, true, Named::Left, false, true},
    {Named::Right, true, Named::Right, false, true},
    {Named::Backspace, true, Named::Backspace, false, true},
    {Named::Delete, true, Named::Delete, false, true},
    {Named::Home, false, Named::Left, true, false},
    {Named::End, false, Named::Right, true, false},
    {Named::Home, true, Named::Home, false, false},
    {Named::End, true, Named::End, false, false},
}};

}  // namespace

// Rewrites an event into the edit's own bindings, so that key() needs only one set of them. Shift
// is kept, so Ctrl+Shift+Left still extends the selection, by a word. An event that matches no row
// comes back unchanged.
KeyEvent linux_form(KeyEvent e) {
  if (e.alt || e.ctrl) return e;
  // "y" becomes the shifted "z", which command() takes as redo.
  if (e.key.kind == Key::Kind::Command && e.key.text.view() == "y" && !e.shift) {
    e.key = Key::command('z');
    e.shift = true;
    return e;
  }
  const std::optional<Named> named = e.key.name();
  if (!named) return e;
  for (const Binding& b : kLinux) {
    // The row's ctrl is compared with cmd: here cmd carries the held key, since events with the
    // ctrl flag set have already returned.
    if (b.key != *named || b.ctrl != e.cmd) continue;
    e.key = Key::named(b.as);
    // Both flags are overwritten, not merged. If cmd stayed set on Ctrl+Left, key() would test it
    // before alt and go to the line edge instead of the previous word.
    e.cmd = e.logo = b.as_command;
    e.alt = b.as_option;
    return e;
  }
  return e;
}

// Shift is not refused and capitals are folded, so Ctrl+Shift+A still gives 'a', and key() can use
// Shift to extend the selection.
std::optional<char> KeyEvent::control_binding() const {
  if (key.kind != Key::Kind::Character || !ctrl || cmd || alt || key.text.size() != 1)
    return std::nullopt;
  char c = key.text.view()[0];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // These letters must agree with the switch in key(), where the default case stands for 'p': a
  // letter added only here would move the caret up.
  if (std::string_view("abdefhknp").find(c) == std::string_view::npos) return std::nullopt;
  return c;
}

// With Shift held only 'z' remains a command, because redo is the one shifted command that
// command() knows.
std::optional<char> KeyEvent::edit_command() const {
  if (key.kind != Key::Kind::Command || key.text.size() != 1 || alt || ctrl) return std::nullopt;
  const char c = key.text.view()[0];
  if (shift && c != 'z') return std::nullopt;
  return c;
}

}  // namespace keys

std::uint32_t EngineLines::line_edge(std::uint32_t display, bool end) const {
  return static_cast<std::uint32_t>(text::cursor::line_edge(layout_, display, end));
}

// nullopt means there is no line further that way; vertical() then takes the caret to that end of
// the text.
std::optional<std::uint32_t> EngineLines::move_line(std::uint32_t display, bool down) const {
  const std::optional<std::size_t> moved = text::cursor::move_line(layout_, display, down);
  if (!moved) return std::nullopt;
  return static_cast<std::uint32_t>(*moved);
}

namespace {

using keys::Key;
using keys::KeyEvent;
using keys::Named;
using model::Block;
using model::LineMode;
using model::Mark;
using model::MarkRange;

// Testing single bytes is enough: in UTF-8 no byte of a longer character equals one of these ASCII
// values.
bool word_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool no_modifier(const KeyEvent& e) { return !e.shift && !e.cmd && !e.alt && !e.ctrl; }

// A text key counts when one of its characters may be typed here: printable ones always, TAB,
// LF and CR where lines may break. Invalid bytes are no characters.
bool acceptable(std::string_view in, bool breaks) {
  while (!in.empty()) {
    bool valid = true;
    const char32_t c = oculet::text::next_char(in, &valid);
    if (!valid) continue;
    if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) return true;
    if (breaks && (c == '\t' || c == '\n' || c == '\r')) return true;
  }
  return false;
}

bool has_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::optional<model::Mark::Kind> TextEdit::format_chord(const KeyEvent& e) const {
  if (e.key.kind != Key::Kind::Command || e.key.text.size() != 1 || e.shift || e.alt || e.ctrl ||
      !rich || secure)
    return std::nullopt;
  Mark::Kind kind;
  switch (e.key.text.view()[0]) {
    case 'b':
      kind = Mark::Kind::Bold;
      break;
    case 'i':
      kind = Mark::Kind::Italic;
      break;
    case 'u':
      kind = Mark::Kind::Underline;
      break;
    default:
      return std::nullopt;
  }
  // allowed_marks holds one bit for each mark kind, at the position of its enumerator. When it is
  // not set, all three chords are allowed.
  if (allowed_marks && !((*allowed_marks >> static_cast<int>(kind)) & 1u)) return std::nullopt;
  return kind;
}

// Handles one event in stages: invariants, the hidden secret, control letters, typed text, then
// commands and named keys. The order matters, since each stage relies on the earlier ones having
// returned or adjusted the selection. The layout may be null; line moves then go by line feeds or
// to the ends of the text. Submit, blur and copied text go back to the caller in the outcome.
KeyOutcome TextEdit::key(const KeyEvent& e, const LineLayout* layout) {
  // A modifier pressed or released by itself returns before anything is touched, so it does not
  // break the undo group.
  if (e.key.kind == Key::Kind::Modifier) return {};
  const std::optional<std::uint32_t> start_line = sync_invariants_at_start();
  const std::optional<Named> named = e.key.name();
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  const bool hidden = secure && !revealed && line_mode == LineMode::Multi;
  if (hidden) {
    // A hidden secret is never edited in part: the caret stays at its end, or all of it is
    // selected.
    const bool collapsed = anchor == caret;
    caret = length;
    anchor = collapsed ? length : 0;
    // The range test needs Left to End to be consecutive in Named. With Shift these keys select
    // the whole secret, without it they drop the selection at the end.
    if (named && *named >= Named::Left && *named <= Named::End) {
      anchor = e.shift ? 0 : length;
      return {};
    }
  }

  if (const std::optional<char> letter = e.control_binding()) {
    if (*letter == 'k') {
      kill_line(layout);
      return {};
    }
    // The letter is rewritten as the named key with the same effect and sent through key() again.
    // ctrl stays unset in the new event, so control_binding() finds nothing the second time and
    // the recursion ends after one step.
    KeyEvent as;
    as.shift = e.shift;
    switch (*letter) {
      case 'a':
        as.key = Key::named(Named::Left);
        as.cmd = true;
        break;
      case 'b':
        as.key = Key::named(Named::Left);
        break;
      case 'd':
        as.key = Key::named(Named::Delete);
        break;
      case 'e':
        as.key = Key::named(Named::Right);
        as.cmd = true;
        break;
      case 'f':
        as.key = Key::named(Named::Right);
        break;
      case 'h':
        as.key = Key::named(Named::Backspace);
        break;
      case 'n':
        as.key = Key::named(Named::Down);
        break;
      default:  // p
        as.key = Key::named(Named::Up);
        break;
    }
    return key(as, layout);
  }

  if (e.key.kind == Key::Kind::Character) {
    // Typed text returns before the history group is broken below, so that a run of letters is not
    // cut into one group for each key. Alt is not tested, so characters typed with it held are
    // still entered.
    if (!e.cmd && !e.ctrl) type(e.key.text.view(), start_line);
    return {};
  }

  break_history_group();
  KeyOutcome out;
  if (e.key.kind == Key::Kind::Command) {
    command(e, out);
    return out;
  }
  if (!named) return out;
  switch (*named) {
    case Named::Enter:
      out.submit = enter(e);
      break;
    case Named::Backspace:
      backspace(e);
      break;
    case Named::Delete:
      forward_delete(e);
      break;
    case Named::Left: {
      // cmd is tested before alt, so with both held the caret goes to the line edge.
      const std::uint32_t target = e.cmd   ? line_edge(layout, false)
                                   : e.alt ? prev_word(caret)
                                           : prev_char(text.view(), caret);
      move_h(target, e.shift, e.cmd);
      break;
    }
    case Named::Right: {
      // At the end of the text the caret has nowhere further to go. Right and Down open a plain
      // line there instead, which gives a way out of the last block.
      if (no_modifier(e) && at_end_of_trailing_block()) {
        leave_trailing_block();
        break;
      }
      const std::uint32_t target = e.cmd   ? line_edge(layout, true)
                                   : e.alt ? next_word(caret)
                                           : next_char(text.view(), caret);
      move_h(target, e.shift, e.cmd);
      break;
    }
    case Named::Up:
    case Named::Down:
      if (*named == Named::Down && no_modifier(e) && at_end_of_trailing_block()) {
        leave_trailing_block();
      } else {
        vertical(e, *named == Named::Down, layout);
      }
      break;
    case Named::Home:
    case Named::End:
      set(*named == Named::Home ? 0 : length, e.shift);
      break;
    case Named::Tab:
      tab(e);
      break;
    case Named::Escape:
      // While a composition is shown Escape does not ask for blur, so the edit keeps its focus.
      out.blur = !preedit;
      break;
    default:
      break;
  }
  return out;
}

void TextEdit::type(std::string_view in, std::optional<std::uint32_t> start_line) {
  if (has_break(in)) break_history_group();
  // An Unset line mode allows breaks in ordinary text but not in a secret, which needs Multi;
  // enter() draws the same line.
  const bool breaks = secure ? line_mode == LineMode::Multi : line_mode != LineMode::Single;
  if (!acceptable(in, breaks)) return;
  const SecretString clean = sanitize(secure, line_mode, in);
  // Returning here keeps the selection: replacing it with an empty text would delete it for a key
  // that types nothing.
  if (clean.empty()) return;
  const auto [start, end] = range();
  // `key` synchronised the edit, and nothing changed it since.
  replace_synced(start, end, clean.view(), !has_break(clean.view()), start_line);
}

void TextEdit::command(const KeyEvent& e, KeyOutcome& out) {
  const std::optional<char> c = e.edit_command();
  if (!c) return;
  switch (*c) {
    case 'a':
      // The caret ends up behind the last byte and the anchor at 0. Marks chosen for the old caret
      // position no longer apply and are dropped.
      anchor = 0;
      caret = static_cast<std::uint32_t>(text.size());
      pending_marks.reset();
      break;
    case 'b':
    case 'i':
    case 'u':
      // format_chord() decides again whether marks may be used here; when it refuses, the chord is
      // consumed without effect.
      if (const std::optional<Mark::Kind> kind = format_chord(e)) toggle_mark(Mark{*kind, ""});
      break;
    case 'c':
    case 'x':
      // With nothing selected the clipboard keeps what it holds.
      if (secure || anchor == caret) break;
      // The copy is taken before the cut, because insert("") removes the selected text.
      out.copy.emplace(selected());
      if (*c == 'x') insert("");
      break;
    case 'z':
      e.shift ? redo() : undo();
      break;
    default:
      break;
  }
}

// Removes the selection, else the rest of the line, else the one character after the caret, which
// joins the lines. In "ab\ncd" with the caret at 1, the first call leaves "a\ncd" and the second
// "acd".
void TextEdit::kill_line(const LineLayout* layout) {
  break_history_group();
  if (fresh_hidden_secret()) {
    insert("");
    return;
  }
  const auto [s, e] = range();
  if (s != e) {
    replace(s, e, "", false);
    return;
  }
  const std::uint32_t end = line_edge(layout, true);
  if (end > s) {
    replace(s, end, "", false);
  } else if (s < text.size()) {
    replace(s, next_char(text.view(), s), "", false);
  }
}

// True while a hidden multi-line secret has not been edited yet. kill_line(), backspace() and
// forward_delete() then go through insert("") even with nothing selected, instead of removing a
// single character or line.
bool TextEdit::fresh_hidden_secret() const {
  return secure && !revealed && line_mode == LineMode::Multi && !text.empty() && !edited;
}

// Returns true when the key should submit. Otherwise the line break or block change has been made
// here, or a composition is running and nothing happens.
bool TextEdit::enter(const KeyEvent& e) {
  if (preedit) return false;
  if (line_mode == LineMode::Single) return true;
  if (secure) {
    // A secret that may not hold line breaks submits on any Enter; a multi-line one needs cmd or
    // ctrl, because plain Enter breaks the line.
    if (line_mode == LineMode::Unset || e.cmd || e.ctrl) return true;
    insert("\n");
    return false;
  }
  const auto [s, end] = range();
  const std::uint32_t line = line_of_byte(s);
  const Block block = line < blocks.size() ? blocks[line] : Block{};
  if (e.shift || e.alt) {
    // Shift makes a soft break only in rich text; Alt gives an ordinary one. Both keep the block
    // kind and level and never submit.
    insert_newline(block.kind, block.level, e.shift && rich);
    return false;
  }
  const Range bounds = line_range(line);
  // An empty line with no selection is the sign to leave a block, so Enter on an empty list item
  // ends the list instead of adding another item.
  const bool empty_here = s == end && bounds.first == bounds.second;
  switch (block.kind) {
    case Block::kParagraph:
      return true;
    case Block::kCode: {
      // Only the last line of a run of code lines may leave the block. An empty line in the middle
      // gets another code line, so the run is not split in two.
      const bool last = line + 1 >= blocks.size() || blocks[line + 1].kind != Block::kCode;
      if (empty_here && last) {
        set_block(Block{});
      } else {
        insert_newline(Block::kCode, block.level, false);
      }
      return false;
    }
    default:
      if (empty_here) {
        set_block(Block{});
      } else {
        insert_newline(block.kind, block.level, false);
      }
      return false;
  }
}

// Removes the selection first. At the start of a formatted line it loosens the format before it
// deletes text; elsewhere it removes back to the line start, the previous word or the previous
// character.
void TextEdit::backspace(const KeyEvent& e) {
  const auto [s, end] = range();
  if (s != end || fresh_hidden_secret()) {
    insert("");
    return;
  }
  const std::uint32_t p = s;
  const std::uint32_t line = line_of_byte(p);
  const Range bounds = line_range(line);
  const Block block = line < blocks.size() ? blocks[line] : Block{};
  // A line listed here skips the format step, so Backspace at its start deletes the line feed
  // before it.
  const bool soft = std::find(soft_breaks.begin(), soft_breaks.end(), line) != soft_breaks.end();
  if (p == bounds.first && !e.alt && !e.cmd && !soft && block.kind != Block::kParagraph) {
    if (block.kind == Block::kBullet || block.kind == Block::kNumbered) {
      // Each press moves a list item out by one level, and at level 0 it leaves the list. The
      // upper limit of 3 also applies: level 2 becomes 1, but level 6 becomes 3 at once.
      set_block(block.level == 0
                    ? Block{}
                    : Block{block.kind, static_cast<std::uint8_t>(std::min(block.level - 1, 3))});
    } else if (p == 0 || bounds.first == bounds.second) {
      // The first line has no line above to join and an empty one has no text to carry over, so
      // only the format is removed. Any other line is joined to the one above.
      set_block(Block{});
    } else {
      replace(prev_char(text.view(), p), p, "", false);
    }
    return;
  }
  if (p == 0) return;
  std::uint32_t from;
  if (e.cmd) {
    // These bounds come from line feeds, not from wrapped rows. Concealed text is removed back to
    // its very start, so the position of its line breaks plays no part.
    from = concealed() ? 0 : bounds.first;
  } else if (e.alt) {
    from = prev_word(p);
  } else {
    from = prev_char(text.view(), p);
  }
  replace(from, p, "", false);
}

void TextEdit::forward_delete(const KeyEvent& e) {
  const auto [s, end] = range();
  if (s != end || fresh_hidden_secret()) {
    insert("");
    return;
  }
  // At the end of the text there is nothing ahead to delete.
  if (s >= text.size()) return;
  replace(s, e.alt ? next_word(s) : next_char(text.view(), s), "", false);
}

void TextEdit::vertical(const KeyEvent& e, bool down, const LineLayout* layout) {
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  const std::uint32_t edge = down ? length : 0;
  // The end of the text is the default, and stays the target with cmd, with concealed text,
  // without a layout, or when no further line is found.
  std::uint32_t target = edge;
  if (!e.cmd && !concealed() && layout) {
    // No line further that way: the caret goes to that end of the text.
    if (const std::optional<std::uint32_t> moved = layout->move_line(display_index(caret), down)) {
      const std::uint32_t at = std::min(model_index(*moved), length);
      // A move that maps back to the caret's own position would make the key do nothing, so the
      // end of the text is kept as the target.
      if (at != caret) target = at;
    }
  }
  if (e.shift) {
    // Only the caret moves, so the anchor keeps the other end of the selection; set_caret() would
    // move both.
    caret = floor(target);
    snap_to_pills();
    pending_marks.reset();
  } else {
    set_caret(target);
  }
}

void TextEdit::tab(const KeyEvent& e) {
  if (e.cmd || e.alt || e.ctrl || secure || line_mode == LineMode::Single) return;
  // The first selected line decides for the whole selection.
  const std::uint32_t first = selected_line_range().first;
  if (first < blocks.size() && blocks[first].kind == Block::kCode && !e.shift) {
    // In a code line Tab types a tab character over the selection. Shift+Tab goes to the list
    // outdent even there.
    const auto [s, end] = range();
    replace_synced(s, end, "\t", true);
  } else if (e.shift) {
    outdent_list();
  } else {
    indent_list();
  }
}

// With a selection and no Shift, the target only tells the direction, and the caret drops to that
// side: from 2 to 6 with the caret at 6, Left gives 2 and Right gives 6. Moves to a line edge
// still go to their target.
void TextEdit::move_h(std::uint32_t target, bool extend, bool to_edge) {
  const auto [s, e] = range();
  if (extend || s == e || to_edge) {
    set(target, extend);
  } else {
    set(target < caret ? s : e, false);
  }
  pending_marks.reset();
}

std::uint32_t TextEdit::line_edge(const LineLayout* layout, bool end) const {
  const std::string_view t = text.view();
  const std::uint32_t length = static_cast<std::uint32_t>(t.size());
  if (concealed()) return end ? length : 0;
  const std::uint32_t at = std::min(caret, length);
  if (layout) return model_index(layout->line_edge(at, end));
  if (end) {
    // The search includes the caret's own byte, so a caret standing on a line feed is already at
    // the line end.
    const std::size_t lf = t.find('\n', at);
    return lf == std::string_view::npos ? length : static_cast<std::uint32_t>(lf);
  }
  // The search starts before the caret, because a line feed at the caret ends this line and does
  // not begin it. At 0 the subtraction would wrap, hence the separate case. In "ab\ncd", 2 gives 0
  // and 4 gives 3.
  const std::size_t lf = at == 0 ? std::string_view::npos : t.rfind('\n', at - 1);
  return lf == std::string_view::npos ? 0 : static_cast<std::uint32_t>(lf + 1);
}

// Skips spaces, then the word after them: in "ab  cd" a start at 2 gives 6. A pill counts as one
// word, whatever its text.
std::uint32_t TextEdit::next_word(std::uint32_t p) const {
  const std::string_view t = text.view();
  const std::uint32_t length = static_cast<std::uint32_t>(t.size());
  if (concealed()) return length;
  p = std::min(p, length);
  auto pill_at = [&](std::uint32_t q) -> const MarkRange* {
    for (const MarkRange& r : marks) {
      if (r.mark.kind == Mark::Kind::Pill && r.start <= q && q < r.end) return &r;
    }
    return nullptr;
  };
  while (true) {
    // Tested before the space check, so that spaces inside a pill are not walked through one by
    // one.
    if (const MarkRange* pill = pill_at(p)) return pill->end;
    if (p >= length) return length;
    if (!word_space(t[p])) break;
    ++p;
  }
  // The first step is taken unchecked, as a word character is known to stand here. The word also
  // stops where a pill starts, so the next move takes the pill by itself.
  do {
    p = next_char(t, p);
  } while (p < length && !word_space(t[p]) && !(pill_at(p) && pill_at(p)->start == p));
  return p;
}

// The mirror of next_word(): in "ab  cd" a start at 4 gives 0, over the spaces and then the word.
std::uint32_t TextEdit::prev_word(std::uint32_t p) const {
  const std::string_view t = text.view();
  if (concealed()) return 0;
  p = std::min(p, static_cast<std::uint32_t>(t.size()));
  auto pill_before = [&](std::uint32_t q) -> const MarkRange* {
    for (const MarkRange& r : marks) {
      // The pill's end counts and its start does not. With the start included, a caret already
      // there would get its own position back and never move on.
      if (r.mark.kind == Mark::Kind::Pill && r.start < q && q <= r.end) return &r;
    }
    return nullptr;
  };
  auto pill_ends_at = [&](std::uint32_t q) {
    return std::any_of(marks.begin(), marks.end(), [&](const MarkRange& r) {
      return r.mark.kind == Mark::Kind::Pill && r.end == q;
    });
  };
  while (true) {
    if (const MarkRange* pill = pill_before(p)) return pill->start;
    if (p == 0) return 0;
    if (!word_space(t[p - 1])) break;
    --p;
  }
  // Stops behind a pill that touches the word, so the pill is left for the next move.
  do {
    p = prev_char(t, p);
  } while (p > 0 && !word_space(t[p - 1]) && !pill_ends_at(p));
  return p;
}

void TextEdit::set_caret(std::uint32_t p) {
  anchor = caret = floor(p);
  snap_to_pills();
  pending_marks.reset();
}

void TextEdit::insert_newline(std::uint8_t kind, std::uint8_t level, bool soft) {
  // A secret gets its line break from enter() through insert() and never comes this way.
  if (secure || line_mode == LineMode::Single) return;
  sync_invariants();
  break_history_group();
  // Taken before the splice, since record_change() needs the state from before the change.
  std::optional<history::Snapshot> before = before_change();
  const auto [s, e] = range();
  // Chosen marks are used up by this edit either way, but they count only if anchor and caret are
  // still where they were chosen. Otherwise the new line inherits the marks at the insertion
  // point.
  std::optional<PendingMarks> pending = std::exchange(pending_marks, std::nullopt);
  std::vector<Mark> chosen = pending && pending->anchor == anchor && pending->caret == caret
                                 ? std::move(pending->marks)
                                 : inherited_marks_at(s);
  splice_edit(s, e, "\n", std::move(chosen), Block{kind, level}, soft, true);
  record_change(std::move(before), false);
}

bool TextEdit::at_end_of_trailing_block() const {
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  // The test on kind goes by the order of the Block constants: a last line whose kind is not above
  // kNumbered, such as a list item, does not count.
  return !secure && line_mode != LineMode::Single && !preedit && anchor == length &&
         caret == length && !blocks.empty() && blocks.back().kind > Block::kNumbered;
}

void TextEdit::leave_trailing_block() {
  sync_invariants();
  break_history_group();
  std::optional<history::Snapshot> before = before_change();
  pending_marks.reset();
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  // The line feed goes to the very end with a default Block, so the new last line is outside the
  // block and the block's own text stays as it was.
  splice_edit(length, length, "\n", {}, Block{}, false, true);
  record_change(std::move(before), false);
}

// The end leaves out the line feed, and a line past the last gives an empty range at the end of
// the text: "ab\ncd" has {0,2}, {3,5} and then {5,5}.
Range TextEdit::line_range(std::uint32_t n) const {
  const std::string_view t = text.view();
  std::size_t start = 0;
  for (std::uint32_t line = 0; line < n; ++line) {
    const std::size_t lf = t.find('\n', start);
    if (lf == std::string_view::npos)
      return {static_cast<std::uint32_t>(t.size()), static_cast<std::uint32_t>(t.size())};
    start = lf + 1;
  }
  const std::size_t lf = t.find('\n', start);
  return {static_cast<std::uint32_t>(start), lf == std::string_view::npos
                                                 ? static_cast<std::uint32_t>(t.size())
                                                 : static_cast<std::uint32_t>(lf)};
}

std::uint32_t TextEdit::line_of_byte(std::uint32_t p) const {
  const std::string_view t = text.view();
  return count_newlines(t.substr(0, std::min<std::size_t>(p, t.size())));
}

std::vector<Paragraph> TextEdit::paragraphs() const {
  const std::string_view t = text.view();
  std::vector<Paragraph> out;
  std::size_t start = 0;
  // The loop stops only after adding a line, so an empty text still gives one paragraph, and "a\n"
  // gives two, the second empty at 2.
  for (std::uint32_t line = 0;; ++line) {
    const std::size_t lf = t.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? t.size() : lf;
    Paragraph p;
    p.line = line;
    p.start = static_cast<std::uint32_t>(start);
    p.end = static_cast<std::uint32_t>(end);
    p.block = line < blocks.size() ? blocks[line] : Block{};
    p.soft = std::find(soft_breaks.begin(), soft_breaks.end(), line) != soft_breaks.end();
    out.push_back(std::move(p));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

// The null test comes first because an empty handle and an empty history would compare as the same
// owner.
bool TextEdit::matches_history(const std::weak_ptr<history::History>& handle) const {
  // Same owner: compared without taking a reference.
  return history && !handle.owner_before(history) && !history.owner_before(handle);
}

}  // namespace quarl::edit
