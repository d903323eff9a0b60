// What the motion gate records of a run: a track per element name with its state in every frame
// it showed, and the facts of each frame as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "motion_gate/check/paint.h"
#include "motion_gate/check/raster.h"
#include "quarl_base/fx.h"

namespace quarl::motion_gate::check {

using Rect = std::array<float, 4>;  // x, y, w, h in window points

namespace snap_flag {
inline constexpr std::uint8_t kLeaving = 1, kScrollMoving = 2, kInFlight = 4, kAnnounced = 8,
                              kExempt = 16, kText = 32, kShown = 128;
}

// One element in one frame.
struct Snap {
  Rect rect{};
  Rect visible{};
  std::array<float, 2> scroll{};
  float opacity = 1;
  float scale = 1;
  float loop_phase = 0;  // NaN without a running loop
  std::uint8_t flags = 0;
};

struct Track {
  std::optional<std::size_t> parent;
  std::string name;
  std::vector<std::pair<std::size_t, Snap>> snaps;  // by frame, at most one a frame
  std::vector<std::pair<std::size_t, std::string>> texts;
  std::vector<std::pair<std::size_t, std::string>> values;  // an editable element's
  std::vector<std::optional<paint::Paint>> paints;          // one per snap
  std::optional<std::string> label;

  const Snap* at(std::size_t frame) const;
  // The paint of the snap at that frame, or nothing.
  const paint::Paint* paint_at(std::size_t frame) const;
};

// One element of a frame as the host hands it over: its place in the list, what it shows, and
// the flags the snap keeps.
struct Element {
  std::string_view path;
  std::optional<std::uint32_t> parent;  // index in the same list
  std::optional<std::string_view> text;
  std::string_view role;
  Rect rect{};
  Rect visible{};
  std::array<float, 2> scroll{};
  float opacity = 1;
  float scale = 1;
  float fill_alpha = 0;
  std::optional<double> loop_phase;
  bool focusable = false;
  bool exiting = false;
  std::uint8_t flags = 0;  // snap_flag's leaving to exempt
};

using paint::PaintMap;

struct Commit {
  bool scrolling = false;
  std::uint16_t why = 0;  // poll, input, layout and read
};

struct Recording {
  std::optional<std::size_t> end_frame;
  std::vector<Track> tracks;
  std::vector<std::pair<std::size_t, std::string>> inputs;
  std::vector<std::size_t> load_frames;
  std::vector<bool> busy;
  std::vector<Commit> commits;
  std::vector<bool> instants;
  std::vector<std::shared_ptr<const raster::Grid>> grids;
  std::vector<std::optional<Rect>> tips;
  std::unordered_map<std::string, std::size_t, FxHash, std::equal_to<>> index;
  std::array<float, 2> viewport{};
  double fps = 60;
  std::size_t frames = 0;
  std::size_t start_frame = 0;
  bool exact_digits = false;

  static Recording make(float width, float height, double fps);
  void input(std::string label);
  void commit(bool scrolling, std::uint16_t why);
  void sample_with(std::span<const Element> elements, const PaintMap* paints);
  void grid(std::shared_ptr<const raster::Grid> grid);
  void tip(std::optional<Rect> rect);
  // Seconds as frames of this run, truncated; never below 0.
  std::size_t frames_in(double seconds) const;
};

}  // namespace quarl::motion_gate::check
