// A bounded history of what every keyed or named element looked like on recent frames: drawn
// rectangles and painted opacities, quantized and stored as per-frame deltas.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_base/fx.h"
#include "quarl_base/geometry.h"
#include "quarl_motion/props.h"

namespace quarl::rewind::tape {

// x, y, w, h in hundredths of a point, then the opacity in thousandths.
using Sample = std::array<std::int32_t, 5>;

// Half away from zero in single precision, saturated to the i32 range, NaN as 0.
Sample quantize(const Rect& rect, float opacity);

// One recorded frame: its time and how many words it appended.
struct Mark {
  double time = 0;
  std::uint32_t words = 0;
};

// Word stream: a header word (element index << 5 | change mask, bit 0 x .. bit 4 opacity)
// followed by one word per set bit; a zero mask means the element left the screen.
inline constexpr std::uint32_t kAllChanged = 31;

class Tape {
 public:
  // `window`: how far back the tape reaches (seconds); `budget`: bound of the memory estimate.
  Tape(double window, std::uint64_t budget) : window_(window), budget_(budget) {}

  // Opens a frame at `time` for a viewport of `viewport` points.
  void begin(double time, std::array<float, 2> viewport);
  // Records one element for the open frame; `name` is kept when the element is new.
  void sample(quarl_motion::props::NodeId node, const Sample& q, std::string_view name);
  // Closes the frame and trims the history: (whether a frame was open, the frame time).
  std::pair<bool, double> end();

  bool paused() const { return paused_; }
  void set_paused(bool on) { paused_ = on; }
  bool open() const { return open_; }
  std::uint32_t frame_number() const { return frame_; }
  std::array<float, 2> viewport() const { return viewport_; }
  double window() const { return window_; }
  std::uint64_t budget() const { return budget_; }

  // 16 per mark, 4 per word, the names' bytes and 80 per element.
  std::uint64_t memory_estimate() const;
  const std::deque<Mark>& marks() const { return marks_; }
  const std::deque<std::uint32_t>& words() const { return words_; }
  // Per element: the state before the oldest kept frame; none when it was not on screen.
  const std::vector<std::optional<Sample>>& base() const { return base_; }
  const std::vector<std::string>& names() const { return names_; }
  std::optional<std::uint32_t> element(quarl_motion::props::NodeId node) const;

 private:
  void fold_oldest();

  bool open_ = false;
  double frame_time_ = 0;
  std::uint64_t words_at_start_ = 0;
  std::uint32_t frame_ = 0;
  std::uint32_t previous_frame_ = 0;
  std::array<float, 2> viewport_{};
  bool paused_ = false;
  std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> index_;
  std::vector<std::string> names_;
  std::uint32_t element_count_ = 0;
  std::uint64_t name_bytes_ = 0;
  std::vector<Sample> current_;
  std::vector<std::uint32_t> last_frame_;
  std::vector<std::uint32_t> touched_;
  std::vector<std::uint32_t> touched_before_;
  std::deque<Mark> marks_;
  std::deque<std::uint32_t> words_;
  std::vector<std::optional<Sample>> base_;
  double window_;
  std::uint64_t budget_;
};

}  // namespace quarl::rewind::tape
