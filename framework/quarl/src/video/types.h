// What a video or audio element names and what its media turn out to be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quarl::video {

// A file path text, or a URL text.
struct Path {
  std::string text;
};
struct Url {
  std::string text;
};
using Source = std::variant<Path, Url>;
// HTTP header fields (name, value) sent with URL sources, in order.
using Headers = std::vector<std::pair<std::string, std::string>>;

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The opened media's facts.
struct Meta {
  double duration = 0;               // seconds; 0 when the media reports no finite length
  double frame_interval = 1.0 / 30;  // seconds a frame, always positive
  std::optional<Size> size;          // shown pixels; none for audio
  friend bool operator==(const Meta&, const Meta&) = default;
};

// The playback state, read and written under its video's control lock.
struct Control {
  std::optional<double> seek;      // a pending seek target; whoever applies it takes it
  std::optional<double> duration;  // set when the metadata arrives
  std::optional<std::pair<double, double>> anchor;  // (clock, playback time) counting started at
  std::optional<std::uint64_t> shown_index;         // the frame index last pushed in virtual time
  std::optional<std::string> error;                 // the first failure; never replaced
  std::optional<Meta> meta;
  double time = 0;
  std::uint64_t version = 0;  // +1 on every change observers must see
  std::uint64_t frame_serial = 0;
  std::optional<Size> size;
  float rate = 1;
  bool playing = false;
  bool looping = false;
  bool muted = false;
  bool ended = false;
  bool placeholder_shown = false;

  // Keeps the first failure only: playback stops and observers hear of it once.
  void fail(std::string message);
  // Takes the opened media's metadata unless some arrived already or the video failed: the time
  // and a pending seek are capped at its length.
  void take_meta(const Meta& opened);
};

}  // namespace quarl::video
