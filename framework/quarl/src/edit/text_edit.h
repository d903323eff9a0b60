// The editable text value behind every text field and rich editor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/history.h"
#include "edit/ime.h"
#include "edit/keys.h"
#include "edit/model.h"
#include "quarl_base/secret.h"

namespace quarl::text::span {
struct Span;
struct Link;
}  // namespace quarl::text::span

namespace quarl::text::engine {
class Layout;
}  // namespace quarl::text::engine

namespace quarl::edit {

// What an edit asks of its caller: text to copy, giving up focus, submitting.
struct KeyOutcome {
  std::optional<SecretString> copy;
  bool blur = false;
  bool submit = false;
};

// A composition's text, wiped when dropped; released without wiping when a newer composition
// replaces it or a commit ends it.
class CompositionText {
 public:
  CompositionText() = default;
  // Implicit: a composition is made from an input-method event's text.
  CompositionText(const SecretString& text) : text_(text.view()) {}
  CompositionText(const CompositionText& other) : text_(other.text_) {}
  CompositionText(CompositionText&& other) noexcept : text_(std::move(other.text_)) {
    other.wipe_all();
  }
  CompositionText& operator=(const CompositionText& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
    }
    return *this;
  }
  CompositionText& operator=(CompositionText&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.wipe_all();
    }
    return *this;
  }
  ~CompositionText() { wipe(); }

  // Lets the bytes go unwiped.
  void release() { std::string().swap(text_); }

  std::string_view view() const { return text_; }
  const char* data() const { return text_.data(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  // Nothing to wipe once empty: emptied by a wipe, or released.
  void wipe() {
    if (!text_.empty()) wipe_all();
  }
  // The whole buffer, which a move may leave holding the bytes it copied out.
  void wipe_all() {
    quarl::wipe(text_.data(), text_.capacity());
    text_.clear();
  }

  std::string text_;
};

// An input-method composition shown at the selection.
struct Composition {
  CompositionText text;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> cursor;
};

using Range = std::pair<std::uint32_t, std::uint32_t>;

struct PendingMarks {
  std::uint32_t anchor = 0;
  std::uint32_t caret = 0;
  std::vector<model::Mark> marks;
};

// A strike-through request in display offsets.
struct StrikeRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::optional<color::Color> color;
  friend bool operator==(const StrikeRange&, const StrikeRange&) = default;
};

// Rich text in display offsets.
struct RichDisplaySpecs {
  std::vector<text::span::Span> spans;
  std::vector<StrikeRange> strikes;
  std::vector<text::span::Link> links;
  std::vector<model::Block> blocks;  // one per display line
};

struct Display {
  std::string text;
  std::optional<Range> composition;
};

// The visual lines of an input's laid-out text, in display byte offsets.
class LineLayout {
 public:
  // The start, or with `end` the end, of the visual line around the offset; before the line
  // break of a line that ends in one.
  virtual std::uint32_t line_edge(std::uint32_t display, bool end) const = 0;
  // The offset one visual line up or down at the caret's horizontal position: 0 up from the
  // first line, none down from the last or without lines.
  virtual std::optional<std::uint32_t> move_line(std::uint32_t display, bool down) const = 0;

 protected:
  ~LineLayout() = default;
};

// The text system's laid-out text as visual lines.
class EngineLines final : public LineLayout {
 public:
  explicit EngineLines(const text::engine::Layout& layout) : layout_(layout) {}
  std::uint32_t line_edge(std::uint32_t display, bool end) const override;
  std::optional<std::uint32_t> move_line(std::uint32_t display, bool down) const override;

 private:
  const text::engine::Layout& layout_;
};

// One line of the document with its block.
struct Paragraph {
  std::uint32_t line = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // its line feed, or the text's length
  model::Block block;
  bool soft = false;  // continues the block of the line before
  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

struct DisplayPill {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string id;
  friend bool operator==(const DisplayPill&, const DisplayPill&) = default;
};

class TextEdit {
 public:
  SecretString text;
  std::vector<model::MarkRange> marks;
  std::vector<model::Block> blocks;
  std::vector<std::uint32_t> soft_breaks;
  std::optional<PendingMarks> pending_marks;
  std::shared_ptr<history::History> history = std::make_shared<history::History>();
  std::uint32_t anchor = 0;
  std::uint32_t caret = 0;
  std::optional<std::uint16_t> allowed_marks;
  std::optional<std::uint8_t> allowed_blocks;
  bool focused = false;
  bool secure = false;
  bool revealed = false;
  bool rich = false;
  bool edited = false;
  model::LineMode line_mode = model::LineMode::Unset;
  std::optional<Composition> preedit;
  // Values the element model copies into a text input's settings.
  std::vector<std::uint32_t> values;

  // Out of line: the members' code is generated once, not in every file that makes or copies one.
  TextEdit();
  explicit TextEdit(std::string_view initial);
  TextEdit(const TextEdit&);
  TextEdit(TextEdit&&) noexcept;
  TextEdit& operator=(const TextEdit&);
  TextEdit& operator=(TextEdit&&) noexcept;
  ~TextEdit();
  // A rich edit read from the editor's HTML dialect (or any HTML, forgivingly).
  static TextEdit from_html(std::string_view html);

  // Restores every invariant: offsets on characters, one block per line, soft breaks in range,
  // marks normalised, the selection out of pills, pending marks still valid.
  void sync_invariants();
  void normalize_marks();
  void snap_to_pills();
  // (range, id) of every well-formed pill in stored order.
  std::vector<std::pair<Range, std::string>> pills() const;

  // Mark queries, results in stored order: the marks of every range covering `p` (pills too); the
  // ranges other than pills meeting [s, e); the marks whose kind the mask allows.
  std::vector<model::Mark> marks_at(std::uint32_t p) const;
  std::vector<model::MarkRange> ranges_overlapping(std::uint32_t s, std::uint32_t e) const;
  std::vector<model::Mark> allowed_only(std::vector<model::Mark> list) const;
  // Removes from `list` every mark whose kind is that of a mark of `off`.
  static void remove_kinds(std::vector<model::Mark>& list, const std::vector<model::Mark>& off);

  // Formatting of the selection, or of the text about to be typed at a collapsed caret; each
  // change of the document is one undo step.
  void set_mark(model::Mark mark);
  void remove_mark(const model::Mark& mark);
  void toggle_mark(model::Mark mark);
  void set_block(model::Block block);
  // True when the selected lines include a list item.
  bool indent_list();
  bool outdent_list();
  std::vector<model::Mark> active_marks() const;
  // The marks text typed at `p` takes on.
  std::vector<model::Mark> inherited_marks_at(std::uint32_t p) const;
  model::Block active_block() const;
  bool selection_in_list() const;
  // First and last selected line, inclusive.
  std::pair<std::uint32_t, std::uint32_t> selected_line_range() const;

  // Undo history. Secure edits keep no snapshots.
  history::Snapshot snapshot_now() const;
  // The snapshot to record a change with: none for a secure edit, or for a text longer than the
  // history's budget (recording none then leaves the history empty).
  std::optional<history::Snapshot> before_change() const;
  // Records the change from `before` to now; `merge` lets typing join the previous step.
  void record_change(std::optional<history::Snapshot> before, bool merge);
  void undo();
  void redo();
  void restore(const history::Snapshot& snapshot);

  bool concealed() const { return secure && !revealed; }
  // Drops the input method's composition in progress, wiping its text.
  void clear_preedit() { preedit.reset(); }
  // Hides a secure edit's text again and replaces what it stores by its bullets (none when
  // empty, twelve in a multi-line field): the secret itself is gone.
  void conceal();
  Display display() const;
  // The display offset of a model offset (the composition not counted); secure text shows three
  // bytes per character, or 36 for a multi-line field.
  std::uint32_t display_index(std::uint32_t model) const;
  // A model selection's ends in display offsets; a concealed multi-line field shows all or none.
  Range display_selection_range(std::uint32_t a, std::uint32_t b) const;
  std::vector<Range> map_range_to_display(std::uint32_t start, std::uint32_t end) const;
  std::vector<DisplayPill> display_pills() const;
  RichDisplaySpecs rich_display_specs(float base_weight, const model::RichStyle& style) const;

  std::uint32_t floor(std::uint32_t offset) const;

  // The selection as an ordered range, clamped and floored to characters.
  Range range() const;
  // Places the selection (anchor is the fixed end), clamped and floored to characters.
  void set_selection(std::uint32_t anchor, std::uint32_t focus);
  // The model offset of a display offset (secure text displays one bullet per character).
  std::uint32_t model_index(std::uint32_t display) const;
  // Ends the typing group, so the next typed text starts an undo step of its own.
  void break_history_group();
  // Moves the caret (and the anchor unless extending), never into a pill.
  void set(std::uint32_t pos, bool extend);
  std::string_view selected() const;
  // `offset` clamped to the text's length and floored to a character start.
  static std::uint32_t clamp_char_boundary(std::string_view text, std::uint32_t offset);
  // A copy for export that shares the history.
  TextEdit synced() const;
  void clear_pending() { pending_marks.reset(); }
  // On: password mode (formatting and history dropped, composition wiped); off: only the flag.
  void set_secure(bool on);

  // A user edit of [start, end) (clamped, floored and ordered first); `typing` lets it join the
  // typing group.
  void replace(std::uint32_t start, std::uint32_t end, std::string_view replacement, bool typing);
  // Replaces the selection.
  void insert(std::string_view text);
  // The splice with every mark, block, soft break and the selection moved; `marks` go on the new
  // text, `block` on the lines it creates, `soft` makes those lines continuations.
  void apply_text_and_attr_replace(std::uint32_t start, std::uint32_t end, std::string_view text,
                                   std::vector<model::Mark> marks,
                                   std::optional<model::Block> block, bool soft);
  // Sets the whole text programmatically: formatting, composition and history reset.
  void replace_text(std::string_view fresh);
  // The text cleaned for the line mode: control characters out of single-line fields, line ends
  // normalised; invalid UTF-8 becomes U+FFFD.
  static SecretString sanitize(bool secure, model::LineMode mode, std::string_view text);

  KeyOutcome paste(std::string_view text);
  // Rich paste of the HTML, dropping its pills, or keeping them (own copies only).
  KeyOutcome paste_html(std::string_view html, std::string_view plain);
  KeyOutcome paste_html_with_pills(std::string_view html, std::string_view plain);
  // Rich paste of the HTML, keeping its pills when asked; plain paste where rich adds nothing.
  KeyOutcome paste_rich(std::string_view html, std::string_view plain, bool keep_pills);
  // The selection in the editor's HTML dialect; empty when collapsed or secure.
  std::string selected_html() const;
  // Applies an input-method event; a secure edit only drops its composition.
  KeyOutcome ime(const ime::Ime& event);

  // One key: typing, deleting, caret movement, block-aware Enter and Tab, the Control bindings
  // and the Command commands. `layout` is the node's laid-out display text, when it has one.
  KeyOutcome key(const keys::KeyEvent& event, const LineLayout* layout = nullptr);
  // The mark a formatting chord toggles (Command-B, I, U in a rich, non-secure edit that allows
  // it).
  std::optional<model::Mark::Kind> format_chord(const keys::KeyEvent& event) const;
  // Moves the caret to `target`; without extending, a selection collapses onto its start when
  // the target is before the caret, else onto its end, unless the move goes to a line's edge
  // (`to_edge`), which it reaches whatever was selected.
  void move_h(std::uint32_t target, bool extend, bool to_edge);
  // The start or end of the caret's visual line (of its text line without a layout).
  std::uint32_t line_edge(const LineLayout* layout, bool end) const;
  // Word steps: a word is a run of non-whitespace, a pill a word of its own.
  std::uint32_t next_word(std::uint32_t p) const;
  std::uint32_t prev_word(std::uint32_t p) const;
  // Collapses the selection at `p`, clamped and floored, out of pills.
  void set_caret(std::uint32_t p);
  // A line break at the selection whose new line takes the block (kind, level); `soft` makes it
  // a continuation of the same block. One undo step.
  void insert_newline(std::uint8_t kind, std::uint8_t level, bool soft);
  // A paragraph line after a trailing quote or code block, the caret on it.
  void leave_trailing_block();
  bool at_end_of_trailing_block() const;
  // Line `n`'s start and end (its line feed excluded); (length, length) past the last line.
  Range line_range(std::uint32_t n) const;
  std::uint32_t line_of_byte(std::uint32_t p) const;
  std::vector<Paragraph> paragraphs() const;
  std::weak_ptr<history::History> weak_history() const { return history; }
  // Whether `handle` names this edit's own history.
  bool matches_history(const std::weak_ptr<history::History>& handle) const;

 private:
  // The history, copied first when another edit shares it.
  history::History& own_history();
  // Whether a typed replacement of [start, end) would merge into the newest change, read before
  // it; extend_typing then makes that change end in the edit's new state.
  bool continues_typing(std::uint32_t start, std::uint32_t end, std::string_view replacement) const;
  void extend_typing(std::uint32_t start, std::uint32_t end, std::uint32_t inserted);

  // The invariant pass; `lines` is the line count when the caller kept it (counted otherwise).
  void sync_invariants_with(std::optional<std::uint32_t> lines);
  // The invariant pass, giving the line of the selection's start (none in a secure edit), which
  // the same count finds.
  std::optional<std::uint32_t> sync_invariants_at_start();
  // `replace` and `apply_text_and_attr_replace` on an edit whose invariants hold already, with
  // the line of `start` when it is known.
  void replace_synced(std::uint32_t start, std::uint32_t end, std::string_view replacement,
                      bool typing, std::optional<std::uint32_t> start_line = std::nullopt);
  void splice_edit(std::uint32_t start, std::uint32_t end, std::string_view text,
                   std::vector<model::Mark> marks, std::optional<model::Block> block, bool soft,
                   bool synced, std::optional<std::uint32_t> start_line = std::nullopt);
  // Whether the line of `p` is a code block; counted only when some line is one.
  bool code_line_at(std::uint32_t p) const;

  // The parts of `key`.
  void type(std::string_view text, std::optional<std::uint32_t> start_line);
  void command(const keys::KeyEvent& event, KeyOutcome& out);
  void kill_line(const LineLayout* layout);
  // Answers whether Enter submits.
  bool enter(const keys::KeyEvent& event);
  void backspace(const keys::KeyEvent& event);
  void forward_delete(const keys::KeyEvent& event);
  void vertical(const keys::KeyEvent& event, bool down, const LineLayout* layout);
  void tab(const keys::KeyEvent& event);
  // A hidden multi-line secret the user has not changed since it was set.
  bool fresh_hidden_secret() const;
};

// End of the extended grapheme cluster that starts at `offset`, start of the one that ends there
// (the offset clamped and floored first).
std::uint32_t next_char(std::string_view text, std::uint32_t offset);
std::uint32_t prev_char(std::string_view text, std::uint32_t offset);
std::uint32_t count_newlines(std::string_view bytes);
// Replaces [start, end) of `s` by `in`: in place when it grows (one move of the tail, a buffer
// outgrown wiped), into a new buffer when it shrinks or `in` lies in `s`.
void splice_text(SecretString& s, std::uint32_t start, std::uint32_t end, std::string_view in);

}  // namespace quarl::edit
