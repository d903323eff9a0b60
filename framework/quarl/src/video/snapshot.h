// A copy of one media element's playback state, as the tooling describes it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quarl::video {

enum class MediaKind : std::uint8_t { Video, AudioOnly };

namespace state {
struct Loading {};
struct Ready {};
struct Playing {};
struct Ended {};
struct Failed {
  std::string message;
};
}  // namespace state
using State =
    std::variant<state::Loading, state::Ready, state::Playing, state::Ended, state::Failed>;

struct Snapshot {
  MediaKind kind = MediaKind::Video;
  State state = state::Loading{};
  double position = 0;                                       // seconds
  std::optional<double> duration;                            // seconds, once the media reported it
  std::optional<std::array<std::uint32_t, 2>> natural_size;  // pixels, once reported
  float rate = 1;
  bool looping = false;
  bool muted = false;
};

}  // namespace quarl::video
