// The motion part of the tooling's frame trace: each traced element's scale and blur as channels
// owned by the element (the same channel sections the motion trace writes), and the scene's
// sampling check for the line's quality record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "quarl_motion/scene/scene.h"
#include "quarl_motion/trace.h"

namespace quarl::tooling::trace {

// Positions sampled on the scene's check of the last frame and the largest error in pixels.
struct SceneQuality {
  std::uint32_t scene_edges = 0;
  float position_error_px = 0;
};

class ElementChannels {
 public:
  // Samples "<name>.scale" (unit "ratio") and "<name>.blur" (unit "pt"), kind "position", owned
  // by the element's id; channels under an older name of the element stop.
  void element_channels(std::uint32_t id, std::string_view name, float scale, float blur);
  // The element left the trace: its channels stop.
  void element_gone(std::uint32_t id);
  // Appends the channel sections ("cm", "c", "cg") to an open line.
  void write_channels(std::string& line) { channels_.write_json(line); }

  static SceneQuality quality(const quarl_motion::scene::Scene& scene);

  quarl_motion::trace::TraceChannels& channels() { return channels_; }

 private:
  quarl_motion::trace::TraceChannels channels_;
  // The channel names each element id sampled last.
  std::unordered_map<std::uint32_t, std::pair<std::string, std::string>> names_;
};

}  // namespace quarl::tooling::trace
