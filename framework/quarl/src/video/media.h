// Where a video's media come from: sources turned into opened media and their metadata, still
// frames, the foreign-audio decode cell and the poster worker, over a media backend.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "native_surface/surface.h"
#include "video/foreign/wav.h"
#include "video/player/player.h"
#include "video/types.h"

namespace quarl::video {
class Shared;
}

namespace quarl::video::macos {

// Opened media, and a generator of its still frames; the backend's own.
class Asset {
 public:
  virtual ~Asset() = default;
};
class Frames {
 public:
  virtual ~Frames() = default;
};

// The platform's media library: opening, probing and rendering stills. Failures are its texts.
class MediaBackend {
 public:
  virtual ~MediaBackend() = default;
  virtual std::expected<std::unique_ptr<Asset>, std::string> asset(const Source& source,
                                                                   const Headers& headers) = 0;
  virtual std::expected<Meta, std::string> meta(Asset& asset, bool audio) = 0;
  // Stills oriented as shown, within `max_side` on both axes (none: full size).
  virtual std::unique_ptr<Frames> frames(std::unique_ptr<Asset> asset,
                                         std::optional<std::uint32_t> max_side) = 0;
  // The still shown at `seconds`: 4-byte B, G, R, A pixels.
  virtual std::expected<native_surface::ByteFrame, std::string> image(Frames& frames,
                                                                      double seconds) = 0;
  // A player of the source, its item loading: opening it is the player's, so a failure to reach
  // the media is the item's. Fails here only with what is known before anything is read.
  virtual std::expected<std::unique_ptr<MediaPlayer>, std::string> player(const Source& source,
                                                                          const Headers& headers,
                                                                          bool audio) = 0;
  // The monotonic clock the player steps read.
  virtual Clock::time_point now() { return Clock::now(); }
};

using foreign::Wav;
// A failure message, nothing, or a WAV file.
using Decoded = std::variant<std::string, std::monostate, Wav>;

// Filled at most once; a second fill waits for one in progress and reuses its result.
class DecodeCell {
 public:
  Decoded fill(const std::function<Decoded()>& make);
  // The value when filled; none while empty or being filled (never waits).
  std::optional<Decoded> peek();

 private:
  std::mutex mutex_;
  std::optional<Decoded> value_;
};

struct Poster {
  Meta meta;
  std::optional<native_surface::ByteFrame> frame;  // none for audio
};
using PosterResult = std::expected<Poster, std::string>;

// The slot a video shares with its poster worker.
struct Posters {
  std::optional<double> want;          // the newest requested time, not yet taken
  std::optional<PosterResult> result;  // the newest result, not yet handed over
  bool busy = false;                   // a worker runs
};
struct PosterSlot {
  std::mutex mutex;
  std::condition_variable idle;  // told when `busy` clears
  Posters posters;
};

// A video's platform state, behind its own lock (taken before the control lock).
struct Native {
  std::shared_ptr<PosterSlot> posters = std::make_shared<PosterSlot>();
  std::shared_ptr<DecodeCell> decoded = std::make_shared<DecodeCell>();
  std::unique_ptr<Frames> frames;  // virtual-time stills
  bool poster_requested = false;
  bool show_poster = false;
  std::optional<Player> player;
};

// What the media library opens for a source: a file URL for a path that exists, or the URL.
std::expected<std::string, std::string> url(const Source& source);
// A header pair sent as the one field it names: a name, and no line break or NUL in either that
// would end the field and let the rest be read as further fields.
bool sendable_field(std::string_view name, std::string_view value);
// The file name's extension, lower-cased; none without one.
std::optional<std::string> extension(const Source& source);
// Audio in a container the platform's player cannot read, decoded to WAV first.
bool foreign_audio(const Source& source, bool audio);

struct Opened {
  std::unique_ptr<Asset> asset;
  Meta meta;
};
std::expected<Opened, std::string> open(MediaBackend& backend, const Source& source,
                                        const Headers& headers, bool audio, DecodeCell& decoded);

// The instant in seconds of the host clock (CLOCK_MONOTONIC).
double host_seconds(std::chrono::steady_clock::time_point instant);

// Asks the video's poster worker for a still at `seconds`, starting it when none runs; the
// caller holds `native` locked.
void request_poster(double seconds, const std::shared_ptr<Shared>& video, Native& native);
// Hands the worker's newest result over: a failure, the metadata, and the still for `surface`
// while the video shows posters. The caller holds `native` and `control` locked.
void take_poster(Native& native, Control& control, native_surface::NativeSurface* surface);

// The process's audio elements, registered when they are made; the dead ones leave as the list
// is read.
void register_audio(const std::shared_ptr<Shared>& audio);
std::vector<std::shared_ptr<Shared>> live_audio();

}  // namespace quarl::video::macos
