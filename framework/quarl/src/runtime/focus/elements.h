// What the tooling reads of a running window: its elements, where they are, and pick answers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "color/color.h"
#include "el/pick.h"
#include "quarl_base/fx.h"
#include "quarl_motion/value.h"
#include "runtime/state/fwd.h"
#include "runtime/state/key_path.h"
#include "runtime/state/types_fwd.h"

namespace quarl::video {
struct Snapshot;
}

namespace quarl::runtime::elements {

using el::pick::Picked;
using el::pick::PickQuery;

// One listed element, read from the last frame.
struct ElementInfo {
  std::optional<double> loop_phase;
  std::optional<std::uint32_t> parent;  // index in the node list
  types::KeyPath path;
  std::optional<std::string> key;
  std::optional<std::string> label;
  std::optional<std::string> text;  // never the clear text of a concealed field
  std::optional<std::string> help;
  std::optional<std::string> selected;
  std::optional<std::uint32_t> level;
  std::string role;
  // The names motion traces list it under, as its node declares them.
  std::optional<std::string_view> trace_name;
  std::optional<std::pair<std::string_view, std::string_view>> trace_class_host;
  quarl_motion::value::Rect rect{};    // drawn, window points
  quarl_motion::value::Rect target{};  // the layout rectangle it heads to
  color::Color fill{};
  quarl_motion::value::Rect visible_rect{};  // the drawn rect cut by the window and its clip
  std::array<float, 2> carried_offset{};
  // The offset its scrolling ancestors apply, less what launched flights carry.
  std::array<float, 2> scroll{};
  std::optional<color::Color> color;
  std::optional<quarl_motion::value::Rect> caret_rect;
  float opacity = 1;
  float scale = 1;
  float blur = 0;
  float hover = 0;
  float press = 0;
  std::uint8_t intent = 0;  // the pointer interaction its handlers and anchor chain take
  bool focusable = false;
  bool focused = false;
  bool focus_visible = false;
  bool inert = false;
  bool exiting = false;
  bool moving = false;
  bool growing = false;
  bool drag_out = false;
  bool item_selected = false;
  std::optional<bool> expanded;
  // For the motion gate: a scrolling ancestor is in motion; its words land from a text flight;
  // a flight carries it or its motion runs; it mounted without an entrance (a quiet virtual row).
  bool scroll_moving = false;
  bool landing = false;
  bool in_flight = false;
  bool exempt = false;
};

// Whether `suffix`'s segments end `path`, automatic index segments ("#" and digits) of the path
// skipped.
bool keyed_suffix(std::string_view path, std::string_view suffix);

// The intent bits of one handler kind: 0 hover (bit 2), 1 press (bit 0), 2 drag and 4 double
// press (bits 0 and 1), 3 none.
std::uint8_t intent_bits(std::uint8_t kind);
// The intent of a node's handlers that are not disabled.
std::uint8_t intent(const types::Node& node);
// Whether an animation still moves or changes the node: its frame, offset, scale or press-scale
// tracks, its colour tracks 4 and 89, its paint pose, or (without reduced motion) an active loop.
bool moving(const MotionState& motion, types::NodeId id);
// A virtual list's key path without its "#" segments: where row keys are appended.
std::string stable_path(std::string_view list_path);

// The reads of the last frame behind the runtime's element introspection: one record per node
// the scene presents.
std::vector<ElementInfo> all(const WindowState& rt);
// The centre of the element a key names, else of the first box of a link whose text it is, else
// of the highlights it selects; window points.
std::optional<std::array<float, 2>> find(const WindowState& rt, std::string_view key);
std::unordered_set<std::string, quarl::FxHash, std::equal_to<>> blank_leaves(
    const LayoutState& layout);
// The snapshot of every shown video by key path; a later node's replaces an earlier one's.
std::map<std::string, video::Snapshot> videos(const LayoutState& layout);
std::optional<bool> backdrop_dark(const LayoutState& layout, const PaintState& paint,
                                  const MotionState& motion);
std::optional<Picked> pick(const LayoutState& layout, const PaintState& paint,
                           const MotionState& motion, const PickQuery& query);

}  // namespace quarl::runtime::elements

namespace quarl::playground::testing {

// The element on the stage (the listed element at `stage` and those below it) whose key or path is
// `key_or_path`, its path also read from the stage down; none when there is none.
std::optional<std::size_t> stage_element(std::span<const runtime::elements::ElementInfo> elements,
                                         std::size_t stage, std::string_view key_or_path);

}  // namespace quarl::playground::testing

namespace quarl::runtime {

// An element per text highlight with a box, of every text element listed in `out` (`listed`
// maps its key path to its place there).
void highlight_elements(const WindowState& w, std::vector<elements::ElementInfo>& out,
                        const types::KeyPathMap<std::size_t>& listed);

}  // namespace quarl::runtime
