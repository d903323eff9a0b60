/*
 * Rebuilds the node list after virtual lists have scrolled, moving kept nodes and flattening just
 * the rows that enter a window. Each list is first planned against the previous nodes, then its
 * entering rows are built inside a partial memo scope, and one walk over the previous list
 * assembles the new one. The plans carry the window, the kept slices and the built rows between
 * these steps, while `remap` translates previous indices into new ones. Planning has to finish for
 * all lists before building starts, and building before the first node is moved, because a
 * declined remount must leave the previous nodes in place.
 */
#include "runtime/commit/remount.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>
#include <utility>

#include "el/el.h"
#include "el/input.h"
#include "el/key_diagnostics.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "quarl_base/fatal.h"
#include "quarl_layout/store.h"
#include "runtime/commit/flatten.h"
#include "runtime/commit/measure.h"
#include "runtime/commit/virtual_selection.h"
#include "runtime/commit/virtual_window.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo.h"
#include "runtime/state/scroll.h"
#include "runtime/state/selection.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace quarl::runtime::commit {

namespace remount {

namespace {

// Fills `remap` at the start; nodes of rows that leave a window keep this value, since they are
// not moved.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The end of node i's subtree: the run of following nodes whose parent index is not smaller.
std::uint32_t subtree_end(const std::vector<types::Node>& nodes, std::uint32_t i) {
  // Relies on depth-first order. With i = 2, nodes 3 and 4 having parents 2 and 3 and node 5
  // having parent 0, the result is 5. A node without a parent ends the run too.
  std::uint32_t j = i + 1;
  while (j < nodes.size() && nodes[j].parent && *nodes[j].parent >= i) ++j;
  return j;
}

// A missing entry is fatal here, whereas `present` returns nothing for it and lets `refusal` turn
// the same lookup into a reason.
std::uint32_t node_at(const WindowState& rt, std::string_view path) {
  const auto id = rt.layout.index_of_key.find(path);
  if (id == rt.layout.index_of_key.end()) quarl::fatal("no entry found for key");
  const auto at = rt.layout.index_of_id.find(id->second.value);
  if (at == rt.layout.index_of_id.end()) quarl::fatal("no entry found for key");
  return at->second;
}

// A node found through both maps at its own path.
std::optional<std::uint32_t> present(const WindowState& rt, std::string_view path) {
  const auto id = rt.layout.index_of_key.find(path);
  if (id == rt.layout.index_of_key.end()) return std::nullopt;
  const auto at = rt.layout.index_of_id.find(id->second.value);
  if (at == rt.layout.index_of_id.end() || at->second >= rt.layout.nodes.size())
    return std::nullopt;
  const types::Node& n = rt.layout.nodes[at->second];
  // The maps alone are not enough: an entry left from another list could point at a different
  // node, so the node's own id and path must agree.
  if (n.id != id->second || n.path != path) return std::nullopt;
  return at->second;
}

bool is_stack(const types::Node& n) { return n.cold.is_some() && n.cold->virtual_stack; }

}  // namespace

el::El build_indexed_row(const el::virtual_rows::RowSource& rows, states::States& states,
                         std::string_view list_path, std::string_view row_key, std::size_t index,
                         std::optional<std::vector<std::string>>& collector) {
  // `plan_list` makes its keep tags from the same list path and row key, so a row has one tag
  // whether it is built or kept.
  const std::uint64_t tag = memo::virtual_row_tag(list_path, row_key);
  el::El row = memo::in_virtual_row(tag, [&] { return rows.build(states, index); });
  (void)std::move(row).key(row_key);
  if (!el::key_diagnostics::clean(row)) {
    // The repair works with the full row path, so reported duplicates are located within the list
    // and not just within the row.
    std::vector<el::key_diagnostics::Duplicate> duplicates =
        el::key_diagnostics::repair_at(row, virtual_window::row_path(list_path, row_key));
    virtual_window::deliver_appended(duplicates, collector);
  }
  return row;
}

void move_slice(std::vector<types::Node>& previous, std::uint32_t first, std::uint32_t end,
                std::vector<std::uint32_t>& remap, std::vector<types::Node>& out,
                quarl_layout::store::LayoutStore& store, std::optional<std::uint32_t> parent,
                std::vector<memo_reuse::MovedSpan>& spans) {
  if (first >= end) return;
  const std::size_t start = out.size();
  for (std::uint32_t k = first; k < end; ++k) {
    const auto at = static_cast<std::uint32_t>(out.size());
    remap[k] = at;
    // The placeholder is made from the node before the move empties it, and put in its place
    // afterwards.
    types::Node keep = memo_reuse::moved_placeholder(previous[k]);
    types::Node& node = out.emplace_back(std::move(previous[k]));
    previous[k] = std::move(keep);
    if (k == first) {
      node.parent = parent;
    } else if (node.parent) {
      // The parent was moved earlier in this loop, so its entry is filled. For a slice [10, 13)
      // appended at 7, node 12 with parent 11 lands at 9 and gets parent 8.
      node.parent = remap[*node.parent];
    }
    // The slot travels with the node, but its owner index has to follow the node's new position.
    store.reuse_slot(node.layout_slot, at);
  }
  // Neighbouring slices join when they continue the last span in both lists. After a span of new
  // 4, old 9, length 3, a slice from old 12 placed at new 7 extends it; one from old 15 starts a
  // new span.
  if (!spans.empty() && spans.back().new_start + spans.back().len == start &&
      spans.back().old_start + spans.back().len == first) {
    spans.back().len += end - first;
  } else {
    spans.push_back(memo_reuse::MovedSpan{start, first, end - first, true, true});
  }
}

// The first matching reason is returned. The cheap checks on the whole window come before the
// walks over nodes and lists.
std::string_view refusal(const WindowState& rt, const el::tx::Tx& tx) {
  if (rt.layout.needs_relayout) return "viewport change";
  if (const std::string_view no = fast_path_refusal(rt, tx); !no.empty()) return no;
  if (rt.scrolling.virtual_lists.empty()) return "no virtual list";
  for (const types::Node& n : rt.layout.nodes) {
    if (n.text && (*n.text)->concealed) return "concealed text";
  }
  for (const auto& [path, list] : rt.scrolling.virtual_lists) {
    // The window must lie within the list and have as many mounted keys as rows, or the previous
    // nodes cannot serve as its starting point.
    if (list.end > list.count() || list.mounted.size() != list.end - list.start)
      return "window not mounted";
    const std::optional<std::uint32_t> stack = present(rt, path);
    if (!stack || !is_stack(rt.layout.nodes[*stack])) return "list node missing";
    const std::optional<std::uint32_t> scroller = present(rt, list.viewport_path);
    if (!scroller) return "scroller missing";
    const types::Node& s = rt.layout.nodes[*scroller];
    if (is_stack(s) || s.cold.is_none() || s.cold->scroll == types::ScrollViewport::None ||
        s.cold->scroll_x_kind != types::ScrollXKind::None) {
      return "scroller is no vertical scroll viewport";
    }
    // The assembling walk jumps from a stack to the end of its subtree, so a stack inside another
    // would not be reached. The '/' test makes "a/b/c" nested in "a/b" but not "a/bc".
    for (const auto& [other, unused] : rt.scrolling.virtual_lists) {
      if (path.size() > other.size() && path.starts_with(other) && path[other.size()] == '/')
        return "nested list";
    }
  }
  return "";
}

namespace {

// The list's new window, what of the previous nodes it keeps and which rows outside it still
// count (the focused row, pinned rows); `keep_tags` gains the memo tags of the kept rows.
void plan_list(WindowState& r, ListPlan& p, const std::string& path,
               el::virtual_list::VirtualList& list,
               std::unordered_set<std::uint64_t, FxHash>& keep_tags) {
  const std::vector<types::Node>& previous = r.layout.nodes;
  p.path = path;
  p.list = &list;
  list.keys_changed = false;
  p.stack = node_at(r, path);
  p.stack_end = subtree_end(previous, p.stack);
  // Steps from one direct child to the next by skipping its subtree. Children without a key get no
  // slice, so they are not carried over; for a repeated key the first child stays.
  for (std::uint32_t j = p.stack + 1; j < p.stack_end;) {
    const std::uint32_t e = subtree_end(previous, j);
    if (previous[j].parent == p.stack && previous[j].key)
      p.slices.emplace(*previous[j].key, std::pair{j, e});
    j = e;
  }
  const types::Node& viewport = previous[node_at(r, list.viewport_path)];
  if (viewport.cold.is_none() || viewport.cold->scroll == types::ScrollViewport::None) {
    quarl::fatal("virtual stack must be the direct child of a scroll viewport");
  }
  list.viewport = viewport.rect.h;
  const auto st = r.scrolling.scrolls.find(viewport.id.value);
  types::ScrollState* state = st == r.scrolling.scrolls.end() ? nullptr : &st->second;
  // Turns the viewport's offset into one measured from the list's top: 500 with a list top of 120
  // gives 380. Above the list, or without a scroll state, it is 0.
  const float offset =
      state ? std::max(0.0f, static_cast<float>(state->offset_y) - list.list_top) : 0.0f;
  // Before a scroll state exists, the viewport's own kind decides whether it starts out held at
  // the bottom.
  const bool pinned =
      state ? state->stuck : viewport.cold->scroll == types::ScrollViewport::SticksToBottom;
  // The anchor must be set before its delta is asked for. The same delta then goes into the stored
  // scroll offset and into the window selection below, so the two agree. A pinned list has no
  // anchor and its stored offset is left alone.
  list.anchor = pinned ? std::nullopt : list.first_visible(offset);
  const float delta = list.anchor_delta();
  if (state && !pinned)
    state->offset_y = std::max(0.0, state->offset_y + static_cast<double>(delta));
  // The mounted set is taken out so that `select` can be handed it; what it holds after the call
  // goes back as the new mounted set.
  el::virtual_list::KeySet taken = std::exchange(list.mounted, {});
  list.select(pinned, &taken, std::max(0.0f, offset + delta));
  for (const std::string& key : taken) {
    const std::optional<std::size_t> i = list.index_of(key);
    // Mounted keys that lie outside the new window are recorded by path. Keys no longer in the
    // list have no index and are passed over.
    if (i && (*i < list.start || *i >= list.end))
      r.scrolling.virtual_keys.insert(virtual_window::row_path(path, key));
  }
  list.mounted = std::move(taken);
  p.window = {list.start, list.end};
  p.group_path = list.selection.group;
  p.row_flag = list.row_flag;
  p.pinned = virtual_window::extra_rows(list);
  // The '/' after the list path keeps a sibling with a longer name from matching. For path
  // "main/log" and focus "main/log/r7/field", the key looked up is "r7". A focused row inside the
  // window needs no entry here.
  if (r.input.focus && r.input.focus->size() > path.size() + 1 &&
      r.input.focus->starts_with(path) && (*r.input.focus)[path.size()] == '/') {
    const std::string_view rest = std::string_view(*r.input.focus).substr(path.size() + 1);
    const std::optional<std::size_t> i = list.index_of(rest.substr(0, rest.find('/')));
    if (i && (*i < list.start || *i >= list.end)) p.focused = i;
  }
  // Emptied here because `build_entering_rows` collects them again for the pinned rows.
  list.selection.texts.clear();
  list.selection.copy_handlers.clear();
  p.rows = list.selection.source;
  // Rows that have a slice are moved and not built, so building gives the memo scope no sign of
  // them; their tags tell it which ones remain.
  for (std::size_t i = list.start; i < list.end; ++i) {
    if (p.slices.contains(list.keys()[i]))
      keep_tags.insert(memo::virtual_row_tag(path, list.keys()[i]));
  }
}

// The rows entering the plan's window are built (a row source) or taken from the parked ones;
// the focused and pinned rows outside it give their inputs and selectable texts. False when a
// row needs a full pass.
bool build_entering_rows(WindowState& r, ListPlan& p, states::States& states) {
  namespace vs = selectable::virtual_selection;
  // Rows outside the window are read for their inputs and selectable texts but not mounted, while
  // rows inside it are consumed. The pass must therefore treat the two groups differently when
  // their elements are parked.
  el::virtual_list::VirtualList& list = *p.list;
  // A child row's element is the parked one; a row source builds it.
  auto row_of = [&](std::size_t i, bool take) -> std::optional<el::El> {
    if (p.rows)
      return build_indexed_row(*p.rows, states, p.path, list.keys()[i], i, r.layout.apply_keys);
    const auto parked = list.selection.rows.find(i);
    if (parked == list.selection.rows.end()) return std::nullopt;
    // A clone leaves the parked element where it is, for rows that are just read. Taking it
    // removes the entry, which `put_back_parked` restores if the remount is declined.
    if (!take) return parked->second.clone();
    el::El row = std::move(parked->second);
    list.selection.rows.erase(parked);
    return row;
  };
  const std::optional<std::string_view> group =
      p.group_path ? std::optional<std::string_view>(*p.group_path) : std::nullopt;
  auto pinned = [&](std::size_t i) {
    return std::find(p.pinned.begin(), p.pinned.end(), i) != p.pinned.end();
  };
  if (p.focused) {
    if (std::optional<el::El> row = row_of(*p.focused, false)) {
      measure::collect_virtual_inputs(*row, p.path, *p.focused, p.row_flag != 0, r.input.inputs);
      // A row that is both focused and pinned gives its inputs and its selection from one element;
      // the loop below skips it so that nothing is collected twice.
      if (pinned(*p.focused)) {
        vs::collect_virtual_row_selection(*row, p.path, list.keys()[*p.focused], *p.focused, group,
                                          list.selection.hidden, list.selection.texts,
                                          list.selection.copy_handlers);
      }
    }
  }
  for (std::size_t i : p.pinned) {
    if (p.focused && i == *p.focused) continue;
    if (std::optional<el::El> row = row_of(i, false)) {
      vs::collect_virtual_row_selection(*row, p.path, list.keys()[i], i, group,
                                        list.selection.hidden, list.selection.texts,
                                        list.selection.copy_handlers);
    }
  }
  // Going upwards through the window leaves `built` in row order, which `mount_stack` depends on.
  for (std::size_t i = p.window.first; i < p.window.second; ++i) {
    if (p.slices.contains(list.keys()[i])) continue;
    std::optional<el::El> row = row_of(i, true);
    // A child row no longer parked, or a row holding a list of its own, is a full pass's.
    if (!row || row->has_virtual()) {
      // This row has left the parked map but is not in `built`, so it is noted separately to be
      // put back. A row made by a source can simply be dropped.
      if (row && !p.rows) p.taken_parked.emplace_back(i, std::move(*row));
      return false;
    }
    p.built.emplace_back(i, std::move(*row));
  }
  return true;
}

// What the remount assembles the new node list into.
struct Assembly {
  std::vector<types::Node>& previous;
  std::vector<types::Node>& nodes;
  quarl_layout::store::LayoutStore& store;
  // Previous index to new index, filled as nodes are moved and read to rewrite parents.
  std::vector<std::uint32_t>& remap;
  std::vector<memo_reuse::MovedSpan>& spans;
  flatten::FlattenContext& fcx;
  float scale;
};

// Moves the stack at previous index `i` over, under `up`, with its window's rows: kept rows as
// slices of the previous list, entering rows flattened (`q`: their quiet flags).
void mount_stack(const Assembly& a, ListPlan& p, const std::vector<std::uint8_t>& q,
                 std::uint32_t i, std::optional<std::uint32_t> up) {
  std::vector<types::Node>& previous = a.previous;
  std::vector<types::Node>& nodes = a.nodes;
  quarl_layout::store::LayoutStore& store = a.store;
  std::vector<std::uint32_t>& remap = a.remap;
  std::vector<memo_reuse::MovedSpan>& spans = a.spans;
  flatten::FlattenContext& fcx = a.fcx;
  const auto at = static_cast<std::uint32_t>(nodes.size());
  remap[i] = at;
  types::Node keep = memo_reuse::moved_placeholder(previous[i]);
  types::Node& stack = nodes.emplace_back(std::move(previous[i]));
  previous[i] = std::move(keep);
  stack.parent = up;
  stack.text_layout.reset();
  stack.clear_run_layout();
  // The stack gets a span of its own. A kept row directly behind it in both lists is then joined
  // to that span by `move_slice`.
  spans.push_back(memo_reuse::MovedSpan{at, i, 1, true, true});
  // The rows' inherited row state, as the flatten hands it to a stack's children.
  const bool scroller_grows = up && nodes[*up].cold.is_some() && nodes[*up].cold->growth;
  // The stack's own row state wins. Otherwise a growing scroller gives 1 plus the row flag, so a
  // flag of 1 gives 2, and a scroller that does not grow gives 0.
  const std::uint8_t row_state =
      stack.row_state != 0 ? stack.row_state
                           : (scroller_grows ? static_cast<std::uint8_t>(1 + p.row_flag) : 0);
  // These are copied out because adding rows may reallocate `nodes`, after which the `stack`
  // reference would dangle. Later code goes through `nodes[at]`.
  const std::pair<float, float> spring = stack.spring;
  const quarl_layout::store::SlotId stack_slot = stack.layout_slot;
  const types::NodeId stack_id = stack.id;
  // Marks where this stack's children begin on the store's child stack; the row slots pushed below
  // are handed to `sync_node` through this start.
  const std::size_t child_start = store.child_stack_len();
  // Moves on in step with the rows that have no slice. The test on `slices` must match the one in
  // `build_entering_rows`, or rows would be paired with the wrong elements.
  auto built = p.built.begin();
  for (std::size_t row = p.window.first; row < p.window.second; ++row) {
    const std::string& key = p.list->keys()[row];
    if (const auto slice = p.slices.find(key); slice != p.slices.end()) {
      const auto first = static_cast<std::uint32_t>(nodes.size());
      move_slice(previous, slice->second.first, slice->second.second, remap, nodes, store, at,
                 spans);
      // The flags count from the window's start: in a window beginning at 40, row 43 reads entry
      // 3. Entering rows had theirs set on the element before flattening.
      nodes[first].quiet_mount = q[row - p.window.first];
      store.push_child(nodes[first].layout_slot);
      continue;
    }
    std::string path = p.path;
    const flatten::Flat flat =
        flatten::flatten_with_buf(std::move(built->second), at, path, row, row_state, spring,
                                  a.scale, false, store, nodes, fcx);
    ++built;
    store.push_child(flat.slot);
  }
  quarl_layout::style::CompactStyle style = store.slot(stack_slot).style;
  // Set from the list's own figures and not added to the slot's present padding, which an earlier
  // remount may have enlarged already. A top padding of 8 with 1200 above gives 1208.
  style.set_pad_top(p.list->pad_top + p.list->above);
  style.set_pad_bottom(p.list->pad_bottom + p.list->below);
  const auto synced =
      store.sync_node(stack_id, at, std::move(style), false, 0, false, child_start, true);
  nodes[at].layout_slot = synced.slot;
  // The stack's size may change: the ancestors lay out again.
  for (std::optional<std::uint32_t> up_at = nodes[at].parent; up_at; up_at = nodes[*up_at].parent) {
    // The climb uses new indices, which works because the ancestors were moved before the stack.
    store.slot_mut(nodes[*up_at].layout_slot).cache.clear();
  }
}

}  // namespace
}  // namespace remount

// Ends in one of three ways: Decline when a row needs a full pass, Retry when measuring the rows
// calls for another round, or Remounted with the finished measurement. The first two carry no
// measurement.
std::pair<Measurement::Remount, std::optional<Measured>> Measurement::remount_virtuals(
    el::tx::Tx&) {
  using remount::ListPlan;
  WindowState& r = *rt;
  std::vector<types::Node>& previous = r.layout.nodes;

  // Cleared once for all lists, since planning and building add to both list by list.
  r.scrolling.virtual_keys.clear();
  r.input.inputs.clear();

  // Plans point into `virtual_lists`, so its entries must stay in place until the remount ends.
  std::vector<ListPlan> plans;
  plans.reserve(r.scrolling.virtual_lists.size());
  // Gathered over all lists before the memo scope opens, because that one scope covers the rows of
  // every list.
  std::unordered_set<std::uint64_t, FxHash> keep_tags;
  for (auto& [path, list] : r.scrolling.virtual_lists)
    remount::plan_list(r, plans.emplace_back(), path, list, keep_tags);

  // Everything taken from the lists goes back when the remount stops.
  auto put_back_parked = [&] {
    for (ListPlan& p : plans) {
      for (auto& [i, row] : p.taken_parked)
        p.list->selection.rows.insert_or_assign(i, std::move(row));
      p.taken_parked.clear();
      for (auto& [i, row] : p.built) {
        // Rows from a source have no parked entry to return to and are discarded with `built`.
        if (!p.rows) p.list->selection.rows.insert_or_assign(i, std::move(row));
      }
      p.built.clear();
    }
  };

  // The entering rows are built inside a partial memo scope.
  bool declined = false;
  {
    memo::Environment env{.dark = settings.dark,
                          .accents = settings.accents,
                          .blends_srgb = settings.blend_mode,
                          .chrome = settings.chrome,
                          .scale = settings.scale};
    // The cache is moved into the guard for the duration of the build and put back from `finished`
    // below.
    memo::Guard guard = memo::enter_partial(std::exchange(r.layout.memo, memo::MemoCache{}), env,
                                            memo::Seen{r.input.caret, rects}, keep_tags);
    states::States states = handler_states_ref(r);
    for (ListPlan& p : plans) {
      if (!remount::build_entering_rows(r, p, states)) {
        // Leaves the loop without returning, so that the guard is finished and the memo cache goes
        // back into the layout on this path too.
        declined = true;
        break;
      }
    }
    memo::Finished finished = std::move(guard).finish();
    r.layout.memo = std::move(finished.cache);
    // Layout reads the built rows asked for.
    for (const layout_read::LayoutRead& read : finished.replayed) {
      layout_read::note_read_at(layout_reads, read.path, read.comparison, read.extra);
    }
  }
  if (declined) {
    put_back_parked();
    // The outcome counters are 0 for remounted, 1 for retry and 2 for declined.
    ++r.layout.remount_outcomes[2];
    return {Remount::Decline, std::nullopt};
  }

  // Quiet flags for every row of every new window.
  std::vector<std::vector<std::uint8_t>> quiet(plans.size());
  for (std::size_t k = 0; k < plans.size(); ++k) {
    ListPlan& p = plans[k];
    for (std::size_t i = p.window.first; i < p.window.second; ++i) {
      // Kept rows need a flag as well as entering ones, so this covers the whole window, indexed
      // from its first row.
      quiet[k].push_back(p.list->mounts_quietly(i, r.layout.commit_count) ? 1 : 0);
    }
    for (auto& [i, row] : p.built) row.extras_mut().quiet_mount = quiet[k][i - p.window.first];
  }

  // The new node list: kept nodes moved over, each stack with its rows.
  quarl_layout::store::LayoutStore store =
      std::exchange(r.layout.store, quarl_layout::store::LayoutStore::with_capacity(0));
  store.begin_flatten();
  std::vector<std::size_t> order(plans.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // The walk below meets stacks in ascending node order, while the plans follow the order of the
  // list map.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return plans[a].stack < plans[b].stack; });
  // A node above a stack cannot move with its whole subtree, since the rows inside change; marking
  // it makes the walk move it alone.
  std::vector<std::uint8_t> ancestor(previous.size(), 0);
  for (const ListPlan& p : plans) {
    for (std::optional<std::uint32_t> a = previous[p.stack].parent; a; a = previous[*a].parent)
      ancestor[*a] = 1;
  }
  // Takes over the storage of an earlier node list, and below of earlier spans and pending memos;
  // their contents are cleared first.
  std::vector<types::Node> nodes = std::move(r.layout.prev_nodes);
  nodes.clear();
  nodes.reserve(std::max<std::size_t>(32, previous.size()));
  std::vector<std::uint32_t> remap(previous.size(), remount::kNone);
  std::vector<memo_reuse::MovedSpan> spans = std::move(r.layout.memo.moved_spans);
  spans.clear();
  flatten::FlattenContext fcx = flatten::FlattenContext::over(
      previous, id_to_old, r.layout.index_of_key, r.layout.next_node_id, false);
  fcx.pending_memos = std::move(r.layout.memo.pending_memos);
  fcx.pending_memos.clear();
  auto parent_of = [&](std::uint32_t i) -> std::optional<std::uint32_t> {
    if (!previous[i].parent) return std::nullopt;
    // Valid because the walk reaches a parent before its children, so the parent's new index is
    // known.
    return remap[*previous[i].parent];
  };
  std::size_t next = 0;
  // Take root 0, a header at 1 and 2, scroller 3, stack 4 with rows 5 to 10, and footer 11. Node 0
  // moves alone, [1, 3) as a subtree, 3 alone; the stack is mounted and the walk resumes at 11.
  // Nodes 0 to 3 end up in one span.
  for (std::uint32_t i = 0; i < previous.size();) {
    if (next < order.size() && plans[order[next]].stack == i) {
      ListPlan& p = plans[order[next]];
      remount::mount_stack(
          remount::Assembly{previous, nodes, store, remap, spans, fcx, settings.scale}, p,
          quiet[order[next]], i, parent_of(i));
      ++next;
      // Skips the old rows altogether: the kept ones were moved by `mount_stack`, and the rest
      // stay behind in the previous list.
      i = p.stack_end;
      continue;
    }
    if (ancestor[i]) {
      remount::move_slice(previous, i, i + 1, remap, nodes, store, parent_of(i), spans);
      ++i;
      continue;
    }
    const std::uint32_t end = remount::subtree_end(previous, i);
    remount::move_slice(previous, i, end, remap, nodes, store, parent_of(i), spans);
    i = end;
  }
  for (ListPlan& p : plans) p.built.clear();

  // Solve and measure the rows.
  solve(store, nodes.front().layout_slot, nodes);
  // When another round is needed, the nodes, store, spans and pending memos are handed back to the
  // window state, because they were moved out of it above.
  if (measure_virtuals(nodes, false)) {
    virtual_window::give_back(r, std::move(nodes), std::move(store), std::move(spans), {},
                              std::move(fcx.pending_memos));
    ++r.layout.remount_outcomes[1];
    return {Remount::Retry, std::nullopt};
  }
  // Closes what `begin_flatten` opened, after solving and measuring and before the store is moved
  // into the result.
  store.finish_flatten();
  Measured out = result(std::move(store), std::move(nodes), std::move(spans));
  out.pending_flats = std::move(fcx.pending_memos);
  ++r.layout.remount_outcomes[0];
  return {Remount::Remounted, std::move(out)};
}

}  // namespace quarl::runtime::commit
