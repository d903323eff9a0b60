// The decoders of a foreign audio track: Vorbis packets through libvorbis, Opus packets through
// libopus, each turning one packet into interleaved signed 16-bit samples.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

struct OpusDecoder;

namespace quarl::video::foreign {

// An Opus float sample as written: scaled by the gain, limited to -1..1, times 32767, cut toward
// zero.
std::int16_t opus_sample(float sample, float gain);

// 48 kHz, mono or stereo, as its OpusHead header says.
class Opus {
 public:
  // 5760 samples a channel: the longest packet, 120 ms.
  static constexpr int kLongest = 5760;

  // Fails with the decoder's texts unless `head` is an OpusHead header of one or two channels
  // with mapping family 0.
  static std::expected<Opus, std::string> open(std::span<const std::uint8_t> head);

  // The packet's samples, the remaining pre-skip dropped, in `out` (replaced). A corrupt packet
  // leaves `out` empty; other failures are "Opus: {}".
  std::expected<void, std::string> decode(std::span<const std::uint8_t> packet,
                                          std::vector<std::int16_t>& out);

  std::uint32_t rate() const { return 48000; }
  std::uint32_t channels() const { return channels_; }
  std::uint16_t pre_skip() const { return pre_skip_; }

 private:
  struct Close {
    void operator()(OpusDecoder* decoder) const;
  };
  std::unique_ptr<OpusDecoder, Close> decoder_;
  std::uint32_t channels_ = 0;
  std::uint16_t pre_skip_ = 0;
  std::uint32_t to_skip_ = 0;  // samples a channel still to drop
  float gain_ = 1;
  std::vector<float> pcm_;  // channels x kLongest
};

// libvorbis over the three headers of the track's codec data.
class Vorbis {
 public:
  // Fails with "can't decode this audio: {}" when the headers are not Vorbis's.
  static std::expected<Vorbis, std::string> open(std::span<const std::uint8_t> extradata);

  // The packet's samples in `out` (replaced), rounded as libvorbis's own reader rounds them. A
  // packet that is bad or not audio leaves `out` empty; other failures are
  // "can't decode this audio: {}".
  std::expected<void, std::string> decode(std::span<const std::uint8_t> packet,
                                          std::vector<std::int16_t>& out);

  std::uint32_t rate() const;
  std::uint32_t channels() const;

 private:
  struct State;
  struct Free {
    void operator()(State* state) const;
  };
  std::unique_ptr<State, Free> state_;
};

using Decoder = std::variant<Vorbis, Opus>;

}  // namespace quarl::video::foreign
