// Apply of hand-made node lists and the scene it writes, as tests set them up and read them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive/record.h"
#include "runtime/commit/apply.h"
#include "runtime/commit/apply_scratch.h"
#include "runtime/commit/measured.h"
#include "runtime/input/action.h"
#include "runtime/motion/state.h"
#include "runtime/requests/stage_id.h"
#include "runtime/runtime.h"
#include "runtime/scroll/state.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"

namespace quarl_test::drive {

namespace {

using quarl_motion::props::NodeId;
namespace scene = quarl_motion::scene;

}  // namespace

void apply(Runtime& rt, std::vector<Node> nodes, const std::vector<Span>& reused, bool reduced,
           quarl::el::tx::Tx& tx) {
  quarl::runtime::commit::Measured m;
  m.nodes = std::move(nodes);
  for (const Span& s : reused)
    m.moved_spans.push_back({s.new_start, s.old_start, s.len, true, false});
  m.reduced_motion = reduced;
  m.hold();
  quarl::runtime::commit::apply(state_of(rt), std::move(m), tx);
}

std::vector<Span> clean_spans(const Runtime& rt) {
  std::vector<Span> out;
  for (const auto& s : state_of(rt).apply_scratch.clean)
    out.push_back({s.new_start, s.old_start, s.len});
  return out;
}

void append_clean_span(std::vector<Span>& spans, std::uint64_t new_start, std::uint64_t old_start,
                       std::uint64_t len) {
  std::vector<quarl::runtime::memo_reuse::CleanSpan> list;
  for (const Span& s : spans) list.push_back({s.new_start, s.old_start, s.len});
  quarl::runtime::commit::append_clean_span(list, new_start, old_start, len);
  spans.clear();
  for (const auto& s : list) spans.push_back({s.new_start, s.old_start, s.len});
}

void merge(quarl::el::tx::Tx& into, quarl::el::tx::Tx&& done) {
  quarl::runtime::action::merge(into, std::move(done));
}

FitRequest fit_request(const Runtime& runtime) {
  const Runtime& rt = state_of(runtime);
  FitRequest out{rt.resize_request, rt.pending_viewport_height, std::nullopt};
  if (rt.resize_spring) out.spring_duration = rt.resize_spring->duration();
  return out;
}

std::uint64_t scene_writes(const Runtime& rt) { return state_of(rt).scene.writes(); }
bool animating(const Runtime& rt, std::uint64_t id) {
  return state_of(rt).scene.store().is_node_animating(NodeId{id});
}
bool nothing_running(const Runtime& rt) {
  return state_of(rt).scene.store().running_list().empty();
}
bool present(const Runtime& rt, std::uint64_t id) {
  return state_of(rt).scene.phase(NodeId{id})->kind == scene::Phase::Kind::kPresent;
}
bool exiting(const Runtime& rt, std::uint64_t id) {
  return state_of(rt).scene.phase(NodeId{id})->is_exiting();
}
std::size_t scene_step(Runtime& runtime, bool restate) {
  Runtime& rt = state_of(runtime);
  if (restate) {
    rt.scene.set_reduced_motion(rt.reduced_motion);
    rt.scene.set_pixel_scale(rt.scale);
  }
  return rt.scene.frame().presented.size();
}
std::optional<quarl::color::Color> fill_heading(const Runtime& rt, std::uint64_t id) {
  const auto& store = state_of(rt).scene.store();
  const quarl_motion::props::PropId fill{64};
  if (!store.find(NodeId{id}, fill)) return std::nullopt;
  return store.target<quarl::color::Color>(NodeId{id}, fill);
}
std::optional<Corners> radius(const Runtime& rt, std::uint64_t id) {
  const auto& s = state_of(rt).scene;
  return s.store().find(NodeId{id}, scene::kRadius)
             ? s.store().target<Corners>(NodeId{id}, scene::kRadius)
             : s.get<Corners>(NodeId{id}, scene::kRadius);
}
std::optional<float> exit_spring_duration(const Runtime& rt, std::uint64_t id) {
  const auto& s = state_of(rt).scene;
  const auto slot = s.slot(NodeId{id});
  if (!slot) return std::nullopt;
  return s.node(*slot).transition.exit_spring.duration();
}
void unmount(Runtime& rt, std::uint64_t id) { state_of(rt).scene.unmount(NodeId{id}); }
void in_flight(Runtime& runtime, std::uint64_t id, Rect from, Rect to) {
  Runtime& rt = state_of(runtime);
  scene::LayoutAnim anim;
  anim.x.curve = quarl_motion::curve::Curve(quarl_motion::spring::Spring(0.4f, 0));
  anim.y = anim.x;
  anim.travel = true;
  rt.scene.launch(NodeId{id}, from, anim);
  rt.in_air.emplace_back(NodeId{id}, to);
  rt.scene.set(NodeId{id}, scene::kTravel, 1, quarl_motion::value::Vec2{0, 0});
}
std::size_t in_air(const Runtime& rt) { return state_of(rt).in_air.size(); }
void ask_flight(Runtime& rt, std::string from, std::string to) {
  state_of(rt).flight_requests.push_back({std::move(from), std::move(to)});
}
std::size_t flights_asked(const Runtime& rt) { return state_of(rt).flight_requests.size(); }
bool layout_moving(const Runtime& rt) { return state_of(rt).layout_moving; }
const quarl::runtime::types::Stack& stack(const Runtime& rt, std::uint64_t id) {
  return state_of(rt).stacks.at(id);
}
void growing(Runtime& rt, std::uint64_t id, float height, float target) {
  auto& track = state_of(rt).growths[id];
  track.height = height;
  track.target = target;
}
bool grows(const Runtime& rt, std::uint64_t id) { return state_of(rt).growths.contains(id); }
void stick_to_bottom(Runtime& rt, std::uint64_t id,
                     const std::function<void(quarl::runtime::scroll_bottom::Slack&)>& set) {
  auto& scroll = state_of(rt).scrolls[id];
  scroll.stuck = true;
  set(scroll.slack);
}
const quarl::runtime::types::ScrollState& scroller(const Runtime& rt, std::uint64_t id) {
  return state_of(rt).scrolls.at(id);
}

bool is_stage(std::string_view id) { return quarl::playground::is_stage(id); }

}  // namespace quarl_test::drive

namespace quarl_test {

Bare::Bare() : owned_(std::make_unique<quarl::runtime::Runtime>()), rt(*owned_) {}
Bare::~Bare() = default;

}  // namespace quarl_test
