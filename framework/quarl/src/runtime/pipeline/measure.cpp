/*
 * Measures a window's next tree without applying it. A full pass runs the view, flattens the
 * elements into nodes and layout slots, then solves sizes, positions and text. The relayout path
 * skips the view and solves the existing nodes again at a new viewport. Both borrow the store,
 * node buffers and memo lists from the window, so a `Measured` that is dropped must go through
 * `discard_measured` to hand them back. Passes whose layout reads moved are repeated a bounded
 * number of times, until the view has seen geometry that agrees with its own result.
 */
#include "runtime/commit/measure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <compare>
#include <cstdio>
#include <limits>
#include <utility>
#include <variant>

#include "el/el.h"
#include "el/input.h"
#include "el/key_diagnostics.h"
#include "el/tx.h"
#include "platform/scroll_bars.h"
#include "quarl_base/fatal.h"
#include "quarl_layout/store.h"
#include "runtime/commit/apply.h"
#include "runtime/commit/pass_parts.h"
#include "runtime/commit/relayout.h"
#include "runtime/commit/remount.h"
#include "runtime/commit/system_text.h"
#include "runtime/commit/virtual_window.h"
#include "runtime/pipeline/layout_seen.h"
#include "runtime/pipeline/pipeline.h"
#include "runtime/selection/model.h"
#include "runtime/state/action.h"
#include "runtime/state/input_click.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo.h"
#include "runtime/state/place.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/scroll.h"
#include "runtime/state/selection.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"
#include "theme/theme.h"
#include "titlebar/caption.h"
#include "tooling/commit_why.h"
#include "tooling/interaction.h"
#include "tooling/perf_warn.h"

namespace quarl::runtime::commit {

using quarl_layout::engine::AvailableSpace;
using quarl_layout::store::LayoutStore;
using quarl_layout::store::SlotId;
using quarl_layout::style::CompactStyle;
using quarl_layout::style::Dim;
namespace budget = tooling::perf_warn::budget;

// Per thread like the budget times it reads: the commits of the thread's windows share it.
Timing& timing() {
  thread_local Timing t{[] { return budget::budget(); },
                        [] {
                          return std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                              .count();
                        }};
  return t;
}

// Returns nothing when the zoomed size fits on either side, else the larger room in unzoomed
// units. Taking a margin of 8, near 100, far 120, gap 4 and extent 600: after is 600 - 8 - 124 =
// 468 and before is 100 - 4 - 8 = 88. A size of 300 at zoom 2 needs 600 and fits neither, so the
// limit is floor(467.5) / 2 = 233.5. With no room at all the result is 0, not a negative size.
std::optional<float> keep_inside_limit(float near, float far, float gap, float size, float zoom,
                                       float extent) {
  zoom = std::max(zoom, 0.001f);
  const float after = extent - anchor::kMargin - (far + gap);
  float before = near - gap - anchor::kMargin;
  // A NaN near side takes the far side's room, so the comparisons below work on one usable number.
  if (std::isnan(before)) before = after;
  const float zoomed = size * zoom;
  if (zoomed <= before || zoomed <= after) return std::nullopt;
  return std::max(std::floor(std::max(after, before) - 0.5f), 0.0f) / zoom;
}

namespace {

// A phase timer that reads the clock only when timing is on.
struct PhaseTimer {
  bool on = false;
  double start = 0;
  explicit PhaseTimer(bool enabled) : on(enabled) {
    if (on) start = timing().now_ms();
  }
  // Adds the elapsed time once: `on` is cleared, so a second stop does nothing. A timer that is
  // never stopped reports nothing.
  void stop(std::size_t phase, bool budgeted) {
    if (!on) return;
    const double ms = timing().now_ms() - start;
    if (budgeted) budget::add(ms, phase);
    if (tooling::interaction::ACTIVE) tooling::interaction::add(ms, phase);
    on = false;
  }
};

// Returns whether to read the clock, and sets `budgeted` to whether the time also counts against
// the budget. With interaction timing active the clock is on even without a budget.
bool timing_on(bool& budgeted) {
  budgeted = false;
  if (!tooling::interaction::ACTIVE) {
    budgeted = timing().budget().has_value();
    return budgeted;
  }
  budgeted = timing().budget().has_value();
  return true;
}

// The slots of the node's ancestors, nearest first.
std::vector<SlotId> ancestor_slots(const std::vector<types::Node>& nodes, std::uint32_t i) {
  std::vector<SlotId> out;
  for (std::optional<std::uint32_t> up = nodes[i].parent; up; up = nodes[*up].parent) {
    out.push_back(nodes[*up].layout_slot);
  }
  return out;
}

// After `place`: an anchored pop-up that fits on neither side of its anchor gets the larger
// side's room, less half a point and floored, over its inherited zoom as its maximum size.
bool fit_anchored(LayoutStore& store, const std::vector<types::Node>& nodes,
                  const anchor::Scrolls& scrolls, float vw, float vh) {
  // Returns whether a style changed. The caller must then run the engine and `place` again, as the
  // rectangles in `nodes` still come from the unlimited sizes.
  bool limited = false;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const el::anchor::Anchor* a = anchor::anchor_of(nodes[i]);
    if (!a || !a->fit) continue;
    const std::optional<std::uint32_t> at = anchor::anchor_index(nodes, i, a->key);
    if (!at) continue;
    anchor::Corners rect = sticky::anchored_target(nodes, scrolls, *at, vw, vh);
    const float zoom = std::max(anchor::inherited_zoom(nodes, i), 0.001f);
    float gap = a->gap;
    // Under an inherited zoom the anchor's rectangle and the gap are converted before the room is
    // computed; at a zoom of exactly 1 both are used as they are.
    if (zoom != 1.0f) {
      rect = anchor::zoomed_rect(nodes, scrolls, *at, rect, vw, vh);
      gap = anchor::zoomed_gap(*a, zoom).gap;
    }
    const bool vertical = a->side == el::anchor::Side::Above || a->side == el::anchor::Side::Below;
    const std::optional<float> limit =
        vertical ? keep_inside_limit(rect.top, rect.bottom, gap, nodes[i].rect.h, zoom, vh)
                 : keep_inside_limit(rect.left, rect.right, gap, nodes[i].rect.w, zoom, vw);
    if (!limit) continue;
    CompactStyle style = store.slot(nodes[i].layout_slot).style;
    if (vertical) {
      style.set_max_height(Dim::points(*limit));
    } else {
      style.set_max_width(Dim::points(*limit));
    }
    // The ancestors are marked along with the slot, since their cached sizes were computed from
    // the old style.
    store.set_style_and_mark_ancestors(nodes[i].layout_slot, std::move(style),
                                       ancestor_slots(nodes, i));
    limited = true;
  }
  return limited;
}

// Clears the slot's cache and its ancestors' up to the first one already empty; no dirty mark.
void clear_caches_up(LayoutStore& store, const std::vector<types::Node>& nodes, std::uint32_t i) {
  // The early return relies on nothing valid being cached above an empty slot. Several concealed
  // nodes under one parent therefore walk their shared ancestors only once.
  for (std::optional<std::uint32_t> at = i; at; at = nodes[*at].parent) {
    quarl_layout::store::RetainedSlot& slot = store.slot_mut(nodes[*at].layout_slot);
    if (!slot.cache.has_valid()) return;
    slot.cache.clear();
  }
}

}  // namespace

// Names the selection by path, because a pass builds a new node list in which the old indices may
// point at other nodes.
PathSelection selection_by_path(const WindowState& rt) {
  PathSelection out;
  for (const auto& [index, start, end] : selectable::selection_ranges(selectable::parts_of(rt))) {
    if (index >= rt.layout.nodes.size())
      quarl::fatal("selection: a node index beyond the node list");
    out.emplace_back(rt.layout.nodes[index].path, start, end);
  }
  return out;
}

namespace {

bool concealed(const types::Node& n) { return n.text && (*n.text)->concealed; }

// Chrome sizes are kept as bit patterns; `view` casts the first word back to the float inset and
// passes the other three on as they are.
std::array<std::uint32_t, 4> chrome_words(const WindowState& rt) {
  const std::array<std::uint32_t, 3> insets = rt.requests.chrome_insets.bits();
  return {std::bit_cast<std::uint32_t>(rt.requests.titlebar_inset), insets[0], insets[1],
          insets[2]};
}

// The host's sixteen floats: accent light, accent dark, focus light, focus dark.
std::array<std::pair<color::Color, color::Color>, 2> accents_of(const MotionState& motion) {
  const std::array<float, 16>& f = motion.system_accent;
  const auto at = [&f](std::size_t i) {
    return color::Color{f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]};
  };
  return {std::pair(at(0), at(1)), std::pair(at(2), at(3))};
}

}  // namespace

// Copies the window's settings so that one pass works from fixed values. It also consumes
// `keys_steady`: the window's flag is false afterwards, and `fast_path_refusal` answers
// "application change" until it is set again.
Measurement measurement(WindowState& rt, PassMode mode) {
  Measurement m;
  m.rt = &rt;
  m.settings = Settings{.scale = rt.layout.scale,
                        .dark = rt.paint.dark,
                        .viewport = rt.layout.viewport,
                        .fits_content = rt.layout.fits_content,
                        .time_scale = rt.motion.time_scale,
                        .reduced_motion = rt.motion.reduced_motion,
                        .now = rt.motion.now,
                        .caption = rt.layout.caption,
                        .blend_mode = rt.layout.blend_mode,
                        .chrome = chrome_words(rt),
                        .accents = accents_of(rt.motion),
                        .mode = mode};
  m.focus = rt.input.focus;
  m.keys_steady = std::exchange(rt.layout.keys_steady, false);
  return m;
}

// A per-thread cache: whichever window commits next reuses the map's nodes.
layout_read::LayoutRects& spare_rects() {
  thread_local layout_read::LayoutRects spare;
  return spare;
}

// Builds the path-to-rectangle map of the current nodes on the first call; later calls return the
// same map. It must be asked for before `view` if the view is to see it, as `view` moves the map
// into the memo scope.
const layout_read::LayoutRects& Measurement::previous_rects() {
  if (indexed_) return rects;
  indexed_ = true;
  const std::vector<types::Node>& previous = rt->layout.nodes;
  rects.reserve(previous.size());
  // The last applied pass's map gives its entries back: reused, not allocated anew.
  layout_read::LayoutRects& spare = spare_rects();
  for (const types::Node& n : previous) {
    if (spare.empty()) {
      rects.emplace(n.path, n.rect);
      continue;
    }
    // The extracted entry keeps its allocation and only its key and value are overwritten. If a
    // path occurs twice, the insert keeps the first rectangle, as `emplace` does.
    auto entry = spare.extract(spare.begin());
    entry.key() = n.path;
    entry.mapped() = n.rect;
    rects.insert(std::move(entry));
  }
  // Drops what is left when the spare map held more entries than there are nodes.
  spare.clear();
  return rects;
}

platform::scroll_bars::SystemScrollBars scroll_bars_of(const WindowState& rt) {
  return {static_cast<std::uint8_t>(rt.scroll_bar_host.overlay ? 1 : 0),
          static_cast<std::uint8_t>(rt.scroll_bar_host.paging ? 1 : 0),
          static_cast<std::uint8_t>(rt.scroll_bar_host.automatic ? 0 : 2)};
}

namespace {

Measured full_pass(WindowState& rt, el::tx::Tx& tx, PassMode mode) {
  // Taken before the pass, while the node list is whole: flattening can move nodes out of it and
  // leave placeholders behind.
  PathSelection selection = selection_by_path(rt);
  Measurement m = measurement(rt, mode);
  Measured out = m.finish_from(tx, 0);
  out.selection = std::move(selection);
  return out;
}

}  // namespace

Measured measure_pass(WindowState& rt, el::tx::Tx& tx, PassMode mode) {
  // The view runs with the window's blending and scroll-bar settings; both are put back on return.
  const theme::Scope srgb = theme::scope(rt.layout.blend_mode);
  const platform::scroll_bars::Scope bars =
      platform::scroll_bars::scope(scroll_bars_of(rt), rt.scroll_bar_host.id);
  return full_pass(rt, tx, mode);
}

// Always an `Apply` pass. The thread's blending and scroll-bar settings are saved, replaced by the
// window's for the pass, and written back after it.
Measured measure(WindowState& rt, el::tx::Tx& tx) {
  const bool srgb = theme::SRGB;
  const platform::scroll_bars::ViewScope bars = platform::scroll_bars::view_scope();
  theme::SRGB = rt.layout.blend_mode;
  platform::scroll_bars::set_view_scope(std::pair(scroll_bars_of(rt), rt.scroll_bar_host.id));
  Measured out = full_pass(rt, tx, PassMode::Apply);
  theme::SRGB = srgb;
  platform::scroll_bars::set_view_scope(bars);
  return out;
}

// `first_build` is the number the builds start from; `view` treats builds from 2 on as later
// passes.
Measured Measurement::finish_from(el::tx::Tx& tx, std::uint32_t first_build) {
  return pipeline::build_pass(*this, tx, first_build);
}

// Takes over the solved tree's store, nodes and memo lists. Setting `pending_flats` matters for a
// discard, which returns that buffer only when it is present. The caret check is also on when some
// input in the new tree is focused.
Measured Measurement::measured(pipeline::Solved&& solved) {
  pipeline::Flattened& tree = solved.tree;
  Measured out = result(std::move(tree.store), std::move(tree.nodes), std::move(tree.moved_spans));
  out.moved_paths = std::move(tree.moved_paths);
  out.pending_flats = std::move(tree.pending_memos);
  out.caret_check =
      caret_check || std::any_of(out.nodes.begin(), out.nodes.end(), [](const types::Node& n) {
        return n.input && n.input->edit.focused;
      });
  return out;
}

}  // namespace quarl::runtime::commit

namespace quarl::runtime::pipeline {

using commit::Measurement;
using quarl_layout::store::LayoutStore;
using quarl_layout::style::Dim;

// Runs the view and prepares its root for `flatten`. The order counts: the caption frame is added
// before keys are repaired, so its elements are covered too, and windowing runs on the repaired
// tree.
Viewed view(Measurement& pass, const el::tx::Tx& tx, std::uint32_t build) {
  WindowState& r = *pass.rt;
  const commit::Settings& settings = pass.settings;
  pass.later_pass = build >= 2;
  // Both lists are emptied before the view runs, so that a repeated build does not add to the
  // entries of the one before.
  r.input.inputs.clear();
  r.scrolling.virtual_keys.clear();
  ViewContext cx(cx::Block{settings.dark, settings.viewport, settings.scale});
  cx.time_scale = settings.time_scale;
  cx.reduced_motion = settings.reduced_motion;
  cx.title_bar_inset = std::bit_cast<float>(settings.chrome[0]);
  cx.chrome_insets = {settings.chrome[1], settings.chrome[2], settings.chrome[3]};
  cx.accents = settings.accents;
  // The view sees the selection boxes recorded by the last check, not those of the tree being
  // built; `settle_layout_reads` repeats the pass when the two differ.
  cx.selection = r.layout.layout_seen.selection;
  memo::Environment env{.dark = settings.dark,
                        .accents = settings.accents,
                        .blends_srgb = settings.blend_mode,
                        .chrome = settings.chrome,
                        .scale = settings.scale};
  // The rectangles go into the scope and come back with its end: moved, not copied.
  memo::Guard guard = memo::enter(std::exchange(r.layout.memo, memo::MemoCache{}), env,
                                  memo::Seen{r.input.caret, std::move(pass.rects)});
  bool budgeted = false;
  commit::PhaseTimer view_timer(commit::timing_on(budgeted));

  el::El root = r.playground.browser
                    ? r.playground.browser->view(r.state, r.view, cx, settings.viewport[0],
                                                 settings.viewport[1])
                    : r.view(r.state, cx);
  // The view may change the time scale and reduced motion through its context. They are copied
  // back so that `result` hands on the view's choice.
  pass.settings.time_scale = cx.time_scale;
  pass.settings.reduced_motion = cx.reduced_motion;
  // For any frame mode but the native one, the root is wrapped in a caption frame. Without a
  // colour from the view, the caption is white in dark mode and black in light mode.
  if (settings.caption.mode != quarl::titlebar::caption::FrameMode::Native) {
    const color::Color colour = cx.caption_colour.value_or(
        settings.dark ? color::Color{1, 1, 1, 1} : color::Color{0, 0, 0, 1});
    root = quarl::titlebar::caption::frame(std::move(root), settings.caption, colour,
                                           settings.fits_content, settings.scale);
  }
  const std::vector<el::key_diagnostics::Duplicate> duplicates = el::key_diagnostics::repair(root);
  // A registered receiver gets the list even when it is empty, so it can also learn that earlier
  // duplicates are gone; without one, only a non-empty list leads to a warning.
  if (r.layout.apply_keys) {
    el::key_diagnostics::deliver(duplicates, r.layout.apply_keys);
  } else if (!duplicates.empty()) {
    el::key_diagnostics::warn_once(duplicates);
  }
  // A window that fits its content has no height limit yet, so its lists are windowed against an
  // infinite height.
  const float available =
      settings.fits_content ? std::numeric_limits<float>::infinity() : settings.viewport[1];
  pass.window_tree(root, "", 0, Measurement::Viewport{"", types::ScrollViewport::None, available},
                   available, tx, build >= 9, false, std::nullopt);
  view_timer.stop(0, budgeted);

  // The root takes the viewport; its height follows the content when the window fits it.
  root.style_mut().set_width(Dim::points(settings.viewport[0]));
  root.style_mut().set_height(settings.fits_content ? Dim::automatic()
                                                    : Dim::points(settings.viewport[1]));
  // The memo guard is returned still open, because `flatten` works in the same scope and closes
  // it.
  return Viewed{std::move(guard), std::move(root), cx.reads.take()};
}

// Turns the element tree into nodes and layout slots. The window is left with an empty store until
// the result is applied or discarded.
Flattened flatten(Measurement& pass, Viewed&& viewed) {
  WindowState& r = *pass.rt;
  LayoutStore store = std::exchange(r.layout.store, LayoutStore::with_capacity(0));
  store.begin_flatten();
  // The buffer of the list before the current one is reused. It is cleared first, so only its
  // capacity carries over.
  std::vector<types::Node> nodes = std::move(r.layout.prev_nodes);
  nodes.clear();
  nodes.reserve(std::max<std::size_t>(32, r.layout.nodes.size()));
  flatten::FlattenContext fcx = flatten::FlattenContext::over(
      r.layout.nodes, pass.id_to_old, r.layout.index_of_key, r.layout.next_node_id, true);
  // Made on flatten's first need: a steady frame matches every node at the cursor and needs none.
  fcx.id_to_old = nullptr;
  fcx.id_to_old_lazy = &pass.id_to_old;
  memo::with_scope([&](memo::Scope* scope) {
    memo::MemoCache& cache = scope->cache;
    fcx.flat_memos = &cache.flattened;
    // The boundary is capped at the old node count, so that it cannot point past the list the new
    // tree is matched against.
    fcx.boundary = std::min<std::size_t>(cache.boundary, r.layout.nodes.size());
    fcx.pending_memos = std::move(cache.pending_memos);
    fcx.moved_spans = std::move(cache.moved_spans);
    fcx.moved_paths = std::move(cache.moved_paths);
  });
  std::string path;
  const flatten::Flat flat =
      flatten::flatten_with_buf(std::move(viewed.root), std::nullopt, path, 0, 0, {0.3f, 0.0f},
                                pass.settings.scale, true, store, nodes, fcx);
  // The pointer refers to a map inside the memo cache, which the next lines move out of the scope,
  // so it is dropped first.
  fcx.flat_memos = nullptr;
  memo::Finished finished = std::move(viewed.memo).finish();
  r.layout.memo = std::move(finished.cache);
  pass.rects = std::move(finished.seen.rects);
  // The read list is rebuilt from two sources, the reads the memo scope replays and those the view
  // made itself. Both count when `settle_layout_reads` looks for moves.
  pass.layout_reads.clear();
  for (const layout_read::LayoutRead& read : finished.replayed) {
    layout_read::note_read_at(pass.layout_reads, read.path, read.comparison, read.extra);
  }
  for (layout_read::LayoutRead& read : viewed.reads)
    layout_read::note_read_at(pass.layout_reads, read.path, std::move(read.comparison), read.extra);
  // Only an `Apply` pass releases kept text layouts, and only with a text system present; other
  // modes leave them with the current nodes.
  if (pass.settings.mode == commit::PassMode::Apply && r.layout.text) {
    text_layout::SystemText text(*r.layout.text);
    relayout::release_kept_layouts(r.layout.nodes, nodes, store, text, fcx.moved_spans);
  }
  store.finish_flatten();
  return Flattened{
      std::move(store),           std::move(nodes),           flat.slot,
      std::move(fcx.moved_spans), std::move(fcx.moved_paths), std::move(fcx.pending_memos)};
}

Solved solve(Measurement& pass, Flattened&& flat) {
  pass.solve(flat.store, flat.root, flat.nodes);
  return Solved{std::move(flat)};
}

}  // namespace quarl::runtime::pipeline

namespace quarl::runtime::commit {

// Gathers the outcome of either path, full pass or relayout. `hold` marks it as carrying borrowed
// parts, and `discard_measured` ends that with `settle`.
Measured Measurement::result(LayoutStore&& store, std::vector<types::Node>&& nodes,
                             std::vector<memo_reuse::MovedSpan>&& spans) {
  Measured out;
  out.settings = settings;
  out.store = std::move(store);
  out.nodes = std::move(nodes);
  out.layout_reads = std::move(layout_reads);
  out.rects = std::move(rects);
  out.moved_spans = std::move(spans);
  out.time_scale = settings.time_scale;
  out.reduced_motion = settings.reduced_motion;
  out.caret_check = caret_check;
  out.hold();
  return out;
}

// Solves in stages, each needing the one before: sizes, fitted elements, positions, anchored
// limits, then text. The engine runs once for a plain tree and at most three times, with one more
// run for fitted elements and one for limited pop-ups.
void Measurement::solve(LayoutStore& store, SlotId root, std::vector<types::Node>& nodes) {
  WindowState& r = *rt;
  if (nodes.empty()) return;
  const float vw = settings.viewport[0], vh = settings.viewport[1];
  const quarl_layout::style::Size<AvailableSpace> space{
      AvailableSpace::definite(vw),
      settings.fits_content ? AvailableSpace::max_content() : AvailableSpace::definite(vh)};
  bool budgeted = false;
  PhaseTimer timer(timing_on(budgeted));
  auto run = [&] {
    ++r.layout.engine_runs;
    text_layout::compute_layout(store, root, space, nodes, *r.layout.text, settings.scale);
  };
  run();
  bool fitted = false;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].cold.is_none() || !nodes[i].cold->fit) continue;
    // The fitted style is built from the one kept in `fit` and the size just computed, so a first
    // run must precede it and its result takes effect only in a second.
    const auto& [ratio, style] = *nodes[i].cold->fit;
    const float* c = store.slot(nodes[i].layout_slot).computed;
    store.set_style_and_mark_ancestors(
        nodes[i].layout_slot, flatten::fitted(style, ratio, c[6], c[7]), ancestor_slots(nodes, i));
    fitted = true;
  }
  if (fitted) run();
  // The timed phase covers the first run and the fitted one; placement, a run for limited pop-ups
  // and the text come after it.
  timer.stop(2, budgeted);

  r.layout.layout_generation = nodes.size();
  PlaceContext pcx{.store = &store,
                   .ids = &r.layout.index_of_key,
                   .next_id = &r.layout.next_node_id,
                   .index_of_id = nullptr,
                   .scrolls = &r.scrolling.scrolls,
                   .viewport_width = vw,
                   .viewport_height = vh};
  place(nodes, pcx);

  // Needs the positions from `place`, as the free room depends on where the anchor lies. The
  // limits are computed once and not checked again after the second placement.
  const bool limited = fit_anchored(store, nodes, r.scrolling.scrolls, vw, vh);
  if (limited) {
    run();
    place(nodes, pcx);
  }

  // Text is laid out last, when no later run can change a node's size.
  if (r.layout.text) {
    text_layout::SystemText text(*r.layout.text);
    for (types::Node& n : nodes) {
      if (n.text) relayout::lay_out_text_in_place(text, n, settings.scale);
    }
  }
}

namespace {

// A node the relayout moved out of the previous list leaves this in its place.
types::Node placeholder(const types::Node& from) {
  // Adds the text layout, elision and cold data to the usual placeholder, because the carried node
  // loses or recomputes them and `restore_carried` must find the old values here.
  types::Node p =
      memo_reuse::moved_placeholder(from);  // the relayout spans follow memo reuse's marks
  p.text_layout = from.text_layout;
  p.elision = from.elision;
  p.cold = from.cold;
  return p;
}

// Puts the records the relayout moved back, with what they carried before.
void restore_carried(std::vector<types::Node>& carried, std::vector<types::Node>& previous,
                     const std::vector<std::uint32_t>& moved) {
  // The solved fields are first overwritten with the old values from the placeholder, and only
  // then are the two swapped. Afterwards the window's list has its original record and the carried
  // list holds the placeholder.
  for (std::uint32_t i : moved) {
    types::Node& x = carried[i];
    types::Node& p = previous[i];
    x.rect = p.rect;
    x.layout_box = p.layout_box;
    x.padding = p.padding;
    x.text_layout = std::move(p.text_layout);
    x.elision = p.elision;
    x.cold = std::move(p.cold);
    std::swap(x, p);
  }
}

}  // namespace

// Returns nothing for an empty tree, or when the new size calls for a full pass; in the second
// case everything taken is put back first.
std::optional<Measured> Measurement::relayout() {
  WindowState& r = *rt;
  if (r.layout.nodes.empty()) return std::nullopt;
  // Runs while the window still has its full node list and store, which the next lines take away.
  virtual_window::relayout_anchors(r);
  LayoutStore store = std::exchange(r.layout.store, LayoutStore::with_capacity(0));
  std::vector<types::Node> nodes = std::move(r.layout.prev_nodes);
  nodes.clear();
  nodes.reserve(r.layout.nodes.size());
  std::vector<std::uint32_t> moved;
  for (std::uint32_t i = 0; i < r.layout.nodes.size(); ++i) {
    types::Node& old = r.layout.nodes[i];
    // Inputs and concealed text are copied, so the window's list keeps its own record. The others
    // are moved and noted in `moved`, the list a discard uses to bring them back.
    if (old.input || concealed(old)) {
      nodes.push_back(old);
    } else {
      types::Node keep = placeholder(old);
      nodes.push_back(std::move(old));
      old = std::move(keep);
      moved.push_back(i);
    }
    types::Node& carried = nodes.back();
    // Line breaks made for the old width must not survive; `solve` lays the text out again, and
    // for moved nodes the placeholder still holds the old layout.
    carried.text_layout = {};
    carried.clear_run_layout();
  }
  virtual_window::relayout_quiet_flags(r, nodes);
  std::vector<std::uint8_t> marks;
  std::vector<memo_reuse::MovedSpan> spans = std::move(r.layout.memo.moved_spans);
  relayout::build_relayout_spans(r.layout.nodes, nodes, {}, marks, spans);

  CompactStyle root_style = store.slot(nodes.front().layout_slot).style;
  root_style.set_width(Dim::points(settings.viewport[0]));
  root_style.set_height(settings.fits_content ? Dim::automatic()
                                              : Dim::points(settings.viewport[1]));
  store.set_style_and_mark_ancestors(nodes.front().layout_slot, std::move(root_style), {});
  // Concealed text must be measured again at the new size, so the cached sizes on its way to the
  // root are dropped.
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (concealed(nodes[i])) clear_caches_up(store, nodes, i);
  }
  solve(store, nodes.front().layout_slot, nodes);

  // A list that must mount other rows at the new size is a full pass's to window.
  const bool gives_up = measure_virtuals(nodes, false) || virtual_window::relayout_gives_up(r);
  // The result is built even when giving up, since `discard_measured` needs the store, nodes and
  // buffers in one piece.
  Measured out = result(std::move(store), std::move(nodes), std::move(spans));
  // Must be set before a discard: a non-empty `relayout_moved` selects `restore_carried` over the
  // memo restore.
  out.relayout_moved = std::move(moved);
  if (gives_up) {
    discard_measured(r, std::move(out));
    return std::nullopt;
  }
  r.scrolling.virtual_keys.clear();
  return out;
}

// Undoes a measurement that will not be applied. Moved nodes go back first, while both lists are
// intact; then the node buffer, memo buffers and store return to the window, the buffers emptied
// but with their capacity kept.
void discard_measured(WindowState& rt, Measured&& m) {
  if (!m.relayout_moved.empty()) {
    restore_carried(m.nodes, rt.layout.nodes, m.relayout_moved);
  } else {
    memo_reuse::restore_moved_nodes(m.nodes, rt.layout.nodes, m.moved_spans, m.moved_paths);
  }
  m.nodes.clear();
  rt.layout.prev_nodes = std::move(m.nodes);
  rt.layout.prev_nodes.clear();
  if (m.pending_flats) {
    rt.layout.memo.pending_memos = std::move(*m.pending_flats);
    rt.layout.memo.pending_memos.clear();
  }
  m.moved_spans.clear();
  m.moved_paths.clear();
  rt.layout.memo.moved_spans = std::move(m.moved_spans);
  rt.layout.memo.moved_paths = std::move(m.moved_paths);
  rt.layout.store = std::move(m.store);
  m.layout_reads.clear();
  m.selection.clear();
  // Ends the hold taken in `result`, after the borrowed parts have been returned.
  m.settle();
}

// An empty answer means the fast path may run; any other text is the reason it may not.
std::string_view relayout_refusal(const WindowState& rt, const el::tx::Tx& tx) {
  if (!rt.layout.needs_relayout) return "no viewport change";
  return fast_path_refusal(rt, tx);
}

// The cheap flags are tested first and the scan over all nodes comes last. The first reason found
// is returned, even if several apply.
std::string_view fast_path_refusal(const WindowState& rt, const el::tx::Tx& tx) {
  if (rt.layout.layout_reads_moved) return "moved reads";
  if (tx.instant) return "instant request";
  if (!rt.layout.keys_steady) return "application change";
  // Written as a negated equality, so a NaN scale is refused too.
  if (!(rt.layout.scale == rt.layout.applied_scale)) return "scale change";
  if (!rt.layout.applied_blend_mode) return "first commit";
  if (*rt.layout.applied_blend_mode != rt.layout.blend_mode) return "blend change";
  if (rt.playground.browser) return "playground";
  if (rt.layout.nodes.empty() || rt.layout.store.key_count() != rt.layout.nodes.size())
    return "store out of step";
  // These elements got sizes or styles derived from an earlier solve or from an image's ratio, so
  // such trees are left to a full pass.
  for (const types::Node& n : rt.layout.nodes) {
    if (n.cold.is_none()) continue;
    if (n.cold->image_ratio) return "image with one automatic side";
    if (n.cold->fit) return "fitted element";
    if (n.cold->anchor && n.cold->anchor->fit) return "keep-inside pop-up";
  }
  return "";
}

// Repeats the pass until its reads hold still, with three checks at most. If reads moved in checks
// one and two, the pass is discarded and measured again each time; the third check records its
// values and keeps the pass even if they moved. So there are at most two extra passes, and two
// layouts that keep causing each other cannot loop forever.
Measured settle_layout_reads(WindowState& rt, Measured pass, el::tx::Tx& tx) {
  for (int run = 1; !pass.layout_reads.empty(); ++run) {
    const bool last = run == 3;
    const ReadNodes given{pass.nodes, pass.selection};
    // The check stands before `last` in the condition so that it still runs, and records, on the
    // final round. The reads are passed as a copy because the pass keeps its own.
    if (!layout_read::layout_moved(rt.layout, rt.scrolling, rt.input, rt.motion, pass.layout_reads,
                                   &given, last) ||
        last)
      break;
    discard_measured(rt, std::move(pass));
    pass = measure_pass(rt, tx, commit::PassMode::Apply);
  }
  layout_read::LayoutSeen& seen = rt.layout.layout_seen;
  // A view that reads no layout needs no recorded values, so they are all forgotten.
  if (pass.layout_reads.empty()) {
    seen = {};
    return pass;
  }
  // Paths the final pass no longer reads are dropped; if read again later they count as new, and
  // so as moved.
  std::erase_if(seen.seen, [&](const auto& entry) {
    return std::ranges::none_of(
        seen.reads, [&](const layout_read::LayoutRead& r) { return r.path == entry.first; });
  });
  // When the selection is no longer read, its boxes become an empty list and not a null pointer,
  // so old boxes do not reach the next view.
  if (!seen.seen.contains(layout_read::kSelectionKey))
    seen.selection = std::make_shared<const layout_read::Boxes>();
  return pass;
}

}  // namespace quarl::runtime::commit
