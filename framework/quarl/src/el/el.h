// The element value every view builds, and its builders. Builders take the element as an rvalue,
// change it and hand it on, so an element is built in one expression and moved into its parent.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "color/color.h"
#include "copy_on_write/cold.h"
#include "edit/text_edit.h"
#include "el/a11y.h"
#include "el/anchor.h"
#include "el/closure.h"
#include "el/drag.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/scroll.h"
#include "el/sticky.h"
#include "el/text_spec.h"
#include "el/tx.h"
#include "el/visual.h"
#include "growth/growth_spec.h"
#include "quarl_base/geometry.h"
#include "quarl_base/rc.h"
#include "quarl_layout/style.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/transition.h"
#include "text/icon.h"
#include "tokens/font.h"

namespace quarl::live {
class Bound;
}  // namespace quarl::live

namespace quarl::el::memoised {
struct Shared;
struct Built;
}  // namespace quarl::el::memoised

namespace quarl::el::virtual_rows {
struct RowSource;
}  // namespace quarl::el::virtual_rows

namespace quarl::runtime::flatten {
class Flattener;
}  // namespace quarl::runtime::flatten

namespace quarl::el {
class El;
}  // namespace quarl::el

namespace quarl::runtime::memo_reuse {
bool same_root_el(const el::El& element, const el::El& root);
}  // namespace quarl::runtime::memo_reuse

namespace quarl::el {

struct InputSpec;

// The paint values most elements use, copied unchanged into their nodes.
struct Paint {
  color::Color fill_color{};
  color::Color border_color{};
  color::Color hover_color{};  // laid over by the animated hover amount
  color::Color press_color{};  // laid over by the animated press amount
  Corners radii{};
  float opacity = 1;  // the element's own; 0 also keeps keyboard focus away
  std::uint64_t word = 0;
  cold::Cold<visual::VisualCold> visual;
  float border_width = 0;
  std::array<float, 3> factors{1, 1, 1};
  std::array<std::uint64_t, 2> words{};
  std::uint32_t tail = 0;
};

// Settings no builder here sets; flattening copies them into the node as they are.
struct Extras {
  std::optional<float> row_estimate;          // makes the element a virtual stack
  std::optional<std::uint64_t> rows_version;  // with the row count, skips collecting keys again
  std::optional<std::string_view> trace_name;
  std::optional<std::pair<std::string_view, std::string_view>> trace_scope;  // inherited
  Rc<const std::string> shared_text;
  std::array<float, 2> unit_pair{1, 1};
  std::optional<std::uint8_t> scroll;
  scroll::Axes scroll_horizontal = scroll::Axes::Vertical;
  std::uint8_t row_flag = 0;                      // OR-ed onto the whole subtree
  std::array<std::uint8_t, 2> inherited_flags{};  // a child without its own takes its parent's
  // Copied into the node as they are. The first is the root flag: memo reuse gives it to a reused
  // span's root only.
  static constexpr std::size_t kRootFlag = 0;
  std::array<std::uint8_t, 7> element_flags{};
  bool selection_group = false;  // opens a selection group
  bool selected = false;         // a selected row, option or tab; a radio button that is on
  bool pointer_target = false;   // always hit-tested; a "button" with it takes the pointer
  bool titlebar_region = false;  // a press without handlers moves or zooms the window
  std::uint8_t quiet_mount = 0;  // a virtual row mounting without an entrance
  std::uint8_t class_byte = 0;   // its meaning is the motion gate's
};

class El;

// Bits of `ElRare::help_mode`: the tip shows only while the text is cut off; it opens above.
inline constexpr std::uint8_t kHelpOverflowOnly = 1, kHelpAbove = 2;

// The settings few elements have, kept out of the element so that the common one stays small to
// build and to move; made when a builder first sets one of them.
struct ElRare {
  ElRare();
  ~ElRare();
  ElRare(const ElRare&) = delete;
  ElRare& operator=(const ElRare&) = delete;
  // A copy for `El::clone`: the boxes copied, the live bindings left out.
  std::unique_ptr<ElRare> clone() const;
  // The defaults, for an element without any.
  static const ElRare& none();

  std::optional<std::string> label;
  std::optional<std::string> help;
  std::uint8_t help_mode = 0;  // kHelpAbove and further bits
  a11y::A11y a11y;
  Rc<virtual_rows::RowSource> rows;
  float fit_room = 0;
  std::optional<anchor::Anchor> anchor;
  std::unique_ptr<sticky::Sticky> sticky;
  ScrollEdges scroll_edges;
  std::optional<std::pair<float, float>> spring;  // duration in seconds, bounce
  std::unique_ptr<quarl_motion::transition::Transition> transition;
  std::unique_ptr<quarl_motion::looping::LoopSpec> looping;
  std::unique_ptr<quarl_motion::curve::Anim> anim;
  std::unique_ptr<GrowthSpec> growth;
  std::vector<live::Bound> live;
  Extras extras;
};

template <class T>
concept ElSequence = requires(T&& seq) {
  { *std::begin(seq) } -> std::convertible_to<El&&>;
};

class El final {
 public:
  using Style = quarl_layout::style::CompactStyle;

  // A plain element: role "group", positioned relative, neither growing nor shrinking.
  El();
  El(El&&) noexcept;
  El& operator=(El&&) noexcept;
  ~El();
  El(const El&) = delete;
  El& operator=(const El&) = delete;

  // A copy sharing the counted parts and copying the rest. Live bindings stay with the original:
  // a binding remembers what it delivered and is never copied.
  El clone() const;

  // Identity, tree and motion.
  El&& key(std::string_view text) &&;
  El&& label(std::string_view text) &&;
  El&& help(std::string_view text) &&;
  // Help that shows only while the element's text does not fit its box.
  El&& help_when_cut(std::string_view text) &&;
  // The help tip opens above the element when it fits there.
  El&& help_above() &&;
  El&& child(El&& child) &&;
  template <class Seq>
  El&& children(Seq&& seq) &&;
  El&& transition(quarl_motion::transition::Transition t) &&;
  El&& growth(GrowthSpec settings) &&;
  // A property driven by a value other threads publish, latched each frame without a commit.
  El&& bind_live(live::Bound binding) &&;
  // Makes the element a virtual stack with this row-height estimate.
  El&& virtualize(float estimate) &&;
  // The stack builds its own rows; `id`, when given, identifies the row set.
  El&& virtual_rows(Rc<virtual_rows::RowSource> rows,
                    std::optional<std::uint64_t> id = std::nullopt) &&;
  El&& looping(quarl_motion::looping::LoopSpec loop) &&;

  // Layout, in points.
  El&& w(float v) && { return set(&Style::set_width, pts(v)); }
  El&& h(float v) && { return set(&Style::set_height, pts(v)); }
  El&& size(float width, float height) && { return std::move(*this).w(width).h(height); }
  El&& w_full() && { return set(&Style::set_width, Dim::percent(1.0f)); }
  El&& h_full() && { return set(&Style::set_height, Dim::percent(1.0f)); }
  El&& min_w(float v) && { return set(&Style::set_min_width, pts(v)); }
  El&& max_w(float v) && { return set(&Style::set_max_width, pts(v)); }
  El&& padding(float v) && { return set(&Style::set_padding_all, v); }
  El&& px(float v) && { return std::move(*this).pl(v).pr(v); }
  El&& py(float v) && { return std::move(*this).pt(v).pb(v); }
  El&& pl(float v) && { return set(&Style::set_pad_left, v); }
  El&& pr(float v) && { return set(&Style::set_pad_right, v); }
  El&& pt(float v) && { return set(&Style::set_pad_top, v); }
  El&& pb(float v) && { return set(&Style::set_pad_bottom, v); }
  El&& ml(float v) && { return set(&Style::set_margin_left, v); }
  El&& mt(float v) && { return set(&Style::set_margin_top, v); }
  El&& gap(float v) && {
    b_->style_.set_gap(v, v);
    return std::move(*this);
  }
  // Flex grow g, shrink 1, a zero basis.
  El&& grow(float g) && { return set(&Style::set_grow, g); }
  // Shrink 1 and a zero minimum width, so the element may shrink below its content.
  El&& shrink() && {
    shrink_style(b_->style_);
    return std::move(*this);
  }
  // Absolute, with the given insets (absent ones auto).
  El&& pin(std::optional<float> left, std::optional<float> top, std::optional<float> right,
           std::optional<float> bottom) &&;
  El&& absolute(float x, float y) && {
    return std::move(*this).pin(x, y, std::nullopt, std::nullopt);
  }

  // Handlers. Each is generic over the application state S, which defaults to the type the
  // closure's first parameter names.
  // A press handler taking (S&, Tx&); a "group" becomes a "button".
  template <class S = void, class F>
  El&& on_press_tx(F f) &&;
  // A press handler taking (S&).
  template <class S = void, class F>
  El&& on_press(F f) && {
    using State = state_of<S, F>;
    return std::move(*this).template on_press_tx<State>(
        [g = std::move(f)](State& s, tx::Tx&) mutable { g(s); });
  }
  template <class S = void, class F>
  El&& on_double_press_tx(F f) &&;
  // A drag handler taking (S&, Drag&, Tx&).
  template <class S = void, class F>
  El&& on_drag(F f) &&;
  // A key handler taking (S&, const KeyEvent&, Tx&) and answering whether it took the key.
  template <class S = void, class F>
  El&& on_key(F f) &&;
  // A scroll-position watcher taking (const scroll::Position&); a scroller calls its watchers from
  // the motion step whenever its position changes.
  template <class F>
  El&& on_scroll_position(F f) &&;
  // Wheel and trackpad handlers taking (S&, const WheelEvent& or const GestureEvent&, Tx&) and
  // answering whether they took the event; the point is in the element's frame.
  template <class S = void, class F>
  El&& on_wheel(F f) && {
    using State = state_of<S, F>;
    gestures_mut().on_wheel = handler_set::WheelFn::make(
        [g = std::move(f)](states::States& st, const handler_set::WheelEvent& e,
                           tx::Tx& tx) mutable -> bool {
          return g(states::downcast<State>(st), e, tx);
        });
    return std::move(*this);
  }
  template <class S = void, class F>
  El&& on_magnify(F f) && {
    gestures_mut().on_magnify = gesture_fn<state_of<S, F>>(std::move(f));
    return std::move(*this);
  }
  template <class S = void, class F>
  El&& on_rotate(F f) && {
    gestures_mut().on_rotate = gesture_fn<state_of<S, F>>(std::move(f));
    return std::move(*this);
  }
  template <class S = void, class F>
  El&& on_smart_magnify(F f) && {
    gestures_mut().on_smart_magnify = gesture_fn<state_of<S, F>>(std::move(f));
    return std::move(*this);
  }
  // The extra mouse buttons whose presses reach the element's press and drag handlers (bits of
  // handler_set::kMiddleButton and the others).
  El&& accept_buttons(std::uint8_t buttons) && {
    gestures_mut().buttons = buttons;
    return std::move(*this);
  }
  // The spellcheck setting of the text fields inside: its value and a handler taking (S&, bool,
  // Tx&) that hears a new one.
  template <class S = void, class F>
  El&& spellcheck(bool on, F f) && {
    using State = state_of<S, F>;
    own_handlers().spellcheck = handler_set::Spellcheck{
        on, handler_set::FlagFn::make(
                [g = std::move(f)](states::States& st, bool v, tx::Tx& tx) mutable {
                  g(states::downcast<State>(st), v, tx);
                })};
    return std::move(*this);
  }
  // Hears the spelling languages chosen in a field's menu: (S&, const vector<string>& codes, Tx&).
  template <class S = void, class F>
  El&& on_spelling_languages(F f) && {
    using State = state_of<S, F>;
    own_handlers().on_spelling_languages = handler_set::LanguagesFn::make(
        [g = std::move(f)](states::States& st, const std::vector<std::string>& codes,
                           tx::Tx& tx) mutable { g(states::downcast<State>(st), codes, tx); });
    return std::move(*this);
  }
  // The application's paste handler, read on its root element: (S&, const ClipboardContent&,
  // Tx&) answering whether it took the paste; it is offered the plain text.
  template <class S = void, class F>
  El&& on_paste(F f) && {
    using State = state_of<S, F>;
    handler_set::Handlers& h = own_handlers();
    h.on_paste = decltype(h.on_paste)::make(
        [g = std::move(f)](states::States& st, const clipboard::content::ClipboardContent& c,
                           tx::Tx& tx) mutable -> bool {
          return g(states::downcast<State>(st), c, tx);
        });
    return std::move(*this);
  }

  // A scroller's content fades out over `length` points towards each edge beyond which more
  // of it lies.
  El&& scroll_fade(float length, scroll::FadeStyle style = {scroll::FadeStyle::Ramp{}}) && {
    if (std::isfinite(length) && length > 0) {
      rare_mut().scroll_edges.fade = length;
      rare_mut().scroll_edges.fade_style = style;
    } else if (b_->rare_) {
      rare_mut().scroll_edges.fade = 0;
    }
    return std::move(*this);
  }
  // A scroller that, at rest, keeps its first visible row where it is while content changes.
  El&& scroll_anchoring() && {
    rare_mut().scroll_edges.anchoring = true;
    return std::move(*this);
  }
  // The room, points, that reveals leave around their target inside this scroller.
  El&& reveal_margin(float points) && {
    rare_mut().scroll_edges.reveal_margin = std::isfinite(points) ? std::max(points, 0.0f) : 0.0f;
    return std::move(*this);
  }

  // Pointer settings.
  El&& pointer_target() && {
    rare_mut().extras.pointer_target = true;
    return std::move(*this);
  }
  El&& titlebar_region() && {
    rare_mut().extras.titlebar_region = true;
    return std::move(*this);
  }
  // Marks a row, list or menu option, grid cell or tab as selected, a radio button as on.
  El&& selected(bool on) && {
    if (on || b_->rare_) rare_mut().extras.selected = on;
    return std::move(*this);
  }
  // A text selection begun inside never leaves the element.
  El&& selection_group() && {
    rare_mut().extras.selection_group = true;
    return std::move(*this);
  }
  // How far, in points, the pointer must move before a press drags (4 when unset).
  El&& drag_threshold(float points) && {
    own_handlers().drag_threshold = points;
    return std::move(*this);
  }
  // Roots a modal scope: `dismiss` (S&, Tx&) closes it, also on a press outside when
  // `press_outside`.
  template <class S = void, class F>
  El&& modal(F dismiss, bool press_outside) &&;

  // Focus.
  // A press inside leaves the focused element focused.
  El&& keep_focus() && {
    focus_mut().keeps_focus = true;
    return std::move(*this);
  }
  // A press inside changes neither the text selection nor the focus (selection toolbars).
  El&& keep_selection() && {
    focus_mut().keeps_selection = true;
    return std::move(*this);
  }
  El&& focusable(bool on) && {
    focus_mut().focusable = on;
    return std::move(*this);
  }
  // Sets the accessibility flag; disabling also makes the element unfocusable.
  El&& disabled(bool on) && {
    if (on || b_->rare_) rare_mut().a11y.disabled = on;
    if (on) focus_mut().focusable = false;
    return std::move(*this);
  }
  El&& no_focus_ring() && {
    focus_mut().focus_ring = 0;
    focus_mut().ring_a = 0;
    focus_mut().ring_b = 1;
    return std::move(*this);
  }
  El&& focus_highlight(color::Color c) && {
    focus_mut().highlight = c;
    return std::move(*this);
  }
  // When this element leaves while it holds (or contains) the focus, the element with this id,
  // or its first focusable descendant, takes it.
  El&& focus_return(std::string id) && {
    focus_mut().focus_return = std::move(id);
    return std::move(*this);
  }

  // Text. Each acts on the `TextSpec` when there is one; the input builders only on text inputs.
  El&& font(tok::Font f) &&;
  El&& wrap() &&;
  El&& align(text::Align alignment) &&;
  // Elides overflowing text on one line (mode 0 at the end, 1 in the middle) and lets the element
  // shrink; does nothing on a text input.
  El&& elide(std::uint8_t mode) &&;
  El&& truncate() && { return std::move(*this).elide(0); }
  El&& truncate_middle() && { return std::move(*this).elide(1); }
  El&& single_line() &&;
  El&& placeholder(std::string_view text, color::Color c) &&;
  // The edit handler of a text input, taking (S&) and returning the application's TextEdit (a
  // reference: edits go to the application's model).
  template <class S = void, class F>
  El&& on_edit(F f) &&;
  // Rebuild the rich display data and the pill chips of a text input from its model.
  void sync_input_rich();
  void sync_input_pills();

  // Paint. Builders that only clear a setting leave an absent cold paint record absent.
  El&& border(color::Color c, float width) &&;
  // Dash and gap lengths; a value not finite and above 0 removes the dash.
  El&& border_dash(float dash, float gap) &&;
  El&& box_shadow(Shadow shadow) &&;
  // Clips children with this corner radius (below 0 or NaN: 0).
  El&& clip_rounded(float radius) &&;
  El&& outline(color::Color c, float width, float offset) &&;
  // An empty shape removes the element's shape.
  El&& shape(shape::Shape s) &&;
  El&& gradient(color::Color first, color::Color second) &&;
  // A non-finite angle, or no stop left after normalising, removes the angled gradient.
  template <std::size_t N>
  El&& linear_gradient(float angle, const std::array<GradientStop, N>& stops) && {
    set_linear_gradient(angle, stops);
    return std::move(*this);
  }
  // A non-finite angle counts as 0.
  El&& icon_rotation(float angle) &&;
  // The text colour (of a text element) and the icon tint (of an icon).
  El&& color(color::Color c) &&;
  // The scale while pressed; a value not finite, not above 0 or exactly 1 removes it.
  El&& press_scale(float scale) &&;
  El&& cursor(quarl::cursor::Cursor c) &&;

  // Inline paint values.
  El&& fill(color::Color c) && {
    b_->paint_.fill_color = c;
    return std::move(*this);
  }
  // The colours laid over while hovered and pressed; a visible one makes the look follow it.
  El&& hover(color::Color c) &&;
  El&& press(color::Color c) &&;
  El&& rounded(float r) && { return std::move(*this).radii(r, r, r, r); }
  El&& radii(float a, float b, float c, float d) && {
    b_->paint_.radii = {a, b, c, d};
    return std::move(*this);
  }

  // Reading.
  const std::optional<std::string>& get_key() const { return b().key_; }
  std::string_view role() const { return b().role_; }
  const std::optional<std::string>& get_label() const { return rare().label; }
  const std::optional<std::string>& get_help() const { return rare().help; }
  std::uint8_t help_mode() const { return rare().help_mode; }
  const a11y::A11y& get_a11y() const { return rare().a11y; }
  const std::vector<El>& get_children() const { return b().children_; }
  bool has_virtual() const { return b().has_virtual_; }
  const Style& style() const { return b().style_; }
  const Paint& paint() const { return b().paint_; }
  const cold::Cold<handler_set::Handlers>& handlers() const { return b().handlers_; }
  const quarl_motion::transition::Transition* get_transition() const {
    return rare().transition.get();
  }
  const quarl_motion::looping::LoopSpec* get_looping() const { return rare().looping.get(); }
  const Rc<memoised::Built>& built() const { return b().built_; }
  // The memoised children shown before the element's own.
  const Rc<memoised::Shared>& memo() const { return b().memo_; }
  const std::vector<live::Bound>& live() const { return rare().live; }
  // Every child in display order with its position: the memoised ones, then the own ones.
  std::vector<std::pair<std::size_t, const El*>> all_children() const;
  // Turns a memoised element into a plain one: the memoised children (moved out when no one else
  // holds them) come before its own; the built part is dropped.
  void expand_memo();
  const GrowthSpec* get_growth() const { return rare().growth.get(); }
  const Rc<virtual_rows::RowSource>& rows() const { return rare().rows; }
  Rc<virtual_rows::RowSource> take_rows();
  const Extras& extras() const { return rare().extras; }
  const std::optional<cold::SharedBox<text_spec::TextSpec>>& text() const { return b().text_; }
  std::optional<cold::SharedBox<text_spec::TextSpec>>& text_mut() { return b_->text_; }
  const InputSpec* input() const { return b().input_.get(); }
  InputSpec* input_mut() { return b_->input_.get(); }
  // The focus record, or none.
  const focus::FocusSpec* focus() const { return b().focus_.get(); }
  const Rc<focus::FocusSpec>& focus_rc() const { return b().focus_; }

  // The element's parts for the builders and flattening of the framework.
  Style& style_mut() { return b_->style_; }
  Paint& paint_mut() { return b_->paint_; }
  a11y::A11y& a11y_mut() { return rare_mut().a11y; }
  Extras& extras_mut() { return rare_mut().extras; }
  std::optional<anchor::Anchor>& anchor_mut() { return rare_mut().anchor; }
  std::unique_ptr<sticky::Sticky>& sticky_mut() { return rare_mut().sticky; }
  // The room the element fits into (0: none).
  float& fit_room_mut() { return rare_mut().fit_room; }
  // Duration in seconds and bounce; descendants inherit it.
  std::optional<std::pair<float, float>>& spring_mut() { return rare_mut().spring; }
  cold::Cold<handler_set::Handlers>& handlers_mut() { return b_->handlers_; }
  handler_set::Gestures& gestures_mut();
  template <class State, class F>
  static handler_set::GestureFn gesture_fn(F f) {
    return handler_set::GestureFn::make([g = std::move(f)](states::States& st,
                                                           const handler_set::GestureEvent& e,
                                                           tx::Tx& tx) mutable -> bool {
      return g(states::downcast<State>(st), e, tx);
    });
  }
  void set_role(std::string_view role) { b_->role_ = role; }
  void set_built(Rc<memoised::Built> built);
  void set_memo(Rc<memoised::Shared> shared);
  void set_has_virtual() { b_->has_virtual_ = true; }
  std::vector<El>& children_mut() { return b_->children_; }

  // One step shared with the text builders: shrink 1, then a zero minimum width.
  static void shrink_style(Style& style);

 private:
  using Dim = quarl_layout::style::Dim;
  static Dim pts(float v) { return Dim::points(v); }
  template <class V>
  El&& set(void (Style::*setter)(V), V value) {
    (b_->style_.*setter)(value);
    return std::move(*this);
  }
  void drop_built();
  InputSpec* input_mut_or_null() { return b_->input_.get(); }
  static void set_on_edit(InputSpec& input, Closure<edit::TextEdit&(states::States&)> handler);
  // The `TextSpec`, un-shared, when there is one.
  text_spec::TextSpec* own_text() { return b_->text_ ? &b_->text_->make_mut() : nullptr; }
  friend class quarl::runtime::flatten::Flattener;
  friend bool quarl::runtime::memo_reuse::same_root_el(const El& element, const El& root);
  // A copy without children, for flattening a borrowed element.
  El clone_shallow() const;
  friend El text(std::string_view content);
  friend El text_input(const edit::TextEdit& edit, const tok::Font& font);
  void set_linear_gradient(float angle, std::span<const GradientStop> stops);
  // The focus record, created with its defaults or un-shared.
  focus::FocusSpec& focus_mut();
  // The handlers, created or un-shared: out of line so that the builders here do not copy them.
  handler_set::Handlers& own_handlers();
  void or_virtual_from(std::size_t first);
  const ElRare& rare() const { return b().rare_ ? *b().rare_ : ElRare::none(); }
  ElRare& rare_mut() {
    if (!b_->rare_) b_->rare_ = std::make_unique<ElRare>();
    return *b_->rare_;
  }

  // What an element holds, in a block of the thread's pool: the element itself is a handle, so
  // building a tree moves pointers, and its blocks wait for the next frame's build. A moved-from
  // element holds none.
  struct Body {
    Body();
    static const Body& none();
    // Identity.
    std::optional<std::string> key_;
    std::string_view role_ = "group";
    bool has_virtual_ = false;

    // Tree.
    std::vector<El> children_;
    Rc<memoised::Shared> memo_;
    Rc<memoised::Built> built_;

    // Layout.
    Style style_;

    // Text, paint and interaction.
    std::optional<cold::SharedBox<text_spec::TextSpec>> text_;
    std::unique_ptr<InputSpec> input_;
    Paint paint_;
    cold::Cold<handler_set::Handlers> handlers_;
    Rc<focus::FocusSpec> focus_;

    // Everything else.
    std::unique_ptr<ElRare> rare_;
  };
  static Body* new_body();
  static void drop(Body* body) noexcept;
  // The body. Building on an element a move took it from gives it a new one, so that it builds
  // on as the empty element it reads as.
  class BodyPtr {
   public:
    explicit BodyPtr(Body* body) noexcept : p_(body) {}
    Body* operator->() {
      if (!p_) [[unlikely]]
        p_ = new_body();
      return p_;
    }
    const Body* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    Body* get() const { return p_; }
    Body* release() noexcept { return std::exchange(p_, nullptr); }

   private:
    Body* p_;
  };
  BodyPtr b_;
  // A moved-from element reads as an empty one.
  const Body& b() const { return b_ ? *b_.get() : Body::none(); }
};

template <class Seq>
El&& El::children(Seq&& seq) && {
  drop_built();
  const std::size_t first = b_->children_.size();
  if constexpr (requires {
                  seq.has_value();
                  *seq;
                }) {
    if (seq.has_value()) b_->children_.push_back(std::move(*seq));
  } else {
    if constexpr (requires { std::size(seq); }) b_->children_.reserve(first + std::size(seq));
    for (auto&& e : seq) b_->children_.push_back(std::move(e));
  }
  or_virtual_from(first);
  return std::move(*this);
}

template <class S, class F>
El&& El::on_edit(F f) && {
  using State = state_of<S, F>;
  if (InputSpec* in = input_mut_or_null()) {
    set_on_edit(*in, Closure<edit::TextEdit&(states::States&)>::make(
                         [g = std::move(f)](states::States& st) mutable -> edit::TextEdit& {
                           return g(states::downcast<State>(st));
                         }));
  }
  return std::move(*this);
}

template <class S, class F>
El&& El::on_press_tx(F f) && {
  using State = state_of<S, F>;
  own_handlers().on_press =
      handler_set::Press::make([g = std::move(f)](states::States& st, tx::Tx& tx) mutable {
        g(states::downcast<State>(st), tx);
      });
  if (b_->role_ == "group") b_->role_ = "button";
  return std::move(*this);
}

template <class S, class F>
El&& El::on_double_press_tx(F f) && {
  using State = state_of<S, F>;
  own_handlers().on_double_press =
      handler_set::Press::make([g = std::move(f)](states::States& st, tx::Tx& tx) mutable {
        g(states::downcast<State>(st), tx);
      });
  return std::move(*this);
}

template <class S, class F>
El&& El::modal(F dismiss, bool press_outside) && {
  using State = state_of<S, F>;
  auto& h = own_handlers();
  h.dismiss =
      handler_set::Press::make([g = std::move(dismiss)](states::States& st, tx::Tx& tx) mutable {
        g(states::downcast<State>(st), tx);
      });
  h.dismiss_mode = press_outside ? 1 : 0;
  return std::move(*this);
}

template <class S, class F>
El&& El::on_drag(F f) && {
  using State = state_of<S, F>;
  own_handlers().on_drag = handler_set::DragFn::make(
      [g = std::move(f)](states::States& st, Drag& d, tx::Tx& tx) mutable {
        g(states::downcast<State>(st), d, tx);
      });
  return std::move(*this);
}

template <class S, class F>
El&& El::on_key(F f) && {
  using State = state_of<S, F>;
  focus_mut().on_key = Closure<bool(states::States&, const edit::keys::KeyEvent&, tx::Tx&)>::make(
      [g = std::move(f)](states::States& st, const edit::keys::KeyEvent& k,
                         tx::Tx& tx) mutable -> bool {
        return g(states::downcast<State>(st), k, tx);
      });
  return std::move(*this);
}

template <class F>
El&& El::on_scroll_position(F f) && {
  auto& h = own_handlers();
  if (!h.reports) h.reports.emplace({});
  h.reports->scroll_watchers.push_back(scroll::Watcher::make(std::move(f)));
  return std::move(*this);
}

// A text element (role "text") showing `content`.
El text(std::string_view content);
// A text input (role "textbox") showing a copy of the application's model.
El text_input(const edit::TextEdit& edit, const tok::Font& font);

// A plain element that takes the free room along its parent's main axis.
El spacer();
// An icon of `size` points square (or the size an installed icon swap maps it to), tinted white.
El icon(const text::icon::IconSource& icon, float size);

// A help text with every unit separator (0x1F) turned into a space; the text itself, not a copy,
// when it has none.
class HelpWords {
 public:
  explicit HelpWords(std::string_view borrowed) : view_(borrowed) {}
  explicit HelpWords(std::string owned) : owned_(std::move(owned)), is_owned_(true) {}
  std::string_view text() const { return is_owned_ ? std::string_view(owned_) : view_; }
  bool borrowed() const { return !is_owned_; }

 private:
  std::string_view view_;
  std::string owned_;
  bool is_owned_ = false;
};
HelpWords help_words(std::string_view help);

}  // namespace quarl::el
