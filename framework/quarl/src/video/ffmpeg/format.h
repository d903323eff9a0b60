// What the FFmpeg backend's stills and its player share: opened media with the deadline and stop
// that FFmpeg's blocking calls read, error texts, and a stream's display matrix.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "native_surface/surface.h"
#include "video/ffmpeg/backend.h"
#include "video/media.h"

namespace quarl::video::ffmpeg {

using Steady = std::chrono::steady_clock;

// The surface takes nothing larger; a bigger shown size fails before its pixels exist.
inline constexpr std::uint32_t kLargestSide = 16384;

std::string error_text(int code);

// When FFmpeg's blocking calls give up: at the deadline of the current step, or once stopped.
struct Interrupt {
  Steady::time_point deadline = Steady::time_point::max();
  std::atomic<bool> stop{false};
};

class Media final : public macos::Asset {
 public:
  ~Media() override { avformat_close_input(&format); }
  AVFormatContext* format = nullptr;
  // Its address is FFmpeg's for as long as the context lives.
  std::shared_ptr<Interrupt> interrupt = std::make_shared<Interrupt>();
};

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// The stream's decoder, opened on one thread and refusing frames larger than the surface takes.
std::expected<CodecPtr, std::string> open_codec(const AVStream* stream);

// The 2 x 2 part of a display matrix.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1;
};
Matrix display_matrix(const AVStream* stream);

// A source checked before anything is read: the URL FFmpeg opens and the header fields it sends.
struct Address {
  std::string url;
  bool remote = false;
  std::string fields;
};
std::expected<Address, std::string> address_of(const Source& source, const Headers& headers);
// Opens and probes the media, within the limits; `stop` of the interrupt ends it early.
std::expected<std::unique_ptr<Media>, std::string> open_media(
    const Address& address, const Limits& limits, std::shared_ptr<Interrupt> interrupt = nullptr);

// A player of the address, its item loading on a decode thread of its own.
std::unique_ptr<macos::MediaPlayer> play(Address address, Limits limits, bool audio);

}  // namespace quarl::video::ffmpeg
