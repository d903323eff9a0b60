// What the tooling reads of a running window: its elements, where they are, and pick answers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "color/color.h"
#include "el/pick.h"
#include "quarl_base/fx.h"
#include "quarl_motion/value.h"
#include "runtime/state/fwd.h"

namespace quarl::video {
struct Snapshot;
}

namespace quarl::runtime::elements {

using el::pick::Picked;
using el::pick::PickQuery;

// One listed element, read from the last frame.
struct ElementInfo {
  std::optional<double> loop_phase;
  std::string path;
  std::optional<std::string> key;
  std::optional<std::string> label;
  std::optional<std::string> text;  // never the clear text of a concealed field
  std::optional<std::string> help;
  std::optional<std::string> selected;
  std::optional<std::uint32_t> level;
  std::string role;
  quarl_motion::value::Rect rect{};    // drawn, window points
  quarl_motion::value::Rect target{};  // the layout rectangle it heads to
  color::Color fill{};
  std::optional<color::Color> color;
  float opacity = 1;
  float scale = 1;
  float blur = 0;
  float hover = 0;
  float press = 0;
  bool focusable = false;
  bool focused = false;
  bool focus_visible = false;
  bool inert = false;
  bool exiting = false;
  bool moving = false;
  bool drag_out = false;
  bool item_selected = false;
  std::optional<bool> expanded;
};

// Whether `suffix`'s segments end `path`, automatic index segments ("#" and digits) of the path
// skipped.
bool keyed_suffix(std::string_view path, std::string_view suffix);

// The reads of the last frame behind the runtime's element introspection.
std::vector<ElementInfo> all(const LayoutState& layout, const PaintState& paint,
                             const MotionState& motion, const InputState& input);
std::optional<std::array<float, 2>> find(const LayoutState& layout, const PaintState& paint,
                                         const MotionState& motion, std::string_view key);
std::unordered_set<std::string, quarl::FxHash, std::equal_to<>> blank_leaves(
    const LayoutState& layout);
// The snapshot of every shown video by key path; a later node's replaces an earlier one's.
std::map<std::string, video::Snapshot> videos(const LayoutState& layout);
std::optional<bool> backdrop_dark(const LayoutState& layout, const PaintState& paint,
                                  const MotionState& motion);
std::optional<Picked> pick(const LayoutState& layout, const PaintState& paint,
                           const MotionState& motion, const PickQuery& query);

}  // namespace quarl::runtime::elements
