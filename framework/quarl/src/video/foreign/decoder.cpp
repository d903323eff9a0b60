/*
 * Turns single compressed audio packets into interleaved 16-bit samples through libopus and
 * libvorbis. For either codec, open reads the codec headers and builds the library's decoder, and
 * decode is then called packet by packet in stream order, since the decoder carries state from one
 * packet to the next. A bad packet gives success with no samples, so a caller can go on to the
 * next one. Other library failures become text through opus_error or vorbis_error.
 */
#include "video/foreign/decoder.h"

#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/codec.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace quarl::video::foreign {

namespace {

std::string opus_error(int code) { return std::string("Opus: ") + opus_strerror(code); }

std::string vorbis_error(int code) {
  const char* text = "Vorbis error";
  switch (code) {
    case OV_ENOTVORBIS:
      text = "not Vorbis data";
      break;
    case OV_EBADHEADER:
      text = "invalid Vorbis header";
      break;
    case OV_EVERSION:
      text = "unsupported Vorbis version";
      break;
    case OV_EINVAL:
      text = "invalid Vorbis data";
      break;
    case OV_EIMPL:
      text = "unsupported Vorbis feature";
      break;
    case OV_EFAULT:
      text = "internal Vorbis error";
      break;
    default:
      break;
  }
  return std::string("can't decode this audio: ") + text;
}

// The three Vorbis headers of codec data in Xiph lacing: a count byte (2), the sizes of the first
// two as runs of 255 ended by a smaller byte, then the three packets.
std::optional<std::array<std::span<const std::uint8_t>, 3>> split_headers(
    std::span<const std::uint8_t> data) {
  // For example, the bytes 2, 30, 255, 10 give sizes 30 and 255 + 10 = 265. The first packet then
  // starts at offset 4, the second at 34, and the third is everything from 299 on.
  if (data.empty() || data[0] != 2) return std::nullopt;
  std::size_t at = 1;
  std::array<std::size_t, 2> sizes{};
  for (std::size_t& size : sizes) {
    for (;;) {
      if (at >= data.size()) return std::nullopt;
      const std::uint8_t b = data[at++];
      size += b;
      if (b < 255) break;
    }
  }
  // The first size is tested before it is subtracted, so neither unsigned difference can wrap and
  // a huge size cannot pass.
  if (sizes[0] > data.size() - at || sizes[1] > data.size() - at - sizes[0]) return std::nullopt;
  const auto first = data.subspan(at, sizes[0]);
  const auto second = data.subspan(at + sizes[0], sizes[1]);
  return std::array{first, second, data.subspan(at + sizes[0] + sizes[1])};
}

ogg_packet packet_of(std::span<const std::uint8_t> bytes, long number) {
  ogg_packet p{};
  // libvorbis only reads the packet.
  p.packet = const_cast<unsigned char*>(bytes.data());
  p.bytes = static_cast<long>(bytes.size());
  // libvorbis accepts the identification header only from a packet marked as beginning the stream,
  // so number 0 must go to the first header.
  p.b_o_s = number == 0 ? 1 : 0;
  // -1 says that the packet's position is unknown.
  p.granulepos = -1;
  p.packetno = number;
  return p;
}

}  // namespace

std::int16_t opus_sample(float sample, float gain) {
  float v = sample * gain;
  // The negated test is true for NaN as well as for values below -1, which a plain v < -1 would
  // miss.
  if (!(v >= -1.0f)) v = v != v ? 0.0f : -1.0f;  // NaN writes silence
  if (v > 1.0f) v = 1.0f;
  // 0.5 at gain 1 gives 16383.5, cut to 16383. Full scale is 32767 either way, so -32768 is not
  // produced.
  return static_cast<std::int16_t>(v * 32767.0f);
}

void Opus::Close::operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }

std::expected<Opus, std::string> Opus::open(std::span<const std::uint8_t> head) {
  // More than 18 bytes are needed because the mapping family is read from index 18.
  if (head.size() <= 18 || std::memcmp(head.data(), "OpusHead", 8) != 0)
    return std::unexpected("Opus track without an OpusHead header");
  const unsigned channels = head[9];
  if ((channels != 1 && channels != 2) || head[18] != 0)
    return std::unexpected("Opus with " + std::to_string(channels) +
                           " channels isn't supported (mono and stereo are)");
  Opus opus;
  opus.channels_ = channels;
  // Little-endian: the bytes 0x38 0x01 give 312.
  opus.pre_skip_ = static_cast<std::uint16_t>(head[10] | head[11] << 8);
  // pre_skip_ stays as the header gave it for callers, while to_skip_ counts down as decode drops
  // samples.
  opus.to_skip_ = opus.pre_skip_;
  const auto gain = static_cast<std::int16_t>(head[16] | head[17] << 8);
  // The header's gain is signed, in 1/256 dB. A raw -1536 is -6 dB, a factor of about 0.501.
  opus.gain_ = static_cast<float>(std::pow(10.0, gain / 256.0 / 20.0));
  int error = OPUS_OK;
  opus.decoder_.reset(opus_decoder_create(48000, static_cast<int>(channels), &error));
  if (error != OPUS_OK || !opus.decoder_) return std::unexpected(opus_error(error));
  // decode tells libopus that the buffer has room for kLongest samples a channel, so this size and
  // that argument must change together.
  opus.pcm_.resize(std::size_t{channels} * kLongest);
  return opus;
}

std::expected<void, std::string> Opus::decode(std::span<const std::uint8_t> packet,
                                              std::vector<std::int16_t>& out) {
  out.clear();
  const int n = opus_decode_float(decoder_.get(), packet.data(),
                                  static_cast<opus_int32>(packet.size()), pcm_.data(), kLongest, 0);
  // This returns before to_skip_ is touched, so a corrupt packet uses up none of the pre-skip.
  if (n == OPUS_INVALID_PACKET) return {};
  if (n < 0) return std::unexpected(opus_error(n));
  const auto frames = static_cast<std::uint32_t>(n);
  // The skip may span packets. With 312 to skip and 960 frames, 648 are kept and nothing remains
  // to skip; with 1000 to skip, this packet gives nothing and the next one loses 40.
  const std::uint32_t dropped = std::min(to_skip_, frames);
  to_skip_ -= dropped;
  out.reserve(std::size_t{frames - dropped} * channels_);
  for (std::size_t i = std::size_t{dropped} * channels_; i < std::size_t{frames} * channels_; ++i)
    out.push_back(opus_sample(pcm_[i], gain_));
  return {};
}

// Lives on the heap because dsp keeps a pointer to info, and block one to dsp. Moving a Vorbis
// moves just the owning pointer, so those addresses stay valid.
struct Vorbis::State {
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  // True once both dsp and block are initialized; it tells Free whether to clear them.
  bool synthesis = false;
  // Numbers 0 to 2 belong to the headers, so audio starts at 3.
  long packets = 3;
};

// Clears in reverse order of setup, with info last because dsp refers to it.
void Vorbis::Free::operator()(State* state) const {
  if (state->synthesis) {
    vorbis_block_clear(&state->block);
    vorbis_dsp_clear(&state->dsp);
  }
  vorbis_comment_clear(&state->comment);
  vorbis_info_clear(&state->info);
  delete state;
}

std::expected<Vorbis, std::string> Vorbis::open(std::span<const std::uint8_t> extradata) {
  Vorbis vorbis;
  vorbis.state_.reset(new State);
  State& s = *vorbis.state_;
  // info and comment are initialized before the first early return, since Free clears them on
  // every path.
  vorbis_info_init(&s.info);
  vorbis_comment_init(&s.comment);
  const auto headers = split_headers(extradata);
  if (!headers) return std::unexpected(vorbis_error(OV_EBADHEADER));
  for (long i = 0; i < 3; ++i) {
    ogg_packet p = packet_of((*headers)[static_cast<std::size_t>(i)], i);
    if (const int rc = vorbis_synthesis_headerin(&s.info, &s.comment, &p); rc != 0)
      return std::unexpected(vorbis_error(rc));
  }
  if (vorbis_synthesis_init(&s.dsp, &s.info) != 0) return std::unexpected(vorbis_error(OV_EFAULT));
  if (vorbis_block_init(&s.dsp, &s.block) != 0) {
    // synthesis is still false here, so Free will skip dsp and it has to be cleared by hand.
    vorbis_dsp_clear(&s.dsp);
    return std::unexpected(vorbis_error(OV_EFAULT));
  }
  s.synthesis = true;
  return vorbis;
}

std::expected<void, std::string> Vorbis::decode(std::span<const std::uint8_t> packet,
                                                std::vector<std::int16_t>& out) {
  out.clear();
  State& s = *state_;
  // The number advances for bad packets too.
  ogg_packet p = packet_of(packet, s.packets++);
  const int rc = vorbis_synthesis(&s.block, &p);
  if (rc == OV_EBADPACKET || rc == OV_ENOTAUDIO) return {};
  if (rc != 0) return std::unexpected(vorbis_error(rc));
  if (const int in = vorbis_synthesis_blockin(&s.dsp, &s.block); in != 0)
    return std::unexpected(vorbis_error(in));
  const auto channels = static_cast<std::size_t>(s.info.channels);
  float** pcm = nullptr;
  // Loops until libvorbis has no finished samples left. The first audio packet normally gives
  // none, because Vorbis overlaps each block with the one before.
  for (int n; (n = vorbis_synthesis_pcmout(&s.dsp, &pcm)) > 0;) {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(n) * channels);
    for (std::size_t c = 0; c < channels; ++c)
      for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        // As libvorbis's own reader writes 16-bit samples: limited, then rounded.
        float v = pcm[c][i] * 32768.0f;
        if (!(v >= -32768.0f)) v = v != v ? 0.0f : -32768.0f;
        if (v > 32767.0f) v = 32767.0f;
        // pcm holds one array a channel, while out interleaves them: in stereo, sample 1 of
        // channel 1 lands at start + 3.
        out[start + i * channels + c] = static_cast<std::int16_t>(std::lrint(v));
      }
    // Marks the n samples as consumed; without it pcmout would offer the same ones again and the
    // loop would not end.
    vorbis_synthesis_read(&s.dsp, n);
  }
  return {};
}

// Both getters read the live state, so they must not be called on a Vorbis that has been moved
// from.
std::uint32_t Vorbis::rate() const { return static_cast<std::uint32_t>(state_->info.rate); }
std::uint32_t Vorbis::channels() const { return static_cast<std::uint32_t>(state_->info.channels); }

}  // namespace quarl::video::foreign
