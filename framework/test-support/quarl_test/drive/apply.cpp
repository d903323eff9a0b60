// Apply of hand-made node lists and the scene it writes, as tests set them up and read them.
#include <algorithm>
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
#include "runtime/commit/measured.h"
#include "runtime/commit/stage_id.h"
#include "runtime/focus/focus.h"
#include "runtime/paint/regions.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/state/action.h"
#include "runtime/state/apply_scratch.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/scroll.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl_test::drive {

namespace {

using quarl_motion::props::NodeId;
namespace scene = quarl_motion::scene;

}  // namespace

// Builds by hand the measured pass a commit would pass on, filling in the nodes, the spans and the
// reduced-motion flag and leaving the other members at their defaults. The pass takes the node
// list over and is itself moved into the runtime's apply, so nothing here can be read back from it
// afterwards. The runtime's own `set_focus` goes in as the function to call.
void apply(WindowState& rt, std::vector<Node> nodes, const std::vector<Span>& reused, bool reduced,
           quarl::el::tx::Tx& tx) {
  quarl::runtime::commit::Measured m;
  m.nodes = std::move(nodes);
  for (const Span& s : reused)
    m.moved_spans.push_back({s.new_start, s.old_start, s.len, true, false});
  m.reduced_motion = reduced;
  m.hold();
  quarl::runtime::commit::apply(state_of(rt), std::move(m), tx, quarl::runtime::set_focus);
}

// Copies the spans out of the apply's scratch, so a test can keep the result across later applies.
std::vector<Span> clean_spans(const WindowState& rt) {
  std::vector<Span> out;
  for (const auto& s : state_of(rt).layout.apply_scratch.clean)
    out.push_back({s.new_start, s.old_start, s.len});
  return out;
}

// Takes the list through the runtime's span type and back, so the joining rule exercised is the
// commit's own. Appending (3, 3, 2) to a list ending in {0, 0, 3} makes that span {0, 0, 5};
// appending (3, 4, 2) instead adds a second span, since the old list has a gap at 3.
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

// Only reads the requests and leaves them pending. The duration stays none unless a resize spring
// is set.
FitRequest fit_request(const WindowState& runtime) {
  const WindowState& r = state_of(runtime);
  FitRequest out{r.layout.resize_request, r.layout.pending_viewport_height, std::nullopt};
  if (r.layout.resize_spring) out.spring_duration = r.layout.resize_spring->duration();
  return out;
}

std::uint64_t scene_writes(const WindowState& rt) { return state_of(rt).motion.scene.writes(); }
bool animating(const WindowState& rt, std::uint64_t id) {
  return state_of(rt).motion.scene.store().is_node_animating(NodeId{id});
}
bool nothing_running(const WindowState& rt) {
  return state_of(rt).motion.scene.store().running_list().empty();
}
// The scene must know `id`: the phase is read with no check for none, here and in `exiting`.
bool present(const WindowState& rt, std::uint64_t id) {
  return state_of(rt).motion.scene.phase(NodeId{id})->kind == scene::Phase::Kind::kPresent;
}
bool exiting(const WindowState& rt, std::uint64_t id) {
  return state_of(rt).motion.scene.phase(NodeId{id})->is_exiting();
}
std::size_t scene_step(WindowState& runtime, bool restate) {
  WindowState& r = state_of(runtime);
  // Restated before the frame, so that this very frame runs under them.
  if (restate) {
    r.motion.scene.set_reduced_motion(r.motion.reduced_motion);
    r.motion.scene.set_pixel_scale(r.layout.scale);
  }
  return r.motion.scene.frame().presented.size();
}
std::optional<quarl::color::Color> fill_heading(const WindowState& rt, std::uint64_t id) {
  const auto& store = state_of(rt).motion.scene.store();
  const quarl_motion::props::PropId fill{64};
  // With no track there is no target to read, so a fill at rest gives none; `radius` falls back to
  // the scene's value instead.
  if (!store.find(NodeId{id}, fill)) return std::nullopt;
  return store.target<quarl::color::Color>(NodeId{id}, fill);
}
std::optional<Corners> radius(const WindowState& rt, std::uint64_t id) {
  const auto& s = state_of(rt).motion.scene;
  return s.store().find(NodeId{id}, scene::kRadius)
             ? s.store().target<Corners>(NodeId{id}, scene::kRadius)
             : s.get<Corners>(NodeId{id}, scene::kRadius);
}
std::optional<float> exit_spring_duration(const WindowState& rt, std::uint64_t id) {
  const auto& s = state_of(rt).motion.scene;
  const auto slot = s.slot(NodeId{id});
  if (!slot) return std::nullopt;
  return s.node(*slot).transition.exit_spring.duration();
}
void unmount(WindowState& rt, std::uint64_t id) { state_of(rt).motion.scene.unmount(NodeId{id}); }
// The scene is told only where the flight starts; `to` goes into the runtime's `in_air` list, so
// both records are needed for the node to count as travelling.
void in_flight(WindowState& runtime, std::uint64_t id, Rect from, Rect to) {
  WindowState& r = state_of(runtime);
  scene::LayoutAnim anim;
  anim.x.curve = quarl_motion::curve::Curve(quarl_motion::spring::Spring(0.4f, 0));
  anim.y = anim.x;
  anim.travel = true;
  r.motion.scene.launch(NodeId{id}, from, anim);
  r.motion.in_air.emplace_back(NodeId{id}, to);
  // Written after the launch, so the zero is the last value the travel gets.
  r.motion.scene.set(NodeId{id}, scene::kTravel, 1, quarl_motion::value::Vec2{0, 0});
}
std::size_t in_air(const WindowState& rt) { return state_of(rt).motion.in_air.size(); }
void ask_flight(WindowState& rt, std::string from, std::string to) {
  state_of(rt).motion.flight_requests.push_back({std::move(from), std::move(to)});
}
std::size_t flights_asked(const WindowState& rt) {
  return state_of(rt).motion.flight_requests.size();
}
bool layout_moving(const WindowState& rt) { return state_of(rt).motion.layout_moving; }
// The stack must exist already: `at` makes no entry for an unknown id.
const quarl::runtime::types::Stack& stack(const WindowState& rt, std::uint64_t id) {
  return state_of(rt).scrolling.stacks.at(id);
}
// Makes the row's growth if it has none, after which `grows` is true; on an existing one only the
// height and target change.
void growing(WindowState& rt, std::uint64_t id, float height, float target) {
  auto& track = state_of(rt).motion.growths[id];
  track.height = height;
  track.target = target;
}
bool grows(const WindowState& rt, std::uint64_t id) {
  return state_of(rt).motion.growths.contains(id);
}
// Makes the scroller's state if there is none. `set` edits the slack in place, after the scroller
// is marked stuck, and must hold a function, as it is called unconditionally.
void stick_to_bottom(WindowState& rt, std::uint64_t id,
                     const std::function<void(quarl::runtime::scroll_bottom::Slack&)>& set) {
  auto& scroll = state_of(rt).scrolling.scrolls[id];
  scroll.stuck = true;
  set(scroll.slack);
}
const quarl::runtime::types::ScrollState& scroller(const WindowState& rt, std::uint64_t id) {
  return state_of(rt).scrolling.scrolls.at(id);
}

std::uint32_t add_node(WindowState& runtime, std::optional<std::uint32_t> parent, std::string path,
                       Rect rect) {
  WindowState& r = state_of(runtime);
  Node n;
  n.parent = parent;
  // Ids run one ahead of indices: with two nodes listed, the new one gets id 3 and index 2.
  n.id = NodeId{r.layout.nodes.size() + 1};
  // Taken before the path is moved away. "root/list/row" gives "row"; without a slash, `rfind`
  // returns `npos`, which wraps to 0 when 1 is added, so the whole path is the key.
  n.key = path.substr(path.rfind('/') + 1);
  n.path = std::move(path);
  n.rect = rect;
  n.layout_box = rect;
  scene::Insertion in;
  if (parent) in.parent = r.layout.nodes[*parent].id;
  in.frame = rect;
  r.motion.scene.insert(n.id, in, false);
  r.layout.nodes.push_back(std::move(n));
  return static_cast<std::uint32_t>(r.layout.nodes.size() - 1);
}
void add_unpresented(WindowState& runtime, std::uint32_t parent, std::string path) {
  WindowState& r = state_of(runtime);
  Node n;
  n.parent = parent;
  // The offset keeps these ids clear of those `add_node` gives in a short list: with two nodes
  // listed, this one is 1002, not 3.
  n.id = NodeId{r.layout.nodes.size() + 1000};
  n.path = std::move(path);
  r.layout.nodes.push_back(std::move(n));
  // Runs after the append, so the index takes in the new node.
  quarl::runtime::reindex(r.motion, r.layout);
}
void drop_zone(WindowState& runtime, std::uint32_t i) {
  WindowState& r = state_of(runtime);
  quarl::runtime::reindex(r.motion, r.layout);
  const Rect& box = r.layout.nodes[i].rect;
  // Each side only grows: a box at x 80, 50 wide, takes a 100-point width to 130, while a side
  // that already holds the box stays as it is.
  r.layout.viewport = {std::max(r.layout.viewport[0], box.x + box.w),
                       std::max(r.layout.viewport[1], box.y + box.h)};
  r.paint.drop_targets.push_back({r.layout.nodes[i].id,
                                  {box.x, box.y},
                                  {box.x + box.w, box.y + box.h},
                                  r.paint.hit_list.size()});
}

bool is_stage(std::string_view id) { return quarl::playground::is_stage(id); }

}  // namespace quarl_test::drive

namespace quarl_test {

// `rt` refers into the record `owned_` holds, so `owned_` must stay declared before it: members
// are initialised in declaration order.
Bare::Bare() : owned_(std::make_unique<quarl::runtime::WindowState>()), rt(*owned_) {}
// Defined here, where the record's full type is included, because destroying the `unique_ptr`
// needs it and the header only names the type.
Bare::~Bare() = default;

}  // namespace quarl_test
