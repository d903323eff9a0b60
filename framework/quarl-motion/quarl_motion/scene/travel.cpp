/*
 * Works out where a node is and how fast it moves in world coordinates, and starts and ends the
 * paths that carry a node from a given rectangle to its laid-out one. A path is a progress track
 * with one lane per axis, going from 0 at the old rectangle to 1 at the laid one. Readers climb
 * the tree: world_dual picks the path or the laid frame, laid_dual adds the parent's origin, and
 * origin_dual asks world_dual about that parent in turn.
 */
#include <algorithm>
#include <cmath>

#include "quarl_motion/scene/scene.h"

namespace quarl_motion::scene {

namespace {

// One progress rate fitted, in the least-squares sense, to the speeds of two edges.
float progress_velocity(float d0, float v0, float d1, float v1) {
  // Minimises the squared error of d * rate against both edge speeds: spans of 100 and 300 with
  // speeds 50 and 150 give 50000 / 100000 = 0.5 per second. When both spans are almost zero there
  // is no progress to fit, and returning 0 avoids the division.
  const float norm = d0 * d0 + d1 * d1;
  return norm < 1e-6f ? 0.0f : (d0 * v0 + d1 * v1) / norm;
}

}  // namespace

// The rectangle and the speeds come in world units; the speeds are turned into one rate per axis,
// because the track runs in progress and not in units.
void Scene::start_path(std::uint32_t s, quarl::Edges from, quarl::Edges velocities,
                       const LayoutAnim& anim) {
  const value::Vec2 origin = ancestor_sum(s);
  const value::Rect laid = checked(s).frame;
  const float l = laid.x + origin.x;
  const float t = laid.y + origin.y;
  const float r = l + laid.w;
  const float b = t + laid.h;
  const float vx =
      progress_velocity(l - from.left, velocities.left, r - from.right, velocities.right);
  const float vy =
      progress_velocity(t - from.top, velocities.top, b - from.bottom, velocities.bottom);

  Node& n = at(s);
  n.path = Path{
      true, {from.left, from.top, from.right - from.left, from.bottom - from.top}, laid, origin};
  // A path restarted on a travelling node must not list the slot twice.
  if (std::find(travelling_.begin(), travelling_.end(), s) == travelling_.end()) {
    travelling_.push_back(s);
  }
  const auto [id, changed] = store_.set_changed(n.id, kTravel, 1, value::Vec2{0, 0});
  store_track(s, kTravel, id, changed);
  const float one[1] = {1.0f};
  const float hx[1] = {vx};
  const float hy[1] = {vy};
  // Two calls with one lane each let x and y follow different curves.
  store_.animate_raw(id.index, one, anim.x, std::span<const float>(hx), 0);
  store_.animate_raw(id.index, one, anim.y, std::span<const float>(hy), 1);
  if (store_.find(n.id, kFrame)) snap_frame(s, laid);
  at(s).dirty = true;
}

void Scene::end_path(std::uint32_t s) {
  Node& n = at(s);
  n.path.active = false;
  travelling_.erase(std::remove(travelling_.begin(), travelling_.end(), s), travelling_.end());
  // free_track does not touch the node's track chain, so the unlinking has to be done here; a
  // freed index left in the chain could end up in two chains once it is reused.
  if (const auto track = store_.find(n.id, kTravel)) {
    store_.unlink_node(n.id, *track);
    store_.free_track(*track);
  }
  n.tracks[kTravel.value].reset();
}

void Scene::land_path(NodeId node) {
  ++writes_;
  const auto s = slot(node);
  if (!s || !nodes_[*s].path.active) return;
  const value::Rect laid = nodes_[*s].path.laid;
  end_path(*s);
  snap_frame(*s, laid);
  at(*s).dirty = true;
}

RectDual Scene::laid_dual(std::uint32_t s) const {
  const Node& n = checked(s);
  RectDual d;
  const auto id = track_of(n, kFrame);
  const auto sampled = id ? sample(*id) : std::nullopt;
  if (sampled) {
    for (int i = 0; i < 4; ++i) d[i] = {sampled->values[i], sampled->velocities[i]};
  } else {
    // The frame track holds four edges, while n.frame holds a position and a size, so the fallback
    // adds w and h to get the right and bottom edges.
    d = {Dual{n.frame.x, 0}, Dual{n.frame.y, 0}, Dual{n.frame.x + n.frame.w, 0},
         Dual{n.frame.y + n.frame.h, 0}};
  }
  if (n.parent == kNoSlot) return d;
  OriginDual po = origin_dual(n.parent);
  // Moves the child with its parent's right edge: a parent laid 200 wide and now 150 wide shifts
  // it by -50. Only x is touched.
  if (n.ride_trailing) {
    const RectDual pw = world_dual(n.parent);
    po[0].value += pw[2].value - pw[0].value - nodes_[n.parent].frame.w;
    po[0].velocity += pw[2].velocity - pw[0].velocity;
  }
  for (int i = 0; i < 4; ++i) {
    d[i].value += po[i % 2].value;
    d[i].velocity += po[i % 2].velocity;
  }
  return d;
}

// Without a progress sample p stays at 1, the laid rectangle. An edge is from + span * p: going
// from 100 to 300, p = 0.25 gives 150, and a rate of 2 per second gives 400 units per second.
RectDual Scene::path_dual(std::uint32_t s, const Path& path, value::Vec2 sum) const {
  float px = 1, py = 1, vx = 0, vy = 0;
  if (const auto id = track_of(checked(s), kTravel)) {
    if (const auto sampled = sample(*id)) {
      px = sampled->values[0];
      py = sampled->values[1];
      vx = sampled->velocities[0];
      vy = sampled->velocities[1];
    }
  }
  const float from[4] = {path.from.x, path.from.y, path.from.x + path.from.w,
                         path.from.y + path.from.h};
  const float lx = path.laid.x + sum.x;
  const float ly = path.laid.y + sum.y;
  const float to[4] = {lx, ly, lx + path.laid.w, ly + path.laid.h};
  RectDual d;
  for (int i = 0; i < 4; ++i) {
    const float p = i % 2 == 0 ? px : py;
    const float v = i % 2 == 0 ? vx : vy;
    const float span = to[i] - from[i];
    d[i] = {from[i] + span * p, span * v};
  }
  return d;
}

RectDual Scene::world_dual(std::uint32_t s) const {
  const Node& n = checked(s);
  // An active path does not use the parent's animated origin; it aims at the laid frame plus
  // ancestor_sum.
  if (n.path.active) return path_dual(s, n.path, ancestor_sum(s));
  return laid_dual(s);
}

std::pair<quarl::Edges, quarl::Edges> Scene::exact_world(std::uint32_t s) const {
  const RectDual d = world_dual(s);
  return {{d[0].value, d[1].value, d[2].value, d[3].value},
          {d[0].velocity, d[1].velocity, d[2].velocity, d[3].velocity}};
}

OriginDual Scene::origin_dual(std::uint32_t s) const {
  const Node& n = checked(s);
  const RectDual world = world_dual(s);
  OriginDual o{world[0], world[1]};
  if (const auto id = track_of(n, kOffset)) {
    if (const auto sampled = sample(*id)) {
      for (int a = 0; a < 2; ++a) {
        o[a].value += sampled->values[a];
        o[a].velocity += sampled->velocities[a];
      }
    }
  }
  if (!store_.reduced_motion()) {
    Dual p{1, 0};
    if (const auto exact = presence_exact(s)) p = *exact;
    const Endpoint blend = Endpoint::blend(n.effect_from, n.effect_to, p.value);
    const float off[2] = {blend.offset.x, blend.offset.y};
    const float frac[2] = {blend.fraction.x, blend.fraction.y};
    const float d_off[2] = {n.effect_to.offset.x - n.effect_from.offset.x,
                            n.effect_to.offset.y - n.effect_from.offset.y};
    const float d_frac[2] = {n.effect_to.fraction.x - n.effect_from.fraction.x,
                             n.effect_to.fraction.y - n.effect_from.fraction.y};
    for (int a = 0; a < 2; ++a) {
      const Dual size{world[a + 2].value - world[a].value,
                      world[a + 2].velocity - world[a].velocity};
      o[a].value += off[a] + frac[a] * size.value;
      // Product rule on offset + fraction * size, with both taken as linear in presence: a
      // fraction going from 1 to 0 at 2 per second over a size of 200 adds -400 per second.
      o[a].velocity +=
          p.velocity * d_off[a] + p.velocity * d_frac[a] * size.value + frac[a] * size.velocity;
    }
  }
  return o;
}

// Gives the path's distance from the laid position and its speed, or nothing when the sizes
// differ, since a single shift cannot describe the path then. The path is measured from the
// ancestor origin stored at its start.
std::optional<std::pair<value::Vec2, value::Vec2>> Scene::path_lead(NodeId node) const {
  const auto s = slot(node);
  if (!s || !nodes_[*s].path.active) return std::nullopt;
  const Path& path = nodes_[*s].path;
  const RectDual p = path_dual(*s, path, path.origin);
  const RectDual l = laid_dual(*s);
  const float t = 1.0f / (64.0f * std::max(store_.pixel_scale(), 1.0f));
  if (std::fabs((p[2].value - p[0].value) - (l[2].value - l[0].value)) > t ||
      std::fabs((p[3].value - p[1].value) - (l[3].value - l[1].value)) > t) {
    return std::nullopt;
  }
  return std::pair{value::Vec2{p[0].value - l[0].value, p[1].value - l[1].value},
                   value::Vec2{p[0].velocity - l[0].velocity, p[1].velocity - l[1].velocity}};
}

void Scene::match_geometry_offset(NodeId old_node, NodeId new_node, const LayoutAnim& anim,
                                  float dx, float dy) {
  const auto a = slot(old_node);
  const auto b = slot(new_node);
  if (!a || !b) return;
  if (store_.reduced_motion()) {
    remove(old_node);
    snap_presence(*b, 0.0f);
    animate_presence(*b, 1.0f, nodes_[*b].transition.enter_spring, 0.0f);
    at(*b).phase = Phase::entering();
    return;
  }
  // The old node is read in full before remove_now at the end. Sampled tracks take precedence over
  // the stored radius and fill, so the new node starts from what is in motion.
  auto [from, velocities] = exact_world(*a);
  from.left += dx;
  from.right += dx;
  from.top += dy;
  from.bottom += dy;

  value::Corners radius = nodes_[*a].radius;
  if (const auto id = track_of(nodes_[*a], kRadius)) {
    if (const auto sampled = sample(*id)) {
      radius = value::read_lanes<value::Corners>(std::span<const float>(sampled->values.data(), 4));
    }
  }
  value::Color fill = nodes_[*a].fill;
  if (const auto id = track_of(nodes_[*a], kFill)) {
    if (const auto sampled = sample(*id)) {
      fill = value::Color::read_lanes(std::span<const float>(sampled->values.data(), 4));
    }
  }

  snap_presence(*b, 1.0f);
  at(*b).phase = Phase::present();
  at(*b).effect_from = Endpoint::identity();
  start_path(*b, from, velocities, anim);

  const auto [radius_id, radius_changed] = store_.set_changed(new_node, kRadius, 6, radius);
  store_track(*b, kRadius, radius_id, radius_changed);
  track_animate(*b, kRadius, 6, anim.x, nodes_[*b].radius);
  const auto [fill_id, fill_changed] = store_.set_changed(new_node, kFill, 5, fill);
  store_track(*b, kFill, fill_id, fill_changed);
  track_animate(*b, kFill, 5, anim.y, nodes_[*b].fill);
  intent(new_node, 11, expected_seconds(anim.y.curve));
  remove_now(*a);
}

void Scene::launch(NodeId node, const value::Rect& from, const LayoutAnim& anim) {
  ++writes_;
  const auto s = slot(node);
  // Under reduced motion no path is started and the presence is left alone.
  if (!s || store_.reduced_motion()) return;
  snap_presence(*s, 1.0f);
  at(*s).phase = Phase::present();
  at(*s).effect_from = Endpoint::identity();
  start_path(*s, {from.x, from.y, from.x + from.w, from.y + from.h}, {0, 0, 0, 0}, anim);
  intent(node, 1, expected_seconds(anim.y.curve));
}

}  // namespace quarl_motion::scene
