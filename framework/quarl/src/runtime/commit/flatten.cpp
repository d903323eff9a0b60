/*
 * Turns an element tree into a pre-order node list and matching layout slots, one recursion step
 * per element. A step first tries to take over the nodes a memo left in the last frame; otherwise
 * it resolves the element's path and id, adjusts style, text and colours, appends the node, visits
 * the children and syncs the slot last, when the child slots are known. The path buffer, the node
 * list, the store's child stack and the FlattenContext are shared by the whole recursion, so each
 * step has to leave the path as it found it. Pointers into the node list last only until the next
 * node is appended.
 */
#include "runtime/commit/flatten.h"

#include "el/input.h"
#include "live/bound.h"
#include "quarl_base/deep_stack.h"
#include "quarl_base/fatal.h"
#include "runtime/commit/commit.h"
#include "runtime/state/memo.h"
#include "text/hash.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string>

namespace quarl::runtime::flatten {
namespace {

using quarl_layout::style::CompactStyle;
using quarl_layout::style::Dim;
using quarl_layout::style::Style;

// An old node may give its path string away unless it was moved out, holds a text input, or its
// focus settings carry a name.
bool lends_path(const types::Node& n) {
  return n.moved_out == 0 && !n.input && !(n.focus && n.focus->text);
}

}  // namespace

void push_segment(std::string& buffer, const std::optional<std::string>& key, std::uint64_t index) {
  // The first segment gets no separator. With "list" in the buffer, no key and index 3, the result
  // is "list/#3"; with key "a" it is "list/a".
  if (!buffer.empty()) buffer.push_back('/');
  if (key) {
    buffer.append(*key);
  } else {
    // The largest 64-bit index, 18446744073709551615, has 20 digits, so to_chars cannot run out of
    // room.
    char digits[20];
    const char* const end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    buffer.push_back('#');
    buffer.append(digits, static_cast<std::size_t>(end - digits));
  }
}

// Builds the same path as push_segment does in the shared buffer, but on a copy, so the parent's
// string stays untouched.
std::string node_path(std::string_view parent, const std::optional<std::string>& key,
                      std::uint64_t index) {
  std::string out(parent);
  push_segment(out, key, index);
  return out;
}

const std::unordered_map<types::NodeId, std::size_t, NodeIdHash>* FlattenContext::old_index() {
  if (id_to_old || !id_to_old_lazy || !old_nodes) return id_to_old;
  // Filled only while empty: a map that already has entries is taken as describing `old_nodes`, so
  // it has to be cleared whenever that list changes. With duplicate ids the first node wins, as
  // emplace keeps an existing entry.
  if (id_to_old_lazy->empty()) {
    id_to_old_lazy->reserve(old_nodes->size());
    for (std::size_t i = 0; i < old_nodes->size(); ++i)
      id_to_old_lazy->emplace((*old_nodes)[i].id, i);
  }
  // Publishing the map here lets later calls return at the first test.
  id_to_old = id_to_old_lazy;
  return id_to_old;
}

// Tries three sources in turn: the old node at the cursor, the old node found through the known
// id, and a fresh id. The first two also take the old node's path string and leave its slot in
// `cx.slot_hint`; in the other cases the hint stays kUnclaimed.
std::pair<types::KeyPath, types::NodeId> resolve_path_and_id(std::string_view path,
                                                             const types::KeyPath* parent,
                                                             std::uint32_t new_index,
                                                             FlattenContext& cx) {
  // The parent's path is the buffer's start: the new path shares its bytes.
  const bool extends =
      parent && !parent->empty() && path.size() > parent->size() && path[parent->size()] == '/';
  // The '/' test keeps a mere common prefix from counting as a parent: "ab/c" extends "ab" but not
  // "a".
  types::KeyPath own = extends ? types::KeyPath::extend(*parent, path) : types::KeyPath(path);
  // A known path continues in the bytes it was made in, which its old descendants share.
  const auto known = cx.ids->find(own);
  if (known != cx.ids->end()) own = known->first;
  std::vector<types::Node>* old = cx.old_nodes;
  // Old nodes at or past the boundary are never matched, even when the id index points to them.
  const std::size_t limit = old ? std::min(cx.boundary, old->size()) : 0;
  cx.slot_hint = quarl_layout::store::kUnclaimed;
  // The old list is in pre-order too, so in an unchanged tree the node at the cursor is the next
  // match and the id index is not needed. An empty path is kept out because an old node whose path
  // was taken holds an empty one and would compare equal.
  if (cx.move_from_old && cx.cursor < limit && !path.empty()) {
    types::Node& o = (*old)[cx.cursor];
    if (lends_path(o) && o.path == own) {
      cx.moved_paths.emplace_back(static_cast<std::uint32_t>(cx.cursor), new_index);
      cx.slot_hint = o.layout_slot;
      ++cx.cursor;
      // Leaving an empty path behind means the same old node cannot be matched twice.
      return {std::exchange(o.path, types::KeyPath()), o.id};
    }
  }
  if (known != cx.ids->end()) {
    const types::NodeId id = known->second;
    const auto* id_to_old = cx.move_from_old ? cx.old_index() : nullptr;
    if (id_to_old) {
      if (const auto at = id_to_old->find(id); at != id_to_old->end() && at->second < limit) {
        types::Node& o = (*old)[at->second];
        // The index entry is checked against the node itself before anything is taken from it.
        if (o.id == id && lends_path(o) && o.path == own) {
          cx.moved_paths.emplace_back(static_cast<std::uint32_t>(at->second), new_index);
          cx.slot_hint = o.layout_slot;
          // Resuming behind the match brings the following nodes back to the cursor test. With old
          // leaves A B C D and new ones A C D, C misses at B, is found by id at index 2, and the
          // cursor moves to 3, where D matches directly.
          cx.cursor = at->second + 1;
          return {std::exchange(o.path, types::KeyPath()), id};
        }
      }
    }
    // The id survives even when no old node can give its string away; only the slot hint is lost.
    return {std::move(own), id};
  }
  // The path is entered at once, so an equal path later in the same pass finds this entry and gets
  // the same id.
  const types::NodeId id{(*cx.next_id)++};
  cx.ids->emplace(own, id);
  return {std::move(own), id};
}

// `border_sides` wins over the single width. Each side is rounded down in device pixels and turned
// back into layout units, keeping its sign. At scale 1.5 a width of 1 is 1.5 pixels, becomes 1 and
// is stored as about 0.667; at scale 1 a width of 0.5 is raised to 1.
void lay_out_border(CompactStyle& style, const el::visual::VisualCold& visual, float width,
                    float scale) {
  Edges w = visual.border_sides ? *visual.border_sides : Edges{width, width, width, width};
  for (std::size_t side = 0; side < 4; ++side) {
    // Zero, subnormal, infinite and NaN widths skip the rounding. The added 1/64 absorbs float
    // error, so that 1.99 pixels count as 2 instead of dropping to 1.
    float px = w[side] * scale;
    if (std::isnormal(px))
      px = std::copysign(std::max(std::floor(std::fabs(px) + 1.0f / 64), 1.0f), px);
    w[side] = px / scale;
  }
  // Edges run left, top, right, bottom, while set_border takes left, right, top, bottom.
  const auto [left, top, right, bottom] = w;
  // All-zero widths need no write while the style has no cold part. With one they are written, so
  // that a border set there earlier is replaced.
  if (!style.has_cold() && top == 0 && right == 0 && bottom == 0 && left == 0) return;
  style.set_border(left, right, top, bottom);
}

// Takes the full width unless the height limit binds first. With ratio 2 and limit 100, a width of
// 300 gives 200 by 100, and a width of 150 gives 150 by 75. The ratio must not be zero, as the
// height is the width divided by it.
CompactStyle fitted(const CompactStyle& style, float ratio, float width, float height_limit) {
  const float product = height_limit * ratio;
  // An infinite limit times a zero ratio is NaN, which std::min would not handle predictably, so
  // the width is taken alone.
  float w = std::isnan(product) ? width : std::min(width, product);
  w = std::max(w, 0.0f);
  const float h = w / ratio;
  CompactStyle out = style;
  out.modify([&](Style& s) {
    // Both sizes are final now: the aspect ratio is dropped, and the flex settings keep the parent
    // from stretching or squeezing the box out of proportion.
    s.size = {Dim::points(w), Dim::points(h)};
    s.aspect_ratio.reset();
    s.flex_basis = Dim::automatic();
    s.flex_grow = 0;
    s.flex_shrink = 0;
  });
  return out;
}

float pixel_ratio(const pixels::Pixels& pixels) {
  const auto [w, h] = pixels.size();
  // Zero means "no ratio" to image_ratio_of, and the test also keeps the division away from a zero
  // height.
  if (w == 0 || h == 0) return 0.0f;
  return static_cast<float>(w) / static_cast<float>(h);
}

}  // namespace quarl::runtime::flatten

namespace quarl::runtime::flatten {
namespace {

using quarl_layout::style::Align;
using quarl_layout::style::FlexDirection;
using TextBox = cold::SharedBox<el::text_spec::TextSpec>;

bool default_a11y(const el::a11y::A11y& a) { return a == el::a11y::A11y{}; }

}  // namespace

// A sole child goes through unwrapped_width. The two kinds differ only for an auto width: a sole
// child also gets a minimum of 100 %, so it still fills the scroller, while one of several is just
// as wide as its content.
void apply_scroll_x_child(CompactStyle& style, std::uint8_t kind, bool both_axes) {
  if (kind == 0) {
    commit::unwrapped_width(style, both_axes);
    return;
  }
  const Dim width = style.width();
  if (width.is_auto()) {
    style.set_width(Dim::max_content());
  } else if (width.is_percent() && width.value == 1.0f) {
    style.set_width(Dim::max_content());
    if (style.min_width().is_auto()) style.set_min_width(Dim::percent(1.0f));
  }
  // With the default shrink the row would compress its children to the visible width, and there
  // would be nothing to scroll.
  style.set_flex_shrink(0.0f);
  if (both_axes && style.align_self().keyword == Align::kAuto) style.set_align_self(Align{0, 3});
}

// Makes the element flexible up to its maximum size. The caller has to keep the original style
// beforehand if it is still needed, since size, aspect ratio and flex settings are overwritten.
CompactStyle fit_room(const CompactStyle& style, bool row_axis) {
  CompactStyle out = style;
  out.modify([&](Style& s) {
    s.size = s.max_size;
    // An auto minimum in a flex container is based on the content and would stop the box from
    // shrinking below it; zero lifts that.
    if (s.min_size.width.is_auto()) s.min_size.width = Dim::points(0);
    if (s.min_size.height.is_auto()) s.min_size.height = Dim::points(0);
    s.aspect_ratio.reset();
    s.flex_grow = 1;
    s.flex_shrink = 1;
    const Dim along = row_axis ? s.max_size.width : s.max_size.height;
    // Without a maximum along the parent's axis the box starts at 0 and grows into the free room.
    // With one, say 400 points in a row, an auto basis starts from the size just set to 400 and
    // shrinks from there.
    s.flex_basis = along.is_auto() ? Dim::points(0) : Dim::automatic();
    s.align_self = Align{0, Align::kAuto};
  });
  return out;
}

// Works in a fixed order: strip a concealed text, settle wrapping and case, refresh the shape
// cache, then derive the measure key from it. Each step changes what the next one reads, so
// hashing earlier would describe content that is no longer shown.
std::optional<std::pair<std::uint64_t, bool>> prepare_text(std::optional<TextBox>& text,
                                                           const el::InputSpec* input, float scale,
                                                           const el::text_spec::TextSpec* before) {
  if (!text) return std::nullopt;
  const bool secret = (*text)->concealed;
  // Drops the other fields that could still carry the plain text beside the content, before
  // anything is hashed or handed on.
  if (secret) {
    el::text_spec::TextSpec& t = text->make_mut();
    t.rich_blocks.clear();
    t.source.reset();
    t.cached = 0;
    t.shared_text.reset();
    t.live.reset();
  }
  if (input != nullptr) {
    // A secure, unrevealed input whose line mode is unset is held to a single line.
    const edit::TextEdit& e = input->edit;
    if (e.secure && !e.revealed && e.line_mode == edit::model::LineMode::Unset && (*text)->wrap) {
      text->make_mut().wrap = false;
    }
  } else if (secret) {
    // Without an input the content itself is concealed here, unless the text is revealed. The case
    // setting goes first, so apply_case below has none to apply.
    el::text_spec::TextSpec& t = text->make_mut();
    t.case_.reset();
    if (!t.revealed) t.conceal();
  }
  // A concealed text has lost its live binding above, so the check concerns only live text that is
  // shown as it is. Breaking the rule ends in quarl::fatal.
  const el::text_spec::TextSpec& t = **text;
  if (t.live &&
      (input != nullptr || secret || t.wrap || !t.spans.empty() || t.line_factor >= 0 || t.elide)) {
    quarl::fatal("live_text requires plain single-line text; use truncate_fade for overflow");
  }
  // Text that belongs to an input keeps its letters, as no case is applied to it here.
  if (input == nullptr && (secret || t.case_ || t.source)) text->make_mut().apply_case();
  const el::text_spec::TextSpec& now = **text;
  // The scale is compared bit by bit, so the cache holds only for the very same value. A concealed
  // text never counts as cached.
  const bool cached =
      !secret && now.shape_cache.validity != 0 &&
      std::bit_cast<std::uint32_t>(now.shape_cache.scale) == std::bit_cast<std::uint32_t>(scale);
  if (!cached) {
    el::text_spec::TextSpec& m = text->make_mut();
    // Validity 0 and key 0: nothing derived from a concealed content is stored.
    if (secret) {
      m.shape_cache = {0, scale, 0};
    } else {
      // Comparing bytes costs a fraction of hashing them.
      const std::string_view content = m.content.view();
      // The old word is taken only from a valid cache of a text that was not concealed and has
      // identical bytes. The shape key is still computed anew, because fonts, spans or scale may
      // differ.
      const bool same = before != nullptr && before->shape_cache.validity != 0 &&
                        !before->concealed && before->content.view() == content;
      const std::uint64_t word =
          same ? before->shape_cache.text_word : text::hash::text_word(content);
      m.shape_cache = {
          1, scale,
          text::hash::shape_key_of_word(word, m.spans, m.font, m.secure_flag, scale, m.pills),
          word};
    }
  }
  // The caller gets a zero key and the secrecy flag, so the key tells nothing about the content.
  if (secret) return std::pair<std::uint64_t, bool>(0, true);
  const el::text_spec::TextSpec& f = **text;
  std::uint64_t key = f.shape_cache.validity != 0 ? f.shape_cache.key : 0;
  // These settings are not part of the shape key's arguments here, yet they are mixed in so that a
  // change in one of them gives another measure key. A wrapping text with the secure flag set and
  // the rest zero has its key XORed with 1 and 16, together 17.
  key ^= f.wrap ? 1u : 0u;
  key ^= f.elide ? 2u : 2u * f.line_flag;
  key ^= 4u * f.elision;
  key ^= input != nullptr ? 8u * input->edit.revealed : 8u * f.revealed;
  key ^= 16u * f.secure_flag;
  if (f.shared_text) {
    // Its content and length stand for the two version counters: a changed text is measured again.
    key ^= std::rotl(static_cast<std::uint64_t>(FxHash{}(std::string_view(*f.shared_text))), 3) ^
           (static_cast<std::uint64_t>(f.shared_text->size()) * 0x9e3779b97f4a7c15ull);
  }
  return std::pair<std::uint64_t, bool>(key, false);
}

// Fills only colours the element left open. Text and icon are compared before make_mut, so no
// mutable access is asked for when the colour is already right.
void take_foreground(std::optional<TextBox>& text, el::InputSpec* input, el::Paint& paint,
                     const std::optional<color::Color>& foreground) {
  if (!foreground) return;
  const color::Color c = *foreground;
  if (text && !(*text)->color_set && !((*text)->color == c)) text->make_mut().color = c;
  if (input != nullptr) {
    if (!input->placeholder_color_set) input->placeholder_color = {c.r, c.g, c.b, 0.4f};
    if (!input->caret_color_set) input->caret_color = c;
    // The selection colour has no "set" flag: white at alpha 0.2 counts as unset, even when it was
    // chosen explicitly. The replacement keeps the alpha of 0.2.
    if (input->selection_color == color::Color{1, 1, 1, 0.2f})
      input->selection_color = {c.r, c.g, c.b, 0.2f};
  }
  if (paint.visual.is_some() && paint.visual->icon != nullptr && !paint.visual->icon_tint_set &&
      !(paint.visual->icon_tint == c)) {
    paint.visual.make_mut().icon_tint = c;
  }
}

// The text the element with this id showed the last time, when its new one is long enough that
// finding the old one costs less than hashing the new.
const el::text_spec::TextSpec* text_before(const el::El& e, types::NodeId id, FlattenContext& cx) {
  // Below this many bytes the text is simply hashed, which also spares a lazy id map from being
  // filled for the sake of a short text.
  constexpr std::size_t kLong = 4096;
  if (!e.text() || (*e.text())->content.size() < kLong || cx.old_nodes == nullptr) return nullptr;
  const auto* index = cx.old_index();
  if (index == nullptr) return nullptr;
  const auto at = index->find(id);
  if (at == index->end() || at->second >= cx.old_nodes->size()) return nullptr;
  // The old node is only read, so unlike path matching this does not depend on `boundary` or
  // `move_from_old`.
  const types::Node& old = (*cx.old_nodes)[at->second];
  return old.id == id && old.text ? old.text->operator->() : nullptr;
}

// One recursion step and its helpers, all static: whatever passes between steps travels in Down,
// Flat, the FlattenContext or the shared buffers.
class Flattener {
 public:
  // Flattens `e`; a borrowed element comes as its copy without children, with the original's own
  // children in `borrowed`.
  static Flat run(el::El&& e, const std::vector<el::El>* borrowed, std::string& path,
                  const Down& down, quarl_layout::store::LayoutStore& store,
                  std::vector<types::Node>& nodes, FlattenContext& cx) {
    // A moved-from element commits as the empty element it reads as; its first reads below go
    // through `const`, which makes it no body.
    if (!e.b_) e.b_ = el::El::BodyPtr(el::El::new_body());
    // Has to come before anything is moved out of `e`, because it compares the element with the
    // one its memo built, and before the node is appended, because it records the list's size as
    // the start.
    std::optional<memo_reuse::PendingFlat> memo_root = memo_root_of(e, down, nodes, cx);
    const std::size_t entry_len = path.size();
    push_segment(path, e.b_->key_, down.index);
    // The node's future position: nothing may be appended to `nodes` between here and the
    // emplace_back below.
    const auto index = static_cast<std::uint32_t>(nodes.size());
    auto [node_path_string, id] =
        resolve_path_and_id(path, down.parent ? &nodes.at(*down.parent).path : nullptr, index, cx);
    const quarl_layout::store::SlotId slot_hint =
        cx.slot_hint;  // the children's resolutions replace it
    // The rare settings: the element's own (moved from below), else the defaults (only read).
    el::ElRare* const rp = e.b_->rare_.get();
    const el::ElRare& r = rp ? *rp : el::ElRare::none();

    const std::pair<float, float> spring = r.spring.value_or(down.spring);
    const std::uint8_t row_flag = r.extras.row_flag;
    std::uint8_t row_state = down.row_state;
    // State 1 becomes 2 at an unanchored element with `row_flag`, and 2 is passed on below it. An
    // anchored element that has the flag or sits under a 2 starts again at 0.
    if (!r.anchor) {
      if (down.row_state == 1 && row_flag) row_state = 2;
    } else if (down.row_state == 2 || row_flag) {
      row_state = 0;
    }
    const types::Node* parent = down.parent ? &nodes.at(*down.parent) : nullptr;
    std::array<std::uint8_t, 2> inherited{};
    // A nonzero own flag wins, else the parent's is copied. An element therefore cannot switch an
    // inherited flag off by setting 0.
    for (int i = 0; i < 2; ++i) {
      const std::uint8_t own = r.extras.inherited_flags[i];
      inherited[i] = own || !parent ? own : parent->inherited_flags[i];
    }

    CompactStyle style = std::move(e.b_->style_);
    const Rc<memo::Shared> shared = std::move(e.b_->memo_);
    const std::vector<el::El>& own = borrowed != nullptr ? *borrowed : e.b_->children_;
    const std::size_t shared_count = shared ? shared->children.size() : 0;
    // Memo children and own children count together: one of each makes two, so neither is treated
    // as a sole child.
    const ScrollX scroll_x = scroll_x_of(r, style, shared_count + own.size());
    std::optional<std::pair<std::string_view, std::string_view>> names = r.extras.trace_scope;
    // Looking at the direct parent is enough: names alone make needs_cold true, so each node that
    // inherits them also stores them for its children.
    if (!names && parent && parent->cold.is_some()) names = parent->cold->inherited_names;
    // Runs before image_ratio_of and fit_room, so both work on the adjusted width.
    if (down.scroll_kind) apply_scroll_x_child(style, *down.scroll_kind, down.both_axes);

    const auto measure =
        prepare_text(e.b_->text_, e.b_->input_.get(), down.scale, text_before(e, id, cx));
    take_foreground(e.b_->text_, e.b_->input_.get(), e.b_->paint_, cx.foreground);
    if (e.b_->paint_.visual.is_some() && e.b_->paint_.visual->border_takes_room) {
      lay_out_border(style, *e.b_->paint_.visual, e.b_->paint_.border_width, down.scale);
    }
    Rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>> hover =
        hover_of(e, r, nodes, parent);

    // image_ratio_of may write an aspect ratio into the style, which has to happen before the copy
    // for `cold.fit` is taken.
    Cold cold{.names = names,
              .image_ratio = image_ratio_of(e, style),
              .scroll_x = scroll_x,
              .fit = std::nullopt};
    if (r.fit_room > 0) {
      // Keeps the style as it was, since the next line replaces it with the flexible one.
      cold.fit.emplace(r.fit_room, style);
      style = fit_room(style, down.row_axis);
    }
    const bool parent_grows = parent && parent->cold.is_some() && parent->cold->growth;

    // Built in place: `parent` is not used past this point.
    types::Node& node = nodes.emplace_back();
    node.parent = down.parent;
    node.path = std::move(node_path_string);
    node.key = std::move(e.b_->key_);
    node.id = id;
    node.role = e.b_->role_;
    node.paint = std::move(e.b_->paint_);
    node.text = std::move(e.b_->text_);
    if (e.b_->input_) node.input.emplace(std::move(*e.b_->input_));
    node.focus = std::move(e.b_->focus_);
    node.handlers = std::move(e.b_->handlers_);
    // fill_cold moves the label, anchor, live bindings and more out of the rare settings. Past
    // this line only `r.extras` is read; the anchor was needed earlier, for the row state and the
    // hover pair.
    if (needs_cold(cold, rp)) fill_cold(node.cold.make_mut(), std::move(cold), r, rp);
    node.hover_within = std::move(hover);
    node.spring = spring;
    node.element_flags = r.extras.element_flags;
    node.inherited_flags = inherited;
    node.row_state = row_state;
    node.quiet_mount = r.extras.quiet_mount;
    node.class_byte = r.extras.class_byte;
    node.pointer_target = r.extras.pointer_target;
    node.titlebar_region = r.extras.titlebar_region;
    node.selection_group = r.extras.selection_group;
    node.selected = r.extras.selected;
    node.zoom = {r.extras.unit_pair[0], r.extras.unit_pair[1]};

    // A state of 0 starts counting under a parent with growth: the children get 1, or 2 when this
    // element has `row_flag` itself.
    const std::uint8_t child_row_state =
        row_state != 0 ? row_state
                       : (parent_grows ? static_cast<std::uint8_t>(1 + (row_flag ? 1 : 0)) : 0);
    // Slots pushed from here on are this node's children. The mark separates them from earlier
    // siblings' slots, which are still on the stack.
    const std::size_t start = store.child_stack_len();
    // The direction is read while the style is still here, after scroll_x_of may have forced a
    // row; an even direction value counts as a row. The index 0 is a placeholder that
    // flatten_children sets for each child.
    Down child_down{index,
                    0,
                    child_row_state,
                    spring,
                    down.scale,
                    (static_cast<unsigned>(style.flex_direction()) & 1u) == 0,
                    scroll_x.child_kind,
                    scroll_x.child_both};
    const bool dirty =
        flatten_children(e, shared.get(), borrowed, path, child_down, store, nodes, cx);
    // Cutting in front of a UTF-8 continuation byte (10xxxxxx) would leave half a character in the
    // path.
    if (entry_len < path.size() && (static_cast<unsigned char>(path[entry_len]) & 0xC0) == 0x80) {
      quarl::fatal("assertion failed: self.is_char_boundary(new_len)");
    }
    path.resize(entry_len);
    const bool measured = measure.has_value();
    // The node is looked up by index again because the children may have made the list reallocate.
    // The style is moved away here, so nothing may read it afterwards.
    const auto synced = store.sync_node(nodes[index].id, index, std::move(style), measured,
                                        measure ? measure->first : 0, measure && measure->second,
                                        start, dirty, slot_hint);
    nodes[index].layout_slot = synced.slot;
    if (memo_root) {
      // In pre-order a subtree is contiguous: with this node at 5 and the list now 9 long, the
      // memo covers 4 nodes, itself included.
      memo_root->len = nodes.size() - index;
      cx.pending_memos.push_back(std::move(*memo_root));
    }
    // A change anywhere below makes every ancestor on the way up dirty.
    return {synced.slot, synced.invalidated || dirty};
  }

 private:
  // How a horizontal scroller holds its content: one child as it is, several in a row.
  struct ScrollX {
    std::optional<std::uint8_t> child_kind;  // 0: a sole child, 1: one of several
    bool child_both = false;                 // the scroller also scrolls vertically
  };

  // What goes into a node's cold part besides the element's rare settings.
  struct Cold {
    std::optional<std::pair<std::string_view, std::string_view>> names;
    std::optional<float> image_ratio;
    ScrollX scroll_x;
    std::optional<std::pair<float, CompactStyle>> fit;
  };

  // The memo entry a reusable memoised element starts here, with what it inherits.
  static std::optional<memo_reuse::PendingFlat> memo_root_of(const el::El& e, const Down& down,
                                                             const std::vector<types::Node>& nodes,
                                                             const FlattenContext& cx) {
    if (!(e.b_->built_ && e.b_->built_->reusable && memo_reuse::same_root_el(e, e.b_->built_->el)))
      return std::nullopt;
    // Records the inherited values the flattened nodes depend on. The length stays 0 until run has
    // finished the subtree.
    auto [inherited, hover] =
        memo_reuse::inherited_for(down.parent, nodes, down.row_state, down.spring.first,
                                  down.spring.second, down.scale, cx.foreground);
    return memo_reuse::PendingFlat{e.b_->built_->flat_hash, nodes.size(), 0, std::move(hover),
                                   inherited};
  }

  // A sole child always forces a row. With several, only a purely horizontal scroller does; one
  // that scrolls both ways keeps its own direction. An empty scroller gets kind 1, which no child
  // then receives.
  static ScrollX scroll_x_of(const el::ElRare& r, CompactStyle& style, std::size_t children) {
    using el::scroll::Axes;
    if (!r.extras.scroll || r.extras.scroll_horizontal == Axes::Vertical) return {};
    const Axes m = r.extras.scroll_horizontal;
    ScrollX out;
    if (children == 1) {
      style.set_flex_direction(FlexDirection::Row);
      out.child_kind = 0;
    } else {
      if (m == Axes::Horizontal) style.set_flex_direction(FlexDirection::Row);
      out.child_kind = 1;
    }
    out.child_both = m != Axes::Horizontal;
    return out;
  }

  // The element's hover-within pair, else its anchor target's (the first node with the key),
  // else its parent's.
  static Rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>> hover_of(
      const el::El& e, const el::ElRare& r, const std::vector<types::Node>& nodes,
      const types::Node* parent) {
    Rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>> hover =
        e.b_->paint_.visual->hover_within;
    if (!hover && r.anchor) {
      // The search covers the nodes appended so far, so the anchor's target has to come earlier in
      // pre-order. If it is not found or has no pair, the parent's is used.
      const auto target = std::find_if(
          nodes.begin(), nodes.end(), [&](const types::Node& n) { return n.key == r.anchor->key; });
      if (target != nodes.end()) hover = target->hover_within;
    }
    if (!hover && parent) hover = parent->hover_within;
    return hover;
  }

  // An image sized along one axis only takes its pixels' aspect ratio.
  static std::optional<float> image_ratio_of(const el::El& e, CompactStyle& style) {
    if (!(e.b_->paint_.visual.is_some() && e.b_->paint_.visual->image)) return std::nullopt;
    const bool w_auto = style.width().is_auto(), h_auto = style.height().is_auto();
    // Acts only when exactly one axis is auto and no ratio is set. A 200 by 100 image with width
    // 50 gets ratio 2, which makes its height 25.
    if (w_auto == h_auto || style.aspect_ratio()) return std::nullopt;
    const float ratio = pixel_ratio(*e.b_->paint_.visual->image);
    if (ratio > 0) style.set_aspect_ratio(ratio);
    // An image with an empty side returns 0 and leaves the style alone, but the value still counts
    // as present in needs_cold.
    return ratio;
  }

  // Most nodes have nothing rare: their cold part is never made. (An element without rare
  // settings has every one at its default.)
  static bool needs_cold(const Cold& c, const el::ElRare* rp) {
    if (c.names || c.fit || c.image_ratio) return true;
    if (!rp) return false;
    const el::ElRare& r = *rp;
    // Has to name every rare setting that fill_cold stores: one missing here would be lost on an
    // element that has nothing else rare.
    return r.label || r.help || r.anchor || !r.live.empty() || r.looping || r.anim ||
           r.transition || r.sticky || r.growth || r.extras.shared_text || r.extras.trace_name ||
           r.extras.scroll || r.extras.scroll_horizontal != el::scroll::Axes::Vertical ||
           !(r.scroll_edges == el::ScrollEdges{}) || !default_a11y(r.a11y) || r.help_mode != 0 ||
           r.extras.row_estimate;
  }

  // The cold part: the element's rare settings moved in.
  static void fill_cold(types::NodeCold& cold, Cold&& c, const el::ElRare& r, el::ElRare* rp) {
    cold.image_ratio = c.image_ratio;
    if (c.fit) cold.fit.emplace(std::move(*c.fit));
    // Only the element's own spring goes with the shared name; an inherited one is left out,
    // although `node.spring` holds it.
    if (r.extras.shared_text) {
      std::optional<quarl_motion::spring::Spring> s;
      if (r.spring) s = quarl_motion::spring::Spring{r.spring->first, r.spring->second};
      cold.named_spring.emplace(r.extras.shared_text, s);
    }
    cold.scroll_edges = r.scroll_edges;
    cold.static_name = r.extras.trace_name;
    cold.inherited_names = c.names;
    if (rp) {
      if (!rp->live.empty()) cold.live = make_rc<std::vector<live::Bound>>(std::move(rp->live));
      cold.label = std::move(rp->label);
      cold.anchor = std::move(rp->anchor);
      cold.help = std::move(rp->help);
      cold.help_mode = rp->help_mode;
      cold.a11y = std::move(rp->a11y);
      if (rp->looping) cold.looping.emplace(std::move(*rp->looping));
      if (rp->anim) cold.anim.emplace(std::move(*rp->anim));
      if (rp->transition) cold.transition.emplace(std::move(*rp->transition));
      if (rp->sticky) cold.sticky.emplace(std::move(*rp->sticky));
      if (rp->growth) cold.growth.emplace(std::move(*rp->growth));
    }
    if (r.extras.scroll) cold.scroll = types::scroll_viewport(r.extras.scroll);
    if (c.scroll_x.child_kind) {
      cold.scroll_x_kind = *c.scroll_x.child_kind == 0 ? types::ScrollXKind::SoleChild
                                                       : types::ScrollXKind::OneOfSeveral;
    }
    cold.virtual_stack = r.extras.row_estimate.has_value();
  }

  // The memo's shared children, then the element's own (borrowed or moved); whether any child's
  // layout is dirty.
  static bool flatten_children(el::El& e, const memo::Shared* shared,
                               const std::vector<el::El>* borrowed, std::string& path,
                               Down& child_down, quarl_layout::store::LayoutStore& store,
                               std::vector<types::Node>& nodes, FlattenContext& cx) {
    bool dirty = false;
    const auto take = [&](const Flat& f) {
      // Pushed after the child's whole subtree is done, so the slots lie on the stack in child
      // order.
      store.push_child(f.slot);
      dirty = dirty || f.dirty;
    };
    const std::size_t shared_count = shared ? shared->children.size() : 0;
    for (std::size_t i = 0; i < shared_count; ++i) {
      child_down.index = i;
      take(flatten_ref(shared->children[i], path, child_down, store, nodes, cx));
    }
    if (borrowed != nullptr) {
      for (std::size_t i = 0; i < borrowed->size(); ++i) {
        // Numbering continues after the memo's children, so paths without keys stay distinct:
        // after two shared children the first own one is "#2".
        child_down.index = shared_count + i;
        take(flatten_ref((*borrowed)[i], path, child_down, store, nodes, cx));
      }
    } else {
      // Owned children can be consumed, so their parts are moved into the nodes rather than shared
      // or copied.
      std::vector<el::El> children = std::move(e.b_->children_);
      for (std::size_t i = 0; i < children.size(); ++i) {
        child_down.index = shared_count + i;
        take(flatten_owned(std::move(children[i]), path, child_down, store, nodes, cx));
      }
    }
    return dirty;
  }

 public:
  static el::El shallow(const el::El& e) { return e.clone_shallow(); }
  static const std::vector<el::El>& own_children(const el::El& e) { return e.b().children_; }
};

namespace {

std::optional<std::uint32_t> reuse(const el::El& element, const std::string& path, const Down& down,
                                   quarl_layout::store::LayoutStore& store,
                                   std::vector<types::Node>& nodes, FlattenContext& cx) {
  // A horizontal scroller's child has its style changed by its parent, and the scroll kind is not
  // among the values handed to the memo check, so it is flattened anew.
  if (down.scroll_kind || !element.built()) return std::nullopt;
  return memo_reuse::try_reuse_memo(element, down.parent, path, down.index, down.row_state,
                                    down.spring.first, down.spring.second, down.scale, store, nodes,
                                    cx);
}

}  // namespace

Flat flatten_owned(el::El&& element, std::string& path, const Down& down,
                   quarl_layout::store::LayoutStore& store, std::vector<types::Node>& nodes,
                   FlattenContext& cx) {
  // Reused nodes report no dirty layout, so they do not make their ancestors dirty.
  if (const auto slot = reuse(element, path, down, store, nodes, cx)) return {*slot, false};
  // Each tree level nests another call, so the recursion goes as deep as the element tree and is
  // run through deep_stack.
  return deep_stack::run(
      [&] { return Flattener::run(std::move(element), nullptr, path, down, store, nodes, cx); });
}

Flat flatten_ref(const el::El& element, std::string& path, const Down& down,
                 quarl_layout::store::LayoutStore& store, std::vector<types::Node>& nodes,
                 FlattenContext& cx) {
  if (const auto slot = reuse(element, path, down, store, nodes, cx)) return {*slot, false};
  return deep_stack::run([&] {
    // The shallow copy can be consumed by run while the original, still owned by its memo, keeps
    // its children and lends them by reference.
    return Flattener::run(Flattener::shallow(element), &Flattener::own_children(element), path,
                          down, store, nodes, cx);
  });
}

Flat flatten_with_buf(el::El&& element, std::optional<std::uint32_t> parent, std::string& path,
                      std::uint64_t index, std::uint8_t row_state, std::pair<float, float> spring,
                      float scale, bool row_axis, quarl_layout::store::LayoutStore& store,
                      std::vector<types::Node>& nodes, FlattenContext& cx) {
  // Spare room up front keeps the many appends and cuts of the shared buffer from reallocating at
  // usual depths.
  if (path.capacity() - path.size() < 128) path.reserve(path.size() + 128);
  return flatten_owned(std::move(element), path,
                       Down{parent, index, row_state, spring, scale, row_axis, std::nullopt, false},
                       store, nodes, cx);
}

}  // namespace quarl::runtime::flatten
