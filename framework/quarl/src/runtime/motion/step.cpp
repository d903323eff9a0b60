// The runtime's node index, colour and track read-outs, and the motion step that drives the
// growth, scroll, rewind and text-flight steps.
#include <algorithm>
#include <tuple>

#include "runtime/runtime.h"

#include <cmath>
#include <string>

#include "quarl_motion/value.h"

namespace quarl::runtime {

using quarl_motion::props::PropId;

// Has to run after the node list changes, because index_of answers from this map. If an id occurs
// twice, the first node keeps the entry.
void Runtime::reindex() {
  index_of_id.clear();
  for (std::uint32_t i = 0; i < nodes.size(); ++i) index_of_id.emplace(nodes[i].id.value, i);
  motion.resize(nodes.size());
}

// The pointer refers into the paint map, so it should not be held across changes to that map.
const PaintRecord* Runtime::paint_record(NodeId id) const {
  const auto it = paint.find(id.value);
  return it == paint.end() ? nullptr : &it->second;
}

std::optional<std::uint32_t> Runtime::index_of(NodeId id) const {
  const auto it = index_of_id.find(id.value);
  if (it == index_of_id.end()) return std::nullopt;
  return it->second;
}

// Climbs from the node itself through its parents, so an exiting ancestor makes the whole subtree
// count as exiting. Only the starting index is checked; parent links must already be valid
// indices.
bool Runtime::subtree_exiting(std::uint32_t i) const {
  if (i >= nodes.size()) quarl_motion::value::index_out_of_bounds(i, nodes.size());
  for (std::optional<std::uint32_t> at = i; at; at = nodes[*at].parent) {
    const auto phase = scene.phase(nodes[*at].id);
    if (phase && phase->is_exiting()) return true;
  }
  return false;
}

// A node the scene has no phase for counts as absent, just like an exiting one.
bool Runtime::present(NodeId id) const {
  const auto phase = scene.phase(id);
  return phase && !phase->is_exiting();
}

color::Color Runtime::color(NodeId node, PropId prop, std::uint8_t value_class,
                            const color::Color& fallback) const {
  (void)value_class;
  const auto& store = scene.store();
  const auto track = store.find(node, prop);
  // Only a running track overrides the fallback; once it has settled, the caller's own colour is
  // used again.
  if (!track || store.running_position(*track) == quarl_motion::store::kNone) return fallback;
  return store.get<color::Color>(node, prop).value_or(fallback);
}

std::string_view property_name(PropId prop) {
  static constexpr std::string_view kScene[] = {"opacity", "frame",  "offset", "scale",
                                                "rotation", "blur",  "radius", "fill",
                                                "mask",    "scroll", "presence", "travel"};
  // A name's position is its id minus 64, so the order must follow the ids: 94 - 64 = 30 gives
  // "group-rest". Ids 12 to 63 and those from 96 up read "custom".
  static constexpr std::string_view kPaint[] = {
      "fill-color",   "border-color", "text-color",   "hover-color",  "press-color",
      "shadow-color", "shadow-color", "shadow-color", "shadow-color", "hover",
      "press",        "gradient-color", "gradient-color", "outline-color",
      "border-bottom-color", "press-scale", "radial-color", "radial-color", "radial-color",
      "radial-color", "radial-color", "radial-color", "radial-color", "radial-color",
      "icon-turn",    "scale",        "shadow",       "shadow",       "shadow",
      "shadow",       "group-rest",   "trim"};
  if (prop.value < std::size(kScene)) return kScene[prop.value];
  if (prop.value >= 64 && prop.value - 64u < std::size(kPaint)) return kPaint[prop.value - 64];
  return "custom";
}

std::vector<Runtime::Touched> Runtime::touched_tracks() const {
  const auto& store = scene.store();
  std::vector<Touched> out;
  for (const auto id : store.changed()) {
    // The changed list can hold ids that are no longer valid, and these must be skipped before
    // their metadata is read.
    if (!store.valid(id)) continue;
    const auto& meta = store.meta(id.index);
    const auto i = index_of(meta.node);
    // A track whose node is not in the list is still reported, for example as "node:7".
    out.push_back({i ? nodes[*i].path : "node:" + std::to_string(meta.node.value),
                   property_name(meta.prop),
                   store.running_position(id.index) != quarl_motion::store::kNone});
  }
  const auto fields = [](const Touched& t) { return std::tie(t.element, t.property, t.running); };
  // Equal entries must be neighbours for unique to drop them. Several shadow-color tracks of one
  // element in the same running state thus become one entry.
  std::stable_sort(out.begin(), out.end(), [&](const Touched& a, const Touched& b) { return fields(a) < fields(b); });
  out.erase(std::unique(out.begin(), out.end(), [&](const Touched& a, const Touched& b) { return fields(a) == fields(b); }),
            out.end());
  return out;
}

void Runtime::catch_up(float dt) {
  // Written as a negation so that NaN is turned away along with zero and negative steps.
  if (!(dt > 0)) return;
  // Moves the clock, growth and scrolling without running a scene frame or painting.
  const float scaled = dt * time_scale;
  motion_clock += scaled;
  scene.set_time(motion_clock);
  step_growth(scaled);
  step_scroll(scaled);
}

bool Runtime::step_motion(float dt, const std::function<void(Runtime&)>& paint_build) {
  // Motion follows scaled time: 0.016 s at a time scale of 0.5 advances the clock by 0.008 s. The
  // clock, pixel scale and reduced-motion setting are all handed over before the scene computes
  // its frame.
  const float scaled = dt * time_scale;
  motion_clock += scaled;
  scene.set_time(motion_clock);
  scene.set_pixel_scale(scale);
  scene.set_reduced_motion(reduced_motion);
  const bool animating = scene.frame().animating;
  drop_departed_flights();
  const bool grows = step_growth(scaled);
  const bool scrolling = step_scroll(scaled);
  // The tape is written before the paint build, so it sees the paint records as they stood before
  // this frame's build.
  if (rewind_tape) record_rewind();
  if (paint_build) {
    paint_build(*this);
    painted_since_commit = true;
  }
  end_takes_over();
  // Flights add their instances to the paint, so they come after the build.
  draw_text_flights();
  images.end_frame();
  // True asks for another frame; flights that remain after drawing keep the steps coming even when
  // the scene itself is at rest.
  return animating || grows || scrolling || !text_flights.empty() || !in_air.empty();
}

}  // namespace quarl::runtime
