#include "el/el.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "el/input.h"
#include "el/memoised.h"
#include "el/virtual_rows.h"
#include "live/bound.h"

namespace quarl::el {
namespace {

using quarl_layout::style::Dim;
using quarl_layout::style::Position;

// Positioned relative and not shrinking, unlike an empty layout slot.
const El::Style& element_style() {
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

ElRare::ElRare() = default;
ElRare::~ElRare() = default;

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

El::El() : style_(element_style()) {}
El::El(El&&) noexcept = default;
// Builders hand the element on as an rvalue reference, so `e = std::move(e).w(1)` assigns an
// element to itself.
El& El::operator=(El&& other) noexcept {
  if (this != &other) {
    this->~El();
    new (this) El(std::move(other));
  }
  return *this;
}
El::~El() {
  const auto has_children = [](const El& c) { return !c.children_.empty(); };
  if (std::none_of(children_.begin(), children_.end(), has_children)) return;
  // Dropped member by member, a deep tree would take a stack frame per level: its child lists are
  // gathered here instead, so that every element goes with no children left.
  std::vector<std::vector<El>> lists;
  lists.push_back(std::move(children_));
  while (!lists.empty()) {
    std::vector<El> list = std::move(lists.back());
    lists.pop_back();
    for (El& c : list) {
      if (has_children(c)) lists.push_back(std::move(c.children_));
    }
  }
}

handler_set::Handlers& El::own_handlers() { return handlers_.make_mut(); }

handler_set::Gestures& El::gestures_mut() {
  auto& h = handlers_.make_mut();
  if (!h.gestures) h.gestures.emplace({});
  return *h.gestures;
}

focus::FocusSpec& El::focus_mut() {
  if (!focus_) {
    focus_ = make_rc<focus::FocusSpec>();
  } else if (!focus_.unique()) {
    focus_ = make_rc<focus::FocusSpec>(std::as_const(*focus_));
  }
  return *focus_;
}

El El::clone() const {
  El out = clone_shallow();
  out.children_.reserve(children_.size());
  for (const El& c : children_) out.children_.push_back(c.clone());
  return out;
}

El El::clone_shallow() const {
  El out;
  out.key_ = key_;
  out.role_ = role_;
  out.has_virtual_ = has_virtual_;
  out.memo_ = memo_;
  out.built_ = built_;
  out.style_ = style_;
  out.text_ = text_;
  out.input_ = copy_box(input_);
  out.paint_ = paint_;
  out.handlers_ = handlers_;
  out.focus_ = focus_;
  if (rare_) out.rare_ = rare_->clone();
  return out;
}

El&& El::key(std::string_view text) && {
  key_.emplace(text);
  return std::move(*this);
}

El&& El::label(std::string_view text) && {
  rare_mut().label.emplace(text);
  return std::move(*this);
}

El&& El::help(std::string_view text) && {
  if (text.empty()) {
    if (rare_) rare_->help.reset();
  } else {
    rare_mut().help.emplace(text);
  }
  if (rare_) rare_->help_mode &= static_cast<std::uint8_t>(~kHelpOverflowOnly);
  return std::move(*this);
}

El&& El::help_above() && {
  rare_mut().help_mode |= kHelpAbove;
  return std::move(*this);
}

El&& El::help_when_cut(std::string_view text) && {
  El&& e = std::move(*this).help(text);
  if (e.rare_) e.rare_->help_mode |= kHelpOverflowOnly;
  return std::move(e);
}

void El::drop_built() { built_.reset(); }

void El::set_built(Rc<memoised::Built> built) { built_ = std::move(built); }

void El::set_memo(Rc<memoised::Shared> shared) { memo_ = std::move(shared); }

std::vector<std::pair<std::size_t, const El*>> El::all_children() const {
  std::vector<std::pair<std::size_t, const El*>> out;
  const std::size_t shared = memo_ ? memo_->children.size() : 0;
  out.reserve(shared + children_.size());
  for (std::size_t i = 0; i < shared; ++i) out.emplace_back(i, &memo_->children[i]);
  for (std::size_t i = 0; i < children_.size(); ++i) out.emplace_back(shared + i, &children_[i]);
  return out;
}

void El::expand_memo() {
  built_.reset();
  if (!memo_) return;
  Rc<memoised::Shared> shared = std::move(memo_);
  has_virtual_ = has_virtual_ || shared->has_virtual != 0;
  std::vector<El> all;
  all.reserve(shared->children.size() + children_.size());
  if (shared.unique()) {
    for (El& c : shared->children) all.push_back(std::move(c));
  } else {
    for (const El& c : shared->children) all.push_back(c.clone());
  }
  for (El& c : children_) all.push_back(std::move(c));
  children_ = std::move(all);
}

void El::or_virtual_from(std::size_t first) {
  for (std::size_t i = first; i < children_.size() && !has_virtual_; ++i) {
    has_virtual_ = children_[i].has_virtual_;
  }
}

El&& El::child(El&& child) && {
  drop_built();
  has_virtual_ = has_virtual_ || child.has_virtual_;
  // Room for a few at once: an element is large, and each regrowth moves every child.
  if (children_.capacity() == 0) children_.reserve(4);
  children_.push_back(std::move(child));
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
  has_virtual_ = true;
  return std::move(*this);
}

El&& El::virtual_rows(Rc<virtual_rows::RowSource> rows, std::optional<std::uint64_t> id) && {
  rare_mut().rows = std::move(rows);
  rare_->extras.rows_version = id;
  has_virtual_ = true;
  return std::move(*this);
}

Rc<virtual_rows::RowSource> El::take_rows() {
  return rare_ ? std::move(rare_->rows) : Rc<virtual_rows::RowSource>();
}

El&& El::looping(quarl_motion::looping::LoopSpec loop) && {
  rare_mut().looping = std::make_unique<quarl_motion::looping::LoopSpec>(std::move(loop));
  return std::move(*this);
}

El&& El::pin(std::optional<float> left, std::optional<float> top, std::optional<float> right,
             std::optional<float> bottom) && {
  auto dim = [](std::optional<float> v) { return v ? Dim::points(*v) : Dim::automatic(); };
  style_.set_absolute_inset({dim(left), dim(right), dim(top), dim(bottom)});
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
  visual.icon = &source;
  visual.icon_tint = color::Color{1, 1, 1, 1};
  return e;
}

HelpWords help_words(std::string_view help) {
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
