/*
 * Decides whether a memoized subtree flattened in the previous pass can stand in the new node list
 * without being flattened again, and undoes that step when a pass is given up. The core looks up
 * the subtree's old span, compares inherited values, key, root element and slot ownership, then
 * moves or copies the nodes and claims their layout slots. The equality helpers serve that
 * comparison, so a difference they overlook would leave stale nodes on screen. Moved nodes leave
 * placeholders behind, which keep the old indices valid and hold the placement that the undo reads
 * back.
 */
#include "runtime/state/memo_reuse.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "drag_out/drag_out.h"
#include "el/el.h"
#include "el/input.h"
#include "el/virtual_rows.h"
#include "quarl_base/fatal.h"
#include "runtime/commit/flatten.h"
#include "runtime/state/memo.h"

namespace quarl::runtime::memo_reuse {

namespace {

bool same_color(const color::Color& a, const color::Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// "#" then an optional "+" and at least one decimal digit, the value fitting 64 bits.
bool index_segment_is(std::string_view segment, std::uint64_t index) {
  // With index 3, "#3", "#+3" and "#03" all match, while "#", "#+", "3" and "#3a" do not.
  if (segment.empty() || segment.front() != '#') return false;
  std::string_view digits = segment.substr(1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap round to a matching index. At value
    // 1844674407370955161 a next digit 5 still fits 64 bits, and a 6 is refused because (max - 6)
    // / 10 is one less.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    value = value * 10 + d;
  }
  return value == index;
}

// The parent link, placement and the two states that a move leaves with the previous list.
void keep_place(types::Node& to, const types::Node& from) {
  // The same fields are left untouched by leave_placeholder, so a field added to one place has to
  // be considered in the other.
  to.parent = from.parent;
  to.rect = from.rect;
  to.layout_box = from.layout_box;
  to.padding = from.padding;
  to.slot_words = from.slot_words;
  to.paint_mark = from.paint_mark;
  to.apply_hold = from.apply_hold;
}

}  // namespace

// Equality of everything a subtree takes from its surroundings when flattened. A new inherited
// field must be compared here as well, or a span made under another value of it would be reused.
bool operator==(const InheritedFlatten& a, const InheritedFlatten& b) {
  if (a.names.has_value() != b.names.has_value()) return false;
  if (a.names && (a.names->first != b.names->first || a.names->second != b.names->second))
    return false;
  if (a.foreground.has_value() != b.foreground.has_value()) return false;
  if (a.foreground && !same_color(*a.foreground, *b.foreground)) return false;
  // The scale is compared by its bits, the spring values by ==. For the scale 0.0 and -0.0
  // therefore differ and an identical NaN is equal.
  return a.spring_duration == b.spring_duration && a.spring_bounce == b.spring_bounce &&
         std::bit_cast<std::uint32_t>(a.scale) == std::bit_cast<std::uint32_t>(b.scale) &&
         a.row_state == b.row_state && a.parent_growth == b.parent_growth &&
         a.parent_flag_a == b.parent_flag_a && a.parent_flag_b == b.parent_flag_b;
}

// Tells whether a previous path is the one this child would get now. Without a key, previous
// "a/b/#2" matches parent "a/b" at index 2. A key replaces the index altogether, so a keyed child
// that changed position under the same parent still matches.
bool path_matches(std::string_view previous, std::string_view parent,
                  const std::optional<std::string_view>& key, std::uint64_t index) {
  std::string_view segment = previous;
  if (!parent.empty()) {
    // The length test comes first so that reading the byte after the parent stays in bounds. The
    // slash test keeps parent "a" from matching "ab/c".
    if (previous.size() <= parent.size() || !previous.starts_with(parent) ||
        previous[parent.size()] != '/') {
      return false;
    }
    segment = previous.substr(parent.size() + 1);
  }
  if (key) return segment == *key;
  return index_segment_is(segment, index);
}

// Needs spans sorted by new_start and not overlapping, since only the last span starting at or
// before i is looked at. For a span starting at 2 with length 3, index 4 gives 2 < 3 and is
// inside, while 5 gives 3 and is outside.
bool is_in_clean_spans(const std::vector<CleanSpan>& spans, std::uint64_t i) {
  auto after =
      std::upper_bound(spans.begin(), spans.end(), i,
                       [](std::uint64_t v, const CleanSpan& s) { return v < s.new_start; });
  if (after == spans.begin()) return false;
  const CleanSpan& span = *(after - 1);
  // The subtraction cannot wrap, because the search guarantees that new_start is at most i.
  return i - span.new_start < span.len;
}

// Starts from a default node and copies the id, the slot and the values that restore_moved_nodes
// reads back from the previous list: parent, placement, the two states and the reused flag.
types::Node moved_placeholder(const types::Node& from) {
  types::Node p;
  p.parent = from.parent;
  p.id = from.id;
  p.layout_slot = from.layout_slot;
  p.rect = from.rect;
  p.layout_box = from.layout_box;
  p.padding = from.padding;
  p.slot_words = from.slot_words;
  p.paint_mark = from.paint_mark;
  p.apply_hold = from.apply_hold;
  p.reused = from.reused;
  return p;
}

// Undoes the moves of a pass so that the previous list is whole again. Each pair in moved_paths is
// (index in previous, index in now). Afterwards the current list holds the placeholders in the
// moved spans and is no longer usable as a tree.
void restore_moved_nodes(std::vector<types::Node>& now, std::vector<types::Node>& previous,
                         const std::vector<MovedSpan>& spans,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& moved_paths) {
  // Paths go back before the spans are swapped. If an index k lay in a moved span, the swap would
  // already have replaced now[k] with a placeholder.
  for (auto [j, k] : moved_paths) {
    if (j >= previous.size() || k >= now.size()) quarl::fatal("moved path outside the node lists");
    previous[j].path = std::move(now[k].path);
    now[k].path.clear();
  }
  for (const MovedSpan& span : spans) {
    // A span that was copied needs no undo, since its originals never left the previous list.
    if (!span.moved || span.len == 0) continue;
    // Written as subtractions so that a huge start or length cannot wrap. With 8 nodes, start 5
    // and length 4 compare 4 > 3 and stop the program.
    if (span.new_start > now.size() || span.len > now.size() - span.new_start ||
        span.old_start > previous.size() || span.len > previous.size() - span.old_start) {
      quarl::fatal("moved span outside the node lists");
    }
    for (std::size_t k = 0; k < span.len; ++k) {
      types::Node& x = now[span.new_start + k];
      types::Node& y = previous[span.old_start + k];
      // The pass has overwritten the node's parent index and placement, so the previous values are
      // taken from the placeholder. This must precede the swap, after which y is the node itself.
      keep_place(x, y);
      x.reused = y.reused;
      // Layout data made during this pass is dropped and not rolled back, so the restored node
      // returns without its text layout, elision, extra and run layout.
      x.text_layout.reset();
      x.elision.reset();
      x.extra.reset();
      x.clear_run_layout();
      std::swap(x, y);
    }
  }
}

// ---- equalities ----

namespace {

template <class T>
bool same_opt_rc(const Rc<T>& a, const Rc<T>& b) {
  // Identity is tried first to spare the value comparison. Two separate objects still count as the
  // same when their contents are equal.
  return Rc<T>::ptr_eq(a, b) || (a && b && *a == *b);
}

bool same_shared_text(const Rc<const std::string>& a, const Rc<const std::string>& b) {
  return same_opt_rc(a, b);
}

bool same_text_box(const std::optional<cold::SharedBox<el::text_spec::TextSpec>>& a,
                   const std::optional<cold::SharedBox<el::text_spec::TextSpec>>& b) {
  if (!a || !b) return !a && !b;
  // Only identity counts here: equal text in two separate boxes is taken as different, which costs
  // a new flatten but never shows old text.
  return cold::SharedBox<el::text_spec::TextSpec>::ptr_eq(*a, *b);
}

bool same_spring(const std::optional<std::pair<float, float>>& a,
                 const std::optional<std::pair<float, float>>& b) {
  if (!a || !b) return !a && !b;
  return a->first == b->first && a->second == b->second;
}

}  // namespace

// The first shape word selects the form: non-zero uses one following float, zero uses four. The
// shape therefore needs at least five words, and words beyond the used ones are ignored.
bool value_eq(const el::RadialGradient& a, const el::RadialGradient& b) {
  if (a.shape[0] != b.shape[0]) return false;
  const std::size_t floats = a.shape[0] != 0 ? 1 : 4;
  for (std::size_t i = 1; i <= floats; ++i) {
    // Compared as floats and not as words, so 0.0 equals -0.0, and a NaN makes the gradients
    // differ.
    if (!(std::bit_cast<float>(a.shape[i]) == std::bit_cast<float>(b.shape[i]))) return false;
  }
  return a.stops == b.stops;
}

// Images and surfaces are compared by id and shapes by pointer, without looking at their contents.
// A field added to VisualCold that affects drawing must join this list, or a changed element could
// keep its old look.
bool same_visual_cold(const el::visual::VisualCold& a, const el::visual::VisualCold& b) {
  const auto same_image = [](const std::optional<pixels::Pixels>& x,
                             const std::optional<pixels::Pixels>& y) {
    if (!x || !y) return !x && !y;
    return x->id() == y->id();
  };
  return a.shadows == b.shadows && a.clip == b.clip && a.icon == b.icon &&
         a.icon_tint == b.icon_tint && a.icon_tint_set == b.icon_tint_set &&
         a.hover_color == b.hover_color && a.icon_rotation == b.icon_rotation &&
         opt_box_eq(a.gradient, b.gradient) && opt_box_eq(a.angled_gradient, b.angled_gradient) &&
         Rc<shape::Shape>::ptr_eq(a.shape, b.shape) && a.dash == b.dash && a.outline == b.outline &&
         a.border_extra == b.border_extra && a.border_sides == b.border_sides &&
         a.clip_extra == b.clip_extra && same_image(a.image, b.image) &&
         same_opt_rc(a.hover_within, b.hover_within) && a.hover_strength == b.hover_strength &&
         a.press_strength == b.press_strength && a.hover_tracking == b.hover_tracking &&
         same_opt_rc(a.hover_group, b.hover_group) && a.exclusive_hover == b.exclusive_hover &&
         a.hover_follows_focus == b.hover_follows_focus &&
         a.border_takes_room == b.border_takes_room && a.effect == b.effect &&
         opt_box_eq(a.transition, b.transition) && a.backdrop_blur == b.backdrop_blur &&
         a.material == b.material && a.cache_key == b.cache_key && a.group == b.group &&
         a.group_fade == b.group_fade && a.fit == b.fit && a.align_x == b.align_x &&
         a.align_y == b.align_y && a.gate_marks == b.gate_marks && a.instant == b.instant &&
         a.transition_curve == b.transition_curve &&
         (a.surface ? b.surface && a.surface->id() == b.surface->id() : !b.surface) &&
         a.natural == b.natural;
}

bool same_visual(const el::Paint& a, const el::Paint& b) {
  // The inline fields are compared first, and the cold record is opened only when they agree and
  // the two sides do not share it.
  const bool inline_equal = a.fill_color == b.fill_color && a.border_color == b.border_color &&
                            a.hover_color == b.hover_color && a.press_color == b.press_color &&
                            a.radii == b.radii && a.opacity == b.opacity && a.word == b.word &&
                            a.border_width == b.border_width && a.factors == b.factors &&
                            a.words == b.words && a.tail == b.tail;
  if (!inline_equal) return false;
  if (cold::Cold<el::visual::VisualCold>::ptr_eq(a.visual, b.visual)) return true;
  return same_visual_cold(*a.visual, *b.visual);
}

bool same_gestures(const Box<el::handler_set::Gestures>& a,
                   const Box<el::handler_set::Gestures>& b) {
  return opt_box_eq(a, b);
}

bool same_drop(const Box<el::drop::DropSpec>& a, const Box<el::drop::DropSpec>& b) {
  return opt_box_eq(a, b);
}

bool same_handlers(const cold::Cold<el::handler_set::Handlers>& ca,
                   const cold::Cold<el::handler_set::Handlers>& cb) {
  const el::handler_set::Handlers& a = *ca;
  const el::handler_set::Handlers& b = *cb;
  // Checked before identity: an element that sets it is never reused, even with its own record.
  if (a.setting_c || b.setting_c) return false;
  if (cold::Cold<el::handler_set::Handlers>::ptr_eq(ca, cb)) return true;
  // A reused node keeps the handlers of the previous frame, so a callback that differs must refuse
  // reuse, or the old one would go on being called.
  return a.on_press == b.on_press && a.on_double_press == b.on_double_press &&
         a.on_drag == b.on_drag && a.on_window_focus == b.on_window_focus &&
         a.dismiss == b.dismiss && a.dismiss_mode == b.dismiss_mode &&
         a.on_secondary_press == b.on_secondary_press && a.on_hover == b.on_hover &&
         a.on_hover_change == b.on_hover_change && a.hover_enter_delay == b.hover_enter_delay &&
         a.hover_leave_delay == b.hover_leave_delay && a.drag_out == b.drag_out &&
         a.on_pointer_move_local == b.on_pointer_move_local && a.on_drag_start == b.on_drag_start &&
         a.on_drag_end == b.on_drag_end && a.on_selection_change == b.on_selection_change &&
         a.on_copy == b.on_copy && a.cursor == b.cursor && a.press_scale == b.press_scale &&
         a.setting_a == b.setting_a && a.setting_b == b.setting_b &&
         a.drag_threshold == b.drag_threshold && same_gestures(a.gestures, b.gestures) &&
         same_drop(a.drop, b.drop) && a.spellcheck == b.spellcheck &&
         a.on_spelling_languages == b.on_spelling_languages;
}

// Compares the fresh element e with r, the root kept from the memo's build. Text, focus and row
// sources must be the same objects, while most other parts are compared by value.
bool same_root_el(const el::El& e, const el::El& r) {
  const el::ElRare& a = e.rare();
  const el::ElRare& b = r.rare();
  const el::Extras& x = a.extras;
  const el::Extras& y = b.extras;
  if (x.row_flag != y.row_flag || x.inherited_flags != y.inherited_flags) return false;
  for (std::size_t i = 0; i < x.element_flags.size(); ++i) {
    // The root flag may differ because try_reuse_memo writes the current element's value into the
    // reused root.
    if (i != el::Extras::kRootFlag && x.element_flags[i] != y.element_flags[i]) return false;
  }
  // The fresh element must have no children of its own and share the memo with the built root.
  // Live content or an input on either side refuses reuse even when both sides have the same.
  return e.b_->children_.empty() && e.b_->memo_ &&
         Rc<memo::Shared>::ptr_eq(e.b_->memo_, r.b_->memo_) && e.b_->role_ == r.b_->role_ &&
         a.label == b.label && a.help == b.help && x.trace_name == y.trace_name &&
         x.trace_scope == y.trace_scope && e.b_->style_ == r.b_->style_ &&
         same_visual(e.b_->paint_, r.b_->paint_) && a.live.empty() && b.live.empty() &&
         same_text_box(e.b_->text_, r.b_->text_) &&
         Rc<el::focus::FocusSpec>::ptr_eq(e.b_->focus_, r.b_->focus_) &&
         Rc<el::virtual_rows::RowSource>::ptr_eq(a.rows, b.rows) &&
         same_handlers(e.b_->handlers_, r.b_->handlers_) && opt_box_eq(a.looping, b.looping) &&
         opt_box_eq(a.transition, b.transition) && opt_box_eq(a.sticky, b.sticky) &&
         opt_box_eq(a.growth, b.growth) && a.anchor == b.anchor &&
         same_spring(a.spring, b.spring) && opt_box_eq(a.anim, b.anim) &&
         x.row_estimate == y.row_estimate && x.rows_version == y.rows_version &&
         x.unit_pair == y.unit_pair && a.fit_room == b.fit_room &&
         same_shared_text(x.shared_text, y.shared_text) && a.scroll_edges == b.scroll_edges &&
         x.scroll == y.scroll && x.scroll_horizontal == y.scroll_horizontal && !e.b_->input_ &&
         !r.b_->input_ && a.a11y == b.a11y && x.selection_group == y.selection_group &&
         x.pointer_target == y.pointer_target && x.titlebar_region == y.titlebar_region &&
         x.quiet_mount == y.quiet_mount && x.class_byte == y.class_byte &&
         a.help_mode == b.help_mode;
}

// ---- reuse ----

std::pair<InheritedFlatten, HoverWithin> inherited_for(
    std::optional<std::uint32_t> parent, const std::vector<types::Node>& nodes,
    std::uint8_t row_state, float spring_duration, float spring_bounce, float scale,
    const std::optional<color::Color>& foreground) {
  // Gathers what a subtree at this position would inherit: part comes from the arguments and part
  // from the already flattened parent node. Without a parent the names, growth and flags keep
  // their defaults and the hover value stays empty.
  InheritedFlatten i;
  i.spring_duration = spring_duration;
  i.spring_bounce = spring_bounce;
  i.scale = scale;
  i.foreground = foreground;
  i.row_state = row_state;
  HoverWithin hover;
  if (parent) {
    const types::Node& p = nodes.at(*parent);
    i.names = p.cold->inherited_names;
    i.parent_growth = static_cast<bool>(p.cold->growth);
    i.parent_flag_a = p.inherited_flags[0] != 0;
    i.parent_flag_b = p.inherited_flags[1] != 0;
    hover = p.hover_within;
  }
  return {i, hover};
}

namespace {

// The reuse fixes every pushed node gets.
void reset_for_reuse(types::Node& n) {
  // Placement and cached layout describe the previous frame, so they are cleared here and have to
  // be produced again for the new list.
  n.extra.reset();
  n.text_layout.reset();
  n.elision.reset();
  n.rect = {};
  n.layout_box = {};
  n.padding = {};
  n.slot_words = {};
  n.paint_mark = 0;
  n.apply_hold = 0;
}

// Turns a node that was moved out into what it leaves behind so the previous list keeps its
// indices: its parent, id, placement, spring, slot and states stay, and its reused flag for the
// case the move is undone; everything else is plain.
void leave_placeholder(types::Node& o) {
  // The fields meant to stay are simply not written, so this relies on them keeping their values
  // after the node was moved from.
  o.extra.reset();
  o.path.clear();
  o.key.reset();
  o.role = "group";
  o.paint = el::Paint{};
  o.text.reset();
  o.text_layout.reset();
  o.elision.reset();
  o.input.reset();
  o.focus.reset();
  o.handlers.clear();
  o.cold.clear();
  o.hover_within.reset();
  o.zoom = {1.0f, 1.0f};
  o.element_flags = {};
  o.inherited_flags = {};
  o.row_state = 0;
  // With this mark set, owns_clean_slot and the root check refuse the span if the same memo turns
  // up a second time in the pass.
  o.moved_out = 1;
}

// The slot of an old node when the node still owns it and nothing in this pass touched it. With
// no slot marked dirty the slot records need not be read.
bool owns_clean_slot(const types::Node& o, const quarl_layout::store::LayoutStore& store,
                     bool any_dirty) {
  // A placeholder or a node without a path owns nothing. After that the id must still lead to the
  // very slot the node names, and that slot must exist and not be claimed in this pass.
  if (o.moved_out != 0 || o.path.empty()) return false;
  const std::optional<quarl_layout::store::SlotId> slot = store.slot_of(o.id);
  return slot && *slot == o.layout_slot && *slot < store.slot_count() && !store.claimed(*slot) &&
         !(any_dirty && store.slot(*slot).dirty());
}

// Whether the id that a re-pathed node would take is held by a slot in use in this pass.
bool id_in_use(types::NodeId id, const quarl_layout::store::LayoutStore& store) {
  const std::optional<quarl_layout::store::SlotId> slot = store.slot_of(id);
  // A slot index beyond the store counts as in use, so a doubtful id leads to a refusal. An id
  // without a slot is free.
  return slot && (*slot >= store.slot_count() || store.claimed(*slot));
}

}  // namespace

// Appends the previous frame's flattened span of this memo to nodes and returns the slot of its
// root, or returns none so that the caller flattens normally. Every refusal comes before the first
// change, so after a none the node list, the store and the context are as they were. Keep new
// checks above the reserve call.
std::optional<std::uint32_t> try_reuse_memo(
    const el::El& element, std::optional<std::uint32_t> parent, std::string_view parent_path,
    std::uint64_t index, std::uint8_t row_state, float spring_duration, float spring_bounce,
    float scale, quarl_layout::store::LayoutStore& store, std::vector<types::Node>& nodes,
    flatten::FlattenContext& cx) {
  const Rc<memo::Built>& b = element.built();
  if (!b || !b->reusable || cx.flat_memos == nullptr || cx.flat_memos->empty()) return std::nullopt;
  const auto found = cx.flat_memos->find(b->flat_hash);
  if (found == cx.flat_memos->end()) return std::nullopt;
  const FlattenedMemo& f = found->second;
  std::vector<types::Node>* old = cx.old_nodes;
  const std::size_t s = f.start, n = f.len;
  // A zero length would leave no root or last node to check, and the last test keeps s + n from
  // wrapping.
  if (old == nullptr || n == 0 || s > std::numeric_limits<std::size_t>::max() - n)
    return std::nullopt;
  const std::size_t e = s + n;
  // The span must lie wholly before the context's boundary and inside the old list.
  if (e > cx.boundary || e > old->size()) return std::nullopt;
  const types::Node& r = (*old)[s];
  // Comparing the first and last ids catches a record whose indices now point at other nodes.
  if (r.moved_out != 0 || r.path.empty() || r.id != f.first_id || (*old)[e - 1].id != f.last_id) {
    return std::nullopt;
  }
  auto [inherited, hover] =
      inherited_for(parent, nodes, row_state, spring_duration, spring_bounce, scale, cx.foreground);
  if (!(inherited == f.inherited)) return std::nullopt;
  // Both sides must have a hover value with equal halves, or neither may have one. One present and
  // one absent refuses.
  if (f.hover_within) {
    if (!hover || !(hover->first == f.hover_within->first) ||
        !(hover->second == f.hover_within->second)) {
      return std::nullopt;
    }
  } else if (hover) {
    return std::nullopt;
  }
  if (element.get_key() != r.key) return std::nullopt;
  if (!same_root_el(element, b->el)) return std::nullopt;
  const bool any_dirty = !store.dirty_slots().empty();
  // The whole span is checked before any slot is claimed, so one node that lost its slot refuses
  // the reuse while nothing has to be undone.
  for (std::size_t k = s; k < e; ++k) {
    if (!owns_clean_slot((*old)[k], store, any_dirty)) return std::nullopt;
  }

  const std::optional<std::string_view> key =
      element.get_key() ? std::optional<std::string_view>(*element.get_key()) : std::nullopt;
  // On the same path the nodes keep path and id. Otherwise the subtree has changed place and gets
  // new paths and ids below.
  const bool same = path_matches(r.path, parent_path, key, index);
  const std::size_t base = nodes.size();
  // Read now, because the root may be moved out of the old list before the return.
  const std::uint32_t root_slot = r.layout_slot;
  const std::uint8_t root_flag = element.extras().element_flags[el::Extras::kRootFlag];
  // Only a span that keeps its path can be moved; a re-pathed one is always copied.
  const bool move = same && cx.move_from_old;

  // Paths and ids of a re-pathed span, checked before anything changes.
  std::vector<std::pair<std::string, std::optional<types::NodeId>>> repathed;
  if (!same) {
    const std::string root_path = flatten::node_path(parent_path, element.get_key(), index);
    // The old root's path length is cut from each descendant and the new root's path put in front.
    // With old root "list/#2" the cut is 7, so "list/#2/label" under new root "list/#5" becomes
    // "list/#5/label".
    const std::size_t cut = r.path.size();
    repathed.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      std::string p = root_path;
      if (k > 0) {
        const std::string& tail = (*old)[s + k].path;
        // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting there would split
        // it.
        if (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) {
          quarl::fatal("assertion failed: self.is_char_boundary(new_len)");
        }
        // The minimum matters because append throws when its start lies beyond the end; a shorter
        // path then adds nothing.
        p.append(tail, std::min(cut, tail.size()));
      }
      std::optional<types::NodeId> id;
      // A path seen before gets its known id back, unless that id's slot is already in use, as two
      // live nodes would then share one id. An unknown path stays without an id for now, so a
      // later refusal uses up no number.
      if (const auto known = cx.ids->find(p); known != cx.ids->end()) {
        if (id_in_use(known->second, store)) return std::nullopt;
        id = known->second;
      }
      repathed.emplace_back(std::move(p), id);
    }
  }

  nodes.reserve(base + n);
  const auto fix = [&](types::Node& pushed, std::size_t k,
                       const std::optional<std::uint32_t>& old_parent) {
    // The root hangs under the new parent, and the others have their parent index shifted. With s
    // 40 and base 12, old parent 43 becomes 12 + (43 - 40) = 15. This requires each descendant's
    // parent to lie inside the span.
    if (k == 0) {
      pushed.parent = parent;
    } else {
      pushed.parent =
          old_parent
              ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(base + (*old_parent - s)))
              : std::nullopt;
    }
    reset_for_reuse(pushed);
    pushed.element_flags[el::Extras::kRootFlag] = k == 0 ? root_flag : 0;
    pushed.reused = 1;
    pushed.clear_run_layout();
  };
  if (same) {
    for (std::size_t k = 0; k < n; ++k) {
      types::Node& o = (*old)[s + k];
      // The slot is told its node's new index, base + k, which is where the push below puts the
      // node.
      store.reuse_slot(o.layout_slot, static_cast<std::uint32_t>(base + k));
      const std::optional<std::uint32_t> old_parent = o.parent;
      if (move) {
        // The node's contents go to the new list, and the old entry becomes a placeholder from
        // which restore_moved_nodes can undo the move.
        nodes.push_back(std::move(o));
        leave_placeholder(o);
      } else {
        nodes.push_back(o);
      }
      fix(nodes.back(), k, old_parent);
    }
    // The cursor passes the span only when it was reused in place; a re-pathed span leaves it
    // alone.
    cx.cursor = e;
  } else {
    std::vector<quarl_layout::store::LayoutStore::Rekey> rekeys;
    rekeys.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      auto& [p, id] = repathed[k];
      // Past the last refusal, new ids can be handed out. They are entered under their path so
      // that a later lookup of that path finds the same id.
      if (!id) {
        id = types::NodeId{(*cx.next_id)++};
        cx.ids->emplace(p, *id);
      }
      const types::Node& o = (*old)[s + k];
      // Each entry holds the old id, the slot, the new id and the new index, and the store gets
      // the whole span in one call before the nodes are copied.
      rekeys.push_back({o.id, o.layout_slot, *id, static_cast<std::uint32_t>(base + k)});
    }
    store.rekey_and_reuse_batch(rekeys);
    for (std::size_t k = 0; k < n; ++k) {
      const types::Node& o = (*old)[s + k];
      nodes.push_back(o);
      types::Node& pushed = nodes.back();
      pushed.path = types::KeyPath(repathed[k].first);
      pushed.id = *repathed[k].second;
      // The old node is intact here because it was copied, so its parent can be read directly.
      fix(pushed, k, o.parent);
    }
  }
  // Records the span at its new position under the same hash, with the inherited values it was
  // checked against. The hover value is moved out here, so it must not be read afterwards.
  cx.pending_memos.push_back(PendingFlat{b->flat_hash, base, n, std::move(hover), inherited});
  // The last value tells restore_moved_nodes whether this span has to be swapped back.
  cx.moved_spans.push_back(MovedSpan{base, s, n, same, move});
  return root_slot;
}

}  // namespace quarl::runtime::memo_reuse
