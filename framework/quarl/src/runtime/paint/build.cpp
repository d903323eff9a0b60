// The draw-list build: one walk over the nodes in paint order that places each node, opens the
// layer scopes it needs and paints its decorations, and the per-node tables the next steps read.
#include "runtime/paint/build.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

#include "el/anchor.h"
#include "el/focus.h"
#include "el/sticky.h"
#include "el/tx.h"
#include "el/visual.h"
#include "flight/text_flight.h"
#include "native_surface/surface.h"
#include "quarl_base/numeric.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/commit/apply.h"
#include "runtime/commit/apply/presence.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/hover.h"
#include "runtime/motion/flights.h"
#include "runtime/paint/amount_props.h"
#include "runtime/paint/bands.h"
#include "runtime/paint/border_paint.h"
#include "runtime/paint/paint_content.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/paint/paint_slots.h"
#include "runtime/paint/prepass.h"
#include "runtime/paint/regions.h"
#include "runtime/paint/shadow_paint.h"
#include "runtime/paint/soft_edges.h"
#include "runtime/paint/tips.h"
#include "runtime/scroll/bottom.h"
#include "runtime/scroll/edge.h"
#include "runtime/scroll/sticky.h"
#include "runtime/scroll/sticky_fade.h"
#include "runtime/selection/model.h"
#include "runtime/state/action.h"
#include "runtime/state/apply_scratch.h"
#include "runtime/state/cache_layer.h"
#include "runtime/state/content_slide.h"
#include "runtime/state/inherit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_records.h"
#include "runtime/state/paint_tracks.h"
#include "runtime/state/pixel_snap.h"
#include "runtime/state/place.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "system_material/material.h"
#include "text/atlas.h"
#include "text/text_system.h"
#include "theme/theme.h"
#include "tooling/interaction.h"
#include "tooling/perf_warn.h"
#include "video/video.h"

namespace quarl::runtime {

namespace {

using paint::Inherited;
using render::Edges;
using render::Instance;
using render::Vec4;
using PropId = quarl_motion::props::PropId;
namespace kind = render::kind;

constexpr float kFaintAlpha = 0.0005f;
constexpr float kInvisibleOpacity = 0.001f;
constexpr std::size_t kMaxBackdropBlurs = 4;
constexpr std::size_t kBuildPhase = 4;

// The animated colour and float properties the decorations read.
constexpr PropId kFillProp{64}, kBorderProp{65}, kHoverProp{67}, kPressProp{68};
using paint::kHoverAmount;
using paint::kPressAmount;
constexpr PropId kOutlineProp{77}, kBottomBorderProp{78};
constexpr std::array<PropId, 4> kShadowProps{PropId{69}, PropId{70}, PropId{71}, PropId{72}};
// Gradient stop colours, one property per stop.
constexpr std::uint16_t kFirstStopProp = 80;
constexpr std::size_t kStopProps = 8;

bool faint(const Vec4& c) { return !(c.w > kFaintAlpha); }

float quantise(float v) { return quarl::round_half_away(v * 64.0f) / 64.0f; }

Edges intersect(const Edges& a, const Edges& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool meets(const Edges& a, const Edges& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Edges grown(const Edges& e, float m) { return {e.left - m, e.top - m, e.right + m, e.bottom + m}; }

Vec4 rect_of(const Edges& e) { return {e.left, e.top, e.right - e.left, e.bottom - e.top}; }

color::Color mix(const color::Color& a, const color::Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// A border width in device pixels: rounded down after adding 1/64, at least one pixel, signed.
float device_width(float w, float scale) {
  if (w == 0 || !std::isfinite(w)) return w;
  const float px = std::max(std::floor(std::fabs(w) * scale + 1.0f / 64), 1.0f);
  return std::copysign(px, w);
}

// Per-side border widths in device pixels (top, right, bottom, left), each as a uniform width
// is; a negative width would read as a band window, so none is below 0.
std::optional<Vec4> side_widths(const types::Node& node, float scale) {
  if (!node.paint.visual.is_some() || !node.paint.visual->border_sides) return std::nullopt;
  const Edges& w = *node.paint.visual->border_sides;
  const auto px = [&](float v) {
    const float d = device_width(v, scale);
    return std::isfinite(d) ? std::max(d, 0.0f) : 0.0f;
  };
  return Vec4{px(w.top), px(w.right), px(w.bottom), px(w.left)};
}

// What a stop segment's `uv` holds: for a linear gradient (kind 1, its angle in degrees) the
// gradient vector per pixel, t 0.5 at the box's centre; for a radial one (kind 0: centre x, y
// and radii x, y in points from the box's origin) the centre and radii in pixels. None for a
// radial gradient without two positive radii, whose `uv` would read as linear.
std::optional<Vec4> gradient_geometry(const el::RadialGradient& g, const Vec4& box, float scale) {
  const auto word = [&](std::size_t k) { return std::bit_cast<float>(g.shape[k]); };
  if (g.shape[0] == 1) {
    const float a = word(1) * std::numbers::pi_v<float> / 180;
    const float dx = std::sin(a), dy = -std::cos(a);
    const float length = std::fabs(box.z * dx) + std::fabs(box.w * dy);
    const float per = length > 0 ? 1 / length : 0;
    return Vec4{dx * per, dy * per, 0, 0};
  }
  if (g.shape[0] != 0) return std::nullopt;
  const Vec4 v{word(1) * scale, word(2) * scale, word(3) * scale, word(4) * scale};
  if (!(std::isfinite(v.x) && std::isfinite(v.y) && v.z > 0 && v.w > 0 && std::isfinite(v.z) &&
        std::isfinite(v.w)))
    return std::nullopt;
  return v;
}

// A corner radius limited to half the shorter side, keeping its sign.
float limited(float r, float w, float h) {
  const float half = 0.5f * std::max(std::min(w, h), 0.0f);
  return std::copysign(std::min(std::fabs(r), half), r);
}

bool ancestor_or_self(const std::vector<types::Node>& nodes, std::uint32_t a, std::uint32_t i) {
  for (std::optional<std::uint32_t> at = i; at; at = nodes[*at].parent) {
    if (*at == a) return true;
    if (*at < a) return false;  // ancestors come before their descendants
  }
  return false;
}

// One frame's walk over the nodes.
class Walk {
 public:
  Walk(WindowState& rt, std::span<const std::array<std::uint32_t, 3>> selection)
      : rt_(rt),
        selection_(selection),
        nodes_(rt.layout.nodes),
        draw_(rt.paint.instances),
        s_(rt.layout.scale),
        viewport_{0, 0, rt.layout.viewport[0] * rt.layout.scale,
                  rt.layout.viewport[1] * rt.layout.scale},
        default_ring_(default_ring_owner(rt.input, rt.motion, rt.layout)) {}

  void run();
  bool looping() const { return looping_; }
  // The shortest step of the visible stepped loops, and the soonest a waiting loop starts in,
  // seconds from now.
  std::optional<double> step() const { return step_; }
  std::optional<double> start() const { return start_; }

 private:
  struct Placed {
    Edges box;          // quantised, device pixels
    float group = 1;    // the node's own group opacity
    float colours = 1;  // what its own colours are multiplied by
    bool visible = false;
    float effective = 0;  // the opacity it is drawn at: its own with its ancestors' and its loop's
    float blur = 0;       // its layer's blur, points
    bool turned = false;  // turned by a rotation, so never culled
    float bottom = 0;     // the presented bottom, points
  };

  const quarl_motion::scene::Presented* presented(std::uint32_t i);
  void close_top();
  void close_outside(std::uint32_t i);
  void reopen(std::uint32_t i);
  void visit(std::uint32_t pos);
  Placed place(std::uint32_t i, const types::Node& node, const quarl_motion::scene::Presented& p,
               Inherited& e);
  PaintRecord& record_drawn(std::uint32_t i, const quarl_motion::scene::Presented& p,
                            const Placed& at, Inherited& e);
  void paint_visible(std::uint32_t pos, std::uint32_t i, const types::Node& node,
                     const quarl_motion::scene::Presented& p, Placed& at, Inherited& e);
  void backdrop_blur(const types::Node& node, const Placed& at, const Inherited& e);
  void open_turn(std::uint32_t i, const quarl_motion::scene::Presented& p, const Placed& at,
                 Inherited& e);
  void open_scopes(std::uint32_t i, const quarl_motion::scene::Presented& p, bool layer, Placed& at,
                   Inherited& e);
  bool needs_layer(std::uint32_t pos, const types::Node& node, const Inherited& e, const Edges& box,
                   float group, float blur) const;
  void push_scope(std::uint32_t node, const Instance& begin);
  void decorate(std::uint32_t i, const types::Node& node, const Placed& at, Inherited& e);
  void video_surface(const el::visual::VisualCold& visual, const Vec4& box, const Vec4& radii,
                     const Placed& at, const Inherited& e);
  void material(const types::Node& node, const el::visual::VisualCold& visual, const Vec4& box,
                const Vec4& radii, const Inherited& e, float opacity);
  void fill_and_border(const types::Node& node, const Vec4& box, const Vec4& radii,
                       const Inherited& e, float opacity);
  void gradients(const types::Node& node, const el::visual::VisualCold& visual, const Vec4& box,
                 const Vec4& radii, const Inherited& e, float opacity);
  void inset_shadows(const el::visual::VisualCold& visual, const Vec4& box, const Vec4& radii,
                     const Inherited& e, float opacity);
  void drop_shadows(const types::Node& node, std::span<const el::Shadow> shadows, bool own,
                    const Placed& at, const Inherited& e, float opacity);
  void stop_segments(const types::Node& node, const el::RadialGradient& g, const Vec4& geometry,
                     const Vec4& box, const Vec4& radii, float opacity, const Inherited& e);
  void effect_slot(const types::Node& node, const Vec4& box, const Vec4& radii, float opacity,
                   const Inherited& e);
  void focus_ring(std::uint32_t i, const types::Node& node, const Placed& at, const Inherited& e);
  float hover_of(std::uint32_t i) const;
  void content(std::uint32_t i, const types::Node& node, const Placed& at, const Inherited& e,
               const quarl_motion::scene::Presented& p);
  void hand_down(std::uint32_t i, const types::Node& node, const Placed& at, Inherited& e) const;
  void edge_fades(const types::Node& node, const types::ScrollState& sc, double y,
                  const Edges& inner, Inherited& e) const;
  void clip_viewport(const types::Node& node, const Edges& inner, const Vec4& widths,
                     Inherited& e) const;
  void open_cache(std::uint32_t i, const types::Node& node, const Placed& at, const Inherited& e);
  cache_layer::Lists cache_lists();
  std::uint64_t running() const { return draw_.size() + extra_; }
  void anchor(std::uint32_t i, const types::Node& node, Inherited& e, quarl_motion::value::Rect& r);
  void stick(std::uint32_t i, const Inherited& parent, Inherited& e, quarl_motion::value::Rect& r);
  void stuck_edges(std::uint32_t i, Inherited& e);
  void schedule_loop(const types::Node& node);
  void snap(std::uint32_t i, const types::Node& node, const quarl_motion::scene::Presented& p,
            bool layer, Placed& at, Inherited& e);

  // The property's animated value while it has a track, else the node's own.
  template <class T>
  T current(const types::Node& node, PropId prop, const T& stored) const {
    if (!slot_ || !rt_.motion.scene.has_track(*slot_, prop)) return stored;
    const std::optional<T> v = rt_.motion.scene.get<T>(node.id, prop);
    return v ? *v : stored;
  }
  Vec4 colour(const color::Color& c, float opacity) const {
    return render::blend::premul(c, rt_.paint.srgb_blend, opacity);
  }
  // The record fields every record the build writes itself carries: its clip and fade words.
  void clip_into(Instance& r, const Inherited& e) const {
    r.clip = render::as_vec(e.clip);
    r.fade = render::pack_fade(e.fade_widths, e.fade_origin, e.clip);
  }

  WindowState& rt_;
  std::span<const std::array<std::uint32_t, 3>> selection_;
  const std::vector<types::Node>& nodes_;
  std::vector<Instance>& draw_;
  const float s_;
  float ds_ = 1;  // the visited node's device pixels per point: the window's times its zoom
  const Edges viewport_;
  bool use_paint_order_ = false;
  bool anchors_ = false, sticky_ = false, scrolls_ = false;
  // Cached layers: some node asks for one, the frame's environment key, the node whose elided
  // layer the walk is inside (placed and listed, painting nothing), and what the running record
  // count holds beyond the draw list (dropped and elided records).
  bool caching_ = false;
  bool grouping_ = false;  // some node composes its children as a group
  bool growing_ = false;   // some list's rows grow
  bool looping_ = false;   // a visible loop runs in every frame: frames keep coming
  std::optional<double> step_, start_;
  std::uint64_t env_ = 0;
  std::optional<std::uint32_t> ghost_;
  std::int64_t extra_ = 0;
  // Each node's content-slide offset with its ancestors', in points; empty without slides.
  std::vector<float> slid_;
  std::size_t blurs_ = 0;
  std::optional<std::uint32_t> prev_;
  std::optional<std::uint32_t> slot_;  // the visited node's scene slot
  const std::optional<std::uint32_t> default_ring_;
};

const quarl_motion::scene::Presented* Walk::presented(std::uint32_t i) {
  const std::vector<std::uint32_t>& hints = rt_.layout.apply_scratch.slots;
  slot_ = apply_scratch::hinted_slot(rt_.motion.scene, i < hints.size() ? hints[i] : 0xFFFFFFFF,
                                     nodes_[i].id);
  if (!slot_) return nullptr;
  const auto& p = rt_.motion.scene.node(*slot_).presented;
  return p ? &*p : nullptr;
}

cache_layer::Lists Walk::cache_lists() {
  cache_layer::Signatures& held = rt_.layout.text ? rt_.layout.text->glyph_atlas().cache_signatures
                                                  : rt_.paint.no_cache_signatures;
  return {draw_,
          rt_.paint.spring_ids,
          rt_.paint.surface_draws,
          rt_.paint.layer_caches,
          held,
          rt_.layout.commit_count,
          2u * (rt_.paint.dark ? 1u : 0u) + (rt_.paint.srgb_blend ? 1u : 0u),
          rt_.paint.gpu_springs};
}

void Walk::close_top() {
  const turn::Scope top = rt_.paint.scopes.back();
  rt_.paint.scopes.pop_back();
  if (top.cache < 0) {
    render::end_layer(draw_, rt_.paint.surface_draws, rt_.paint.spring_ids, top.start,
                      top.first_surface);
    return;
  }
  cache_layer::OpenCache& open = rt_.paint.open_caches[static_cast<std::size_t>(top.cache)];
  cache_layer::Lists lists = cache_lists();
  std::uint64_t count = running();
  cache_layer::close_cached_layer(lists, open, top.start, top.first_surface, count);
  open.elided = 2;
  extra_ = static_cast<std::int64_t>(count) - static_cast<std::int64_t>(draw_.size());
}

// A cached layer: its marker opens the scope the node's records and its subtree's paint into.
// An unchanged subtree (no commit since it was painted, nothing in it live or volatile, the same
// state and environment, and the renderer still holding its texture) is not painted: the marker
// is sealed from the layer's entry at once.
void Walk::open_cache(std::uint32_t i, const types::Node& node, const Placed& at,
                      const Inherited& e) {
  cache_layer::OpenCache open;
  open.node = i;
  open.id = node.id.value;
  open.marker = draw_.size();
  open.origin = {at.box.left, at.box.top};
  open.size = {at.box.right - at.box.left, at.box.bottom - at.box.top};
  open.scale = s_;
  open.paint_scale = s_;
  open.tag_a = rt_.paint.build_count;
  open.state = rt_.paint.cache_state[i];
  open.tag_b = cache_layer::mix(cache_layer::mix(0, open.state), env_);
  open.own_key = node.paint.visual->cache_key;
  Instance begin = Instance::begin_layer(rect_of(at.box), e.clip, {});
  begin.fade = render::pack_fade(e.fade_widths, e.fade_origin, e.clip);
  const auto entry = rt_.paint.layer_caches.find(open.id);
  if (entry != rt_.paint.layer_caches.end() && entry->second.commit == rt_.layout.commit_count &&
      !rt_.paint.cache_live[i] && !rt_.paint.cache_volatile[i] &&
      entry->second.tag_b == open.tag_b) {
    const cache_layer::Signatures& held = cache_lists().signatures;
    const auto sig = held.find(open.id);
    if (sig != held.end() && sig->second == entry->second.signature) {
      open.elided = 1;
      open.elided_records = entry->second.records;
    }
  }
  const bool elided = open.elided != 0;
  rt_.paint.scopes.push_back({i, draw_.size(), rt_.paint.surface_draws.size(),
                              static_cast<std::int32_t>(rt_.paint.open_caches.size())});
  rt_.paint.open_caches.push_back(open);
  draw_.push_back(begin);
  open.count_at_open = running();
  rt_.paint.open_caches.back().count_at_open = open.count_at_open;
  if (elided) {
    close_top();
    ghost_ = i;
  }
}

void Walk::close_outside(std::uint32_t i) {
  while (!rt_.paint.scopes.empty() && !ancestor_or_self(nodes_, rt_.paint.scopes.back().node, i))
    close_top();
}

void Walk::push_scope(std::uint32_t node, const Instance& begin) {
  rt_.paint.scopes.push_back({node, draw_.size(), rt_.paint.surface_draws.size()});
  draw_.push_back(begin);
}

// A node reached out of tree order paints inside its rounded-clip ancestors' clips again, each
// ancestor's scope opened once. Only called for a node with a parent.
void Walk::reopen(std::uint32_t i) {
  std::vector<std::uint32_t>& chain = rt_.paint.reopen;
  chain.clear();
  // The parent's pending corners the node applies itself, as it would in tree order.
  for (std::optional<std::uint32_t> at = nodes_[*nodes_[i].parent].parent; at;
       at = nodes_[*at].parent)
    chain.push_back(*at);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Inherited& a = rt_.paint.inherited[*it];
    if (std::ranges::any_of(rt_.paint.scopes,
                            [&](const turn::Scope& sc) { return sc.node == *it; }))
      continue;
    const std::optional<std::uint32_t> up = nodes_[*it].parent;
    if (a.turn != 0 && a.turn != (up ? rt_.paint.inherited[*up].turn : 0)) {
      // The ancestor opened a turned layer: its clip again.
      const Edges clip = rt_.paint.drawn[*it].clip;
      push_scope(*it, Instance::begin_layer(render::as_vec(clip), clip, {}));
    }
    if (!a.pending) continue;
    Instance begin = Instance::begin_layer(render::as_vec(a.clip), a.clip, {});
    begin.fade = render::pack_fade(a.fade_widths, a.fade_origin, a.clip);
    begin.round_clip_corners(a.radii);
    push_scope(*it, begin);
  }
}

bool Walk::needs_layer(std::uint32_t pos, const types::Node& node, const Inherited& e,
                       const Edges& box, float group, float blur) const {
  const std::vector<std::uint32_t>& order = rt_.paint.walk_order;
  const std::uint32_t i = order[pos];
  if (blur > 0 || e.pending || (grouping_ && rt_.paint.group_translucent[i])) return true;
  const bool child_next = pos + 1 < order.size() && nodes_[order[pos + 1]].parent == i;
  const std::size_t own = node.paint.visual.is_some() ? paint_helpers::own_paints(node) : [&] {
    paint_helpers::Paints p;
    p.border_width = node.paint.border_width;
    p.border_alpha = node.paint.border_color.a;
    p.fill_alpha = node.paint.fill_color.a;
    p.text = node.text.has_value();
    return paint_helpers::own_paints(p);
  }();
  if (group > kInvisibleOpacity && group < 1) {
    const auto& shape = node.paint.visual.is_some() ? node.paint.visual->shape : nullptr;
    if (child_next || (shape ? shape->overlaps() : own > 1)) return true;
  }
  return soft_edges::in_fade(box, e.clip, e.fade_widths, e.fade_origin) &&
         (own > 1 || (own == 1 && child_next));
}

void Walk::run() {
  const std::size_t n = nodes_.size();
  std::vector<std::uint32_t>& order = rt_.paint.walk_order;
  order.clear();
  // In the paint order when a layered node paints apart from its tree position.
  if (!rt_.paint.layer_order.empty()) {
    if (rt_.layout.index_of_id.size() != n) reindex(rt_.motion, rt_.layout);
    for (const std::uint64_t id : rt_.paint.layer_order) {
      if (const auto i = rt_.layout.index_of(NodeId{id})) order.push_back(*i);
    }
    use_paint_order_ = !order.empty();
  }
  if (!use_paint_order_) {
    for (std::uint32_t i = 0; i < n; ++i) order.push_back(i);
  }
  if (!rt_.motion.content_slides.slides().empty()) {
    slid_.assign(n, 0.0f);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::optional<std::uint32_t> parent = nodes_[i].parent;
      slid_[i] = rt_.motion.content_slides.offset(nodes_[i].id) +
                 (parent && *parent < i ? slid_[*parent] : 0.0f);
    }
  }
  growing_ = paint::place_growth(rt_);
  grouping_ = paint::group_translucency(rt_, order);
  caching_ = paint::cache_liveness(rt_);
  if (caching_) env_ = paint::environment_key(rt_);
  anchors_ = (rt_.layout.summary_flags & commit::summary::kAnchor) != 0;
  sticky_ = (rt_.layout.summary_flags & commit::summary::kSticky) != 0;
  scrolls_ = !rt_.scrolling.scrolls.empty();
  if (sticky_) {
    rt_.paint.sticky_shifts.assign(n, 0.0f);
    rt_.paint.sticky_ranges.assign(n, sticky::Bounds{}.range);
  } else {
    rt_.paint.sticky_shifts.clear();
    rt_.paint.sticky_ranges.clear();
  }
  rt_.paint.glides.begin_frame({viewport_.right, viewport_.bottom}, rt_.motion.scene.time());
  for (std::uint32_t pos = 0; pos < order.size(); ++pos) visit(pos);
  while (!rt_.paint.scopes.empty()) close_top();
}

void Walk::visit(std::uint32_t pos) {
  const std::uint32_t i = rt_.paint.walk_order[pos];
  close_outside(i);
  if (ghost_ && !ancestor_or_self(nodes_, *ghost_, i)) ghost_.reset();
  const types::Node& node = nodes_[i];
  const quarl_motion::scene::Presented* p = presented(i);
  if (!p) return;
  const std::optional<std::uint32_t> parent = node.parent;
  // Out of tree order: the node's ancestors' scopes were closed since they painted.
  if (parent && !(prev_ && ancestor_or_self(nodes_, *parent, *prev_))) reopen(i);
  prev_ = i;
  Inherited e = parent && *parent < i ? rt_.paint.inherited[*parent] : Inherited{};
  // A parent's pending opacity falls on its first child alone, the node right after it.
  if (parent && *parent + 1 == i) {
    const float pending = nodes_[*parent].paint.factors[0];
    if (pending < 1) e.opacity *= std::max(pending, 0.0f);
  }

  Placed at = place(i, node, *p, e);
  PaintRecord& record = record_drawn(i, *p, at, e);
  if (at.visible && ghost_) {
    // Shown through its elided cached layer.
    snap(i, node, *p, false, at, e);
    rt_.paint.painted[i] = 1;
    paint::record_regions(rt_, i, at.box, intersect(e.clip, e.scoped));
  } else if (at.visible) {
    paint_visible(pos, i, node, *p, at, e);
  } else {
    e.opacity = at.effective;
  }
  at.bottom = p->rect.y + p->rect.h;
  hand_down(i, node, at, e);
  // What its subtree is drawn shifted by: launches read it to map their source points.
  record.translation = {e.offset[0], e.offset[1]};
  rt_.paint.inherited[i] = e;
}

// Where the node is drawn: its presented rectangle slid, offset, grown, flown, anchored, stuck and
// zoomed, with the offsets its subtree inherits; then its opacity and whether it shows.
Walk::Placed Walk::place(std::uint32_t i, const types::Node& node,
                         const quarl_motion::scene::Presented& p, Inherited& e) {
  quarl_motion::value::Rect r = p.rect;
  if (!slid_.empty()) r.y += slid_[i];
  r.x += e.offset[0];
  r.y += e.offset[1];
  // A growing row is drawn where the rows before it are grown to, at its own grown height; its
  // subtree moves with it.
  if (growing_ && rt_.paint.growth_heights[i] >= 0) {
    r.y += rt_.paint.growth_shifts[i];
    r.h = rt_.paint.growth_heights[i];
    e.offset[1] += rt_.paint.growth_shifts[i];
  }
  // A launched node flies from where its launch was seen: what scrolled under it since is owed
  // back as its travel goes on. Its subtree flies with it.
  if (!rt_.motion.launches.launched.empty() && rt_.motion.launches.is_launched(node.id)) {
    const quarl_motion::value::Vec2 fix = rt_.motion.launches.offset_fix(
        rt_.motion.scene, node.id, {e.offset[0], e.offset[1]}, 0, rt_.motion.scene.time());
    if (std::isfinite(fix.x) && std::isfinite(fix.y)) {
      r.x += fix.x;
      r.y += fix.y;
      e.offset[0] += fix.x;
      e.offset[1] += fix.y;
    }
  }
  if (anchors_) anchor(i, node, e, r);
  if (sticky_) {
    const Inherited up = e;
    stick(i, up, e, r);
    // What the node's children may stick within: its box inside its padding.
    rt_.paint.sticky_ranges[i] = {r.x + node.padding.left, r.y + node.padding.top,
                                  r.x + r.w - node.padding.right, r.y + r.h - node.padding.bottom};
  }
  // A zoomed subtree is drawn its zoom times as far from its origin, at its zoom's size.
  ds_ = s_ * e.zoom;
  if (e.zoom != 1) {
    const auto& [ox, oy] = e.zoom_origin;
    r = {ox + e.zoom * (r.x - ox), oy + e.zoom * (r.y - oy), r.w * e.zoom, r.h * e.zoom};
  }
  Placed at;
  at.box = {quantise(r.x * s_), quantise(r.y * s_), quantise((r.x + r.w) * s_),
            quantise((r.y + r.h) * s_)};
  // A group's child shows at its rest opacity, drawn towards its hover opacity as the group is.
  const float fade = grouping_ ? rt_.paint.group_factors[i] : 1.0f;
  at.group = std::clamp(p.opacity * node.paint.opacity * fade, 0.0f, 1.0f);
  // A loop that fades the node multiplies its value in.
  const std::optional<float> looped = paint::loop_opacity(rt_, i);
  at.effective = std::clamp(e.opacity * at.group * looped.value_or(1.0f), 0.0f, 1.0f);
  at.blur = std::max(p.blur, 0.0f);
  const float margin = 2 + 3 * at.blur * ds_;
  // A turned node is not culled: its box on screen is the turned one.
  at.turned = p.rotation != 0 && std::isfinite(p.rotation);
  at.visible = at.effective > kInvisibleOpacity &&
               (at.turned ||
                meets(grown(at.box, margin), intersect(intersect(e.clip, e.scoped), viewport_)));
  if (at.visible && at.effective >= 1.0f / 255 && !rt_.motion.loops.empty() &&
      !rt_.motion.reduced_motion)
    schedule_loop(node);
  return at;
}

// The node's drawn record and box, as placed.
PaintRecord& Walk::record_drawn(std::uint32_t i, const quarl_motion::scene::Presented& p,
                                const Placed& at, Inherited& e) {
  rt_.paint.reached[i] = 1;
  PaintRecord& record = rt_.paint.drawn[i];
  record.drawn = {at.box.left / s_, at.box.top / s_, (at.box.right - at.box.left) / s_,
                  (at.box.bottom - at.box.top) / s_};
  record.opacity = at.effective;
  record.scale = p.scale[0] * e.zoom;
  if (e.zoomed)
    record.scale_point = record.scale_window_point = {e.zoom_origin[0], e.zoom_origin[1]};
  record.clip = intersect(e.clip, e.scoped);
  record.visible = at.visible;
  rt_.paint.drawn_boxes[i] = record.drawn;
  if (sticky_ && rt_.paint.sticky_shifts[i] != 0) stuck_edges(i, e);
  return record;
}

// A visible node: its layer scopes, then its decorations and content, then its regions.
void Walk::paint_visible(std::uint32_t pos, std::uint32_t i, const types::Node& node,
                         const quarl_motion::scene::Presented& p, Placed& at, Inherited& e) {
  const std::size_t first = draw_.size();
  // A mask (a wipe's insets with their feathers) clips the node's layer as it composites.
  const bool masked = !p.mask.is_none();
  bool layer = masked || needs_layer(pos, node, e, at.box, at.group, at.blur);
  const bool cached = caching_ && node.paint.visual.is_some() && node.paint.visual->cache_key;
  snap(i, node, p, layer || at.turned || cached, at, e);
  backdrop_blur(node, at, e);
  if (at.turned) {
    open_turn(i, p, at, e);
    // Its turned layer took over the clip.
    layer = masked || needs_layer(pos, node, e, at.box, at.group, at.blur);
  }
  // The clip in the frame the node's box is in, before its own scopes take it over.
  const Edges region_clip = intersect(e.clip, e.scoped);
  open_scopes(i, p, layer, at, e);
  if (cached) open_cache(i, node, at, e);
  if (!ghost_) {
    decorate(i, node, at, e);
    content(i, node, at, e, p);
  }
  if (draw_.size() > first) rt_.paint.painted[i] = 1;
  // Hit testing maps the node's regions through its own turn.
  rt_.paint.inherited[i].turn = e.turn;
  paint::record_regions(rt_, i, at.box, region_clip);
}

// Backdrop blur, at most four a frame.
void Walk::backdrop_blur(const types::Node& node, const Placed& at, const Inherited& e) {
  const auto& visual = *node.paint.visual;
  const float material = visual.material ? visual.material->opacity : 1.0f;
  if (!node.paint.visual.is_some() || !visual.backdrop_blur || !(*visual.backdrop_blur > 0) ||
      !(at.effective * material > kInvisibleOpacity) || blurs_ >= kMaxBackdropBlurs)
    return;
  ++blurs_;
  paint_slots::ClipState clip{e.clip, e.fade_widths, e.fade_origin, std::nullopt};
  if (e.pending) clip.pending = paint_slots::RoundedClip{e.clip, e.radii};
  const Vec4 radii{std::fabs(node.paint.radii[0] * ds_), std::fabs(node.paint.radii[1] * ds_),
                   std::fabs(node.paint.radii[2] * ds_), std::fabs(node.paint.radii[3] * ds_)};
  paint_slots::push_backdrop_blur(draw_, {rect_of(at.box), radii, node.paint.radii[0] < 0}, clip,
                                  *visual.backdrop_blur, ds_, at.effective * material);
}

// A turned node opens its turned layer, which takes over the clip and any pending corners.
void Walk::open_turn(std::uint32_t i, const quarl_motion::scene::Presented& p, const Placed& at,
                     Inherited& e) {
  const std::array<float, 2> pivot{0.5f * (at.box.left + at.box.right),
                                   0.5f * (at.box.top + at.box.bottom)};
  const turn::Composed composed = turn::compose_turn(
      rt_.paint.turns, e.turn, true, {rt_.paint.drawn[i].drawn, pivot, e.clip}, p.rotation);
  turn::ClipState clip{e.clip, e.fade_widths, e.fade_origin, std::nullopt};
  if (e.pending) clip.pending = turn::RoundedClip{e.clip, e.radii};
  turn::open_turned_layer(draw_, rt_.paint.scopes, i, rt_.paint.surface_draws.size(),
                          rect_of(at.box), {p.rotation, pivot}, clip);
  e.turn = composed.index;
  e.clip = clip.clip;
  e.scoped = render::kUnclipped;
  e.fade_widths = clip.fade_widths;
  e.fade_origin = clip.fade_origin;
  e.pending = false;
}

// The scopes a node opens before it paints: a square clip when it paints as its own layer
// (inside it nothing clips), its pending rounded clip, and the layer itself with its opacity,
// blur and mask. What its colours are multiplied by follows.
void Walk::open_scopes(std::uint32_t i, const quarl_motion::scene::Presented& p, bool layer,
                       Placed& at, Inherited& e) {
  const auto unclip = [&e] {
    e.scoped = intersect(e.clip, e.scoped);
    e.clip = render::kUnclipped;
    e.fade_widths = {};
    e.fade_origin = render::kUnclipped;
  };
  if (layer && !e.pending && e.clip != render::kUnclipped && e.clip != at.box) {
    Instance begin = Instance::begin_layer(render::as_vec(e.clip), e.clip, {});
    begin.fade = render::pack_fade(e.fade_widths, e.fade_origin, e.clip);
    push_scope(i, begin);
    unclip();
  }
  if (e.pending) {
    Instance begin = Instance::begin_layer(render::as_vec(e.clip), e.clip, {});
    begin.fade = render::pack_fade(e.fade_widths, e.fade_origin, e.clip);
    begin.round_clip_corners(e.radii);
    push_scope(i, begin);
    unclip();
    e.pending = false;
  }
  if (!layer) {
    e.opacity = at.effective;
    at.colours = at.effective;
    return;
  }
  Instance begin = Instance::begin_layer(rect_of(at.box), render::kUnclipped,
                                         {at.effective, at.blur * ds_, 0, false});
  begin.clip = render::as_vec(e.clip);
  begin.fade = render::pack_fade(e.fade_widths, e.fade_origin, e.clip);
  if (!p.mask.is_none()) {
    const auto& [in, feather] = std::pair(p.mask.insets, p.mask.feathers);
    const Edges shown{at.box.left + in[0] * ds_, at.box.top + in[1] * ds_,
                      at.box.right - in[2] * ds_, at.box.bottom - in[3] * ds_};
    const Edges clip = intersect(shown, e.clip);
    const Edges widths{feather[0] * ds_, feather[1] * ds_, feather[2] * ds_, feather[3] * ds_};
    begin.clip = render::as_vec(clip);
    begin.fade = render::pack_fade(widths, shown, clip);
  }
  push_scope(i, begin);
  e.opacity = 1;
  at.colours = 1;
}

void Walk::decorate(std::uint32_t i, const types::Node& node, const Placed& at, Inherited& e) {
  const el::visual::VisualCold& visual = *node.paint.visual;
  const bool has_visual = node.paint.visual.is_some();
  const Vec4 box = rect_of(at.box);
  const Vec4 radii{node.paint.radii[0] * ds_, node.paint.radii[1] * ds_, node.paint.radii[2] * ds_,
                   node.paint.radii[3] * ds_};
  const float opacity = at.colours;

  if (has_visual && visual.surface) video_surface(visual, box, radii, at, e);
  if (has_visual && visual.material) material(node, visual, box, radii, e, opacity);
  if (has_visual) drop_shadows(node, visual.shadows, true, at, e, opacity);
  fill_and_border(node, box, radii, e, opacity);
  if (has_visual) {
    gradients(node, visual, box, radii, e, opacity);
    inset_shadows(visual, box, radii, e, opacity);
  }

  // A stuck node's sticky shadows, fading in over its first 8 points of sticking.
  if (sticky_ && rt_.paint.sticky_shifts[i] != 0) {
    if (const std::optional<el::sticky::Sticky> st = sticky_of(rt_.scrolling, rt_.layout, i);
        st && !st->shadows.empty()) {
      const float stuck = std::min(std::fabs(rt_.paint.sticky_shifts[i]) * 0.125f, 1.0f);
      drop_shadows(node, st->shadows, false, at, e, opacity * stuck);
    }
  }

  if (has_visual && visual.effect && opacity > kInvisibleOpacity)
    effect_slot(node, box, radii, opacity, e);

  focus_ring(i, node, at, e);
}

// A video: pulled at the frame's time (the virtual clock, or on screen the frame's expected
// present, never earlier than now) with its version folded into the frame's hash, and the surface
// listed to be drawn before the records that follow. An audio element joins the virtual clock.
void Walk::video_surface(const el::visual::VisualCold& visual, const Vec4& box, const Vec4& radii,
                         const Placed& at, const Inherited& e) {
  native_surface::NativeSurface surface = *visual.surface;
  if (const auto shared = std::dynamic_pointer_cast<video::Shared>(surface.video());
      shared && shared->audio)
    rt_.motion.media_clock.meet(shared);
  if (!(at.group > kInvisibleOpacity)) {
    rt_.paint.video_hash = video::fold_unpulled(rt_.paint.video_hash, surface);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const native_surface::FrameTime time =
      rt_.motion.clock_start
          ? native_surface::FrameTime(std::max(rt_.motion.frame_time.value_or(now), now))
          : native_surface::FrameTime(rt_.motion.media_clock.clock());
  if (const auto pulled = surface.pull_video(time, rt_.motion.live_wake)) {
    rt_.paint.video_hash = video::fold(rt_.paint.video_hash,
                                       std::bit_cast<std::uintptr_t>(surface.id()), pulled->first);
    rt_.paint.video_advanced |= pulled->second;
  }
  native_surface::SurfaceDraw& d = rt_.paint.surface_draws.emplace_back();
  d.rect = {box.x, box.y, box.z, box.w};
  d.radii = {radii.x, radii.y, radii.z, radii.w};
  d.clip = e.clip;
  d.fade = render::pack_fade(e.fade_widths, e.fade_origin, e.clip);
  d.surface = std::move(surface);
  d.natural = visual.natural;
  d.align_x = visual.align_x;
  d.align_y = visual.align_y;
  d.position = static_cast<std::uint32_t>(draw_.size());
  d.opacity = at.colours;
  d.fit = visual.fit;
}

// The system material: a region for the window to show, else its stand-in fill.
void Walk::material(const types::Node& node, const el::visual::VisualCold& visual, const Vec4& box,
                    const Vec4& radii, const Inherited& e, float opacity) {
  if (!rt_.paint.materials_available) {
    const color::Color stand_in = visual.material->opacity > 0 ? visual.material->color
                                  : rt_.paint.dark ? color::Color{0.16f, 0.16f, 0.17f, 0.94f}
                                                   : color::Color{0.96f, 0.96f, 0.97f, 0.94f};
    const Vec4 c = colour(stand_in, opacity);
    if (faint(c)) return;
    Instance r = paint_helpers::rect_inst(box, c, e.clip, e.fade_widths, 0);
    r.radii = radii;
    r.fade = render::pack_fade(e.fade_widths, e.fade_origin, e.clip);
    draw_.push_back(r);
    return;
  }
  const float shown = opacity * visual.material->opacity;
  if (!(shown > kInvisibleOpacity) ||
      rt_.paint.material_regions.size() >= system_material::kMaxRequests)
    return;
  system_material::Request& r = rt_.paint.material_regions.emplace_back();
  r.origin = {box.x, box.y};
  r.size = {box.z, box.w};
  r.key = node.id.value;
  r.radius = system_material::clamp_radius(
      {std::fabs(radii.x), std::fabs(radii.y), std::fabs(radii.z), std::fabs(radii.w)}, box.z,
      box.w);
  r.opacity = shown;
  r.material = visual.material->kind;
  r.continuous = radii.x < 0 || radii.y < 0 || radii.z < 0 || radii.w < 0;
}

// The fill, blended towards the hover and press colours, and the border: solid, per side, in two
// colours top to bottom, or dashed.
void Walk::fill_and_border(const types::Node& node, const Vec4& box, const Vec4& radii,
                           const Inherited& e, float opacity) {
  color::Color fill_c = current(node, kFillProp, node.paint.fill_color);
  if (const float h = current(node, kHoverAmount, 0.0f); h > 0)
    fill_c = mix(fill_c, current(node, kHoverProp, node.paint.hover_color), std::min(h, 1.0f));
  if (const float pr = current(node, kPressAmount, 0.0f); pr > 0)
    fill_c = mix(fill_c, current(node, kPressProp, node.paint.press_color), std::min(pr, 1.0f));
  Vec4 fill = colour(fill_c, opacity);
  if (faint(fill)) fill = {};

  // Per-side widths (top, right, bottom, left) ride in `uv`, the widest as the record's width.
  const std::optional<Vec4> sides = side_widths(node, ds_);
  const float bw = sides ? std::max(std::max(sides->x, sides->y), std::max(sides->z, sides->w))
                         : device_width(node.paint.border_width, ds_);
  const color::Color top_c = current(node, kBorderProp, node.paint.border_color);
  const color::Color bottom_c = current(node, kBottomBorderProp, top_c);
  const Vec4 top = colour(top_c, opacity);
  const Vec4 bottom = colour(bottom_c, opacity);
  const bool border_seen = bw > 0 && (!faint(top) || !faint(bottom));
  const bool dashed = node.paint.visual.is_some() && node.paint.visual->dash.has_value();
  const bool solid = border_seen && !dashed;

  Instance r;
  r.rect = box;
  r.radii = radii;
  clip_into(r, e);
  if (!solid && !faint(fill)) {
    Instance plain = r;
    plain.fill = fill;
    plain.border = {fill.x, fill.y, fill.z, 0};
    plain.uv = plain.border;
    plain.params = {0, kind::kRect, 0, 1};
    draw_.push_back(plain);
  }
  if (border_seen && dashed) {
    Instance dash = r;
    dash.fill = top;
    dash.border = bottom;
    dash.params = {bw, kind::kDashedBorder, 0, 1};
    dash.uv = {node.paint.visual->dash->first * ds_, node.paint.visual->dash->second * ds_, 0, 0};
    draw_.push_back(dash);
  }
  if (!solid) return;
  r.fill = fill;
  r.border = top;
  if (sides) {
    // The per-side widths take `uv`, so the bottom colour has no room: the top colour rings.
    r.uv = *sides;
    r.params = {bw, kind::kRect, 0, 1};
  } else if (top == bottom) {
    r.params = {bw, kind::kRect, 0, 1};
  } else {
    r.uv = bottom;
    r.params = {bw, kind::kGradient, 0, 1};
  }
  draw_.push_back(r);
}

// Gradients: two colours top to bottom, or stop segments along an angle.
void Walk::gradients(const types::Node& node, const el::visual::VisualCold& visual, const Vec4& box,
                     const Vec4& radii, const Inherited& e, float opacity) {
  if (visual.gradient) {
    const Vec4 a = colour(visual.gradient->first, opacity);
    const Vec4 b = colour(visual.gradient->second, opacity);
    if (!faint(a) || !faint(b)) {
      Instance r;
      r.rect = box;
      r.radii = radii;
      r.fill = a;
      r.uv = b;
      r.params = {0, kind::kGradient, 0, 1};
      clip_into(r, e);
      draw_.push_back(r);
    }
  }
  if (visual.angled_gradient) {
    if (const std::optional<Vec4> geometry = gradient_geometry(*visual.angled_gradient, box, ds_))
      stop_segments(node, *visual.angled_gradient, *geometry, box, radii, opacity, e);
  }
}

// Inset shadows inside the border.
void Walk::inset_shadows(const el::visual::VisualCold& visual, const Vec4& box, const Vec4& radii,
                         const Inherited& e, float opacity) {
  for (const el::Shadow& sh : visual.shadows) {
    if (!sh.inset) continue;
    const Vec4 c = colour(sh.color, opacity);
    if (faint(c)) continue;
    const auto& g = sh.geometry;
    draw_.push_back(border_paint::inset_shadow({g[0], g[1], g[2], g[3]}, c, box, radii, e.clip,
                                               e.fade_widths, ds_, ds_));
    draw_.back().fade = render::pack_fade(e.fade_widths, e.fade_origin, e.clip);
  }
}

// Drop shadows, each culled by its own reach; the node's own animate their colours.
void Walk::drop_shadows(const types::Node& node, std::span<const el::Shadow> shadows, bool own,
                        const Placed& at, const Inherited& e, float opacity) {
  const Vec4 box = rect_of(at.box);
  const Vec4 radii{node.paint.radii[0] * ds_, node.paint.radii[1] * ds_, node.paint.radii[2] * ds_,
                   node.paint.radii[3] * ds_};
  const Edges bounds = intersect(e.clip, viewport_);
  const float fill_alpha = current(node, kFillProp, node.paint.fill_color).a;
  for (std::size_t index = 0; index < shadows.size(); ++index) {
    const el::Shadow& sh = shadows[index];
    if (sh.inset) continue;
    const color::Color c = own && index < kShadowProps.size()
                               ? current(node, kShadowProps[index], sh.color)
                               : sh.color;
    if (faint(colour(c, opacity))) continue;
    const auto& g = sh.geometry;
    const float reach = (3 * g[2] + g[3] + std::fabs(g[0]) + std::fabs(g[1])) * ds_;
    if (!meets(grown(at.box, reach), bounds)) continue;
    shadow_paint::ShadowBox sb = shadow_paint::shadow_box(box, radii, s_, rt_.paint.srgb_blend);
    sb.opacity = opacity;
    sb.clip = e.clip;
    sb.fade_widths = e.fade_widths;
    sb.banded = fill_alpha * opacity > 0.999f;
    shadow_paint::push_shadow(draw_, {g[0], g[1], g[2], g[3]}, c, sb);
  }
}

// A gradient's stops, one record per pair; inner boundaries are open (plus 2). Each stop's colour
// animates as its own property.
void Walk::stop_segments(const types::Node& node, const el::RadialGradient& g, const Vec4& geometry,
                         const Vec4& box, const Vec4& radii, float opacity, const Inherited& e) {
  const auto& stops = g.stops;
  const auto stop_colour = [&](std::size_t k) {
    const color::Color c =
        k < kStopProps
            ? current(node, PropId{static_cast<std::uint16_t>(kFirstStopProp + k)}, stops[k].color)
            : stops[k].color;
    return colour(c, opacity);
  };
  for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
    const Vec4 c0 = stop_colour(k);
    const Vec4 c1 = stop_colour(k + 1);
    if (faint(c0) && faint(c1)) continue;
    Instance r;
    r.rect = box;
    r.radii = radii;
    r.fill = c0;
    r.border = c1;
    r.params = {stops[k].position + (k > 0 ? 2.0f : 0.0f), kind::kGradientStop, 0,
                stops[k + 1].position + (k + 2 < stops.size() ? 2.0f : 0.0f)};
    r.uv = geometry;
    clip_into(r, e);
    draw_.push_back(r);
  }
}

// An application effect's place in the stream. The slot's kind byte names the effect (its low
// seven bits) and whether it reads what lies behind it (the top bit); its sixteen bytes are the
// four parameters.
void Walk::effect_slot(const types::Node& node, const Vec4& box, const Vec4& radii, float opacity,
                       const Inherited& e) {
  const el::effect::EffectSlot& slot = *node.paint.visual->effect;
  paint_slots::EffectSpec spec;
  spec.value = slot.amount;
  std::array<float, 4> params{};
  std::memcpy(params.data(), slot.data.data(), sizeof params);
  spec.params = {params[0], params[1], params[2], params[3]};
  spec.backdrop = (slot.kind & 0x80) != 0;
  spec.id = slot.kind & 0x7fu;
  paint_slots::SlotBox at{box, radii, e.clip,
                          render::pack_fade(e.fade_widths, e.fade_origin, e.clip)};
  paint_slots::push_effect(draw_, spec, at, ds_, opacity);
}

// The focus ring, or the static outline of a node that asks for no ring.
void Walk::focus_ring(std::uint32_t i, const types::Node& node, const Placed& at,
                      const Inherited& e) {
  const std::uint32_t ask = node.focus ? node.focus->focus_ring : 0;
  const bool has_outline = node.paint.visual.is_some() && node.paint.visual->outline &&
                           node.paint.visual->outline->width > 0;
  const bool framework = default_ring_ == i;
  const bool ring =
      framework || focus_order::own_ring_visible(rt_.input, rt_.layout, rt_.motion, i);
  if (!(ring || (ask == 0 && has_outline))) return;
  const el::Outline style =
      has_outline && !framework
          ? *node.paint.visual->outline
          : el::Outline{rt_.paint.system_colours[rt_.paint.dark ? 1 : 0], 3, 0};
  const Vec4 c = colour(current(node, kOutlineProp, style.color), at.colours);
  if (faint(c)) return;
  const float w = style.width * ds_;
  const float grow = (style.offset + style.width) * ds_;
  Instance r;
  r.rect = rect_of(grown(at.box, grow));
  r.radii = {node.paint.radii[0] * ds_ + grow, node.paint.radii[1] * ds_ + grow,
             node.paint.radii[2] * ds_ + grow, node.paint.radii[3] * ds_ + grow};
  r.border = c;
  r.params = {w, kind::kRect, 0, 1};
  clip_into(r, e);
  bands::push_ring(draw_, r);
}

// The hover amount of the nearest node up from i, itself included, that tracks hover.
float Walk::hover_of(std::uint32_t i) const {
  if (i < rt_.paint.hover_progress.size()) return rt_.paint.hover_progress[i];
  const auto& store = rt_.motion.scene.store();
  for (std::optional<std::uint32_t> at = i; at; at = nodes_[*at].parent) {
    if (!store.find(nodes_[*at].id, kHoverAmount)) continue;
    return std::clamp(store.get<float>(nodes_[*at].id, kHoverAmount).value_or(0.0f), 0.0f, 1.0f);
  }
  return 0;
}

// What the node shows inside its box, above its decorations and below its children.
void Walk::content(std::uint32_t i, const types::Node& node, const Placed& at, const Inherited& e,
                   const quarl_motion::scene::Presented& p) {
  const bool icon = node.paint.visual.is_some() && node.paint.visual->icon != nullptr;
  const bool shape = node.paint.visual.is_some() && node.paint.visual->shape;
  const bool image = node.paint.visual.is_some() && node.paint.visual->image;
  if (!icon && !shape && !image && !(node.text && node.text_layout)) return;
  paint_content::ContentParams c;
  c.drawn_box = at.box;
  c.rounded_box = {quarl::round_half_away(at.box.left), quarl::round_half_away(at.box.top),
                   quarl::round_half_away(at.box.right), quarl::round_half_away(at.box.bottom)};
  c.size = {p.rect.w, p.rect.h};
  c.radii = {node.paint.radii[0] * ds_, node.paint.radii[1] * ds_, node.paint.radii[2] * ds_,
             node.paint.radii[3] * ds_};
  c.scale = (std::isfinite(p.scale[0]) && p.scale[0] > 0 ? p.scale[0] : 1.0f) * e.zoom;
  c.opacity = at.colours;
  c.clip = e.clip;
  c.fade = e.fade_widths;
  if (node.paint.visual.is_some() && node.paint.visual->hover_color) c.hover = hover_of(i);
  if (node.input && node.text && node.input->edit.focused &&
      focus_order::reachable(rt_.input, rt_.layout, rt_.motion, i)) {
    if (const std::optional<paint_helpers::CaretGeometry> caret =
            paint_helpers::input_caret(node, at.box, c.snap, rt_.input.offsets, c.scale, s_))
      c.caret = caret->rect;
  }
  paint_node_content(rt_, i, c, selection_, rt_.paint.glyphs_drawn);
}

// A node anchored to another is drawn next to where its anchor shows now, or, before the anchor
// shows, where scrolling and sticking put the anchor's laid-out box; its subtree follows.
void Walk::anchor(std::uint32_t i, const types::Node& node, Inherited& e,
                  quarl_motion::value::Rect& r) {
  const el::anchor::Anchor* spec = anchor::anchor_of(node);
  if (!spec || !slot_) return;
  const std::optional<std::uint32_t> at = anchor::anchor_index(nodes_, i, spec->key);
  if (!at) return;
  const float vw = rt_.layout.viewport[0], vh = rt_.layout.viewport[1];
  // A subtree already drawn zoomed keeps zoom 1 for its own anchoring.
  const float z = e.zoomed ? 1.0f : std::max(anchor::inherited_zoom(nodes_, i), 0.001f);
  const quarl_motion::value::Rect& shown = rt_.paint.drawn_boxes[*at];
  anchor::Corners target;
  if (shown.x != 0 || shown.y != 0 || shown.w != 0 || shown.h != 0) {
    target = {shown.x, shown.y, shown.x + shown.w, shown.y + shown.h};
  } else {
    target = sticky::anchored_target(nodes_, rt_.scrolling.scrolls, *at, vw, vh);
    if (z != 1) target = anchor::zoomed_rect(nodes_, rt_.scrolling.scrolls, *at, target, vw, vh);
  }
  const el::anchor::Anchor gap = z != 1 ? anchor::zoomed_gap(*spec, z) : *spec;
  const quarl_motion::value::Rect world = rt_.motion.scene.node(*slot_).world;
  const auto [x, y] = anchor::anchor_position(gap, target, r.w * z, r.h * z, vw, vh);
  std::array<float, 2> offset{x - world.x, y - world.y};
  if (e.zoomed) {
    // Drawn through the enclosing zoom: the offset that still lands its corner on the placement.
    const auto& [ox, oy] = e.zoom_origin;
    offset = {(x - ox) / e.zoom + ox - world.x, (y - oy) / e.zoom + oy - world.y};
  } else if (z != 1) {
    // Its subtree is drawn zoomed about where the scene has it, the offset in unzoomed points.
    offset = {offset[0] / z, offset[1] / z};
    e.zoom = z;
    e.zoom_origin = {world.x, world.y};
    e.zoomed = true;
  }
  r.x += offset[0] - e.offset[0];
  r.y += offset[1] - e.offset[1];
  e.offset = offset;
}

// The shift that keeps a sticky node's edge at its inset inside its scroller, within the range
// its parent allows: positive down or right, negative up from the bottom, else 0.
float stick_shift(const el::sticky::Sticky& st, const sticky::Bounds& bounds,
                  const quarl_motion::value::Rect& scroller, const quarl_motion::value::Rect& r) {
  const float o = st.offset - (st.offset_includes_size ? r.h : 0.0f);
  const auto& [left, top, right, bottom] = bounds.range;
  float shift = 0;
  switch (st.edge) {
    case el::sticky::StickyEdge::Top:
      shift = std::max(std::min(scroller.y + o - r.y, bottom - (r.y + r.h)), 0.0f);
      break;
    case el::sticky::StickyEdge::Bottom:
      shift = std::min(std::max(scroller.y + scroller.h - o - (r.y + r.h), top - r.y), 0.0f);
      break;
    case el::sticky::StickyEdge::Left:
      shift = std::max(std::min(scroller.x + o - r.x, right - (r.x + r.w)), 0.0f);
      break;
  }
  return std::isfinite(shift) ? shift : 0.0f;
}

// A sticky node moved to stay at its edge; one that pushes stops short of the next sticky
// sibling, so that the later one pushes it out.
void Walk::stick(std::uint32_t i, const Inherited& parent, Inherited& e,
                 quarl_motion::value::Rect& r) {
  const std::optional<el::sticky::Sticky> st = sticky_of(rt_.scrolling, rt_.layout, i);
  if (!st) return;
  const sticky::Bounds bounds = sticky_frame_of(rt_.scrolling, rt_.layout, rt_.paint, i, st->edge);
  if (!bounds.found) return;
  const quarl_motion::value::Rect& scroller = rt_.paint.drawn_boxes[bounds.scroller];
  float shift = stick_shift(*st, bounds, scroller, r);
  const bool horizontal = st->edge == el::sticky::StickyEdge::Left;
  if (st->push && st->edge != el::sticky::StickyEdge::Bottom) {
    const std::optional<std::uint32_t> up = nodes_[i].parent;
    for (std::uint32_t j = i + 1; j < nodes_.size() && nodes_[j].parent >= up; ++j) {
      if (nodes_[j].parent != up) continue;
      const std::optional<el::sticky::Sticky> next = sticky_of(rt_.scrolling, rt_.layout, j);
      if (!next || next->edge != st->edge) continue;
      const std::optional<quarl_motion::scene::Presented> q =
          rt_.motion.scene.presented(nodes_[j].id);
      if (!q) continue;
      quarl_motion::value::Rect b = q->rect;
      b.x += parent.offset[0];
      b.y += parent.offset[1];
      const float moved = stick_shift(
          *next, sticky_frame_of(rt_.scrolling, rt_.layout, rt_.paint, j, next->edge), scroller, b);
      const float limit = horizontal ? b.x + moved - (r.x + r.w) : b.y + moved - (r.y + r.h);
      shift = std::max(std::min(shift, limit), 0.0f);
      break;
    }
  }
  rt_.paint.sticky_shifts[i] = shift;
  (horizontal ? r.x : r.y) += shift;
  e.offset[horizontal ? 0 : 1] += shift;
}

// The box placed on device pixels: edge by edge at rest, gliding towards its rest while it moves,
// and inside a layer that moved aligned as the layer's content was where it rested. A node that is
// itself a layer registers first, its rest as the layer's own reference, for its subtree.
void Walk::snap(std::uint32_t i, const types::Node& node, const quarl_motion::scene::Presented& p,
                bool layer, Placed& at, Inherited& e) {
  const Edges drawn = at.box;
  const bool anchored = anchors_ && anchor::anchor_of(node) != nullptr;
  const bool row = growing_ && rt_.paint.growth_heights[i] >= 0;
  const std::optional<pixel_snap::GlideMotion> motion =
      pixel_snap::motion(p.rect, rt_.motion.scene.rest(node.id), anchored, row, ds_);
  if (layer) {
    Edges rest = drawn;
    if (motion) {
      for (std::size_t k = 0; k < 4; ++k) rest[k] -= motion->remaining[k];
    }
    e.snap_layer =
        rt_.paint.glides
            .layer(node.id, {{drawn[0], drawn[1]}, {drawn[2], drawn[3]}, rest}, {0, 0}, false)
            .index;
  }
  static const std::optional<pixel_snap::SnapState> kUnsnapped;
  const PaintRecord* before = rt_.paint.records.find_at(i, node.id.value);
  const pixel_snap::Snapped s = rt_.paint.glides.snapped(
      node.id, motion, drawn, drawn, {0, 0}, 1, e.snap_layer, before ? before->snap : kUnsnapped);
  at.box = {s.rect[0], s.rect[1], s.rect[2], s.rect[3]};
  rt_.paint.drawn[i].snap = s.state;
}

// A shown loop keeps frames coming: a stepped one at its rate, a continuous one in every frame, and
// one waiting to start from when it starts.
void Walk::schedule_loop(const types::Node& node) {
  const auto it = rt_.motion.loops.find(node.id.value);
  if (it == rt_.motion.loops.end()) return;
  const quarl_motion::looping::LoopTrack& track = it->second;
  const double now = rt_.motion.scene.store().node_time(node.id);
  if (const std::optional<double> at = track.pending_start(now)) {
    start_ = std::min(start_.value_or(*at - now), *at - now);
    return;
  }
  if (!track.active(now)) return;
  const double rate = track.loop().rate;
  if (!(rate > 0) || !std::isfinite(rate)) {
    looping_ = true;
    return;
  }
  const double interval = 1 / std::max(rate, 1.0);
  step_ = std::min(step_.value_or(interval), interval);
}

// A stuck node whose sticky setting declares edge fades shows the fades `sticky_fade` gives it in
// place of its scroller's own: each declared one eases in over the first ramp of sticking, its
// side clipped where it starts; the others are what the scroller inherits from outside.
void Walk::stuck_edges(std::uint32_t i, Inherited& e) {
  const std::optional<el::sticky::Sticky> st = sticky_of(rt_.scrolling, rt_.layout, i);
  if (!st || !st->fade || !(st->fade->first > 0 || st->fade->second > 0)) return;
  const sticky::Bounds bounds = sticky_frame_of(rt_.scrolling, rt_.layout, rt_.paint, i, st->edge);
  if (!bounds.found) return;
  const double stuck = std::fabs(rt_.paint.sticky_shifts[i]);
  const el::scroll::FadeStyle ramp{el::scroll::FadeStyle::Ramp{}};
  Edges clip = e.clip;
  paint::StickyEdge& entry = rt_.paint.sticky_edges.emplace_back();
  entry.node = i;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto edge = static_cast<sticky::Edge>(k);
    const auto [length, at] = sticky_fade(rt_.scrolling, rt_.motion, rt_.layout, rt_.paint, i,
                                          bounds.scroller, edge, sticky::FadeSet::First);
    if (std::pair(length, at) == sticky_fade(rt_.scrolling, rt_.motion, rt_.layout, rt_.paint,
                                             bounds.scroller, bounds.scroller, edge,
                                             sticky::FadeSet::First)) {
      entry.widths[k] = length;
      entry.origins[k] = at;
      continue;
    }
    const auto [w, share] = scroll_edge::edge_ramp(ramp, std::fabs(length), stuck, s_);
    clip[k] = k < 2 ? std::max(clip[k], at) : std::min(clip[k], at);
    entry.widths[k] = w;
    entry.origins[k] = k < 2 ? at - share * w : at + share * w;
  }
  e.clip = clip;
  e.fade_widths = entry.widths;
  e.fade_origin = entry.origins;
}

// A scroller's content fades out towards each side beyond which more of it lies, over the fade's
// length eased in by how far it reaches: the scroller's inner box clips its children with those
// soft edges, each lengthened fade starting outside by its share so that the fade's own length
// stays inside.
void Walk::edge_fades(const types::Node& node, const types::ScrollState& sc, double y,
                      const Edges& inner, Inherited& e) const {
  const el::ScrollEdges& edges = node.cold->scroll_edges;
  const double x = sc.offset_x;
  // Left, top, right, bottom: how far the content reaches beyond each side.
  const std::array<double, 4> beyond{x, y, sc.max_x - x, sc.max_y - y};
  const Edges before = e.clip;
  const Edges clip = intersect(inner, before);
  Edges width = e.fade_widths;
  Edges origin = e.fade_origin;
  const Edges& own = inner;
  const Edges& kept = before;
  for (std::size_t k = 0; k < 4; ++k) {
    // The inherited clip's side lies further in: its own fade stays.
    if (k < 2 ? kept[k] > own[k] : kept[k] < own[k]) continue;
    const double d = std::isfinite(beyond[k]) ? std::max(beyond[k], 0.0) : 0.0;
    const auto [style, extent] = el::scroll::FadeStyle::edge(edges.fade_style, d > 0, edges.fade);
    const auto [w, share] = scroll_edge::edge_ramp(style, extent * s_, d, s_);
    const float out = share * std::fabs(w);
    width[k] = w;
    origin[k] = k < 2 ? own[k] - out : own[k] + out;
  }
  e.clip = clip;
  e.fade_widths = width;
  e.fade_origin = origin;
}

// A scroll viewport shows its content only inside its border: its inner box within the clip it
// inherits, each corner rounded by the node's own radius less the wider border beside it.
void Walk::clip_viewport(const types::Node& node, const Edges& inner, const Vec4& widths,
                         Inherited& e) const {
  const Edges clip = intersect(inner, e.clip);
  e.clip = clip;
  const auto& r = node.paint.radii;  // top-left, top-right, bottom-right, bottom-left
  const std::array<float, 4> border{std::max(widths.w, widths.x), std::max(widths.x, widths.y),
                                    std::max(widths.y, widths.z), std::max(widths.z, widths.w)};
  std::array<float, 4> k{};
  for (std::size_t c = 0; c < 4; ++c) {
    // fmax takes 0 for a NaN radius.
    const float inside = std::fmax(std::fabs(r[c]) * ds_ - border[c], 0.0f);
    k[c] = limited(std::copysign(inside, r[c]), clip.right - clip.left, clip.bottom - clip.top);
  }
  if (k == std::array<float, 4>{}) return;
  e.radii = {k[0], k[1], k[2], k[3]};
  e.pending = true;
}

// The clip the node hands its children: its box inside its border, within its own clip, with
// its corner radius waiting for a scope.
void Walk::hand_down(std::uint32_t i, const types::Node& node, const Placed& at,
                     Inherited& e) const {
  const float bw = std::max(device_width(node.paint.border_width, ds_), 0.0f);
  const Vec4 widths = side_widths(node, ds_).value_or(Vec4{bw, bw, bw, bw});
  const Edges inner{at.box.left + widths.w, at.box.top + widths.x, at.box.right - widths.y,
                    at.box.bottom - widths.z};
  // A scroller's content is drawn at its offset (where a scroller stuck to its bottom shows it),
  // with the stuck slack's lag, on whole pixels.
  const bool viewport = node.cold.is_some() && node.cold->scroll != types::ScrollViewport::None;
  if (scrolls_ && viewport) {
    if (const auto st = rt_.scrolling.scrolls.find(node.id.value);
        st != rt_.scrolling.scrolls.end()) {
      const types::ScrollState& sc = st->second;
      const std::optional<double> stuck =
          sc.stuck ? stuck_offset(rt_.scrolling, rt_.motion, rt_.layout, i, at.bottom)
                   : std::nullopt;
      const double x = sc.offset_x, y = stuck.value_or(sc.offset_y);
      if (std::isfinite(x)) e.offset[0] -= quarl::round_half_away(float(x) * s_) / s_;
      if (std::isfinite(y + sc.slack.lag))
        e.offset[1] -= quarl::round_half_away(float(y + sc.slack.lag) * s_) / s_;
      if (node.cold->scroll_edges.fade > 0) edge_fades(node, sc, y, inner, e);
    }
  }
  if (viewport) clip_viewport(node, inner, widths, e);
  if (!node.paint.visual.is_some() || !node.paint.visual->clip) return;
  const Edges clip = intersect(inner, e.clip);
  e.clip = clip;
  const float r = *node.paint.visual->clip * ds_;
  const float w = clip.right - clip.left, h = clip.bottom - clip.top;
  if (r > 0) {
    const float k = limited(r, w, h);
    e.radii = {k, k, k, k};
    e.pending = true;
  }
}

}  // namespace

bool build(WindowState& w) {
  const InPhase in(w, FramePhase::kPaint);
  using Clock = std::chrono::steady_clock;
  const std::optional<double> budget = tooling::perf_warn::budget::budget();
  const bool timing = budget || tooling::interaction::ACTIVE;
  const std::optional<Clock::time_point> start =
      timing ? std::optional(Clock::now()) : std::nullopt;
  const theme::Scope theme = theme::scope(w.paint.srgb_blend);
  // The text system starts its frame keeping the atlas pages that flying text draws from.
  if (w.layout.text) {
    std::uint32_t pins = 0;
    for (const flight::TextFlight& f : w.motion.text_flights) {
      for (const Instance& g : f.glyphs()) {
        if (g.is(kind::kGlyph)) pins |= 1u << std::clamp(quarl::saturate<int>(g.params.z), 0, 31);
      }
    }
    w.layout.text->begin_frame_pinned(pins);
  }

  const std::size_t n = w.layout.nodes.size();
  w.paint.instances.clear();
  w.paint.tip_card.reset();
  w.paint.spring_ids.clear();
  w.paint.surface_draws.clear();
  w.paint.video_hash = 0;
  w.paint.video_advanced = false;
  w.paint.material_regions.clear();
  w.paint.turns.clear();
  w.paint.scopes.clear();
  w.paint.open_caches.clear();
  ++w.paint.build_count;
  w.paint.hit_list.clear();
  w.paint.help_targets.clear();
  w.paint.drop_targets.clear();
  w.paint.sticky_edges.clear();
  w.paint.hit_target_rects.clear();
  w.paint.inherited.assign(n, paint::Inherited{});
  w.paint.drawn.assign(n, PaintRecord{});
  w.paint.drawn_boxes.assign(n, {});
  w.paint.painted.assign(n, 0);
  w.paint.reached.assign(n, 0);

  w.paint.glyphs_drawn = 0;
  w.paint.filtered_icons.clear();
  const std::vector<std::array<std::uint32_t, 3>> selection =
      selectable::selection_ranges(selectable::parts_of(w));
  Walk walk(w, selection);
  walk.run();
  if (w.input.pointer && (*w.input.pointer)[0] >= 0 &&
      (*w.input.pointer)[0] < w.layout.viewport[0] && (*w.input.pointer)[1] >= 0 &&
      (*w.input.pointer)[1] < w.layout.viewport[1])
    refresh_hover(w, (*w.input.pointer)[0], (*w.input.pointer)[1]);

  w.paint.records.take(w.layout.nodes, w.paint.drawn, w.paint.reached);
  const bool tip_changed = paint::update_help(w);
  const bool video_moved =
      std::exchange(w.paint.video_serial, w.paint.video_hash) != w.paint.video_hash;
  present_unseen(w.motion, w.layout, w.paint);
  w.paint.last_build.record(w.layout.nodes);
  update_interaction(w, w.input.hover_hold);
  if (w.paint.gpu_springs) w.paint.spring_ids.resize(w.paint.instances.size(), 0);
  // Stepped loops wake the window at their shortest step; a waiting loop when it starts.
  w.paint.loop_stepped = walk.step().has_value();
  w.paint.loop_step = walk.step().value_or(0);
  for (const std::optional<double> wait : {walk.step(), walk.start()}) {
    if (!wait || !(*wait >= 0)) continue;
    w.requests.pending_wakes.schedule_from(
        {el::tx::Duration::from(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(*wait)))},
        w.motion.now);
  }
  w.paint.painted_since_commit = true;

  if (start) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - *start).count();
    if (budget) tooling::perf_warn::budget::add(ms, kBuildPhase);
    if (tooling::interaction::ACTIVE) tooling::interaction::add(ms, kBuildPhase);
  }
  return tip_changed || video_moved || w.paint.video_advanced || walk.looping();
}

void present_unseen(MotionState& motion, LayoutState& layout, PaintState& paint) {
  if (paint.unseen_held.empty()) return;
  const presence::Edges window{0, 0, layout.viewport[0], layout.viewport[1]};
  for (const NodeId id : paint.unseen_held) {
    const std::optional<std::uint32_t> i = layout.index_of(id);
    if (!i || *i >= paint.drawn.size()) continue;
    if (!presence::is_empty(
            presence::clipped(presence::screen_clip(paint.drawn[*i], layout.scale), window)))
      motion.scene.enter_now(id);
  }
  paint.unseen_held.clear();
}

}  // namespace quarl::runtime
