// Motion: the window's clocks, the scene of animated properties, loops, growth, live values, and
// the flights and holds that carry elements between frames.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "color/color.h"
#include "quarl_base/fx.h"
#include "quarl_motion/props.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/value.h"
#include "runtime/state/anim_source.h"
#include "runtime/state/landing_hold.h"
#include "runtime/state/types_fwd.h"
#include "video/headless.h"

namespace quarl::flight {
class TextFlight;
}
namespace quarl::growth {
struct GrowthGroup;
struct GrowTrack;
}  // namespace quarl::growth
namespace quarl::live {
class Wake;
struct Subscription;
struct ReaderToken;
}  // namespace quarl::live
namespace quarl_motion::looping {
class LoopTrack;
}
namespace quarl_motion::scene {
class Scene;
}
namespace quarl::runtime::content_slide {
class ContentSlides;
}
namespace quarl::runtime::flights {
class Launches;
}
namespace quarl::runtime::tracks {
struct WordReveal;
}

namespace quarl::runtime {

struct NodeMotion;
struct FlightRequest;

namespace types {
using RevealState = tracks::WordReveal;
}

struct MotionState {
  MotionState();
  ~MotionState();
  MotionState(const MotionState&) = delete;
  MotionState& operator=(const MotionState&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;

 public:
  quarl_motion::scene::Scene& scene;
  // The node is in the scene and not exiting there.
  bool present(types::NodeId id) const;
  // Whether node `i` of `nodes` or an ancestor is exiting in the scene.
  bool subtree_exiting(std::span<const types::Node> nodes, std::uint32_t i) const;
  // The property's value while its track runs, else `fallback`.
  color::Color color(quarl_motion::props::NodeId node, quarl_motion::props::PropId prop,
                     std::uint8_t value_class, const color::Color& fallback) const;
  std::optional<std::chrono::steady_clock::time_point> clock_start;
  std::optional<std::chrono::steady_clock::time_point>
      frame_time;  // the frame clock's latest reading
  // In virtual time what the headless recorder records and the videos shown follow this clock;
  // the audio elements the builds met follow it too.
  video::Headless media_clock;
  double now = 0;
  double pending_motion_dt = 0;
  double last_motion_dt = 0;
  std::optional<std::pair<double, double>> motion_deadline;  // (wall-clock deadline, motion time)
  struct LoopDrift {
    bool started = false;
    double last_now = 0;
    double last_motion = 0;
    double drift = 0;
  } loop_drift;
  types::AnimSource anim_sources;
  bool loops_held = false;
  bool unseen_presence = false;
  bool wake_armed = true;
  std::unordered_map<std::uint64_t, quarl_motion::looping::LoopTrack, quarl::FxHash>& loops;
  std::shared_ptr<live::Wake> live_wake;
  std::shared_ptr<const live::ReaderToken> live_token;
  std::vector<std::shared_ptr<live::Subscription>> live_subscriptions;
  bool live_pending = false;  // a blend still ran at the last latch: latch again next frame
  // (node id, layout box) of nodes whose entering subtree had its motion restarted by apply.
  std::vector<std::pair<types::NodeId, quarl_motion::value::Rect>> entering_restarts;
  // Nodes whose image aspect ratio changed in the current frame step.
  std::vector<types::NodeId> aspect_changed;
  std::vector<NodeMotion> per_node;
  double motion_clock = 0;
  float time_scale = 1;
  bool reduced_motion = false;
  // The system's accent and focus colours (light then dark for each), as the host last read them.
  std::array<float, 16> system_accent{};
  bool motion_hold = false;
  bool motion_held = false;
  bool animating = false;
  bool layout_moving = false;  // the last apply started or retargeted a frame animation
  bool nodes_entered = false;  // the last apply entered some node
  bool scaled_nodes = false;   // some node of the list runs at its own time scale

  // Growth.
  std::unordered_map<std::uint64_t, growth::GrowthGroup, quarl::FxHash>& growth_groups;
  std::unordered_map<std::uint64_t, growth::GrowTrack, quarl::FxHash>& growths;
  std::unordered_map<std::uint64_t, std::string, quarl::FxHash> growth_row_keys;
  content_slide::ContentSlides& content_slides;
  float growth_remainder = 0;
  std::unordered_map<std::uint64_t, float, quarl::FxHash> scale_factors;

  // Element flights.
  std::vector<std::pair<types::NodeId, quarl_motion::value::Rect>> in_air;
  flights::Launches& launches;
  std::vector<std::pair<std::string, types::NodeId>> matched;  // previous commit's, sorted by id
  std::optional<quarl_motion::spring::Spring> flight_spring;   // the commit's transaction's

  // Holds.
  landing_hold::LandingHolds landing_holds;
  std::vector<std::pair<std::uint32_t, float>> held_offsets;  // commit-local

  // Text flights and word reveal.
  std::vector<flight::TextFlight> text_flights;
  std::vector<FlightRequest> flight_requests;  // latched this frame
  std::vector<FlightRequest> launch_sources;   // (source key, target key)
  std::unordered_map<std::uint64_t, types::RevealState, quarl::FxHash>& reveal_states;
  double latest_reveal = 0;
};

}  // namespace quarl::runtime
