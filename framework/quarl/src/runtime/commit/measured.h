// The result of one measured pass: everything the pass took out of the runtime and what it made.
// It is applied or discarded, never dropped: the runtime is split while one is alive.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quarl_base/fatal.h"
#include "quarl_layout/store.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/types.h"
#include "titlebar/frame_mode.h"

namespace quarl::runtime::commit {

// A pass measured for apply, or a trial that is discarded.
enum class PassMode : std::uint8_t { Trial, Apply };

// The per-window settings a pass was measured with.
struct Settings {
  float scale = 1;
  bool dark = true;
  std::array<float, 2> viewport{0, 0};
  bool fits_content = false;
  float time_scale = 1;
  bool reduced_motion = false;
  double now = 0;
  quarl::titlebar::caption::State caption;
  bool blend_mode = false;
  // The title-bar inset's bits, then the chrome insets' three words.
  std::array<std::uint32_t, 4> chrome{};
  // The system's accent, then its focus colour, each (light, dark).
  std::array<std::pair<color::Color, color::Color>, 2> accents{};
  PassMode mode = PassMode::Apply;
};

// (key path, start, end) of one selected node.
using PathSelection = std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>;

class Measured {
 public:
  Settings settings;
  quarl_layout::store::LayoutStore store = quarl_layout::store::LayoutStore::with_capacity(0);
  std::vector<types::Node> nodes;
  std::vector<layout_read::LayoutRead> layout_reads;
  layout_read::LayoutRects rects;
  // Memo reuse's bookkeeping: the spans moved out of the previous list and their paths.
  std::vector<memo_reuse::MovedSpan> moved_spans;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moved_paths;
  std::optional<std::vector<memo_reuse::PendingFlat>> pending_flats;
  PathSelection selection;
  // Indices of the records a relayout moved out of the previous list (placeholders left there).
  std::vector<std::uint32_t> relayout_moved;
  float time_scale = 1;
  bool reduced_motion = false;
  bool caret_check = false;

  Measured() = default;
  Measured(const Measured&) = delete;
  Measured& operator=(const Measured&) = delete;
  Measured(Measured&& other) noexcept { take(std::move(other)); }
  Measured& operator=(Measured&& other) noexcept {
    if (this != &other) {
      check();
      take(std::move(other));
    }
    return *this;
  }
  ~Measured() { check(); }

  // Marks the pass as holding the runtime's parts (set by the pass that made it).
  void hold() { held_ = true; }
  // Called by apply and discard once the runtime has its parts back.
  void settle() { held_ = false; }
  bool held() const { return held_; }

 private:
  void take(Measured&& o) {
    settings = o.settings;
    store = std::move(o.store);
    nodes = std::move(o.nodes);
    layout_reads = std::move(o.layout_reads);
    rects = std::move(o.rects);
    moved_spans = std::move(o.moved_spans);
    moved_paths = std::move(o.moved_paths);
    pending_flats = std::move(o.pending_flats);
    selection = std::move(o.selection);
    relayout_moved = std::move(o.relayout_moved);
    time_scale = o.time_scale;
    reduced_motion = o.reduced_motion;
    caret_check = o.caret_check;
    held_ = std::exchange(o.held_, false);
  }
  void check() const {
#ifndef NDEBUG
    if (held_) quarl::fatal("a measured pass was dropped without being applied or discarded");
#endif
  }
  bool held_ = false;
};

}  // namespace quarl::runtime::commit
