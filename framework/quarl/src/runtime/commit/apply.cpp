#include "runtime/commit/apply.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "el/input.h"
#include "el/tx.h"
#include "el/virtual_list.h"
#include "growth/group.h"
#include "growth/track.h"
#include "live/bound.h"
#include "live/source.h"
#include "quarl_base/fatal.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/commit/apply/named_growth.h"
#include "runtime/commit/apply/presence.h"
#include "runtime/commit/apply/scroll_slack.h"
#include "runtime/commit/apply/virtual_rows.h"
#include "runtime/commit/measure.h"
#include "runtime/commit/relayout.h"
#include "runtime/commit/stage_id.h"
#include "runtime/commit/system_text.h"
#include "runtime/commit/virtual_window.h"
#include "runtime/motion/colour_tracks.h"
#include "runtime/motion/flights.h"
#include "runtime/motion/landing_hold.h"
#include "runtime/motion/live_latch.h"
#include "runtime/motion/order.h"
#include "runtime/motion/reconcile.h"
#include "runtime/motion/tracks.h"
#include "runtime/state/action.h"
#include "runtime/state/apply_scratch.h"
#include "runtime/state/cache_layer.h"
#include "runtime/state/content_slide.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/interaction_spans.h"
#include "runtime/state/memo.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_tracks.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"
#include "tooling/interaction.h"
#include "tooling/perf_warn.h"

namespace quarl::runtime::commit {

void append_clean_span(std::vector<memo_reuse::CleanSpan>& spans, std::uint64_t new_start,
                       std::uint64_t old_start, std::uint64_t len) {
  if (len == 0) return;
  if (!spans.empty()) {
    memo_reuse::CleanSpan& last = spans.back();
    if (last.new_start + last.len == new_start && last.old_start + last.len == old_start) {
      last.len += len;
      return;
    }
  }
  spans.push_back({new_start, old_start, len});
}

namespace {

using quarl_motion::props::PropId;
using quarl_motion::value::Rect;
using types::Node;
using types::NodeId;
namespace flag = types::node_flag;

constexpr std::uint8_t kRadiusUnit = 6;
constexpr std::size_t kApplyPhase = 5;
constexpr std::uint32_t kNone = 0xFFFFFFFF;  // no index, no scene slot

// Exact comparison: a rectangle one ulp off, or 0 against -0, is a change.
bool same_bits(const Rect& a, const Rect& b) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.w) == bits(b.w) &&
         bits(a.h) == bits(b.h);
}

// The frame the scene keeps: the box relative to the parent.
Rect scene_frame(const Node& n) { return n.layout_box; }

std::optional<color::Color> text_colour(const Node& n) {
  if (n.text && (*n.text)->color_set) return (*n.text)->color;
  return std::nullopt;
}

bool secure_text(const Node& n) {
  return (n.text && (*n.text)->concealed) || (n.input && n.input->edit.secure);
}

// Either flag hides the text: the specification's or the editing state's.
bool hides_text(const Node& n) {
  return (n.text && (*n.text)->concealed && !(*n.text)->revealed) ||
         (n.input && n.input->edit.concealed());
}

const quarl_motion::transition::Transition& transition_of(const Node& n) {
  static const quarl_motion::transition::Transition kDefault;
  return n.cold->transition ? *n.cold->transition : kDefault;
}

// A node's layout curve and layout animation, kept for the last spring asked: most nodes share one.
struct Motion {
  float duration = 0;
  float bounce = 0;
  bool width_leads = false;
  bool made = false;
  quarl_motion::curve::Anim curve;
  quarl_motion::scene::LayoutAnim layout;
};

// The commit-wide decisions the per-node steps read.
struct Pass {
  bool first = false;
  bool snap_all = false;
  bool instant = false;
  bool fast = false;  // clean spans and the fast path are allowed
  std::optional<quarl_motion::spring::Spring> spring;
  std::optional<quarl_motion::spring::Spring> secondary;
  std::optional<quarl_motion::curve::Anim> curve;
};

class Applier {
 public:
  Applier(WindowState& rt, Measured& m, el::tx::Tx& tx, apply_scratch::ApplyScratch& s,
          MoveFocus move_focus)
      : rt_(rt),
        m_(m),
        tx_(tx),
        s_(s),
        move_focus_(move_focus),
        fresh_(m.nodes),
        old_(rt.layout.nodes) {}

  void run();

 private:
  void index_new_list();
  void mark_hidden_secure();
  void fit_content_height();
  void hold_landings();
  void update_stacks();
  void find_clean_spans();
  void per_node_pass();
  bool unchanged(std::uint32_t i, std::uint32_t& old);
  std::uint32_t scene_slot(NodeId id, std::uint32_t old) const;
  const std::unordered_map<std::uint64_t, std::uint32_t, FxHash>& new_index() const {
    return same_ids_ ? rt_.layout.index_of_id : s_.new_index;
  }
  std::optional<float> follow_growth(std::uint32_t i, const Rect& frame);
  void update_node(std::uint32_t i, std::uint32_t old);
  template <class T>
  void write(NodeId id, PropId prop, std::uint8_t unit, bool snap, const T& value,
             const quarl_motion::curve::Anim& curve);
  void reconcile_live_sources();
  void install();
  void settle_text();
  void trim();
  void settle_focus(std::optional<NodeId> focused_id);
  void settle_loops();
  std::uint32_t old_index(NodeId id);
  const Motion& motion_for(float duration, float bounce, bool width_leads);

  WindowState& rt_;
  Measured& m_;
  el::tx::Tx& tx_;
  apply_scratch::ApplyScratch& s_;
  MoveFocus move_focus_;
  std::vector<Node>& fresh_;
  std::vector<Node>& old_;
  Pass p_;
  Motion motion_;
  bool marked_ = false;
  std::size_t cursor_ = 0;
  bool old_mapped_ = false;
  bool same_ids_ = false;
  bool reordering_ = false;  // some stack's rows changed order in this commit
  bool scaled_ = false;
  std::size_t count_before_ = 0;
  std::uint8_t summary_ = 0;
};

void Applier::index_new_list() {
  s_.new_index.clear();
  s_.old_ids.clear();
  s_.old_ids.reserve(old_.size());
  for (const Node& n : old_) s_.old_ids.push_back(n.id);
  // The runtime's index is the old list's; with no id repeated (one entry per node) and the same
  // ids in the same order, it is also the new list's.
  same_ids_ = fresh_.size() == old_.size() && rt_.layout.index_of_id.size() == old_.size();
  for (std::uint32_t i = 0; i < fresh_.size(); ++i) {
    const Node& n = fresh_[i];
    if (n.parent && *n.parent >= i) {
      quarl::fatal("node " + std::to_string(i) + " has parent index " + std::to_string(*n.parent) +
                   " not before it in a list of length " + std::to_string(fresh_.size()));
    }
    if (same_ids_ && !(n.id == s_.old_ids[i])) same_ids_ = false;
  }
  if (same_ids_) return;
  s_.new_index.reserve(fresh_.size());
  for (std::uint32_t i = 0; i < fresh_.size(); ++i) s_.new_index[fresh_[i].id.value] = i;
}

// A running cursor first (an unchanged list comes in the same order), then a map of the old ids
// built on the first miss. kNone when the id is new. (Plain indices: optionals written in parts and
// read whole stall the per-node loop.)
std::uint32_t Applier::old_index(NodeId id) {
  const std::vector<NodeId>& ids = s_.old_ids;
  if (cursor_ < ids.size() && ids[cursor_] == id) return static_cast<std::uint32_t>(cursor_++);
  if (!old_mapped_) {
    s_.old_lookup.clear();
    s_.old_lookup.reserve(ids.size());
    for (std::uint32_t j = 0; j < ids.size(); ++j) s_.old_lookup.try_emplace(ids[j].value, j);
    old_mapped_ = true;
  }
  const auto it = s_.old_lookup.find(id.value);
  if (it == s_.old_lookup.end()) return kNone;
  if (it->second >= old_.size()) {
    quarl::fatal("old index " + std::to_string(it->second) + " outside a list of length " +
                 std::to_string(old_.size()));
  }
  cursor_ = it->second + 1;
  return it->second;
}

// The node's scene slot (kNone when it has none), taken from where its old counterpart was when
// that slot still holds the node.
std::uint32_t Applier::scene_slot(NodeId id, std::uint32_t old) const {
  const quarl_motion::scene::Scene& scene = rt_.motion.scene;
  const std::uint32_t hint = old < s_.slots.size() ? s_.slots[old] : kNone;
  return apply_scratch::hinted_slot(scene, hint, id).value_or(kNone);
}

const Motion& Applier::motion_for(float duration, float bounce, bool width_leads) {
  Motion& m = motion_;
  if (m.made &&
      std::bit_cast<std::uint32_t>(m.duration) == std::bit_cast<std::uint32_t>(duration) &&
      std::bit_cast<std::uint32_t>(m.bounce) == std::bit_cast<std::uint32_t>(bounce) &&
      m.width_leads == width_leads) {
    return m;
  }
  m.duration = duration;
  m.bounce = bounce;
  m.width_leads = width_leads;
  m.made = true;
  m.curve = p_.curve ? *p_.curve : reconcile::layout_curve(duration, bounce);
  const quarl_motion::spring::Spring half =
      p_.secondary ? reconcile::half_spring(p_.secondary->duration(), p_.secondary->bounce())
                   : reconcile::half_spring(duration, bounce);
  m.layout = reconcile::layout_anim(m.curve, half, false, false, width_leads);
  return m;
}

void Applier::mark_hidden_secure() {
  s_.shown_secure.clear();
  for (const Node& n : old_) {
    if (secure_text(n) && !hides_text(n)) s_.shown_secure.insert(n.id.value);
  }
  s_.hidden_marks.assign(fresh_.size(), 0);
  if (s_.shown_secure.empty()) return;
  for (std::uint32_t i = 0; i < fresh_.size(); ++i) {
    if (!hides_text(fresh_[i]) || !s_.shown_secure.contains(fresh_[i].id.value)) continue;
    marked_ = true;
    for (std::optional<std::uint32_t> at = i; at && !s_.hidden_marks[*at];
         at = fresh_[*at].parent) {
      s_.hidden_marks[*at] = 1;
    }
  }
}

void Applier::fit_content_height() {
  if (!rt_.layout.fits_content || fresh_.empty()) return;
  const float height = presence::fitted_height(fresh_.front().rect.h, rt_.layout.scale);
  if (height == rt_.layout.pending_viewport_height.value_or(rt_.layout.viewport[1])) return;
  rt_.layout.pending_viewport_height = height;
  rt_.layout.resize_request = std::array<float, 2>{rt_.layout.viewport[0], height};
  rt_.layout.resize_spring =
      presence::resize_motion(p_.snap_all, tx_.immediate_resize, rt_.motion.reduced_motion,
                              tx_.spring, quarl_motion::spring::Spring());
}

// The holds read the new widths against what the scene shows, so they run on the new list before
// any frame of it is written.
void Applier::hold_landings() {
  rt_.motion.held_offsets.clear();
  if (p_.snap_all || rt_.motion.reduced_motion) return;
  std::swap(rt_.layout.nodes, fresh_);
  rt_.motion.per_node.resize(rt_.layout.nodes.size());
  landing_hold::hold_landing(rt_.motion, rt_.layout, rt_.paint, true);
  std::swap(rt_.layout.nodes, fresh_);
}

void Applier::update_stacks() {
  const double now = rt_.motion.motion_clock;
  for (std::uint32_t i = 0; i < fresh_.size(); ++i) {
    const Node& list = fresh_[i];
    if (list.cold.is_none() || !list.cold->growth) continue;
    apply_growth::mark_named_growth(rt_.scrolling.stacks, fresh_, i, tx_.named_growth);
    s_.children.clear();
    std::uint32_t end = i + 1;
    for (; end < fresh_.size() && fresh_[end].parent && *fresh_[end].parent >= i; ++end) {
      if (*fresh_[end].parent == i) s_.children.push_back(end);
    }
    auto taken = rt_.scrolling.stacks.extract(list.id.value);
    types::Stack stack = taken ? std::move(taken.mapped()) : types::Stack{};

    // Present rows in their new order; rows that left but still move keep their place a while.
    std::vector<std::pair<std::uint64_t, std::optional<double>>> rows;
    rows.reserve(s_.children.size() + stack.rows.size());
    for (const std::uint32_t c : s_.children) rows.emplace_back(fresh_[c].id.value, std::nullopt);
    // Sorted ids answer the membership tests, which would otherwise go over every row per row.
    std::vector<std::uint64_t>& present_ids = s_.present_ids;
    present_ids.clear();
    for (const std::uint32_t c : s_.children) present_ids.push_back(fresh_[c].id.value);
    std::sort(present_ids.begin(), present_ids.end());
    const auto present = [&](std::uint64_t id) {
      return std::binary_search(present_ids.begin(), present_ids.end(), id);
    };
    for (std::size_t k = 0; k < stack.rows.size(); ++k) {
      const auto& [id, deadline] = stack.rows[k];
      if (present(id)) continue;
      const auto g = rt_.motion.growths.find(id);
      const bool moving = g != rt_.motion.growths.end() &&
                          (std::fabs(g->second.height - g->second.target) > 1.0f / 128 ||
                           std::fabs(g->second.velocity) > 0.5f || g->second.height > 0.01f);
      if (!moving) {
        rt_.motion.growths.erase(id);
        rt_.motion.reveal_states.erase(id);
        continue;
      }
      // After the nearest earlier row that is still listed.
      auto at = rows.begin();
      for (std::size_t b = k; b-- > 0;) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
          return r.first == stack.rows[b].first;
        });
        if (found != rows.end()) {
          at = found + 1;
          break;
        }
      }
      rows.insert(at, {id, deadline.value_or(now + 0.15)});
    }
    stack.rows = std::move(rows);

    if (std::fabs(list.rect.h - stack.size) > 0.25f)
      stack.settle = std::pair{now + 0.12, now + 0.4};
    stack.size = list.rect.h;
    // First row trim: sizes of the present rows only; every present row's offset from the top.
    std::erase_if(stack.row_sizes, [&](const auto& e) { return !present(e.first); });
    const float top = list.rect.y + list.padding.top;
    for (const std::uint32_t c : s_.children) {
      stack.row_sizes[fresh_[c].id.value] = fresh_[c].rect.h;
      stack.row_offsets[fresh_[c].id.value] = fresh_[c].rect.y - top;
    }
    // Second row trim: offsets of the present and the leaving rows.
    std::vector<std::uint64_t>& listed_ids = s_.row_ids;
    listed_ids.clear();
    for (const auto& r : stack.rows) listed_ids.push_back(r.first);
    std::sort(listed_ids.begin(), listed_ids.end());
    std::erase_if(stack.row_offsets, [&](const auto& e) {
      return !std::binary_search(listed_ids.begin(), listed_ids.end(), e.first);
    });
    // Row reorder. Leaving rows take part at their kept place: they still take room while they
    // close, and a row drops out of the merged order only once it has no height left, so neither
    // a row leaving nor one gone for good shifts the others.
    std::vector<std::uint64_t>& ids = s_.row_ids;
    ids.clear();
    for (const auto& r : stack.rows) ids.push_back(r.first);
    const bool animate =
        !(p_.snap_all || p_.instant || list.has(flag::kSnap) || rt_.motion.reduced_motion);
    const float gap = list.layout_slot < m_.store.slot_count()
                          ? el::virtual_list::gap_y(m_.store.slot(list.layout_slot).style)
                          : 0;
    stack.reorder.measure(animate, stack.previous_rows, ids, gap, rt_.motion.growths);
    std::swap(stack.previous_rows, ids);
    reordering_ = reordering_ || !stack.reorder.empty();
    rt_.scrolling.stacks.insert_or_assign(list.id.value, std::move(stack));
  }
}

void Applier::find_clean_spans() {
  s_.clean.clear();
  if (!p_.fast) return;
  const bool check_animating = rt_.motion.animating;
  for (const memo_reuse::MovedSpan& span : m_.moved_spans) {
    if (span.len == 0 || span.old_start > old_.size() || span.len > old_.size() - span.old_start)
      continue;
    if (span.new_start > fresh_.size() || span.len > fresh_.size() - span.new_start) {
      quarl::fatal("reuse span " + std::to_string(span.new_start) + "+" + std::to_string(span.len) +
                   " outside a new list of length " + std::to_string(fresh_.size()));
    }
    const Node& head = fresh_[span.new_start];
    if (!rt_.motion.present(head.id)) continue;
    // A head that changed in this frame is left to the full update.
    if (head.has(flag::kChanged)) continue;
    std::size_t k = 0;
    while (k < span.len && node_clean_for_apply(rt_.motion, rt_.layout, fresh_[span.new_start + k],
                                                old_[span.old_start + k], check_animating)) {
      ++k;
    }
    append_clean_span(s_.clean, span.new_start, span.old_start, k);
  }
  std::sort(s_.clean.begin(), s_.clean.end(),
            [](const memo_reuse::CleanSpan& a, const memo_reuse::CleanSpan& b) {
              return a.new_start < b.new_start;
            });
}

// `old` receives the old counterpart's index, kNone when there is none.
bool Applier::unchanged(std::uint32_t i, std::uint32_t& old) {
  const Node& n = fresh_[i];
  const std::uint32_t j = old_index(n.id);
  old = j;
  if (j == kNone) return false;
  const Node& o = old_[j];
  if (o.has(flag::kChanged) || o.has(flag::kSnap) || n.time_scale != 1.0f) return false;
  Rect rect = n.rect;
  const Node* parent = n.parent ? &fresh_[*n.parent] : nullptr;
  // Only a virtual list's rows have room above their window.
  if (parent && !rt_.scrolling.virtual_lists.empty()) {
    if (const std::optional<float> above = apply_virtual::space_above(rt_.scrolling, *parent))
      rect.y -= *above;
  }
  if (!same_bits(rect, o.rect)) return false;
  if (n.parent.has_value() != o.parent.has_value()) return false;
  if (n.parent && !(parent->id == old_[*o.parent].id)) return false;
  const auto busy_cold = [](const Node& x) {
    return x.cold.is_some() && (x.cold->transition || x.cold->anim);
  };
  if (busy_cold(n) || busy_cold(o)) return false;
  if (std::any_of(rt_.paint.travelling.begin(), rt_.paint.travelling.end(),
                  [&](const auto& t) { return t.first == n.id; })) {
    return false;
  }
  if (std::find(rt_.paint.pending_paint.begin(), rt_.paint.pending_paint.end(), n.id) !=
      rt_.paint.pending_paint.end())
    return false;
  if (parent && !rt_.scrolling.virtual_lists.empty() &&
      apply_virtual::rows_replaced(rt_.scrolling, *parent))
    return false;
  // A row that jumped still has its slide to run, even when its frame rests.
  if (reordering_ && parent &&
      row_reorder::reorder_jump(rt_.scrolling, fresh_, fresh_.size(), i) != 0.0f)
    return false;
  if (!memo_reuse::same_visual(n.paint, o.paint) || text_colour(n) != text_colour(o)) return false;
  const std::uint32_t slot = scene_slot(n.id, j);
  if (slot == kNone) return false;
  s_.fresh_slots[i] = slot;
  return rt_.motion.scene.is_resting_at_slot(slot, scene_frame(n));
}

template <class T>
void Applier::write(NodeId id, PropId prop, std::uint8_t unit, bool snap, const T& value,
                    const quarl_motion::curve::Anim& curve) {
  quarl_motion::scene::Scene& scene = rt_.motion.scene;
  if (snap) {
    scene.set(id, prop, unit, value);
    return;
  }
  // A track already heading there keeps running; a value already shown starts nothing.
  if (const std::optional<T> heading = scene.store().target<T>(id, prop)) {
    if (*heading == value) return;
  } else if (const std::optional<T> shown = scene.get<T>(id, prop); shown && *shown == value) {
    return;
  }
  scene.animate(id, prop, unit, value, curve);
}

// A first child whose place in its parent jumped while an ancestor row of a growing list still
// grows: that row's content slide takes the jump. 0 when the slide carries it, else the offset the
// frame starts from when it is not the shown place; none when no slide is involved.
std::optional<float> Applier::follow_growth(std::uint32_t i, const Rect& frame) {
  const Node& n = fresh_[i];
  if (rt_.motion.growths.empty() || !n.parent || *n.parent + 1 != i) return std::nullopt;
  if (std::any_of(rt_.paint.travelling.begin(), rt_.paint.travelling.end(),
                  [&](const auto& t) { return t.first == n.id; }))
    return std::nullopt;
  const std::optional<Rect> shown = rt_.motion.scene.get<Rect>(n.id, quarl_motion::scene::kFrame);
  if (!shown) return std::nullopt;
  const float jump = shown->y - frame.y;
  if (!(std::fabs(jump) > 1.0f / 64)) return std::nullopt;
  for (std::optional<std::uint32_t> at = n.parent; at; at = fresh_[*at].parent) {
    const auto row = rt_.motion.growths.find(fresh_[*at].id.value);
    if (row == rt_.motion.growths.end()) continue;
    const float start = rt_.motion.content_slides.follow(n.id, fresh_[*at].id, row->second, jump);
    if (start == jump) return std::nullopt;
    return start;
  }
  return std::nullopt;
}

// `old`: the old counterpart's index when the fast path looked it up, else kNone.
void Applier::update_node(std::uint32_t i, std::uint32_t old) {
  const Node& n = fresh_[i];
  const Node* parent = n.parent ? &fresh_[*n.parent] : nullptr;
  const bool readmitted = parent && !rt_.scrolling.virtual_lists.empty() &&
                          apply_virtual::rows_replaced(rt_.scrolling, *parent) &&
                          apply_virtual::readmit_row(rt_.motion, rt_.scrolling, *parent, n);
  quarl_motion::scene::Scene& scene = rt_.motion.scene;
  std::optional<std::uint32_t> slot;
  if (const std::uint32_t known = scene_slot(n.id, old); known != kNone) slot = known;
  // Only a node that is absent or exiting enters.
  const bool stayed = slot && !scene.node(*slot).phase.is_exiting();
  if (!stayed) {
    const bool unseen = !p_.snap_all && !readmitted && unseen_before_and_after(rt_, fresh_, i);
    if (enter_node(rt_.motion, rt_.paint, fresh_, i, p_.snap_all, p_.instant, unseen, readmitted))
      rt_.motion.nodes_entered = true;
    slot = scene.slot(n.id);
    if (!slot) return;
  }
  s_.fresh_slots[i] = *slot;
  // The rows of a list whose order changed move by their jumps alone: they snap otherwise.
  bool reordered = false;
  float jump = 0;
  if (reordering_ && parent) {
    const auto stack = rt_.scrolling.stacks.find(parent->id.value);
    reordered = stack != rt_.scrolling.stacks.end() && !stack->second.reorder.empty();
    if (reordered) jump = stack->second.reorder.jump(n.id.value);
  }
  const bool snap = p_.snap_all || p_.instant || n.has(flag::kSnap) || reordered;
  // The root takes a new window size at once: a window that grew shows its new area in the next
  // frame, where a spring would leave it to the clear colour (nothing, in a transparent window).
  const bool window_resized = !parent && rt_.layout.needs_relayout;

  // Ride-trailing and transition are written only when they differ: each write dirties the node.
  const quarl_motion::scene::Node& shown = scene.node(*slot);
  if (shown.ride_trailing != n.has(flag::kRideTrailing))
    scene.set_ride_trailing(n.id, n.has(flag::kRideTrailing));
  const quarl_motion::transition::Transition& transition = transition_of(n);
  if (!(scene.node(*slot).transition == transition) && !scene.node(*slot).phase.is_exiting()) {
    scene.set_transition(n.id, transition);
  }

  const float duration = p_.spring ? p_.spring->duration() : n.spring.first;
  const float bounce = p_.spring ? p_.spring->bounce() : n.spring.second;
  const Motion& motion = motion_for(duration, bounce, n.has(flag::kWidthLeads));
  const quarl_motion::curve::Anim& curve = motion.curve;

  const Rect frame = scene_frame(n);
  const std::optional<float> slide = snap ? std::nullopt : follow_growth(i, frame);
  if (slide && *slide != 0) jump = *slide;
  if (jump != 0.0f && !n.has(flag::kSnap)) {
    // Lands where the old order had it and slides to its new place.
    scene.land_frame(n.id, Rect{frame.x, frame.y + jump, frame.w, frame.h});
    scene.set_frame_drawn(n.id, frame, motion.layout);
    rt_.motion.layout_moving = true;
  } else if (snap || slide || window_resized) {
    // At its place at once: a landed node's content slides end, a slid one is drawn offset.
    if (snap) rt_.motion.content_slides.land(n.id);
    scene.land_frame(n.id, frame);
  } else {
    if (!(scene.node(*slot).frame == frame)) rt_.motion.layout_moving = true;
    scene.set_frame_drawn(n.id, frame, motion.layout);
  }

  // Radius and colours are written only by apply: a node that stayed in the scene with the same
  // paint as its old counterpart already shows or heads for every one of them.
  if (stayed && !snap && old != kNone) {
    const Node& o = old_[old];
    if (memo_reuse::same_visual(n.paint, o.paint) && text_colour(n) == text_colour(o)) return;
  }

  const auto& r = n.paint.radii;
  write(n.id, quarl_motion::scene::kRadius, kRadiusUnit, snap,
        quarl_motion::value::Corners{r[0], r[1], r[2], r[3]}, curve);

  // Paint channels: fill, border, text, hover and press colours, each from what the node was
  // painted with when it was in the old list and stayed in the scene.
  const std::uint32_t prior = !stayed ? kNone : old != kNone || p_.fast ? old : old_index(n.id);
  const Node* before = prior == kNone ? nullptr : &old_[prior];
  const auto commit = [&](std::uint16_t channel, const color::Color& c,
                          std::optional<color::Color> earlier) {
    commit_paint(rt_.motion, {n.id, PropId{channel}, earlier, c, snap, duration, bounce});
  };
  const auto channel = [&](std::uint16_t id, color::Color el::Paint::*field) {
    commit(id, n.paint.*field,
           before ? std::optional<color::Color>(before->paint.*field) : std::nullopt);
  };
  channel(64, &el::Paint::fill_color);
  channel(65, &el::Paint::border_color);
  if (const std::optional<color::Color> t = text_colour(n))
    commit(66, *t, before ? text_colour(*before) : std::nullopt);
  channel(67, &el::Paint::hover_color);
  channel(68, &el::Paint::press_color);
}

void Applier::per_node_pass() {
  s_.fresh_slots.assign(fresh_.size(), kNone);
  std::size_t next_span = 0;
  for (std::uint32_t i = 0; i < fresh_.size();) {
    if (next_span < s_.clean.size() && s_.clean[next_span].new_start == i) {
      const memo_reuse::CleanSpan& span = s_.clean[next_span++];
      for (std::uint64_t k = 0; k < span.len; ++k) {
        Node& n = fresh_[span.new_start + k];
        const bool changed = old_[span.old_start + k].has(flag::kChanged);
        n.motion_flags = static_cast<std::uint8_t>(changed ? n.motion_flags | flag::kChanged
                                                           : n.motion_flags & ~flag::kChanged);
        const std::uint64_t j = span.old_start + k;
        s_.fresh_slots[span.new_start + k] = j < s_.slots.size() ? s_.slots[j] : kNone;
      }
      i += static_cast<std::uint32_t>(span.len);
      continue;
    }
    std::uint32_t old = kNone;
    if (!(p_.fast && unchanged(i, old))) update_node(i, old);
    ++i;
  }
}

// A binding whose source and target stay keeps the old binding, with what it delivered last.
void Applier::reconcile_live_sources() {
  for (const Node& o : old_) {
    if (o.cold.is_none() || !o.cold->live || !o.cold->live.unique()) continue;
    const auto k = new_index().find(o.id.value);
    if (k == new_index().end()) continue;
    Node& n = fresh_[k->second];
    if (n.cold.is_none() || !n.cold->live) continue;
    std::vector<live::Bound>& kept = *n.cold.make_mut().live;
    std::vector<live::Bound>& before = *o.cold->live;
    for (live::Bound& b : kept) {
      const auto same = std::find_if(before.begin(), before.end(), [&](const live::Bound& x) {
        return x.source() == b.source() && x.target() == b.target();
      });
      if (same != before.end()) std::swap(b, *same);
    }
  }
}

void Applier::install() {
  count_before_ = old_.size();
  std::swap(rt_.layout.nodes, m_.nodes);  // from here on `m_.nodes` holds the old list
  ++rt_.layout.node_generation;           // the motion step's exit marks were of the old list
  if (!same_ids_) {
    std::swap(rt_.layout.index_of_id, s_.new_index);
    s_.new_index.clear();
  }
  std::swap(s_.slots, s_.fresh_slots);
  rt_.motion.per_node.resize(rt_.layout.nodes.size());
  if (rt_.input.hovered && !routing::node(rt_.layout, rt_.motion, rt_.input.hovered->key))
    rt_.input.hovered.reset();
  // Matching reads every old id: only worth it when some node takes part.
  if (!rt_.motion.matched.empty() ||
      std::any_of(rt_.motion.per_node.begin(), rt_.motion.per_node.end(),
                  [](const NodeMotion& x) { return x.matched.has_value(); })) {
    flights::match_elements(rt_.motion, rt_.layout, rt_.paint, rt_.tooling, m_.nodes, !p_.snap_all);
  }
  flights::launch_elements(rt_.motion, rt_.layout, rt_.paint, m_.nodes, !p_.snap_all);
  rt_.layout.prev_nodes = presence::clear_old_nodes(std::move(m_.nodes), m_.moved_spans, s_.ranges);

  // The scroll step reads each node's scroll setting from its motion record.
  for (std::size_t i = 0; i < rt_.layout.nodes.size(); ++i) {
    const Node& n = rt_.layout.nodes[i];
    NodeMotion& m = rt_.motion.per_node[i];
    const types::ScrollViewport v = n.cold.is_none() ? types::ScrollViewport::None : n.cold->scroll;
    m.scroll = v == types::ScrollViewport::None             ? ScrollKind::kNone
               : v == types::ScrollViewport::SticksToBottom ? ScrollKind::kStickToBottom
                                                            : ScrollKind::kOrdinary;
    m.axes = scroll_axes(n).value_or(ScrollAxes::kVertical);
  }
  bool own_layer = false, sticky = false;
  for (const Node& n : rt_.layout.nodes) {
    if (n.text) summary_ |= summary::kText;
    if (n.input) summary_ |= summary::kInput;
    if (n.has(flag::kOwnLayer)) own_layer = true;
    if (n.has(flag::kStickyCandidate)) sticky = true;
    if (n.cold.is_none()) continue;
    if (n.cold->live && !n.cold->live->empty()) summary_ |= summary::kLive;
    if (n.cold->looping) summary_ |= summary::kLoop;
    if (n.cold->scroll != types::ScrollViewport::None) summary_ |= summary::kScroll;
    if (n.cold->anchor) summary_ |= summary::kAnchor;
    if (n.cold->sticky) summary_ |= summary::kSticky;
  }
  if (own_layer) summary_ |= summary::kOwnLayer;
  rt_.paint.own_layers = own_layer;
  rt_.paint.sticky_layering = sticky;
}

void Applier::settle_text() {
  rt_.layout.text_index.clear();
  std::optional<text_layout::SystemText> system;
  for (std::uint32_t i = 0; i < rt_.layout.nodes.size(); ++i) {
    Node& n = rt_.layout.nodes[i];
    if (!n.text) continue;
    if (n.input) rt_.layout.text_index[n.id.value] = i;
    // Concealed text was measured in clear only when it was hidden in this commit.
    if (!s_.hidden_marks.empty() && i < s_.hidden_marks.size() && s_.hidden_marks[i] &&
        hides_text(n)) {
      presence::conceal_secure(n);
      if (!rt_.layout.text) continue;
      if (!system) system.emplace(*rt_.layout.text);
      relayout::lay_out_text_in_place(*system, n, rt_.layout.scale);
    }
  }
}

void Applier::trim() {
  if (!rt_.paint.layer_caches.empty()) {
    std::erase_if(rt_.paint.layer_caches,
                  [&](const auto& e) { return !rt_.motion.scene.contains(NodeId{e.first}); });
  }
  rt_.layout.summary_flags = summary_;
  prune_exited(rt_.scrolling, rt_.layout, rt_.paint);
  if (rt_.layout.nodes.size() > count_before_ || !rt_.paint.travelling.empty() ||
      rt_.paint.own_layers || rt_.paint.sticky_layering) {
    motion_order::update_layer_paint_order(rt_.paint, rt_.layout, rt_.scrolling);
  } else {
    rt_.paint.layer_order.clear();
  }
  // The focused key's id, read before the key map forgets the keys that left.
  const std::optional<std::string>& focused =
      rt_.input.focus ? rt_.input.focus : rt_.input.focus_commit_key;
  std::optional<NodeId> focused_id;
  if (focused) {
    if (const auto it = rt_.layout.index_of_key.find(*focused); it != rt_.layout.index_of_key.end())
      focused_id = it->second;
  }
  if (rt_.layout.index_of_key.size() > rt_.layout.index_of_id.size())
    prune_path_ids(rt_.scrolling, rt_.motion, rt_.layout);
  live_latch::subscribe_live(rt_.motion, rt_.layout);
  focus_order::refresh_modal_index(rt_.input, rt_.layout, rt_.motion);
  settle_focus(focused_id);
}

// A pending request for an element that now exists takes the focus. Focus whose key no longer
// names a reachable node (or that the commit's focus sync dropped because its element left) moves
// to the first Tab stop after where it was, or is cleared when there is none. Where it was: its
// own node when it is still listed, else the nearest earlier node of the old list that survived
// (none when no earlier one did: every stop comes after it).
void Applier::settle_focus(std::optional<NodeId> focused_id) {
  if (rt_.input.requested_focus && rt_.input.requested_focus != rt_.input.focus &&
      routing::node(rt_.layout, rt_.motion, *rt_.input.requested_focus)) {
    move_focus_(rt_, rt_.input.requested_focus, rt_.input.focus_ring);
  }
  const bool dropped = !rt_.input.focus && rt_.input.focus_commit_key;
  const std::optional<std::string>& key = dropped ? rt_.input.focus_commit_key : rt_.input.focus;
  if (!key) return;
  if (const std::optional<std::uint32_t> at = routing::node(rt_.layout, rt_.motion, *key);
      at && focus_order::reachable(rt_.input, rt_.layout, rt_.motion, *at))
    return;
  // A row scrolled out of its list's window keeps the focus.
  if (!dropped && virtual_window::in_unmounted_row(rt_, *key)) return;
  const bool ring = dropped ? rt_.input.focus_commit_ring : rt_.input.focus_ring;
  std::optional<std::uint32_t> after;
  bool placed = false;
  if (focused_id) {
    if ((after = rt_.layout.index_of(*focused_id))) {
      placed = true;
    } else if (const auto was = std::find(s_.old_ids.begin(), s_.old_ids.end(), *focused_id);
               was != s_.old_ids.end()) {
      placed = true;
      for (auto before = was; before != s_.old_ids.begin() && !after;)
        after = rt_.layout.index_of(*--before);
    }
  }
  std::optional<std::string> next;
  if (placed) {
    for (const std::uint32_t i : focus_order::tab_order(rt_.input, rt_.layout, rt_.motion)) {
      if (!after || i > *after) {
        next = rt_.layout.nodes[i].path;
        break;
      }
    }
  }
  if (next || rt_.input.focus) move_focus_(rt_, std::move(next), ring);
}

void Applier::settle_loops() {
  motion_order::catch_loops_up(rt_.motion);
  if (!rt_.motion.loops.empty()) {
    std::erase_if(rt_.motion.loops,
                  [&](const auto& e) { return !rt_.motion.scene.contains(NodeId{e.first}); });
  }
  if (!(summary_ & summary::kLoop)) return;
  auto& store = rt_.motion.scene.store();
  for (const Node& n : rt_.layout.nodes) {
    if (n.cold.is_none() || !n.cold->looping) continue;
    const quarl_motion::looping::LoopSpec& wanted = *n.cold->looping;
    const double local = store.node_time(n.id);
    const auto it = rt_.motion.loops.find(n.id.value);
    if (it == rt_.motion.loops.end()) {
      rt_.motion.loops.emplace(n.id.value, quarl_motion::looping::LoopTrack(wanted, local));
    } else if (!(it->second.loop() == wanted)) {
      it->second.retime(wanted, local);
    }
  }
}

void Applier::run() {
  // 1. Timing.
  const bool timed = tooling::interaction::ACTIVE || timing().budget().has_value();
  const double started = timed ? timing().now_ms() : 0;
  if (tooling::interaction::ACTIVE) rt_.tooling.phase_timings = tooling::interaction::times();

  // 2. Per-frame values.
  rt_.layout.applied_caret_check = m_.caret_check;
  rt_.motion.time_scale = m_.time_scale;
  const bool reduced_changed = m_.reduced_motion != rt_.motion.reduced_motion;
  if (reduced_changed) {
    rt_.motion.reduced_motion = m_.reduced_motion;
    rt_.motion.scene.set_reduced_motion(m_.reduced_motion);
  }
  if (tx_.instant) rt_.motion.flight_requests.clear();
  rt_.motion.layout_moving = false;
  rt_.motion.nodes_entered = false;
  p_.instant = tx_.instant;
  p_.spring = tx_.spring;
  p_.secondary = tx_.secondary_spring;
  p_.curve = tx_.curve;

  // 3-4. Dropped virtual rows leave at once; the lists' mounted rows follow their windows.
  unmount_dropped_rows(rt_.scrolling, rt_.motion, rt_.layout);
  rt_.scrolling.virtual_keys.clear();
  apply_virtual::refresh_mounted_rows(rt_.scrolling);
  index_new_list();
  rt_.paint.last_build.restart();

  // 5. A child of a parent that appears with its own parent appears with it too.
  for (Node& n : fresh_) {
    if (!n.parent) continue;
    const Node& parent = fresh_[*n.parent];
    if (parent.has(flag::kEntersWithParent) && !rt_.motion.scene.contains(parent.id))
      n.motion_flags |= flag::kEntersWithParent;
  }

  // 6. The commit counter.
  p_.first = rt_.layout.commit_count == 0;
  ++rt_.layout.commit_count;
  rt_.layout.layout_generation = rt_.layout.commit_count;

  // 7-8. Secure text hidden again, and snap-all.
  mark_hidden_secure();
  p_.snap_all = p_.first || tx_.snap || marked_;
  if (tx_.snap && !p_.first) rt_.layout.snapped_commit = true;
  const bool keep_running = tx_.snap && !p_.first && !tx_.instant && !marked_;
  const bool was_keeping = rt_.motion.scene.keep_running();
  if (keep_running) rt_.motion.scene.set_keep_running(true);
  p_.fast = !reduced_changed && !p_.first && !marked_ && !tx_.instant;

  // 9-12. Content height, landing holds, stacks. Drew-nothing marks are taken with the exits.
  fit_content_height();
  hold_landings();
  update_stacks();

  // 13. Time scales.
  scaled_ =
      std::any_of(fresh_.begin(), fresh_.end(), [](const Node& n) { return n.time_scale != 1.0f; });
  const bool sync_scales = scaled_ || rt_.motion.scaled_nodes;
  if (sync_scales) {
    s_.scales.clear();
    motion_order::sync_time_scales(rt_.motion, fresh_, s_.scales, false);
  }
  rt_.motion.scaled_nodes = scaled_;

  // 14-16. Clean spans; flights close enough to land end their travel; then every other node: the
  // fast path or the full update.
  find_clean_spans();
  flights::landing_flights(rt_.motion, rt_.layout);
  per_node_pass();

  // 18. New scrollers get their scroll state; what is set at once leaves no bottom slack to show.
  apply_scroll::make_states(rt_.scrolling.scrolls, fresh_, rt_.scrolling.slack_spring.first,
                            rt_.scrolling.slack_spring.second);
  apply_scroll::land_slack(rt_.scrolling.scrolls, fresh_, p_.snap_all || p_.instant);

  // 19-20. Live sources, then the old nodes: exits, releases, text-edit carry-over.
  reconcile_live_sources();
  retire_old_nodes(rt_, fresh_, new_index(), p_.snap_all, p_.instant);

  // 21-23. Installation, time scales again, text.
  install();
  if (sync_scales) {
    s_.scales.clear();
    motion_order::sync_time_scales(rt_.motion, rt_.layout.nodes, s_.scales, false);
  }
  settle_text();

  // 24. Memo. While interactions are timed, the stretches it reused tell what was rebuilt.
  if (rt_.tooling.interaction) {
    rt_.tooling.reuse_ranges.clear();
    for (const memo_reuse::MovedSpan& span : m_.moved_spans)
      if (span.len > 0)
        rt_.tooling.reuse_ranges.push_back(
            {static_cast<std::uint32_t>(span.new_start), static_cast<std::uint32_t>(span.len)});
  }
  rt_.layout.memo.commit_flattened(rt_.layout.nodes, rt_.layout.nodes.size(),
                                   m_.pending_flats ? &*m_.pending_flats : nullptr,
                                   std::move(m_.moved_spans), std::move(m_.moved_paths));

  // 25. The open playground's stage.
  if (rt_.playground.browser)
    playground_host::refresh_stage(*rt_.playground.browser, rt_.layout.nodes);

  // 26-27. Trims, paint order, focus; loops.
  trim();
  settle_loops();
  if (keep_running) rt_.motion.scene.set_keep_running(was_keeping);

  // 28. The store, compacted with the new root, replaces the runtime's.
  presence::compact_layout(m_.store, rt_.layout.nodes);
  rt_.layout.store = std::move(m_.store);
  rt_.layout.applied_scale = rt_.layout.scale;
  rt_.layout.applied_blend_mode = rt_.layout.blend_mode;
  if (rt_.layout.text) rt_.layout.text->end_commit();
  rt_.dirty = false;
  rt_.layout.needs_relayout = false;
  rt_.layout.relayout_mark = false;
  rt_.layout.settle_request = false;
  m_.layout_reads.clear();
  if (timed) {
    const double ms = timing().now_ms() - started;
    if (timing().budget()) tooling::perf_warn::budget::add(ms, kApplyPhase);
    if (tooling::interaction::ACTIVE) tooling::interaction::add(ms, kApplyPhase);
  }
}

}  // namespace

void apply(WindowState& rt, Measured&& m, el::tx::Tx& tx, MoveFocus move_focus) {
  apply_scratch::ApplyScratch scratch = std::exchange(rt.layout.apply_scratch, {});
  Applier(rt, m, tx, scratch, move_focus).run();
  rt.layout.apply_scratch = std::move(scratch);
  m.settle();
}

}  // namespace quarl::runtime::commit

namespace quarl::runtime {

bool node_clean_for_apply(const MotionState& motion, const LayoutState& layout,
                          const types::Node& current, const types::Node& previous,
                          bool animating_unclean) {
  if (current.id != previous.id) return false;
  if (!(current.layout_box == previous.layout_box)) return false;
  if (animating_unclean && motion.scene.store().is_node_animating(current.id)) return false;
  const std::optional<quarl_motion::scene::Phase> phase = motion.scene.phase(current.id);
  if (!phase || phase->kind != quarl_motion::scene::Phase::Kind::kPresent) return false;
  if (previous.apply_hold != 0) return false;
  if (current.cold.is_some() && (current.cold->named_spring || current.cold->looping)) return false;
  const auto same_id = [&](const auto& item) { return item.first == current.id; };
  if (std::any_of(motion.entering_restarts.begin(), motion.entering_restarts.end(), same_id))
    return false;
  if (std::find(motion.aspect_changed.begin(), motion.aspect_changed.end(), current.id) !=
      motion.aspect_changed.end())
    return false;
  if (!current.text) return true;
  const el::text_spec::TextSpec& spec = **current.text;
  if (spec.line_factor < 0) return true;
  const auto record = layout.text_records.find(current.id.value);
  return record != layout.text_records.end() && record->second.entries.empty() &&
         record->second.length == spec.content.view().size();
}

}  // namespace quarl::runtime
