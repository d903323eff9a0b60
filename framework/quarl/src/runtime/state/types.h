// The flattened form of an element in the runtime's node arena, and the small records kept
// beside the node list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "copy_on_write/cold.h"
#include "el/a11y.h"
#include "el/anchor.h"
#include "el/el.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/scroll.h"
#include "el/sticky.h"
#include "el/text_spec.h"
#include "growth/growth_spec.h"
#include "quarl_base/box.h"
#include "quarl_base/geometry.h"
#include "quarl_base/rc.h"
#include "quarl_layout/style.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/props.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/transition.h"
#include "quarl_motion/value.h"
#include "runtime/state/anim_source.h"
#include "runtime/state/elision.h"
#include "runtime/state/key_path.h"
#include "text/run.h"

namespace quarl::live {
class Bound;
class Source;
}  // namespace quarl::live

namespace quarl::text::engine {
class Layout;
}  // namespace quarl::text::engine

namespace quarl::runtime::types {

using quarl_motion::props::NodeId;

// A record later stages of the frame write.
struct Later {
  std::uint32_t tag = 0;
  std::array<std::uint64_t, 2> payload{};
};

enum class ScrollViewport : std::uint8_t { Free, SticksToBottom, None };
// An element's scroll-viewport setting (absent, or 1 to stick to the bottom) as a node keeps it.
inline ScrollViewport scroll_viewport(std::optional<std::uint8_t> setting) {
  if (!setting) return ScrollViewport::None;
  return *setting == 1 ? ScrollViewport::SticksToBottom : ScrollViewport::Free;
}
// How a horizontally scrolling viewport lays out its content.
enum class ScrollXKind : std::uint8_t { SoleChild, OneOfSeveral, None };

// The rarely used parts of a node; absent while every one is at its default.
struct NodeCold {
  std::optional<Later> later;
  std::optional<std::pair<Rc<const std::string>, std::optional<quarl_motion::spring::Spring>>>
      named_spring;
  el::ScrollEdges scroll_edges;
  std::optional<std::string_view> static_name;
  std::optional<std::pair<std::string_view, std::string_view>> inherited_names;
  Rc<std::vector<live::Bound>> live;
  std::uint64_t live_text_version = 0;             // the live text's version last shown
  std::shared_ptr<live::Source> drawn_box_mirror;  // receives the drawn box every frame
  std::optional<std::string> label;
  std::optional<el::anchor::Anchor> anchor;
  std::optional<std::string> help;
  std::uint8_t help_mode = 0;  // el::kHelpOverflowOnly, el::kHelpAbove
  el::a11y::A11y a11y;
  std::optional<float> image_ratio;
  Rc<text::run::RunLayout> run_layout;
  Box<quarl_motion::looping::LoopSpec> looping;
  Box<quarl_motion::curve::Anim> anim;
  Box<quarl_motion::transition::Transition> transition;
  // The exit its children take when they leave while it stays.
  Box<quarl_motion::transition::Transition> exit_override;
  Box<el::sticky::Sticky> sticky;
  Box<growth::GrowthSpec> growth;
  Box<std::pair<float, quarl_layout::style::CompactStyle>> fit;
  ScrollViewport scroll = ScrollViewport::None;
  ScrollXKind scroll_x_kind = ScrollXKind::None;
  bool virtual_stack = false;

  // Out of line: the members' code is generated once, not in every file that copies one.
  NodeCold();
  NodeCold(const NodeCold&);
  NodeCold(NodeCold&&) noexcept;
  NodeCold& operator=(const NodeCold&);
  NodeCold& operator=(NodeCold&&) noexcept;
  ~NodeCold();
};

// Bits of `Node::motion_flags`.
namespace node_flag {
inline constexpr std::uint8_t kChanged = 1;           // changed in this frame
inline constexpr std::uint8_t kSnap = 2;              // never animates
inline constexpr std::uint8_t kEntersWithParent = 4;  // appears and leaves with its parent
inline constexpr std::uint8_t kRideTrailing = 8;
inline constexpr std::uint8_t kWidthLeads = 16;  // width and x settle before the rest
inline constexpr std::uint8_t kOwnLayer = 32;    // paints into a layer of its own
inline constexpr std::uint8_t kStickyCandidate =
    64;  // positioned for sticking, no explicit paint order
inline constexpr std::uint8_t kGroupFade =
    128;  // a group-rest fade runs; cleared when its motion ends
}  // namespace node_flag

struct Node {
  std::optional<std::uint32_t> parent;
  std::optional<std::array<std::uint64_t, 2>> extra;
  KeyPath path;
  std::optional<std::string> key;
  NodeId id{};
  std::string_view role = "group";

  el::Paint paint;
  std::optional<cold::SharedBox<el::text_spec::TextSpec>> text;
  Rc<text::engine::Layout> text_layout;
  // Set while the text is shown elided or clamped.
  std::optional<runtime::text_layout::Elision> elision;
  Box<el::InputSpec> input;
  Rc<el::focus::FocusSpec> focus;
  cold::Cold<el::handler_set::Handlers> handlers;
  cold::Cold<NodeCold> cold;
  Rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>> hover_within;

  // The frame in window points and the box relative to the parent.
  quarl_motion::value::Rect rect{};
  quarl_motion::value::Rect layout_box{};
  // Padding plus border from the last layout: the content insets.
  quarl::Edges padding{};
  std::array<std::uint64_t, 2> slot_words{};
  std::uint32_t layout_slot = 0;

  std::pair<float, float> spring{0.3f, 0.0f};
  std::pair<float, float> zoom{1.0f, 1.0f};
  std::array<std::uint8_t, 7> element_flags{};
  std::array<std::uint8_t, 2> inherited_flags{};
  std::uint8_t row_state = 0;
  // A mark later stages of the frame leave for paint and anchored placement (nothing sets it
  // yet), and a hold that keeps the commit's apply from treating the node as clean; flattening and
  // memo reuse leave both 0, and a moved node takes them back from its placeholder.
  std::uint8_t paint_mark = 0;
  std::uint8_t apply_hold = 0;
  std::uint8_t moved_out = 0;
  // 1 on every node memo reuse took over from the previous frame.
  std::uint8_t reused = 0;
  // 1 on a virtual row that mounts without an entrance.
  std::uint8_t quiet_mount = 0;
  // The element's, for the motion gate.
  std::uint8_t class_byte = 0;
  // Laid out but not shown: keyboard focus does not reach it.
  bool hidden = false;
  // From the element: always in the hit list (a "button" with it takes the pointer), a region of
  // the window's title bar, the root of a selection group.
  bool pointer_target = false;
  bool titlebar_region = false;
  bool selection_group = false;
  bool selected = false;  // the element marks itself selected
  // The node's own motion speed (1 unscaled) and its reconciliation flags (`node_flag`).
  float time_scale = 1;
  std::uint8_t motion_flags = 0;

  bool has(std::uint8_t flag) const { return (motion_flags & flag) != 0; }

  // True when the path is the name, or the name selects this node's key (a node without a key is
  // only named by its path).
  bool named(std::string_view name) const;
  // Drops the cold part's run layout (un-sharing the cold part first); others are untouched.
  void clear_run_layout();

  // Out of line: the members' code is generated once, not in every file that copies one.
  Node();
  Node(const Node&);
  Node(Node&&) noexcept;
  Node& operator=(const Node&);
  Node& operator=(Node&&) noexcept;
  ~Node();
};

// Paint properties inherited down the tree; the default is the root's.
struct Inh {
  struct Tagged {
    std::uint32_t tag = 0;
    std::array<std::uint32_t, 4> payload{};
  };
  std::array<Tagged, 3> records{};
  std::uint64_t word = 0;
  std::uint32_t word32 = 0;
  std::uint8_t byte = 0;
  std::array<float, 3> factors{1, 1, 1};
  std::array<quarl::Edges, 4> clips{{{-1e6f, -1e6f, 1e6f, 1e6f},
                                     {-1e6f, -1e6f, 1e6f, 1e6f},
                                     {-1e6f, -1e6f, 1e6f, 1e6f},
                                     {-1e6f, -1e6f, 1e6f, 1e6f}}};
  std::array<std::array<float, 2>, 2> offsets{};
  quarl::Edges edges{};
  float scale = 1;
  std::array<float, 14> block{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::array<std::uint8_t, 15> tail{};
};

// How a scaling element is rasterised.
struct ScaleMotion {
  enum class Kind : std::uint8_t { Live, Snapped, Fixed };
  Kind kind = Kind::Live;
  float fixed = 1;
  // The raster scale at `current`; outside 1/16..4 (or NaN) gives 1.
  float raster(float current) const;
};

}  // namespace quarl::runtime::types
