/*
 * Manages the lifetime of element bodies and holds the builders that need not be inline. An
 * element is one pointer to a pooled body, so moves pass the pointer on, and a moved-from element
 * reads a static empty body until a builder gives it a new one. Rare settings, handlers and focus
 * are created on first write; handlers and focus are also shared between clones and un-shared
 * before a change. Adding children discards the built result and carries the virtual flag upwards.
 */
#include "el/el.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "el/input.h"
#include "el/memoised.h"
#include "el/virtual_rows.h"
#include "live/bound.h"
#include "quarl_base/pool.h"

namespace quarl::el {
namespace {

using quarl_layout::style::Dim;
using quarl_layout::style::Position;

// Positioned relative and not shrinking, unlike an empty layout slot.
const El::Style& element_style() {
  // Built once; each new body copies it, so later style builders change only their own element.
  static const El::Style style = [] {
    El::Style s;
    s.set_position(Position::Relative);
    s.set_flex_shrink(0.0f);
    return s;
  }();
  return style;
}

template <class T>
std::unique_ptr<T> copy_box(const std::unique_ptr<T>& box) {
  return box ? std::make_unique<T>(*box) : nullptr;
}

}  // namespace

InputSpec::InputSpec() = default;
InputSpec::InputSpec(const InputSpec&) = default;
InputSpec::InputSpec(InputSpec&&) noexcept = default;
InputSpec& InputSpec::operator=(const InputSpec&) = default;
InputSpec& InputSpec::operator=(InputSpec&&) noexcept = default;
InputSpec::~InputSpec() = default;

// Out of line because el.h only forward-declares live::Bound, and destroying the vector of
// bindings needs the complete type.
ElRare::ElRare() = default;
ElRare::~ElRare() = default;

// Lists the fields by hand, so a field added to ElRare is silently lost in clones until it is
// copied here too. The row source stays shared through its counted handle.
std::unique_ptr<ElRare> ElRare::clone() const {
  auto out = std::make_unique<ElRare>();
  out->label = label;
  out->help = help;
  out->help_mode = help_mode;
  out->a11y = a11y;
  out->rows = rows;
  out->fit_room = fit_room;
  out->anchor = anchor;
  out->sticky = copy_box(sticky);
  out->scroll_edges = scroll_edges;
  out->spring = spring;
  out->transition = copy_box(transition);
  out->looping = copy_box(looping);
  out->anim = copy_box(anim);
  out->growth = copy_box(growth);
  out->extras = extras;
  return out;
}

const ElRare& ElRare::none() {
  static const ElRare defaults;
  return defaults;
}

El::Body::Body() : style_(element_style()) {}

const El::Body& El::Body::none() {
  static const Body empty;
  return empty;
}

El::Body* El::new_body() { return ::new (pool::take(sizeof(Body))) Body(); }

// For a chain root, A, B, C the list holding A is taken first, B's list is moved out of A, and A
// then dies childless; B and C follow the same way. When no child has children of its own, the
// ordinary member destruction is shallow enough and the worklist is skipped.
void El::drop(Body* body) noexcept {
  const auto has_children = [](const El& c) { return c.b_ && !c.b_->children_.empty(); };
  if (std::any_of(body->children_.begin(), body->children_.end(), has_children)) {
    // Dropped member by member, a deep tree would take a stack frame per level: its child lists
    // are gathered here instead, so that every element goes with no children left.
    std::vector<std::vector<El>> lists;
    lists.push_back(std::move(body->children_));
    while (!lists.empty()) {
      std::vector<El> list = std::move(lists.back());
      lists.pop_back();
      for (El& c : list) {
        if (has_children(c)) lists.push_back(std::move(c.b_->children_));
      }
    }
  }
  // The destructor must run before the block goes back, and the size must match the one new_body()
  // took.
  body->~Body();
  pool::give(body, sizeof(Body));
}

El::El() : b_(new_body()) {}
El::El(El&& other) noexcept : b_(other.b_.release()) {}
// Builders hand the element on as an rvalue reference, so `e = std::move(e).w(1)` assigns an
// element to itself. The old body goes after the new one is taken: `other` may live inside it.
El& El::operator=(El&& other) noexcept {
  if (this != &other) {
    Body* old = b_.release();
    // BodyPtr frees nothing itself, so this only overwrites the pointer; the old body lives on
    // until the drop below.
    b_ = BodyPtr(other.b_.release());
    if (old) drop(old);
  }
  return *this;
}
El::~El() {
  if (b_) drop(b_.get());
}

handler_set::Handlers& El::own_handlers() { return b_->handlers_.make_mut(); }

// The record is made once and then kept, so on_wheel followed by on_magnify fills the same one.
handler_set::Gestures& El::gestures_mut() {
  auto& h = b_->handlers_.make_mut();
  if (!h.gestures) h.gestures.emplace({});
  return *h.gestures;
}

// Copy on write in three cases: an absent record is made with defaults, a shared one is replaced
// by a private copy, and a sole one is changed in place. Without the middle case, a builder on a
// clone would also change the original.
focus::FocusSpec& El::focus_mut() {
  if (!b_->focus_) {
    b_->focus_ = make_rc<focus::FocusSpec>();
  } else if (!b_->focus_.unique()) {
    b_->focus_ = make_rc<focus::FocusSpec>(std::as_const(*b_->focus_));
  }
  return *b_->focus_;
}

// Only the element's own children are cloned one by one; memoised children stay shared through the
// handle that clone_shallow() copies.
El El::clone() const {
  El out = clone_shallow();
  out.b_->children_.reserve(b().children_.size());
  for (const El& c : b().children_) out.b_->children_.push_back(c.clone());
  return out;
}

// The virtual flag is copied as it stands, so the result can have it set while its own child list
// is empty.
El El::clone_shallow() const {
  El out;
  out.b_->key_ = b().key_;
  out.b_->role_ = b().role_;
  out.b_->has_virtual_ = b().has_virtual_;
  out.b_->memo_ = b().memo_;
  out.b_->built_ = b().built_;
  out.b_->style_ = b().style_;
  out.b_->text_ = b().text_;
  out.b_->input_ = copy_box(b().input_);
  out.b_->paint_ = b().paint_;
  out.b_->handlers_ = b().handlers_;
  out.b_->focus_ = b().focus_;
  if (b().rare_) out.b_->rare_ = b().rare_->clone();
  return out;
}

El&& El::key(std::string_view text) && {
  b_->key_.emplace(text);
  return std::move(*this);
}

El&& El::label(std::string_view text) && {
  rare_mut().label.emplace(text);
  return std::move(*this);
}

El&& El::help(std::string_view text) && {
  // Empty text clears the help without allocating a rare record just to hold nothing.
  if (text.empty()) {
    if (b_->rare_) b_->rare_->help.reset();
  } else {
    rare_mut().help.emplace(text);
  }
  // Plain help undoes an earlier help_when_cut() but keeps the opening side: mode 3 becomes 2.
  if (b_->rare_) b_->rare_->help_mode &= static_cast<std::uint8_t>(~kHelpOverflowOnly);
  return std::move(*this);
}

El&& El::help_above() && {
  rare_mut().help_mode |= kHelpAbove;
  return std::move(*this);
}

El&& El::help_when_cut(std::string_view text) && {
  // The order matters: help() clears the overflow bit, so it can only be set afterwards.
  El&& e = std::move(*this).help(text);
  if (e.b_->rare_) e.b_->rare_->help_mode |= kHelpOverflowOnly;
  return std::move(e);
}

void El::drop_built() { b_->built_.reset(); }

void El::set_built(Rc<memoised::Built> built) { b_->built_ = std::move(built); }

void El::set_memo(Rc<memoised::Shared> shared) { b_->memo_ = std::move(shared); }

// With two memoised and three own children the positions are 0 and 1, then 2 to 4. The pointers
// refer into the live lists and last only until those change.
std::vector<std::pair<std::size_t, const El*>> El::all_children() const {
  std::vector<std::pair<std::size_t, const El*>> out;
  const std::size_t shared = b().memo_ ? b().memo_->children.size() : 0;
  out.reserve(shared + b().children_.size());
  for (std::size_t i = 0; i < shared; ++i) out.emplace_back(i, &b().memo_->children[i]);
  for (std::size_t i = 0; i < b().children_.size(); ++i)
    out.emplace_back(shared + i, &b().children_[i]);
  return out;
}

void El::expand_memo() {
  b_->built_.reset();
  if (!b_->memo_) return;
  // Moved, not copied: a second handle here would keep unique() from ever holding, and the
  // children would be cloned each time.
  Rc<memoised::Shared> shared = std::move(b_->memo_);
  b_->has_virtual_ = b_->has_virtual_ || shared->has_virtual != 0;
  std::vector<El> all;
  all.reserve(shared->children.size() + b_->children_.size());
  if (shared.unique()) {
    for (El& c : shared->children) all.push_back(std::move(c));
  } else {
    for (const El& c : shared->children) all.push_back(c.clone());
  }
  for (El& c : b_->children_) all.push_back(std::move(c));
  b_->children_ = std::move(all);
}

// Looks only at children from `first` on, since earlier ones were counted when they were added,
// and stops once the flag is set.
void El::or_virtual_from(std::size_t first) {
  for (std::size_t i = first; i < b_->children_.size() && !b_->has_virtual_; ++i) {
    b_->has_virtual_ = b_->children_[i].b().has_virtual_;
  }
}

El&& El::child(El&& child) && {
  drop_built();
  // Read before the move below, because a moved-from child reads as empty and would report false.
  b_->has_virtual_ = b_->has_virtual_ || child.b().has_virtual_;
  // Room for a few at once, so that the first children do not regrow the list one by one.
  if (b_->children_.capacity() == 0) b_->children_.reserve(4);
  b_->children_.push_back(std::move(child));
  return std::move(*this);
}

El&& El::transition(quarl_motion::transition::Transition t) && {
  rare_mut().transition = std::make_unique<quarl_motion::transition::Transition>(std::move(t));
  return std::move(*this);
}

El&& El::growth(GrowthSpec settings) && {
  rare_mut().growth = std::make_unique<GrowthSpec>(std::move(settings));
  return std::move(*this);
}

El&& El::bind_live(live::Bound binding) && {
  rare_mut().live.push_back(std::move(binding));
  return std::move(*this);
}

El&& El::virtualize(float estimate) && {
  rare_mut().extras.row_estimate = estimate;
  // A parent picks this flag up when the element is added to it, so it has to be set before then.
  b_->has_virtual_ = true;
  return std::move(*this);
}

El&& El::virtual_rows(Rc<virtual_rows::RowSource> rows, std::optional<std::uint64_t> id) && {
  rare_mut().rows = std::move(rows);
  // Assigned even when absent, so an identity left by an earlier call does not stick to the new
  // rows.
  b_->rare_->extras.rows_version = id;
  b_->has_virtual_ = true;
  return std::move(*this);
}

// Leaves the element without a row source, but its virtual flag stays set.
Rc<virtual_rows::RowSource> El::take_rows() {
  return b_->rare_ ? std::move(b_->rare_->rows) : Rc<virtual_rows::RowSource>();
}

El&& El::looping(quarl_motion::looping::LoopSpec loop) && {
  rare_mut().looping = std::make_unique<quarl_motion::looping::LoopSpec>(std::move(loop));
  return std::move(*this);
}

El&& El::pin(std::optional<float> left, std::optional<float> top, std::optional<float> right,
             std::optional<float> bottom) && {
  auto dim = [](std::optional<float> v) { return v ? Dim::points(*v) : Dim::automatic(); };
  // The style takes left, right, top, bottom, unlike this method's parameters: absolute(10, 20)
  // arrives as 10, auto, 20, auto.
  b_->style_.set_absolute_inset({dim(left), dim(right), dim(top), dim(bottom)});
  return std::move(*this);
}

void El::shrink_style(Style& style) {
  style.set_flex_shrink(1.0f);
  style.set_min_width(Dim::points(0.0f));
}

El spacer() { return El().grow(1.0f); }

El icon(const text::icon::IconSource& source, float size) {
  const float side = text::icon::swapped_size(source, size);
  El e = El().size(side, side);
  e.set_role("icon");
  visual::VisualCold& visual = e.paint_mut().visual.make_mut();
  // Only the address is kept, so the source must outlive the element and its clones.
  visual.icon = &source;
  visual.icon_tint = color::Color{1, 1, 1, 1};
  return e;
}

HelpWords help_words(std::string_view help) {
  // Without a separator the result borrows `help`, whose characters must then outlive it;
  // otherwise it owns the changed copy.
  if (help.find('\x1f') == std::string_view::npos) return HelpWords(help);
  std::string out(help);
  for (char& c : out) {
    if (c == '\x1f') c = ' ';
  }
  return HelpWords(std::move(out));
}

}  // namespace quarl::el

namespace quarl::el::visual {

VisualCold::VisualCold() = default;
VisualCold::VisualCold(const VisualCold&) = default;
VisualCold::VisualCold(VisualCold&&) noexcept = default;
VisualCold& VisualCold::operator=(const VisualCold&) = default;
VisualCold& VisualCold::operator=(VisualCold&&) noexcept = default;
VisualCold::~VisualCold() = default;

}  // namespace quarl::el::visual
