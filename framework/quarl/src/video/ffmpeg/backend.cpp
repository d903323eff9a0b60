/*
 * Opens media with FFmpeg and renders single frames of it as BGRA pictures. A source is first
 * checked and turned into an Address, then opened and probed into a Media, which a Generator takes
 * over to seek, decode, scale and turn frames. Blocking reads are bounded by the Media's
 * Interrupt, whose deadline is set anew before opening and before each still. The helpers for
 * opening, decoders, matrices and error texts have external linkage because the player uses them
 * too; playback itself is handed to play().
 */
#include "video/ffmpeg/backend.h"

#include "video/ffmpeg/format.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace quarl::video::ffmpeg {

namespace {

using macos::Asset;
using macos::Frames;

const std::string& source_text(const Source& source) {
  return std::visit([](const auto& s) -> const std::string& { return s.text; }, source);
}

// FFmpeg polls this during blocking input and output, and a result of 1 makes the call give up.
// The stop flag is atomic because another thread may set it; the deadline is a plain field, so it
// must be written by the thread that makes the FFmpeg calls.
int interrupted(void* opaque) {
  const auto* i = static_cast<const Interrupt*>(opaque);
  return i->stop.load() || Steady::now() >= i->deadline ? 1 : 0;
}

// The shown size of (w, h) under the matrix's a, b, c, d, rounded halves up.
Size shown_size(double w, double h, double a, double b, double c, double d) {
  // The absolute value drops the sign that a turn or mirror brings: 1920 x 1080 under (0, 1, -1,
  // 0) gives -1080 and 1920, so 1080 x 1920.
  const auto side = [](double v) {
    const double r = std::floor(std::fabs(v) + 0.5);
    return static_cast<std::uint32_t>(std::clamp(r, 0.0, 4294967295.0));
  };
  return {side(a * w + c * h), side(b * w + d * h)};
}

// Renders stills from one opened media. A constructor cannot return an error, so a failed setup is
// kept in error_ and reported by each image() call. The decoder's position and up to two frames
// are kept between calls, which lets slightly later times decode onward without a seek.
class Generator final : public Frames {
 public:
  Generator(std::unique_ptr<Media> media, std::optional<std::uint32_t> max_side, Limits limits)
      : media_(std::move(media)), limits_(limits) {
    AVFormatContext* f = media_->format;
    stream_ = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) {
      error_ = "no playable video track";
      return;
    }
    const AVStream* st = f->streams[stream_];
    std::expected<CodecPtr, std::string> codec = open_codec(st);
    if (!codec) {
      error_ = std::move(codec.error());
      return;
    }
    codec_ = std::move(*codec);
    const Matrix m = display_matrix(st);
    orient_ = native_surface::Orient::from_transform(m.a, m.b, m.c, m.d);
    shown_ = shown_size(st->codecpar->width, st->codecpar->height, m.a, m.b, m.c, m.d);
    out_ = shown_;
    // Shrinks to fit and keeps the proportions, but does not enlarge: 4000 x 3000 with a limit of
    // 1000 becomes 1000 x 750. The floor of 1 keeps a very thin picture from rounding to nothing,
    // as 10000 x 2 would.
    if (max_side && (out_.first > *max_side || out_.second > *max_side)) {
      const double scale =
          std::min(double(*max_side) / out_.first, double(*max_side) / out_.second);
      out_ = {std::max<std::uint32_t>(1, std::lround(out_.first * scale)),
              std::max<std::uint32_t>(1, std::lround(out_.second * scale))};
    }
  }
  ~Generator() override { sws_freeContext(sws_); }

  std::expected<native_surface::ByteFrame, std::string> image(double seconds) {
    if (error_) return std::unexpected(*error_);
    // Checked on the video's own shown size, posters too: its frames are decoded at that size.
    if (shown_.first < 1 || shown_.second < 1 || shown_.first > kLargestSide ||
        shown_.second > kLargestSide || out_.first < 1 || out_.second < 1)
      return std::unexpected("video size must be 1..16384");
    // Each still gets the full time again; otherwise the deadline left from opening would soon end
    // every read.
    media_->interrupt->deadline = Steady::now() + limits_.deadline;
    const AVStream* st = media_->format->streams[stream_];
    // Converts seconds to the stream's own ticks: 1.5 s at a time base of 1/90000 is 135000. The
    // start time is added because a stream's timestamps need not begin at zero.
    std::int64_t target = std::llround(seconds / av_q2d(st->time_base));
    if (st->start_time != AV_NOPTS_VALUE) target += st->start_time;
    std::optional<std::string> failed = advance(target);
    if (failed) return std::unexpected(*failed);
    // Before the first frame there is nothing to hold, so the first decoded frame is shown
    // instead. Both are empty only when the decoder gave no frame at all.
    const AVFrame* shown = held_ ? held_.get() : ahead_.get();
    if (!shown || shown->width < 1 || shown->height < 1)
      return std::unexpected("decoded an empty frame");
    return convert(*shown);
  }

 private:
  std::int64_t pts(const AVFrame& f) const {
    return f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp
           : f.pts != AV_NOPTS_VALUE                 ? f.pts
                                                     : 0;
  }

  // Decodes forward until the frame after `target` is known; seeks to the key frame before it
  // first unless the decoder already stands before it and not far.
  std::optional<std::string> advance(std::int64_t target) {
    const AVStream* st = media_->format->streams[stream_];
    const std::int64_t near = std::llround(2.0 / av_q2d(st->time_base));
    // A seek is needed on first use, when the frames at hand are already past the target, or when
    // the target is more than two seconds beyond the held frame. In the last case seeking is
    // expected to cost less than decoding everything between.
    const bool behind = !positioned_ || (held_ && pts(*held_) > target) ||
                        (!held_ && ahead_ && pts(*ahead_) > target) ||
                        (held_ && target - pts(*held_) > near);
    if (behind) {
      // A failed seek is passed over on the first call, where reading goes on from where the media
      // stands; on later calls it is returned as an error.
      const int rc = av_seek_frame(media_->format, stream_, target, AVSEEK_FLAG_BACKWARD);
      // Media that cannot seek are read again from their start.
      if (rc < 0 && positioned_) return error_text(rc);
      // The decoder still holds reference and delayed frames from the old position, and after a
      // drain it accepts no packets until flushed. The kept frames and eof_ belong to that
      // position too, so all are reset together.
      avcodec_flush_buffers(codec_.get());
      held_.reset();
      ahead_.reset();
      eof_ = false;
      positioned_ = true;
    }
    // Steps until ahead_ lies past the target. With frames at 0, 40 and 80 and a target of 50,
    // held_ ends as 40 and ahead_ as 80. At the end of the stream held_ is the last frame, which
    // is also the answer for later targets.
    for (;;) {
      if (ahead_) {
        if (pts(*ahead_) > target) return std::nullopt;
        held_ = std::move(ahead_);
      }
      if (eof_) return std::nullopt;
      std::optional<std::string> failed = next();
      if (failed) return failed;
    }
  }

  // The next decoded frame into `ahead_`, or the end.
  std::optional<std::string> next() {
    FramePtr frame(av_frame_alloc());
    // The packet is a raw pointer, so the loop below leaves by break, not return, to reach the
    // av_packet_free at the end.
    AVPacket* packet = av_packet_alloc();
    if (!frame || !packet) {
      av_packet_free(&packet);
      return error_text(AVERROR(ENOMEM));
    }
    std::optional<std::string> failed;
    for (;;) {
      // Frames are taken out first and a packet is read only when the decoder asks for more, since
      // one packet may yield several frames or none.
      int rc = avcodec_receive_frame(codec_.get(), frame.get());
      if (rc >= 0) {
        ahead_ = std::move(frame);
        break;
      }
      if (rc == AVERROR_EOF) {
        eof_ = true;
        break;
      }
      if (rc != AVERROR(EAGAIN)) {
        failed = error_text(rc);
        break;
      }
      rc = av_read_frame(media_->format, packet);
      // The null packet starts the drain: the decoder hands out its delayed frames on the next
      // rounds and then reports AVERROR_EOF, which sets eof_.
      if (rc == AVERROR_EOF) {
        (void)avcodec_send_packet(codec_.get(), nullptr);
        continue;
      }
      if (rc < 0) {
        failed = error_text(rc);
        break;
      }
      // Packets of other streams are dropped, but they must be unreferenced all the same before
      // the packet is reused.
      if (packet->stream_index == stream_) rc = avcodec_send_packet(codec_.get(), packet);
      av_packet_unref(packet);
      if (rc < 0 && rc != AVERROR(EAGAIN)) {
        failed = error_text(rc);
        break;
      }
    }
    av_packet_free(&packet);
    return failed;
  }

  std::expected<native_surface::ByteFrame, std::string> convert(const AVFrame& f) {
    // out_ is the size after turning, while the scaler works before it, so a quarter turn swaps
    // the sides: a 1080 x 1920 result is scaled as 1920 x 1080 and turned afterwards.
    const bool turned = orient_.a == 0;
    const std::uint32_t sw = turned ? out_.second : out_.first;
    const std::uint32_t sh = turned ? out_.first : out_.second;
    // The call returns the same context, or frees it and makes another when sizes or format
    // change, so its result must replace sws_.
    sws_ =
        sws_getCachedContext(sws_, f.width, f.height, static_cast<AVPixelFormat>(f.format), int(sw),
                             int(sh), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return std::unexpected("unsupported pixel format");
    // Only frames tagged BT.709 use its coefficients; all others take the scaler's default. The
    // output is full range, and 1 << 16 is 1.0 in fixed point, which leaves contrast and
    // saturation unchanged.
    const int space = f.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    (void)sws_setColorspaceDetails(sws_, sws_getCoefficients(space),
                                   f.color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                   sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::vector<std::uint8_t> bgra(std::size_t{sw} * sh * 4);
    std::uint8_t* planes[4] = {bgra.data(), nullptr, nullptr, nullptr};
    int strides[4] = {int(sw * 4), 0, 0, 0};
    sws_scale(sws_, f.data, f.linesize, 0, f.height, planes, strides);

    native_surface::ByteFrame out;
    out.width = out_.first;
    out.height = out_.second;
    out.matrix = native_surface::Matrix::Bt709;
    out.transfer = native_surface::Transfer::Srgb;
    out.format = native_surface::PixelFormat::Bgra;
    if (orient_ == native_surface::Orient{}) {
      out.plane0 = std::move(bgra);
      return out;
    }
    // (x, y) goes to (a x + c y, b x + d y), moved back into the picture.
    const auto sign = [](std::int8_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    const int a = sign(orient_.a), b = sign(orient_.b), c = sign(orient_.c), d = sign(orient_.d);
    // Negative factors would put pixels left of or above the picture, so each adds its side less
    // one. For 4 x 2 pixels under (0, 1, -1, 0), ox is 1 and oy is 0: (0, 0) goes to (1, 0) and
    // (3, 1) to (0, 3).
    const int ox = (a < 0 ? int(sw) - 1 : 0) + (c < 0 ? int(sh) - 1 : 0);
    const int oy = (b < 0 ? int(sw) - 1 : 0) + (d < 0 ? int(sh) - 1 : 0);
    out.plane0.resize(bgra.size());
    for (int y = 0; y < int(sh); ++y)
      for (int x = 0; x < int(sw); ++x) {
        const int tx = a * x + c * y + ox, ty = b * x + d * y + oy;
        std::memcpy(&out.plane0[(std::size_t(ty) * out_.first + tx) * 4],
                    &bgra[(std::size_t(y) * sw + x) * 4], 4);
      }
    return out;
  }

  std::unique_ptr<Media> media_;
  Limits limits_;
  int stream_ = -1;
  CodecPtr codec_;
  SwsContext* sws_ = nullptr;
  std::optional<std::string> error_;
  native_surface::Orient orient_;
  // The size the video is shown at, used for the limit check; out_ is the size returned, after
  // max_side.
  Size shown_{0, 0};
  Size out_{0, 0};
  FramePtr held_;   // the newest frame at or before the last target
  FramePtr ahead_;  // the first frame after it, already decoded
  bool positioned_ = false;
  bool eof_ = false;
};

// Hands out Media and Generator behind the general interfaces and casts them back unchecked, so
// its methods must be given only objects that this backend made.
class Backend final : public macos::MediaBackend {
 public:
  explicit Backend(Limits limits) : limits_(limits) {}

  std::expected<std::unique_ptr<Asset>, std::string> asset(const Source& source,
                                                           const Headers& headers) override {
    std::expected<Address, std::string> address = address_of(source, headers);
    if (!address) return std::unexpected(address.error());
    std::expected<std::unique_ptr<Media>, std::string> media = open_media(*address, limits_);
    if (!media) return std::unexpected(media.error());
    return std::unique_ptr<Asset>(std::move(*media));
  }

  std::expected<Meta, std::string> meta(Asset& asset, bool audio) override {
    const AVFormatContext* f = static_cast<Media&>(asset).format;
    Meta meta;
    // The container's duration counts in AV_TIME_BASE units, microseconds: 2500000 is 2.5 seconds.
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
      meta.duration = double(f->duration) / AV_TIME_BASE;
    const int index =
        av_find_best_stream(const_cast<AVFormatContext*>(f),
                            audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (audio) {
      if (index < 0)
        return std::unexpected(
            "no playable audio track (unreachable, or a format AVFoundation can't read)");
      return meta;
    }
    if (index < 0) return std::unexpected("no playable video track");
    const AVStream* st = f->streams[index];
    const Matrix m = display_matrix(st);
    const Size shown = shown_size(st->codecpar->width, st->codecpar->height, m.a, m.b, m.c, m.d);
    if (shown.first < 1 || shown.second < 1) return std::unexpected("video track has no size");
    meta.size = shown;
    // The first usable rate wins: 30000/1001 gives an interval of 1001/30000, about 0.0334 s. If
    // neither is usable, the interval keeps its default.
    for (const AVRational rate : {st->r_frame_rate, st->avg_frame_rate}) {
      if (rate.num > 0 && rate.den > 0) {
        meta.frame_interval = double(rate.den) / rate.num;
        break;
      }
    }
    if (!std::isfinite(meta.duration)) meta.duration = 0;
    return meta;
  }

  std::unique_ptr<Frames> frames(std::unique_ptr<Asset> asset,
                                 std::optional<std::uint32_t> max_side) override {
    // Ownership passes from the asset to the Generator. A missing track or decoder is not reported
    // here but by the first image() call.
    return std::make_unique<Generator>(std::unique_ptr<Media>(static_cast<Media*>(asset.release())),
                                       max_side, limits_);
  }

  std::expected<native_surface::ByteFrame, std::string> image(Frames& frames,
                                                              double seconds) override {
    return static_cast<Generator&>(frames).image(seconds);
  }

  std::expected<std::unique_ptr<macos::MediaPlayer>, std::string> player(const Source& source,
                                                                         const Headers& headers,
                                                                         bool audio) override {
    std::expected<Address, std::string> address = address_of(source, headers);
    if (!address) return std::unexpected(address.error());
    // Only the address has been checked by now; the media are opened on the player's thread, so
    // failures to open show up in the player's status.
    return play(std::move(*address), limits_, audio);
  }

 private:
  Limits limits_;
};

}  // namespace

std::expected<Address, std::string> address_of(const Source& source, const Headers& headers) {
  std::expected<std::string, std::string> url = macos::url(source);
  if (!url) return std::unexpected(url.error());
  Address out{std::move(*url), false, {}};
  // The fields are joined verbatim into one block of "name: value" lines, so each must pass the
  // check before it is appended; a single refused field fails the whole source.
  for (const auto& [name, value] : headers) {
    if (!macos::sendable_field(name, value))
      return std::unexpected("invalid URL: " + source_text(source));
    out.fields += name + ": " + value + "\r\n";
  }
  out.remote = !out.url.starts_with("file:");
  return out;
}

std::expected<std::unique_ptr<Media>, std::string> open_media(
    const Address& address, const Limits& limits, std::shared_ptr<Interrupt> interrupt) {
  // Only the protocol the source names: a path, or a file URL, reads a file; an HTTP(S) URL,
  // and whatever its media point to, reaches the network only.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", address.remote ? "http,https,tcp,tls,crypto" : "file",
              0);
  if (address.remote) {
    // FFmpeg takes this limit in microseconds: 15000 ms becomes 15000000.
    av_dict_set_int(&options, "rw_timeout", std::chrono::microseconds(limits.read_timeout).count(),
                    0);
    if (!address.fields.empty()) av_dict_set(&options, "headers", address.fields.c_str(), 0);
  }
  auto media = std::make_unique<Media>();
  // A caller's interrupt replaces the Media's own, so the caller can stop the reads from outside.
  // This must come before the callback below takes its address.
  if (interrupt) media->interrupt = std::move(interrupt);
  // Allocated by hand so that the callback is in place before avformat_open_input starts to block.
  media->format = avformat_alloc_context();
  if (!media->format) {
    av_dict_free(&options);
    return std::unexpected(error_text(AVERROR(ENOMEM)));
  }
  media->interrupt->deadline = Steady::now() + limits.deadline;
  media->format->interrupt_callback = {interrupted, media->interrupt.get()};
  // On failure this call frees the context and nulls the pointer, leaving nothing for the Media's
  // destructor to close. If probing fails instead, the destructor closes the input. Options FFmpeg
  // did not use stay in the dictionary, so it is freed either way.
  int rc = avformat_open_input(&media->format, address.url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc >= 0) rc = avformat_find_stream_info(media->format, nullptr);
  if (rc < 0) return std::unexpected(error_text(rc));
  return media;
}

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

std::expected<CodecPtr, std::string> open_codec(const AVStream* st) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return std::unexpected(error_text(AVERROR_DECODER_NOT_FOUND));
  CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return std::unexpected(error_text(AVERROR(ENOMEM)));
  int rc = avcodec_parameters_to_context(ctx.get(), st->codecpar);
  // The limit is an area, 16384 x 16384 = 268435456 pixels, so a frame of 20000 x 100 would pass
  // here; image() checks each side of the shown size itself.
  if (rc >= 0) {
    // Frames past the surface's largest are refused by the decoder before it allocates them.
    ctx->max_pixels = std::int64_t{kLargestSide} * kLargestSide;
    ctx->thread_count = 1;
    ctx->pkt_timebase = st->time_base;
    rc = avcodec_open2(ctx.get(), codec, nullptr);
  }
  if (rc < 0) return std::unexpected(error_text(rc));
  return ctx;
}

Matrix display_matrix(const AVStream* stream) {
  std::size_t size = 0;
  const auto* m = reinterpret_cast<const std::int32_t*>(
      av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
  // Without a matrix, or with one too short to hold nine entries, the default identity is returned
  // and the picture stays unturned.
  if (!m || size < 9 * sizeof(std::int32_t)) return {};
  // 16.16 fixed point, row-major as the container stores it.
  return {m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0};
}

std::shared_ptr<macos::MediaBackend> backend(Limits limits) {
  // The log level is global to the process, so this quiets FFmpeg's logging for its other users as
  // well; failures here reach callers as error texts.
  av_log_set_level(AV_LOG_QUIET);
  return std::make_shared<Backend>(limits);
}

}  // namespace quarl::video::ffmpeg
