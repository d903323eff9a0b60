// Help tips: which element's tip is due or shown, how it looks, and the window's native tooltip
// regions when the platform shows tips itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "color/color.h"
#include "el/visual.h"
#include "platform/help.h"
#include "runtime/state/types_fwd.h"
#include "tokens/font.h"

namespace quarl::runtime::help {

// Whether the node's help counts: help set to show only for cut text counts while the text is
// shown cut or is wider than its content box.
bool counts(const types::Node& node);

// By its edges, in window points.
using Rect = quarl::Edges;

// How a drawn tip looks; lengths in points.
struct Look {
  color::Color fill;
  color::Color text;
  color::Color border;
  float border_width = 1;
  tok::Font body;
  tok::Font chip;  // the parts after the message, each on a chip of its own
  // None: the window's width less the margins and padding.
  std::optional<float> max_width = 300;
  float pad_x = 7, pad_y = 4;
  float gap = 6;        // to the element, below it or, flipped, above it
  float above_gap = 4;  // for an element that asks for its tip above
  float radius = 5;
  float margin = 4;                 // kept from the window's edges
  std::vector<el::Shadow> shadows;  // at most four are drawn
  color::Color chip_fill;
  color::Color chip_text;
  float chip_height = 16;  // also its least width
  float chip_pad = 4;
  float chip_radius = 3;
  float chip_spacing = 2;
  float chip_gap = 6;  // before the first chip
  bool chip_upper = false;
  std::optional<double> delay;  // none: the runtime's
  double warm_window = 0;       // a new tip within this of a shown one's loss is due at once
};
// The look without an application's: light, or dark on a dark backdrop.
Look default_look(bool dark);

enum class Kind : std::uint8_t { None, Element, Link };

// The tip shown this frame: its text and the rectangle it is placed next to.
struct Tip {
  std::string text;
  Rect anchor{};
  bool above = false;
  friend bool operator==(const Tip&, const Tip&) = default;
};

struct HelpState {
  Kind kind = Kind::None;
  std::uint32_t node = 0;
  std::uint32_t link = 0;
  std::string key;                  // the target's key path
  double start = 0;                 // when the pointer reached the target
  std::optional<double> scheduled;  // the wake already asked for
  bool warm = false;                // a shown tip lost its target, at `warm_at`
  double warm_at = 0;
  std::optional<Tip> shown;
  bool dismissed = false;  // until the target changes
  // The platform shows tips itself (no look given): the regions it is handed each build.
  bool native = false;
  std::vector<platform::macos::help::Tip> native_regions;
  std::optional<Look> look;  // the application's
  double delay = 0.5;
};

// The parts of `a` outside `b`, at most four, none empty.
std::vector<Rect> subtract(const Rect& a, const Rect& b);
// The parts of `r` no cover overlaps.
std::vector<Rect> unoccluded(const Rect& r, std::span<const Rect> covers);

}  // namespace quarl::runtime::help
