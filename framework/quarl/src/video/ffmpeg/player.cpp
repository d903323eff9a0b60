// The FFmpeg player: a decode thread opens the media, then decodes ahead into a small queue of
// NV12 frames and a short buffer of 48 kHz s16 stereo sound that an SDL audio device plays. Its
// clock is the host clock times the rate since the last seek or rate change.
#include <SDL2/SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "video/ffmpeg/format.h"

namespace quarl::video::ffmpeg {

namespace {

using macos::ItemStatus;
using macos::PlayerFrame;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr std::size_t kQueuedFrames = 3;
// Sound decoded ahead of the device, in samples (both channels).
constexpr std::size_t kSoundAhead = std::size_t{kRate} * kChannels / 2;

class Playback final : public macos::MediaPlayer {
 public:
  Playback(Address address, Limits limits, bool audio)
      : address_(std::move(address)), limits_(limits), audio_(audio) {
    thread_ = std::thread([this] { run(); });
  }

  ~Playback() override {
    interrupt_->stop.store(true);
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    sws_freeContext(scaler_);
    swr_free(&resampler_);
    if (device_) SDL_CloseAudioDevice(device_);
  }

  // Opens the sound's device here, on the main thread, once the decoder found a sound track:
  // SDL keeps what a call leaves behind per thread, and this thread stays.
  ItemStatus status() override {
    bool open = false;
    {
      std::lock_guard lock(mutex_);
      open = std::exchange(wants_device_, false);
      if (!open) return status_;
    }
    const SDL_AudioDeviceID device = open_device();
    {
      std::lock_guard lock(mutex_);
      device_ = device;
      status_ = ItemStatus::Ready;
    }
    wake_.notify_all();
    return ItemStatus::Ready;
  }
  std::optional<std::string> error() override {
    std::lock_guard lock(mutex_);
    return error_;
  }
  native_surface::Orient orient() override {
    std::lock_guard lock(mutex_);
    return orient_;
  }
  std::optional<std::pair<double, double>> presentation_size() override {
    std::lock_guard lock(mutex_);
    return size_;
  }
  double duration() override {
    std::lock_guard lock(mutex_);
    return duration_;
  }

  void set_muted(bool muted) override {
    std::lock_guard lock(mutex_);
    muted_ = muted;
  }

  void seek(double seconds) override {
    {
      std::lock_guard lock(mutex_);
      anchor_ = {Steady::now(), std::max(seconds, 0.0)};
      ++generation_;
      frames_.clear();
      sound_.clear();
    }
    wake_.notify_all();
  }

  void set_rate(float rate) override {
    {
      std::lock_guard lock(mutex_);
      const Steady::time_point now = Steady::now();
      anchor_ = {now, time_at(now)};
      rate_ = rate;
    }
    wake_.notify_all();
  }

  void pause() override {
    {
      std::lock_guard lock(mutex_);
      const Steady::time_point now = Steady::now();
      anchor_ = {now, time_at(now)};
      rate_ = 0;
    }
  }

  double current_time() override {
    std::lock_guard lock(mutex_);
    return time_at(Steady::now());
  }

  float rate() override {
    std::lock_guard lock(mutex_);
    return stalled(Steady::now()) ? 0.0f : rate_;
  }

  double item_time(macos::Clock::time_point instant) override {
    std::lock_guard lock(mutex_);
    return time_at(instant);
  }

  bool has_new_frame(double item_time) override {
    std::lock_guard lock(mutex_);
    return !frames_.empty() && frames_.front().time <= item_time;
  }

  std::optional<PlayerFrame> copy_frame(double item_time) override {
    std::optional<PlayerFrame> out;
    {
      std::lock_guard lock(mutex_);
      while (!frames_.empty() && frames_.front().time <= item_time) {
        out = std::move(frames_.front());
        frames_.pop_front();
      }
    }
    if (out) wake_.notify_all();
    return out;
  }

 private:
  struct Anchor {
    Steady::time_point instant;
    double time = 0;
  };

  // Under the lock: the item time at `at`, held at the end once the stream is known to end.
  double time_at(Steady::time_point at) const {
    double t = anchor_.time;
    if (rate_ > 0) t += double{rate_} * std::chrono::duration<double>(at - anchor_.instant).count();
    if (const std::optional<double> last = end_time()) t = std::min(t, *last);
    return std::max(t, 0.0);
  }
  std::optional<double> end_time() const {
    if (duration_ > 0) return duration_;
    if (ended_) return stream_end_;
    return std::nullopt;
  }
  // Under the lock: playing, but nothing more will come.
  bool stalled(Steady::time_point at) const {
    if (rate_ <= 0) return false;
    if (status_ == ItemStatus::Failed) return true;
    const std::optional<double> last = end_time();
    return ended_ && last && time_at(at) >= *last;
  }

  void fail(std::string message) {
    std::lock_guard lock(mutex_);
    if (status_ == ItemStatus::Failed) return;
    status_ = ItemStatus::Failed;
    error_ = std::move(message);
  }

  void run() {
    if (std::optional<std::string> failed = open()) {
      fail(std::move(*failed));
      return;
    }
    if (std::optional<std::string> failed = decode()) fail(std::move(*failed));
  }

  std::optional<std::string> open() {
    std::expected<std::unique_ptr<Media>, std::string> media =
        open_media(address_, limits_, interrupt_);
    if (!media) return media.error();
    media_ = std::move(*media);
    // Playing reads for as long as it plays; only the network's own read limit and a stop end it.
    media_->interrupt->deadline = Steady::time_point::max();
    AVFormatContext* f = media_->format;
    video_stream_ = audio_ ? -1 : av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    audio_stream_ = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, video_stream_, nullptr, 0);
    if (audio_ && audio_stream_ < 0)
      return "no playable audio track (unreachable, or a format AVFoundation can't read)";
    if (!audio_ && video_stream_ < 0) return "no playable video track";
    native_surface::Orient orient;
    std::optional<std::pair<double, double>> size;
    if (video_stream_ >= 0) {
      std::expected<CodecPtr, std::string> codec = open_codec(f->streams[video_stream_]);
      if (!codec) return codec.error();
      video_ = std::move(*codec);
      const Matrix m = display_matrix(f->streams[video_stream_]);
      orient = native_surface::Orient::from_transform(m.a, m.b, m.c, m.d);
      const double w = video_->width, h = video_->height;
      size = std::pair{std::fabs(m.a * w + m.c * h), std::fabs(m.b * w + m.d * h)};
    }
    if (audio_stream_ >= 0) {
      // A sound track that cannot be decoded leaves a video silent.
      std::expected<CodecPtr, std::string> codec = open_codec(f->streams[audio_stream_]);
      if (!codec && audio_) return codec.error();
      if (codec) sound_codec_ = std::move(*codec);
    }
    std::unique_lock lock(mutex_);
    orient_ = orient;
    size_ = size;
    duration_ = f->duration != AV_NOPTS_VALUE && f->duration > 0
                    ? double(f->duration) / AV_TIME_BASE
                    : std::numeric_limits<double>::quiet_NaN();
    if (!sound_codec_) {
      status_ = ItemStatus::Ready;
      return std::nullopt;
    }
    // Ready once the main thread opened the device; from then on `device_` stays as it is.
    wants_device_ = true;
    wake_.wait(lock, [&] { return quit_ || status_ == ItemStatus::Ready; });
    return std::nullopt;
  }

  // SDL's device for the sound; it runs from the start, silent while paused. Without one the
  // player plays on without sound.
  SDL_AudioDeviceID open_device() {
    // SDL's sound stays up for the process once a player needed it.
    static const bool audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!audio) return 0;
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = 1024;
    want.callback = [](void* self, Uint8* out, int len) {
      static_cast<Playback*>(self)->fill(out, static_cast<std::size_t>(len));
    };
    want.userdata = this;
    SDL_AudioSpec got{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (device) SDL_PauseAudioDevice(device, 0);
    return device;
  }

  // SDL's audio thread: the next samples while playing; silence where none are decoded, while
  // paused or muted.
  void fill(Uint8* out, std::size_t len) {
    std::memset(out, 0, len);
    {
      std::lock_guard lock(mutex_);
      if (rate_ <= 0 || status_ != ItemStatus::Ready) return;
      const std::size_t n = std::min(len / sizeof(std::int16_t), sound_.size());
      if (!muted_) std::copy_n(sound_.begin(), n, reinterpret_cast<std::int16_t*>(out));
      sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    wake_.notify_all();
  }

  // Under the lock: the decoder may go on.
  bool room() const {
    const bool frames = video_stream_ < 0 || frames_.size() < kQueuedFrames;
    const bool sound = !device_ || sound_.size() < kSoundAhead;  // under the lock
    return frames && sound;
  }

  std::optional<std::string> decode() {
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return error_text(AVERROR(ENOMEM));
    std::uint64_t generation = 0;
    double target = 0;
    bool started = false, at_end = false;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] {
          return quit_ || generation_ != generation || !started || (!at_end && room());
        });
        if (quit_) return std::nullopt;
        if (generation_ != generation || !started) {
          generation = generation_;
          target = anchor_.time;
          started = true;
          at_end = false;
          ended_ = false;
          lock.unlock();
          restart(target);
          continue;
        }
      }
      const int rc = av_read_frame(media_->format, packet.get());
      if (rc == AVERROR_EOF) {
        drain(generation, target, frame.get());
        at_end = true;
        std::lock_guard lock(mutex_);
        if (generation_ == generation) ended_ = true;
        continue;
      }
      if (rc < 0) return interrupt_->stop.load() ? std::nullopt : std::optional(error_text(rc));
      const int index = packet->stream_index;
      AVCodecContext* codec = index == video_stream_                   ? video_.get()
                              : index == audio_stream_ && sound_codec_ ? sound_codec_.get()
                                                                       : nullptr;
      if (codec && avcodec_send_packet(codec, packet.get()) >= 0)
        receive(codec, generation, target, frame.get());
      av_packet_unref(packet.get());
    }
  }

  // Seeks to the key frame at or before `target`; the frames before it are decoded and dropped.
  void restart(double target) {
    const std::int64_t ts = std::llround(target * AV_TIME_BASE);
    (void)avformat_seek_file(media_->format, -1, std::numeric_limits<std::int64_t>::min(), ts, ts,
                             0);
    if (video_) avcodec_flush_buffers(video_.get());
    if (sound_codec_) avcodec_flush_buffers(sound_codec_.get());
    held_.reset();
    if (resampler_) swr_free(&resampler_);
  }

  void drain(std::uint64_t generation, double target, AVFrame* frame) {
    for (AVCodecContext* codec : {video_.get(), sound_codec_.get()}) {
      if (!codec) continue;
      if (avcodec_send_packet(codec, nullptr) >= 0) receive(codec, generation, target, frame);
    }
    if (held_) push_frame(generation, std::move(*std::exchange(held_, std::nullopt)));
    std::lock_guard lock(mutex_);
    if (generation_ == generation && !frames_.empty()) stream_end_ = frames_.back().time;
  }

  void receive(AVCodecContext* codec, std::uint64_t generation, double target, AVFrame* frame) {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      const AVStream* st =
          media_->format->streams[codec == video_.get() ? video_stream_ : audio_stream_];
      std::int64_t pts = frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) pts = frame->pts;
      double t = pts == AV_NOPTS_VALUE ? 0 : double(pts) * av_q2d(st->time_base);
      if (st->start_time != AV_NOPTS_VALUE) t -= double(st->start_time) * av_q2d(st->time_base);
      if (codec == video_.get())
        video_frame(*frame, t, generation, target);
      else
        sound_frame(*frame, t, generation, target);
      av_frame_unref(frame);
    }
  }

  // Zero tolerance: the frame shown at the target is the last one at or before it.
  void video_frame(const AVFrame& f, double t, std::uint64_t generation, double target) {
    std::optional<PlayerFrame> converted = nv12(f, t);
    if (!converted) return;
    if (t <= target) {
      held_ = std::move(converted);
      return;
    }
    if (held_) push_frame(generation, std::move(*std::exchange(held_, std::nullopt)));
    push_frame(generation, std::move(*converted));
  }

  void push_frame(std::uint64_t generation, PlayerFrame frame) {
    std::unique_lock lock(mutex_);
    wake_.wait(
        lock, [&] { return quit_ || generation_ != generation || frames_.size() < kQueuedFrames; });
    if (quit_ || generation_ != generation) return;
    stream_end_ = std::max(stream_end_, frame.time);
    frames_.push_back(std::move(frame));
  }

  std::optional<PlayerFrame> nv12(const AVFrame& f, double t) {
    const int w = f.width & ~1, h = f.height & ~1;
    if (w < 2 || h < 2) return std::nullopt;
    const bool full = f.color_range == AVCOL_RANGE_JPEG;
    const int space = f.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    // Frames of one stream mostly come alike: the scaler is set up again only when they change.
    const Scaled shape{f.width, f.height, f.format, space, full};
    if (scaled_ != shape) {
      scaled_.reset();
      scaler_ =
          sws_getCachedContext(scaler_, f.width, f.height, static_cast<AVPixelFormat>(f.format), w,
                               h, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!scaler_) return std::nullopt;
      (void)sws_setColorspaceDetails(scaler_, sws_getCoefficients(space), full ? 1 : 0,
                                     sws_getCoefficients(space), full ? 1 : 0, 0, 1 << 16, 1 << 16);
      scaled_ = shape;
    }
    PlayerFrame out;
    out.time = t;
    native_surface::ByteFrame& b = out.frame;
    b.width = static_cast<std::uint32_t>(w);
    b.height = static_cast<std::uint32_t>(h);
    b.plane0.resize(std::size_t(w) * h);
    b.plane1.resize(std::size_t(w) * h / 2);
    std::uint8_t* planes[4] = {b.plane0.data(), b.plane1.data(), nullptr, nullptr};
    int strides[4] = {w, w, 0, 0};
    sws_scale(scaler_, f.data, f.linesize, 0, f.height, planes, strides);
    b.format =
        full ? native_surface::PixelFormat::Nv12Full : native_surface::PixelFormat::Nv12Video;
    b.matrix =
        space == SWS_CS_ITU709 ? native_surface::Matrix::Bt709 : native_surface::Matrix::Bt601;
    // The values are shown as they are, as every decoder's own conversion to RGB gives them.
    b.transfer = native_surface::Transfer::Srgb;
    return out;
  }

  void sound_frame(const AVFrame& f, double t, std::uint64_t generation, double target) {
    // Sound alone ends with its last samples, heard or not.
    if (video_stream_ < 0 && f.sample_rate > 0) {
      const double end = t + double(f.nb_samples) / f.sample_rate;
      std::lock_guard lock(mutex_);
      if (generation_ == generation) stream_end_ = std::max(stream_end_, end);
    }
    if (!device_) return;
    if (!resampler_) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      AVChannelLayout layout{};
      if (av_channel_layout_copy(&layout, &f.ch_layout) < 0) return;
      if (swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_S16, kRate, &layout,
                              static_cast<AVSampleFormat>(f.format), f.sample_rate, 0,
                              nullptr) < 0 ||
          swr_init(resampler_) < 0) {
        swr_free(&resampler_);
        av_channel_layout_uninit(&layout);
        return;
      }
      av_channel_layout_uninit(&layout);
    }
    const int room = swr_get_out_samples(resampler_, f.nb_samples);
    if (room <= 0) return;
    std::vector<std::int16_t>& out = resampled_;
    out.resize(std::size_t(room) * kChannels);
    auto* planes = reinterpret_cast<std::uint8_t*>(out.data());
    const int n = swr_convert(resampler_, &planes, room,
                              const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
    if (n <= 0) return;
    out.resize(std::size_t(n) * kChannels);
    // Zero tolerance here too: the sound starts at the target's sample.
    std::size_t skip = 0;
    if (t < target)
      skip = std::min(out.size(), std::size_t(std::llround((target - t) * kRate)) * kChannels);
    std::unique_lock lock(mutex_);
    wake_.wait(lock,
               [&] { return quit_ || generation_ != generation || sound_.size() < kSoundAhead; });
    if (quit_ || generation_ != generation) return;
    sound_.insert(sound_.end(), out.begin() + static_cast<std::ptrdiff_t>(skip), out.end());
  }

  const Address address_;
  const Limits limits_;
  const bool audio_;
  const std::shared_ptr<Interrupt> interrupt_ = std::make_shared<Interrupt>();

  // The decode thread's own.
  std::unique_ptr<Media> media_;
  int video_stream_ = -1, audio_stream_ = -1;
  CodecPtr video_, sound_codec_;
  SwsContext* scaler_ = nullptr;
  // What `scaler_` was set up for.
  struct Scaled {
    int width, height, format, space;
    bool full;
    friend bool operator==(const Scaled&, const Scaled&) = default;
  };
  std::optional<Scaled> scaled_;
  SwrContext* resampler_ = nullptr;
  std::vector<std::int16_t> resampled_;  // kept from frame to frame
  std::optional<PlayerFrame> held_;
  SDL_AudioDeviceID device_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  ItemStatus status_ = ItemStatus::Loading;
  std::optional<std::string> error_;
  native_surface::Orient orient_;
  std::optional<std::pair<double, double>> size_;
  double duration_ = std::numeric_limits<double>::quiet_NaN();
  Anchor anchor_{Steady::now(), 0};
  float rate_ = 0;
  bool muted_ = false;
  bool quit_ = false;
  bool wants_device_ = false;  // the decoder waits for the main thread to open the device
  bool ended_ = false;         // the decoder read the whole stream since the last seek
  double stream_end_ = 0;  // the last frame's time, or sound's end, for a stream of unknown length
  std::uint64_t generation_ = 0;  // +1 on every seek
  std::deque<PlayerFrame> frames_;
  std::deque<std::int16_t> sound_;

  std::thread thread_;
};

}  // namespace

std::unique_ptr<macos::MediaPlayer> play(Address address, Limits limits, bool audio) {
  return std::make_unique<Playback>(std::move(address), limits, audio);
}

}  // namespace quarl::video::ffmpeg
