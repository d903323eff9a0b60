// The window's runtime: the per-window state the frame loop, the commit and the motion steps share.
// It holds what those stages read so far; each grows it with the state it owns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "color/color.h"
#include "flight/text_flight.h"
#include "growth/group.h"
#include "growth/track.h"
#include "quarl_base/fx.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "render/instance.h"
#include "rewind/rewind.h"
#include "runtime/blend.h"
#include "runtime/caret.h"
#include "runtime/content_slide.h"
#include "runtime/motion/landing_hold.h"
#include "runtime/motion/flights.h"
#include "runtime/motion/state.h"
#include "runtime/motion/tracks.h"
#include "runtime/reveal.h"
#include "runtime/scroll_state.h"
#include "runtime/sticky.h"
#include "runtime/types.h"

namespace quarl::text {
class TextSystem;
}

namespace quarl::runtime {

// What the text step recorded of a node's width-limited text.
struct TextRecord {
  std::vector<std::uint64_t> entries;
  std::size_t length = 0;  // bytes of the text content it was recorded for
};

struct Runtime {
  quarl_motion::scene::Scene scene;
  // (node id, layout box) of nodes whose entering subtree had its motion restarted by apply.
  std::vector<std::pair<types::NodeId, std::array<float, 4>>> entering_restarts;
  // Nodes whose image aspect ratio changed in the current frame step.
  std::vector<types::NodeId> aspect_changed;
  std::unordered_map<std::uint64_t, TextRecord, FxHash> text_records;
  Caret caret;

  // Whether apply may carry the previous node's reconciliation over to `now` unchanged;
  // `animating_unclean` makes a running animation count against it.
  bool node_clean_for_apply(const types::Node& now, const types::Node& previous, bool animating_unclean) const;

  // Keeps the caret of the first node whose text input is focused (`caret_rect(nodes, index)`
  // gives its rectangle, or none) and answers whether it changed.
  template <class CaretRect>
  bool caret_moved(const std::vector<types::Node>& nodes, CaretRect&& caret_rect) {
    Caret found;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].input || !nodes[i].input->edit.focused) continue;
      if (std::optional<std::array<float, 4>> rect = caret_rect(nodes, i)) found.emplace(nodes[i].path, *rect);
      break;
    }
    return keep_caret(std::move(found));
  }
  // Stores the caret when it differs (rectangles compared exactly); true when it did.
  bool keep_caret(Caret now);

  // ---- The node list and the window ----
  std::vector<types::Node> nodes;
  std::vector<NodeMotion> motion;  // one per node
  std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> index;
  text::TextSystem* text = nullptr;
  std::array<float, 2> viewport{0, 0};  // window size, points
  float pixel_scale = 1;
  double motion_time = 0;
  float time_scale = 1;
  bool reduced_motion = false;
  color::Color text_color{0, 0, 0, 1};

  // Rebuilds `index` and sizes `motion` after the node list changed.
  void reindex();
  std::optional<std::uint32_t> index_of(NodeId id) const;
  // Whether the node or an ancestor is exiting in the scene.
  bool subtree_exiting(std::uint32_t i) const;
  // The node is in the scene and not exiting there.
  bool present(NodeId id) const;

  // ---- Scrolling ----
  std::unordered_map<std::uint64_t, types::ScrollState, quarl::FxHash> scroll_states;
  std::vector<sticky::Keep> sticky_keeps;  // pending sticky holds
  std::vector<reveal::ScrollReveal> pending_reveals;
  // The touch scroll carried to rest after the finger lifted.
  struct TouchScroll {
    NodeId node;
    std::optional<std::uint8_t> axis;  // 0 vertical, 1 horizontal; none: no touch scroll
    bool finger_down = false;
  } touch;
  std::unordered_map<std::uint64_t, float, quarl::FxHash> scale_factors;

  bool step_scroll(float dt);
  // (0 resting or held, 1 moving, 2 not this scroller's axis) and the speed.
  std::pair<int, float> step_touch_scroll(NodeId scroller, bool horizontal, double max, float dt);
  double scroll_overflow(std::uint32_t i) const;
  double scroll_overflow_x(std::uint32_t i) const;
  std::optional<std::uint32_t> scroll_stack(std::uint32_t i) const;
  std::optional<std::uint32_t> scroll_content(std::uint32_t i) const;
  // The container's direct children present in the scene and not exiting.
  std::vector<std::uint32_t> scroll_children(std::uint32_t i) const;

  // ---- Growth ----
  std::unordered_map<std::uint64_t, growth::GrowthGroup, quarl::FxHash> growth_groups;
  std::unordered_map<std::uint64_t, growth::GrowTrack, quarl::FxHash> growth_tracks;
  std::unordered_map<std::uint64_t, std::string, quarl::FxHash> growth_row_keys;
  content_slide::ContentSlides content_slides;
  float growth_remainder = 0;

  bool step_growth(float dt);
  std::optional<double> stack_extent(std::uint32_t i) const;
  // Paint: the rows placed this frame, as (position, height), and the key map of only those.
  void place_growth_rows(NodeId list, std::vector<std::pair<float, float>>& placed);

  // ---- Paint records ----
  // The last paint build's records by node id (nodes it did not draw have none).
  std::unordered_map<std::uint64_t, PaintRecord, quarl::FxHash> paint;
  const PaintRecord* painted(NodeId id) const;
  bool painted_since_commit = false;
  std::vector<render::Instance> draw_list;

  // ---- Element flights ----
  std::vector<flights::InAir> in_air;
  flights::Launches launches;
  std::vector<std::pair<std::string, NodeId>> matched;  // previous commit's, sorted by id
  std::optional<std::vector<std::string>> warnings;
  std::optional<quarl_motion::spring::Spring> flight_spring;  // the commit's transaction's

  // The commit's flight steps: `previous` is the node list before it, `animate` false for
  // commits without motion.
  void match_elements(std::span<const types::Node> previous, bool animate);
  void launch_elements(std::span<const types::Node> previous, bool animate);
  void landing_flights();
  // Motion step: drops flights whose nodes left.
  void drop_departed_flights();

  // ---- Holds ----
  landing_hold::LandingHolds landing_holds;
  std::vector<std::pair<std::uint32_t, float>> held_offsets;  // commit-local
  void hold_landing(bool animate);
  void ride_from_end(std::string_view container, std::optional<std::uint32_t> before);
  void end_takes_over();

  // ---- Text flights and word reveal ----
  std::vector<flight::TextFlight> text_flights;
  std::vector<FlightRequest> flight_requests;  // latched this frame
  std::vector<FlightRequest> launch_sources;   // (source key, target key)
  std::unordered_map<std::uint64_t, tracks::WordReveal, quarl::FxHash> reveals;
  double latest_reveal = 0;
  void capture_flights();
  void draw_text_flights();
  // The text's extent in window points and the origin its glyphs are placed at.
  std::pair<Rect, Vec2> text_extent(std::uint32_t i, Vec2 origin) const;

  // ---- Colours and tooling ----
  color::Color color(NodeId node, quarl_motion::props::PropId prop, std::uint8_t value_class,
                     const color::Color& fallback) const;
  struct Touched {
    std::string element;
    std::string_view property;
    bool running = false;
  };
  std::vector<Touched> touched_tracks() const;

  // ---- Rewind ----
  std::optional<rewind::Rewind> rewind;
  void record_rewind();

  // ---- The motion step ----
  // Advances the clock by dt times the time scale, runs the scene's frame, growth and scrolling,
  // records the rewind tape, runs `paint` (the paint build), lets stuck ends take over folding
  // holds and draws the text flights; whether motion continues.
  bool step_motion(float dt, const std::function<void(Runtime&)>& paint = {});
  // Catching up before the frame's actions.
  void catch_up(float dt);
};

// "opacity", "frame", ..., "fill-color", ...; "custom" for every other id.
std::string_view property_name(quarl_motion::props::PropId prop);

}  // namespace quarl::runtime
