/*
 * Keeps just a window of each virtual list's rows in the element tree and stands in for the others
 * with padding. A walk down the tree resolves each virtual stack against its list state, corrects
 * the scroll offset, picks the rows and swaps them in as children; once nodes have rectangles, the
 * measured heights go back to the list and may call for another pass. The lists, kept by path in
 * the scrolling state, are shared by these passes, the relayout helpers, the focus tracking and
 * the reports of visible rows. List keys must be set before a window is chosen, and the window
 * chosen before rows are populated.
 */
#include "runtime/commit/virtual_window.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "common/text.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/key_diagnostics.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "quarl_base/fatal.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/commit/flatten.h"
#include "runtime/commit/measure.h"
#include "runtime/commit/remount.h"
#include "runtime/commit/virtual_selection.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/memo.h"
#include "runtime/state/scroll.h"
#include "runtime/state/selection.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace quarl::runtime {

namespace commit::virtual_window {

using el::virtual_list::VirtualList;
namespace key_diagnostics = el::key_diagnostics;

std::string row_path(std::string_view list, std::string_view key) {
  std::string out;
  out.reserve(list.size() + 1 + key.size());
  out.append(list);
  out.push_back('/');
  out.append(key);
  return out;
}

void deliver_appended(std::vector<key_diagnostics::Duplicate>& duplicates,
                      std::optional<std::vector<std::string>>& collector) {
  if (duplicates.empty()) return;
  // With a collector the messages are moved into it and nothing is warned about here.
  if (collector) {
    for (key_diagnostics::Duplicate& d : duplicates) collector->push_back(std::move(d.message));
  } else {
    key_diagnostics::warn_once(duplicates);
  }
}

// Needs the window already chosen. With a window of 10..20 and pinned rows 5, 12 and 30 the result
// holds 5 and 30; pinned keys the list no longer has are dropped. The order is that of the pinned
// keys, not of the indices.
std::vector<std::size_t> extra_rows(const VirtualList& list) {
  std::vector<std::size_t> out;
  for (const std::string& key : list.pinned_keys) {
    const std::optional<std::size_t> i = list.index_of(key);
    if (i && (*i < list.start || *i >= list.end)) out.push_back(*i);
  }
  return out;
}

}  // namespace commit::virtual_window

namespace {

using commit::virtual_window::deliver_appended;
using commit::virtual_window::extra_rows;
using commit::virtual_window::row_path;
using el::virtual_list::VirtualList;
namespace key_diagnostics = el::key_diagnostics;
namespace virtual_selection = selectable::virtual_selection;

// Infinite or not a number: the exponent bits are all ones.
bool unbounded(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7f800000u) == 0x7f800000u; }

// Null both for a path the layout does not know and for a node that has no scroll state, so
// callers treat the two alike.
types::ScrollState* scroll_state_at(WindowState& rt, std::string_view path) {
  const auto id = rt.layout.index_of_key.find(path);
  if (id == rt.layout.index_of_key.end()) return nullptr;
  const auto state = rt.scrolling.scrolls.find(id->second.value);
  return state == rt.scrolling.scrolls.end() ? nullptr : &state->second;
}

bool lists_index(const std::vector<std::size_t>& v, std::size_t x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

namespace measure {

void collect_virtual_inputs(const el::El& e, std::string_view parent_path, std::size_t index,
                            bool row_flag,
                            std::unordered_map<std::string, std::unique_ptr<el::InputSpec>, FxHash,
                                               std::equal_to<>>& inputs) {
  // Cuts off subtrees without a focused input, so capturing a row costs little when the focus is
  // elsewhere.
  if (!memo::has_focused_input(e)) return;
  const std::string path = flatten::node_path(parent_path, e.get_key(), index);
  const bool flag = row_flag || e.extras().row_flag != 0;
  if (const el::InputSpec* input = e.input(); input && input->edit.focused) {
    auto copy = std::make_unique<el::InputSpec>(*input);
    // Only the copy loses its focus mark; the element keeps its own. The flag is inherited, so one
    // flagged ancestor is enough.
    if (flag) copy->edit.focused = false;
    inputs.insert_or_assign(path, std::move(copy));
  }
  for (const auto& [i, child] : e.all_children())
    collect_virtual_inputs(*child, path, i, flag, inputs);
}

}  // namespace measure

namespace commit {

using remount::build_indexed_row;

std::optional<std::size_t> Measurement::committed_node(std::string_view path) const {
  const WindowState& r = *rt;
  if (r.layout.index_of_key.empty()) return std::nullopt;
  const auto id = r.layout.index_of_key.find(path);
  if (id == r.layout.index_of_key.end()) return std::nullopt;
  // The indexed position is used only when it is in range and the node there carries the same id.
  // Otherwise the nodes are searched by path, which is slower but does not rely on the position.
  if (const auto at = r.layout.index_of_id.find(id->second.value);
      at != r.layout.index_of_id.end() && at->second < r.layout.nodes.size() &&
      r.layout.nodes[at->second].id == id->second) {
    return at->second;
  }
  for (std::size_t i = 0; i < r.layout.nodes.size(); ++i) {
    if (r.layout.nodes[i].path == path) return i;
  }
  return std::nullopt;
}

namespace {

// A direct child of the stack at `stack` in the previous node list carries a drawn offset.
bool row_drawn_off_place(const WindowState& r, std::optional<std::size_t> stack) {
  if (!stack) return false;
  // A subtree lies directly behind its root, so the first node whose parent comes before the stack
  // ends it. With the stack at 4 and parents 4, 5, 4, 2 behind it, nodes 5 to 7 are visited, 6 is
  // skipped as a grandchild and 8 stops the loop.
  for (std::size_t j = *stack + 1;
       j < r.layout.nodes.size() && r.layout.nodes[j].parent && *r.layout.nodes[j].parent >= *stack;
       ++j) {
    if (*r.layout.nodes[j].parent != *stack) continue;
    const auto offset = r.motion.scene.get<quarl_motion::value::Vec2>(r.layout.nodes[j].id,
                                                                      quarl_motion::scene::kOffset);
    if (offset && (offset->x != 0 || offset->y != 0)) return true;
  }
  return false;
}

}  // namespace

namespace {

// Where a list's scroll viewport stands: its state, whether it sticks to the bottom, its offset.
struct ViewportPin {
  types::ScrollState* state = nullptr;
  bool pinned = false;
  double offset = 0;
};

ViewportPin viewport_pin(WindowState& r, const Measurement::Viewport& parent,
                         const el::tx::Tx& tx) {
  ViewportPin pin{scroll_state_at(r, parent.path)};
  const bool sticks = parent.mode == types::ScrollViewport::SticksToBottom;
  // An instant change pins a viewport that sticks to the bottom even if its state says it was
  // scrolled away. Otherwise the state decides, and a viewport without one starts at offset 0,
  // pinned if its mode sticks.
  if (tx.instant && sticks) {
    pin.pinned = true;
    pin.offset = pin.state ? pin.state->offset_y : 0;
  } else if (pin.state) {
    pin.pinned = pin.state->stuck;
    pin.offset = pin.state->offset_y;
  } else {
    pin.pinned = sticks;
  }
  return pin;
}

// The stack's top and bottom padding (points only) and its row gap.
void take_padding(const el::El& e, VirtualList& list) {
  auto in_points = [](const quarl_layout::style::Dim& d) -> std::optional<float> {
    // Zero percent is zero points whatever the height, so it is let through; any other percentage
    // ends in the fatal below. The values are later added to spacer heights in points.
    if (d.is_percent() && d.value == 0) return 0.0f;
    return d.as_points();
  };
  const std::optional<float> pad_top = in_points(e.style().pad_top());
  const std::optional<float> pad_bottom = in_points(e.style().pad_bottom());
  if (!pad_top || !pad_bottom) quarl::fatal("virtual stack padding must be in points");
  list.pad_top = *pad_top;
  list.pad_bottom = *pad_bottom;
  list.set_gap(el::virtual_list::gap_y(e.style()));
}

// Whether the rows' keys differ from the list's; a steady frame or an unchanged rows version
// trusts a source of the same count.
bool keys_differ(const Measurement& m, const std::vector<el::El>& children,
                 const el::virtual_rows::RowSource* source, const VirtualList& list,
                 std::optional<std::uint64_t> version) {
  if (!source) {
    // Settling the count first keeps the index into the list's keys in range below.
    if (children.size() != list.count()) return true;
    for (std::size_t i = 0; i < children.size(); ++i) {
      // A child without a key counts as a difference, which leads to set_new_keys and its fatal.
      if (!children[i].get_key() || *children[i].get_key() != list.keys()[i]) return true;
    }
    return false;
  }
  if (source->count != list.count()) return true;
  // Spares asking the source for the key of every row, which would cost time in proportion to the
  // whole list.
  if (m.keys_steady || (version && list.rows_version && *version == *list.rows_version))
    return false;
  states::States states = handler_states_ref(*m.rt);
  for (std::size_t i = 0; i < source->count; ++i) {
    if (source->key(states, i) != list.keys()[i]) return true;
  }
  return false;
}

// The rows' keys given to the list, duplicates renamed and reported; the anchor the scroll keeps.
std::optional<el::virtual_list::Anchor> set_new_keys(Measurement& m, std::vector<el::El>& children,
                                                     const std::string& path,
                                                     const el::virtual_rows::RowSource* source,
                                                     VirtualList& list, bool pinned, float x,
                                                     const el::tx::Tx& tx) {
  WindowState& r = *m.rt;
  std::vector<std::string> keys;
  keys.reserve(source ? source->count : children.size());
  if (source) {
    states::States states = handler_states_ref(r);
    for (std::size_t i = 0; i < source->count; ++i) keys.push_back(source->key(states, i));
  } else {
    for (const el::El& child : children) {
      if (!child.get_key()) quarl::fatal("virtual rows require stable keys");
      keys.push_back(*child.get_key());
    }
  }
  std::vector<key_diagnostics::Duplicate> duplicates;
  for (auto& [at, key] : key_diagnostics::rename_duplicates(keys)) {
    duplicates.push_back(key_diagnostics::virtual_row(key, path));
    // The new name is written back so that child and list agree on it. Rows from a source need no
    // such step: they are built later with the key taken from the list.
    if (!source) std::move(children[at]).key(keys[at]);
  }
  deliver_appended(duplicates, r.layout.apply_keys);
  // Checked after the renaming, when no key occurs twice: an equal count with every key known then
  // means the same set. From a, b, c the keys c, a, b are a reorder, while a, b, d are not.
  const bool reorder =
      keys.size() == list.count() &&
      std::all_of(keys.begin(), keys.end(), [&](const std::string& k) { return list.has(k); });
  // A pinned list follows the bottom, so it has no row to hold in place.
  bool take_anchor = !pinned;
  if (reorder) {
    // Rows that only trade places keep the scroll where it is unless the change is shown at
    // once, and not while a row of the last frame was still drawn off its place.
    const bool at_once = tx.snap || tx.instant || tx.immediate_resize || m.settings.reduced_motion;
    take_anchor = at_once && !pinned && !row_drawn_off_place(r, m.committed_node(path));
  }
  return list.set_keys(std::move(keys), r.layout.commit_count, take_anchor, x);
}

// A virtual stack resolved against its list state: the rows' keys checked, the scroll anchored,
// the window chosen and the mounted rows put in place of its children.
void window_list(Measurement& m, el::El& e, const std::string& path,
                 const Measurement::Viewport& parent, const el::tx::Tx& tx, bool force_all,
                 bool row_flag, std::optional<std::string_view> group) {
  WindowState& r = *m.rt;
  if (!e.get_growth()) {
    quarl::fatal("`.virtualize(..)` at " + oculet::text::quoted(path) +
                 " needs `.growth(GrowthSpec)` on the same element");
  }
  if (parent.mode == types::ScrollViewport::None)
    quarl::fatal("virtual stack must be the direct child of a scroll viewport");
  const ViewportPin pin = viewport_pin(r, parent, tx);

  // The height comes from the last committed layout when the viewport is in it; before that from
  // the bound handed down, or from the settings' viewport if that bound is infinite or not a
  // number.
  float viewport = parent.bound;
  if (unbounded(viewport)) viewport = m.settings.viewport[1];
  if (const std::optional<std::size_t> at = m.committed_node(parent.path))
    viewport = r.layout.nodes[*at].rect.h;
  VirtualList& list = r.scrolling.virtual_lists[path];
  list.set_estimate(*e.extras().row_estimate);
  list.viewport_path = std::string(parent.path);
  // In a later pass the list already holds the height that measure_virtuals took from the new
  // nodes, and the committed one must not overwrite it.
  if (!m.later_pass) list.viewport = viewport;
  // From here on `x` is the scroll offset seen from the list's own top: offset 500 with the list
  // 120 down gives 380. An offset of 50 gives -70, raised to 0 below.
  float x = static_cast<float>(pin.offset) - list.list_top;
  // Padding and gap go in before the keys and the anchor, so that row positions are worked out
  // with this frame's values.
  take_padding(e, list);

  Rc<el::virtual_rows::RowSource> source = e.take_rows();
  if (source && !e.get_children().empty()) {
    quarl::fatal("`.virtual_rows(..)` at " + oculet::text::quoted(path) +
                 " builds its own rows; it takes no children");
  }
  list.has_source = static_cast<bool>(source);
  x = std::max(x, 0.0f);

  const std::optional<std::uint64_t> version = e.extras().rows_version;
  std::vector<el::El>& children = e.children_mut();
  // Only the first pass clears the flag; a later one leaves it as it finds it.
  if (!m.later_pass) list.keys_changed = false;
  const bool changed = keys_differ(m, children, source.get(), list, version);
  // Stored after the comparison, which needs the previous version. Plain children clear it, so a
  // source that follows them cannot match an old version.
  list.rows_version = source ? version : std::nullopt;
  std::optional<el::virtual_list::Anchor> anchor;
  if (changed) {
    anchor = set_new_keys(m, children, path, source.get(), list, pin.pinned, x, tx);
  } else if (!pin.pinned) {
    anchor = list.first_visible(x);
  }

  // Anchor compensation.
  list.anchor = anchor;
  // Read after the anchor is set, as the delta belongs to it. The same amount goes to `x` and to
  // the stored offset to keep them in step: a delta of 40 takes an offset of 200 to 240, and one
  // of -250 stops at 0.
  const float delta = list.anchor_delta();
  x += delta;
  if (pin.state && !pin.pinned)
    pin.state->offset_y = std::max(0.0, pin.state->offset_y + static_cast<double>(delta));
  x = std::max(x, 0.0f);

  // The window; rows that leave it are recorded.
  el::virtual_list::KeySet taken = std::exchange(list.mounted, {});
  // The rows mounted so far are offered to the selection only in the first pass of a list with a
  // source, and not for an instant change.
  const bool keep_mounted = !m.later_pass && source && !tx.instant;
  list.select(pin.pinned, keep_mounted ? &taken : nullptr, x);
  if (force_all) list.place(0, list.count());
  // Only rows still in the list are recorded, which tells a row that left the window from one that
  // was removed.
  for (const std::string& key : taken) {
    const std::optional<std::size_t> i = list.index_of(key);
    if (i && (*i < list.start || *i >= list.end))
      r.scrolling.virtual_keys.insert(row_path(path, key));
  }
  list.mounted = std::move(taken);

  // Spacer padding.
  e.style_mut().set_pad_top(list.pad_top + list.above);
  // The rows left out keep their room as padding: a bottom padding of 8 with 1200 of rows below
  // becomes 1208. take_padding has to read the style before this, or the spacer would pass for the
  // stack's own padding.
  e.style_mut().set_pad_bottom(list.pad_bottom + list.below);

  m.populate_virtual_children(e, path, std::move(source), row_flag, group);
}

}  // namespace

void Measurement::window_tree(el::El& e, std::string_view parent_path, std::size_t index,
                              const Viewport& parent, float available, const el::tx::Tx& tx,
                              bool force_all, bool row_flag,
                              std::optional<std::string_view> group) {
  // Subtrees without a virtual stack are left as they are, with their memos not expanded by this
  // walk.
  if (!e.has_virtual()) return;
  e.expand_memo();
  const float bound = el::virtual_list::height_bound(e.style(), available);
  const std::string path = flatten::node_path(parent_path, e.get_key(), index);
  row_flag = row_flag || e.extras().row_flag != 0;
  // Must come before the children are read: it replaces them by the mounted rows, and the loop
  // below then resolves stacks nested in those rows.
  if (e.extras().row_estimate) window_list(*this, e, path, parent, tx, force_all, row_flag, group);

  const bool scrolls = e.extras().scroll.has_value();
  const el::virtual_list::ChildBounds bounds =
      el::virtual_list::child_bounds(e.style(), scrolls, e.get_children(), bound);
  if (e.extras().selection_group) group = path;
  // Handed down one level only, so a stack sees the mode of its direct parent; with a plain
  // element in between it would see None and end in the fatal.
  const Viewport here{path, types::scroll_viewport(e.extras().scroll), bound};
  std::vector<el::El>& children = e.children_mut();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!children[i].has_virtual()) continue;
    window_tree(children[i], path, i, here, bounds.of(children[i].style()), tx, force_all, row_flag,
                group);
  }
}

void Measurement::populate_virtual_children(el::El& stack, const std::string& path,
                                            Rc<el::virtual_rows::RowSource> source, bool row_flag,
                                            std::optional<std::string_view> group) {
  WindowState& r = *rt;
  states::States states = handler_states_ref(r);
  const auto found = r.scrolling.virtual_lists.find(path);
  // window_list creates the entry, so its absence means that the stack was never resolved.
  if (found == r.scrolling.virtual_lists.end()) quarl::fatal("no entry found for key");
  VirtualList& list = found->second;
  if (stack.extras().selection_group) group = path;
  list.selection.group = group ? std::optional<std::string>(*group) : std::nullopt;
  list.row_flag = row_flag ? 1 : 0;
  // No element hides its subtree here; a hidden list would capture nothing.
  list.selection.hidden = false;
  list.selection.texts.clear();
  list.selection.copy_handlers.clear();
  list.selection.rows.clear();
  // Taken from the new window, so a pinned row that has just scrolled into view is mounted and not
  // captured.
  const std::vector<std::size_t> extras = extra_rows(list);
  const std::uint64_t stamp = r.layout.commit_count;

  if (!source) {
    list.selection.source.reset();
    std::vector<el::El>& children = stack.children_mut();
    // Runs while the children still hold every row, as the row member may lie outside the window.
    // Only the first pass does it, so the previous row is not replaced twice.
    if (!later_pass && stack.focus() && stack.focus()->row_group) {
      const auto member = std::find_if(children.begin(), children.end(), [](const el::El& c) {
        return c.get_key() && c.focus() && c.focus()->row_member;
      });
      if (member != children.end()) {
        // The previous row is replaced only when the member really changes: going from a to b
        // leaves a as previous, and further frames on b keep it.
        if (list.focus_row != member->get_key()) {
          list.previous_focus_row = std::move(list.focus_row);
          list.focus_row = *member->get_key();
        }
      } else if (list.focus_row) {
        list.previous_focus_row = std::exchange(list.focus_row, std::nullopt);
      }
    }
    // Mounted rows slide to the front in place: for a window of 3..6 out of 10, rows 3, 4 and 5
    // move to 0, 1 and 2, and the tail is erased.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
      el::El& child = children[i];
      if (i >= list.start && i < list.end) {
        child.extras_mut().quiet_mount = list.mounts_quietly(i, stamp) ? 1 : 0;
        if (kept != i) children[kept] = std::move(child);
        ++kept;
        continue;
      }
      // Inputs and texts have to be read before the row is moved into the selection's rows, which
      // leaves the child empty.
      measure::collect_virtual_inputs(child, path, i, row_flag, r.input.inputs);
      if (lists_index(extras, i)) {
        virtual_selection::collect_virtual_row_selection(
            child, path, list.keys()[i], i, group, list.selection.hidden, list.selection.texts,
            list.selection.copy_handlers);
      }
      list.selection.rows.insert_or_assign(i, std::move(child));
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(kept), children.end());
    return;
  }

  std::vector<std::uint8_t> quiet;
  quiet.reserve(list.end - list.start);
  for (std::size_t i = list.start; i < list.end; ++i)
    quiet.push_back(list.mounts_quietly(i, stamp) ? 1 : 0);
  std::optional<std::size_t> focused;
  // The slash after the list's path rules out a sibling whose name merely begins the same way. A
  // focused row inside the window needs no extra build, so only one outside it is noted.
  if (list.focused_row && r.input.focus && r.input.focus->size() > path.size() &&
      r.input.focus->starts_with(path) && (*r.input.focus)[path.size()] == '/') {
    const std::optional<std::size_t> i = list.index_of(*list.focused_row);
    if (i && (*i < list.start || *i >= list.end)) focused = i;
  }
  auto build = [&](std::size_t i) {
    return build_indexed_row(*source, states, path, list.keys()[i], i, r.layout.apply_keys);
  };
  // The row is built although it is not mounted, so that its focused input stays among the inputs.
  // If it is pinned as well, the same element serves for the texts.
  if (focused) {
    const el::El row = build(*focused);
    measure::collect_virtual_inputs(row, path, *focused, row_flag, r.input.inputs);
    if (lists_index(extras, *focused)) {
      virtual_selection::collect_virtual_row_selection(
          row, path, list.keys()[*focused], *focused, group, list.selection.hidden,
          list.selection.texts, list.selection.copy_handlers);
    }
  }
  for (std::size_t i : extras) {
    // Already captured above; a second capture would list its texts twice.
    if (focused && i == *focused) continue;
    const el::El row = build(i);
    virtual_selection::collect_virtual_row_selection(row, path, list.keys()[i], i, group,
                                                     list.selection.hidden, list.selection.texts,
                                                     list.selection.copy_handlers);
  }
  std::vector<el::El> rows;
  rows.reserve(list.end - list.start);
  for (std::size_t i = list.start; i < list.end; ++i) {
    el::El row = build(i);
    // The flags count from the window's start: in a window of 10..20, row 12 reads entry 2.
    row.extras_mut().quiet_mount = quiet[i - list.start];
    rows.push_back(std::move(row));
  }
  stack.children_mut() = std::move(rows);
  // Handed over last, because `build` reads through this pointer until the final row is made.
  list.selection.source = std::move(source);
}

// Returns true when some list's window does not cover its viewport with the measured heights, so
// another pass is wanted. The loop does not stop at the first such list, as the others still have
// to take in their heights.
bool Measurement::measure_virtuals(const std::vector<types::Node>& nodes, bool instant) {
  WindowState& r = *rt;
  bool again = false;
  for (auto& [path, list] : r.scrolling.virtual_lists) {
    const auto stack = std::find_if(nodes.begin(), nodes.end(),
                                    [&](const types::Node& n) { return n.path == path; });
    if (stack == nodes.end()) continue;
    const auto s = static_cast<std::uint32_t>(stack - nodes.begin());
    for (std::size_t j = s + 1; j < nodes.size() && nodes[j].parent && *nodes[j].parent >= s; ++j) {
      if (*nodes[j].parent != s) continue;
      if (!nodes[j].key) quarl::fatal("virtual rows require stable keys");
      // Heights go in first: the anchor delta, the largest offset and the row ends below all
      // depend on them.
      list.set_height(*nodes[j].key, nodes[j].rect.h);
    }
    const auto vp = std::find_if(nodes.begin(), nodes.end(), [&](const types::Node& n) {
      return n.path == list.viewport_path;
    });
    if (vp == nodes.end()) continue;
    list.viewport = vp->rect.h;
    list.list_top = std::max(0.0f, stack->rect.y - vp->rect.y);
    if (vp->cold.is_none() || vp->cold->scroll == types::ScrollViewport::None) {
      quarl::fatal("virtual stack must be the direct child of a scroll viewport");
    }
    const bool sticks = vp->cold->scroll == types::ScrollViewport::SticksToBottom;
    const auto st = r.scrolling.scrolls.find(vp->id.value);
    types::ScrollState* state = st == r.scrolling.scrolls.end() ? nullptr : &st->second;
    bool pinned = false;
    double offset = 0;
    // The same choice as in viewport_pin, repeated because the state may have changed since.
    if (instant && sticks) {
      pinned = true;
      offset = state ? state->offset_y : 0;
    } else if (state && state->stuck) {
      pinned = true;
      offset = state->offset_y;
    } else if (state) {
      // The new heights may have moved the anchor row, so the offset follows it; a pinned list is
      // not shifted.
      state->offset_y = std::max(0.0, state->offset_y + static_cast<double>(list.anchor_delta()));
      offset = state->offset_y;
    } else {
      pinned = sticks;
    }
    const float m = list.max_offset();
    // Comparisons with NaN are false, so an unpinned list would otherwise pass for fully covered.
    if (std::isnan(m)) quarl::fatal("virtual list extent is not a number");
    const float bottom = list.row_end(list.end) - list.above;
    bool more = false;
    if (pinned) {
      // At the bottom only missing height matters: mounted rows of 300 in a viewport of 500 ask
      // for more, unless the window already starts at row 0.
      more = list.start != 0 && list.viewport > std::max(0.0f, bottom);
    } else {
      const float v = std::min(m, std::max(0.0f, static_cast<float>(offset) - list.list_top));
      // The view begins above the first mounted row: with 400 above and a padding of 10, an offset
      // of 380 lies before 410.
      if (list.start != 0 && v < list.above + list.pad_top) {
        more = true;
      } else if (list.end < list.count()) {
        // The view ends below the last mounted row: offset 380 plus a viewport of 300 is 680, past
        // a row end of 650 plus 10 of padding.
        more = v + list.viewport > list.row_end(list.end) + list.pad_top;
      }
    }
    again = again || more;
  }
  return again;
}

}  // namespace commit

namespace commit::virtual_window {

void give_back(WindowState& rt, std::vector<types::Node>&& nodes,
               quarl_layout::store::LayoutStore&& store, std::vector<memo_reuse::MovedSpan>&& spans,
               std::vector<std::pair<std::uint32_t, std::uint32_t>>&& paths,
               std::vector<memo_reuse::PendingFlat>&& pending) {
  // Has to run before the clearing, since it works from the nodes, spans and paths. The emptied
  // vectors then go back with their capacity, so the next use need not allocate again.
  memo_reuse::restore_moved_nodes(nodes, rt.layout.nodes, spans, paths);
  nodes.clear();
  rt.layout.prev_nodes = std::move(nodes);
  pending.clear();
  rt.layout.memo.pending_memos = std::move(pending);
  spans.clear();
  paths.clear();
  rt.layout.memo.moved_spans = std::move(spans);
  rt.layout.memo.moved_paths = std::move(paths);
  rt.layout.store = std::move(store);
}

bool in_unmounted_row(const WindowState& rt, std::string_view key) {
  for (const auto& [path, list] : rt.scrolling.virtual_lists) {
    if (key.size() <= path.size() + 1 || !key.starts_with(path) || key[path.size()] != '/')
      continue;
    // For list `a/l` and key `a/l/r7/x` the rest is `r7/x` and the row `r7`. A row the list does
    // not know does not count as unmounted.
    const std::string_view rest = key.substr(path.size() + 1);
    const std::string_view row = rest.substr(0, rest.find('/'));
    if (const std::optional<std::size_t> i = list.index_of(row);
        i && (*i < list.start || *i >= list.end))
      return true;
  }
  return false;
}

void note_focused_rows(WindowState& rt) {
  if (!rt.input.focus) return;
  const std::string& focus = *rt.input.focus;
  const std::optional<std::uint32_t> at = rt.layout.index_of(std::string_view(focus));
  for (auto& [path, list] : rt.scrolling.virtual_lists) {
    const bool inside =
        focus.size() > path.size() && focus.starts_with(path) && focus[path.size()] == '/';
    // When the focused node is in the layout the nodes decide: each list forgets its row, and a
    // list around the focus takes the ancestor that is its direct child. With nested lists each
    // one finds its own row.
    if (at) {
      list.focused_row.reset();
      if (!inside) continue;
      for (std::uint32_t i = *at; rt.layout.nodes[i].parent; i = *rt.layout.nodes[i].parent) {
        if (rt.layout.nodes[*rt.layout.nodes[i].parent].path != path) continue;
        list.focused_row = rt.layout.nodes[i].key;
        break;
      }
      continue;
    }
    if (!inside) continue;
    // Without a node only the path is left to go by. Lists not around the focus keep what they
    // had.
    const std::string_view rest = std::string_view(focus).substr(path.size() + 1);
    // Matches whole segments: for a rest of `r1/x` the key `r1` holds and `r` does not.
    auto holds = [&](const std::string& key) {
      return rest.starts_with(key) && (rest.size() == key.size() || rest[key.size()] == '/');
    };
    // Saves going through all keys while the remembered row still fits.
    if (list.focused_row && holds(*list.focused_row)) continue;
    list.focused_row.reset();
    for (const std::string& key : list.keys()) {
      if (!holds(key)) continue;
      list.focused_row = key;
      break;
    }
  }
}

std::pair<bool, float> list_scroll(const WindowState& rt, const VirtualList& list) {
  const auto id = rt.layout.index_of_key.find(list.viewport_path);
  if (id != rt.layout.index_of_key.end()) {
    if (const auto st = rt.scrolling.scrolls.find(id->second.value);
        st != rt.scrolling.scrolls.end()) {
      if (st->second.stuck) return {true, 0.0f};
      return {false, std::max(0.0f, static_cast<float>(st->second.offset_y) - list.list_top)};
    }
  }
  // Without a scroll state the viewport's mode decides: one that sticks to the bottom counts as
  // pinned, any other stands at the top.
  bool sticks = false;
  for (const types::Node& n : rt.layout.nodes) {
    if (n.path != list.viewport_path) continue;
    sticks = n.cold.is_some() && n.cold->scroll == types::ScrollViewport::SticksToBottom;
    break;
  }
  return {sticks, 0.0f};
}

void relayout_anchors(WindowState& rt) {
  for (auto& [path, list] : rt.scrolling.virtual_lists) {
    const auto [pinned, x] = list_scroll(rt, list);
    // Limited to the largest offset, so a scroll left beyond the end of a shortened list still
    // looks for its anchor within it.
    list.anchor = pinned ? std::nullopt : list.first_visible(std::min(list.max_offset(), x));
  }
}

void relayout_quiet_flags(WindowState& rt, std::vector<types::Node>& carried) {
  for (auto& [path, list] : rt.scrolling.virtual_lists) {
    const std::optional<std::uint32_t> stack = rt.layout.index_of(std::string_view(path));
    // Positions come from the layout but are used in `carried`, so both must hold their nodes in
    // the same order; a stack past the end is skipped.
    if (!stack || *stack >= carried.size()) continue;
    for (std::size_t j = *stack + 1;
         j < carried.size() && carried[j].parent && *carried[j].parent >= *stack; ++j) {
      types::Node& n = carried[j];
      if (*n.parent != *stack || !n.key) continue;
      const std::optional<std::size_t> i = list.index_of(*n.key);
      // A row whose key has left the list gets 0.
      n.quiet_mount = i && list.mounts_quietly(*i, rt.layout.commit_count) ? 1 : 0;
    }
  }
}

bool relayout_gives_up(WindowState& rt) {
  for (auto& [path, list] : rt.scrolling.virtual_lists) {
    const auto id = rt.layout.index_of_key.find(list.viewport_path);
    if (id == rt.layout.index_of_key.end()) continue;
    const auto st = rt.scrolling.scrolls.find(id->second.value);
    if (st == rt.scrolling.scrolls.end()) continue;
    const bool pinned = st->second.stuck;
    const float x = std::max(0.0f, static_cast<float>(st->second.offset_y) - list.list_top);
    // One list is enough: either it wants another window, or its spare is larger than a viewport.
    // Lists without a scroll state have no say.
    if (list.needs_window(pinned, x) || list.spare(pinned, x).first > list.viewport) return true;
  }
  return false;
}

}  // namespace commit::virtual_window

namespace {

// The scroller's stuck flag and the list's offset in it; none when the scroller has no state.
std::optional<std::pair<bool, float>> scroller_of_list(const WindowState& rt,
                                                       const VirtualList& list) {
  const auto id = rt.layout.index_of_key.find(list.viewport_path);
  if (id == rt.layout.index_of_key.end()) return std::nullopt;
  const auto st = rt.scrolling.scrolls.find(id->second.value);
  if (st == rt.scrolling.scrolls.end()) return std::nullopt;
  return std::pair{st->second.stuck,
                   std::max(0.0f, static_cast<float>(st->second.offset_y) - list.list_top)};
}

}  // namespace

bool wants_window(const WindowState& w, std::string_view list_key, const VirtualList& list) {
  const std::optional<std::uint32_t> at = w.layout.index_of(list_key);
  // A list on its way out is not given new rows, even if it is scrolled.
  if (!at || subtree_exiting(w.motion, w.layout, *at)) return false;
  const auto scrolled = scroller_of_list(w, list);
  return scrolled && list.needs_window(scrolled->first, scrolled->second);
}

void note_drawn_rows(ScrollingState& scrolling, LayoutState& layout, PaintState& paint) {
  // Cleared for all lists before the checks, so an early return or a skipped list leaves no rows
  // from an earlier drawing.
  for (auto& [path, list] : scrolling.virtual_lists) list.drawn_rows.clear();
  // The boxes are matched to nodes by position, which means nothing once the counts differ.
  if (paint.drawn_boxes.size() != layout.nodes.size()) return;
  for (auto& [path, list] : scrolling.virtual_lists) {
    const std::optional<std::uint32_t> stack = layout.index_of(path);
    const std::optional<std::uint32_t> scroller = layout.index_of(list.viewport_path);
    if (!stack || !scroller) continue;
    const float band_top = paint.drawn_boxes[*scroller].y;
    const float band_bottom = band_top + paint.drawn_boxes[*scroller].h;
    for (std::uint32_t i = *stack + 1; i < layout.nodes.size(); ++i) {
      const std::optional<std::uint32_t> parent = layout.nodes[i].parent;
      if (!parent || *parent < *stack) break;  // past the list's subtree
      if (*parent != *stack || !layout.nodes[i].key) continue;
      const quarl_motion::value::Rect& row = paint.drawn_boxes[i];
      // Touching edges do not count: with a band of 100..400, a row at 60 of height 40 ends at 100
      // and is left out, while one of height 41 is taken. Rows without height are left out too.
      if (row.h > 0 && row.y < band_bottom && band_top < row.y + row.h)
        list.drawn_rows.push_back(*layout.nodes[i].key);
    }
  }
}

bool report_visible_rows(WindowState& w) {
  bool queued = false;
  for (std::uint32_t i = 0; i < w.layout.nodes.size(); ++i) {
    const types::Node& n = w.layout.nodes[i];
    if (n.handlers.is_none() || !n.handlers->reports || !n.handlers->reports->on_visible_rows)
      continue;
    const auto found = w.scrolling.virtual_lists.find(n.path);
    if (found == w.scrolling.virtual_lists.end() || subtree_exiting(w.motion, w.layout, i))
      continue;
    VirtualList& list = found->second;
    // A list whose scroller has no state is reported as if it stood at the top.
    const auto [pinned, x] = scroller_of_list(w, list).value_or(std::pair{false, 0.0f});
    const el::virtual_list::Range range = list.visible_range(pinned, x);
    // Nothing is queued until the range differs from the one last reported.
    if (list.reported == range) continue;
    list.reported = range;
    // A report still waiting for the same list is dropped first: if 0..10 is queued and the range
    // becomes 2..12, only 2..12 is delivered. Other kinds of action and reports of other lists
    // stay.
    w.requests.actions.retain([&](const action::Queued& q) {
      const auto* queued_rows = std::get_if<action::kind::VisibleRows>(&q.action);
      return queued_rows == nullptr || queued_rows->key != n.path;
    });
    w.requests.actions.push(action::kind::VisibleRows{n.path, range.first, range.second});
    queued = true;
  }
  return queued;
}

}  // namespace quarl::runtime
