/*
 * Opens sources through a MediaBackend and fetches metadata and stills on a worker thread.
 * request_poster leaves a wanted time in the video's PosterSlot, poster_worker answers it, and
 * take_poster passes the answer to the Control and the surface. The slot holds one wish and one
 * result, so a newer one replaces an older one that was not yet taken. open sends some audio
 * through decode_foreign, and the DecodeCell keeps that outcome for later opens. The process-wide
 * list of audio elements has its own mutex and holds weak references, so it keeps no element
 * alive.
 */
#include "video/media.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/joiner.h"
#include "common/text.h"
#include "platform/dock.h"
#include "quarl_base/fatal.h"
#include "video/foreign/fetch.h"
#include "video/video.h"

namespace quarl::video::macos {

namespace {

std::mutex audio_mutex;
std::vector<std::weak_ptr<Shared>> AUDIO;

// A URL text the media library can be handed: a scheme, then printable ASCII that needs no
// escaping.
bool valid_url(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
      return false;
  }
  // Tests the whole text, scheme included, as unsigned bytes, so the bytes of non-ASCII UTF-8 are
  // refused too. '%' is let through, so text that is already escaped passes.
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u >= 0x7f ||
           std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
  });
}

// A WAV file the decoder made, opened as audio.
std::expected<Opened, std::string> open_wav(MediaBackend& backend, const Wav& wav) {
  std::expected<std::unique_ptr<Asset>, std::string> asset = backend.asset(Path{wav.path()}, {});
  if (!asset) return std::unexpected(asset.error());
  std::expected<Meta, std::string> meta = backend.meta(**asset, true);
  if (!meta) return std::unexpected(meta.error());
  return Opened{std::move(*asset), *meta};
}

// Serves the newest wanted time until none is left or the video is gone.
void poster_worker(const std::weak_ptr<Shared>& video, MediaBackend& backend, const Source& source,
                   const Headers& headers, bool audio, PosterSlot& slot, DecodeCell& decoded) {
  // Both live across rounds, so a source that opened is not opened again for the next time wanted.
  // After a failure meta stays empty and the next request tries once more.
  std::optional<Meta> meta;
  std::unique_ptr<Frames> generator;
  for (;;) {
    std::optional<double> want;
    {
      std::lock_guard lock(slot.mutex);
      // Taking the wish and clearing `busy` under one lock loses no request: a new one is either
      // seen here or finds `busy` false and starts another worker.
      want = std::exchange(slot.posters.want, std::nullopt);
      if (!want) {
        slot.posters.busy = false;
        slot.idle.notify_all();
      }
    }
    if (!want || video.expired()) break;
    std::optional<PosterResult> result;
    if (!meta) {
      std::expected<Opened, std::string> opened = open(backend, source, headers, audio, decoded);
      if (opened) {
        meta = opened->meta;
        if (!audio) generator = backend.frames(std::move(opened->asset), 1920);
      } else {
        result = std::unexpected(opened.error());
      }
    }
    if (!result) {
      if (generator) {
        const double at = image_time(frame_index(*want, meta->duration, meta->frame_interval),
                                     meta->duration, meta->frame_interval);
        std::expected<native_surface::ByteFrame, std::string> still = backend.image(*generator, at);
        if (still)
          result = Poster{*meta, std::move(*still)};
        else
          result = std::unexpected(still.error());
      } else {
        // Audio has no generator, so its result carries the metadata alone.
        result = Poster{*meta, std::nullopt};
      }
    }
    {
      std::lock_guard lock(slot.mutex);
      slot.posters.result = std::move(result);
    }
    // Taken only now, so the worker does not keep the video alive while it decodes. For audio, the
    // lambda's copy holds the element until the main queue has run drive.
    const std::shared_ptr<Shared> strong = video.lock();
    if (!strong) break;
    if (audio)
      platform::main_queue::on_main([strong] { drive(strong); });
    else
      strong->wake_windows();
  }
}

}  // namespace

Decoded DecodeCell::fill(const std::function<Decoded()>& make) {
  // The lock is held while `make` runs, which makes a second caller wait for the result. So `make`
  // must not use the same cell. A failure text is a value like any other and is kept, so a failed
  // decode is not tried again.
  std::lock_guard lock(mutex_);
  if (!value_) value_ = make();
  return *value_;
}

std::optional<Decoded> DecodeCell::peek() {
  // "None" can also mean that another thread holds the lock at that moment, so it does not prove
  // the cell empty.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return value_;
}

bool sendable_field(std::string_view name, std::string_view value) {
  // The length 3 is given because a plain literal would end at its NUL. A value such as "a\r\nX:
  // b" is refused, as it would be sent as two fields; an empty value is fine.
  constexpr std::string_view kEnds("\r\n\0", 3);
  return !name.empty() && name.find_first_of(kEnds) == std::string_view::npos &&
         value.find_first_of(kEnds) == std::string_view::npos;
}

std::expected<std::string, std::string> url(const Source& source) {
  if (const Url* u = std::get_if<Url>(&source)) {
    if (!valid_url(u->text)) return std::unexpected("invalid URL: " + u->text);
    return u->text;
  }
  const std::string& path = std::get<Path>(source).text;
  struct stat st {};
  // stat reads only up to the first NUL, so a path holding one would be checked under a shorter
  // name. It is refused before stat runs.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
    return std::unexpected("no such file: " + path);
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // The "file:" protocol, so that a path is never read as another protocol's address.
  return "file:" + (ec ? path : absolute.string());
}

std::optional<std::string> extension(const Source& source) {
  std::string name;
  if (const Url* u = std::get_if<Url>(&source)) {
    std::string_view text = u->text;
    // The query and fragment go first, so their dots and slashes don't count: the path
    // "a/Song.OGG?v=1.2" ends as "ogg". An address with a host and no path gives an empty name, so
    // the host's ending is not taken for an extension.
    text = text.substr(0, text.find_first_of("?#"));
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
      const std::size_t slash = text.find('/', scheme + 3);
      text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    }
    const std::size_t last = text.rfind('/');
    name = std::string(last == std::string_view::npos ? text : text.substr(last + 1));
  } else {
    const std::filesystem::path p(std::get<Path>(source).text);
    if (!p.has_filename()) return std::nullopt;
    name = oculet::text::lossy(p.filename().string());
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return std::nullopt;
  return oculet::text::ascii_lower(name.substr(dot + 1));
}

// Goes by the name alone and applies only to audio: a "webm" opened as video still goes to the
// backend. Audio whose name does not tell gets its second chance in open.
bool foreign_audio(const Source& source, bool audio) {
  if (!audio) return false;
  const std::optional<std::string> ext = extension(source);
  if (!ext) return false;
  for (const char* e : {"ogg", "oga", "opus", "mka", "mkv", "webm"})
    if (*ext == e) return true;
  return false;
}

std::expected<Opened, std::string> open(MediaBackend& backend, const Source& source,
                                        const Headers& headers, bool audio, DecodeCell& decoded) {
  if (foreign_audio(source, audio)) {
    const Decoded d =
        decoded.fill([&] { return decode_foreign(source, headers, /*sniff=*/false); });
    if (const std::string* failed = std::get_if<std::string>(&d)) return std::unexpected(*failed);
    if (const Wav* wav = std::get_if<Wav>(&d)) return open_wav(backend, *wav);
    return std::unexpected("no Ogg or WebM audio");
  }
  std::expected<std::unique_ptr<Asset>, std::string> asset = backend.asset(source, headers);
  if (!asset) return std::unexpected(asset.error());
  std::expected<Meta, std::string> meta = backend.meta(**asset, audio);
  if (meta) return Opened{std::move(*asset), *meta};
  // The backend made an asset but could not read its metadata, so decoding is tried after all. If
  // that finds neither a WAV nor a failure to report, the backend's own error is returned.
  if (audio) {
    const Decoded d = decoded.fill([&] { return decode_foreign(source, headers, /*sniff=*/true); });
    if (const std::string* failed = std::get_if<std::string>(&d)) return std::unexpected(*failed);
    if (const Wav* wav = std::get_if<Wav>(&d)) return open_wav(backend, *wav);
  }
  return std::unexpected(meta.error());
}

double host_seconds(std::chrono::steady_clock::time_point instant) {
  timespec host{};
  ::clock_gettime(CLOCK_MONOTONIC, &host);
  // The instant is measured from the steady clock's present and added to the host clock's, so the
  // two need not start from the same zero. With the host at 1000.0 s, an instant 0.25 s ahead
  // gives 1000.25.
  const auto now = std::chrono::steady_clock::now();
  return static_cast<double>(host.tv_sec) + static_cast<double>(host.tv_nsec) * 1e-9 +
         std::chrono::duration<double>(instant - now).count();
}

void request_poster(double seconds, const std::shared_ptr<Shared>& video, Native& native) {
  native.poster_requested = true;
  std::lock_guard lock(native.posters->mutex);
  // Set before `busy` is tested, so a running worker picks up the new time on its next round.
  native.posters->posters.want = seconds;
  if (native.posters->posters.busy) return;
  native.posters->posters.busy = true;
  // Owned for the process's life: the video's last reference may go on the worker itself, so no
  // video can join it.
  static oculet::Joiner workers(std::chrono::milliseconds(1000));
  // The worker gets a weak reference to the video, copies of the source and headers, and shared
  // ownership of the slot and the cell, so those two stay valid if the video goes first. It can't
  // read the slot until this function lets go of the lock.
  const bool started = workers.start(
      "quarl-media-poster", [video = std::weak_ptr<Shared>(video), backend = video->backend,
                             source = video->source, headers = video->headers, audio = video->audio,
                             slot = native.posters, decoded = native.decoded] {
        poster_worker(video, *backend, source, headers, audio, *slot, *decoded);
      });
  if (!started) quarl::fatal("spawn media poster worker");
}

void take_poster(Native& native, Control& control, native_surface::NativeSurface* surface) {
  std::optional<PosterResult> result;
  {
    std::lock_guard lock(native.posters->mutex);
    // Moves the result out, so it is handed over once and the slot lock is not held during the
    // calls below.
    result = std::exchange(native.posters->posters.result, std::nullopt);
  }
  if (!result) return;
  if (!*result) {
    control.fail(result->error());
    return;
  }
  control.take_meta((*result)->meta);
  // The metadata has been taken by now even when the picture is dropped. A dropped still is not
  // put back; it has to be requested again.
  if (!(*result)->frame || !surface || !native.show_poster) return;
  ++control.frame_serial;
  if (std::optional<std::string> refused =
          surface->push_bytes(std::move(*(*result)->frame), control.frame_serial))
    control.fail(std::move(*refused));
}

void register_audio(const std::shared_ptr<Shared>& audio) {
  std::lock_guard lock(audio_mutex);
  // Clearing dead entries on each registration keeps the list from growing when nobody reads it.
  std::erase_if(AUDIO, [](const std::weak_ptr<Shared>& w) { return w.expired(); });
  AUDIO.push_back(audio);
}

std::vector<std::shared_ptr<Shared>> live_audio() {
  std::lock_guard lock(audio_mutex);
  std::erase_if(AUDIO, [](const std::weak_ptr<Shared>& w) { return w.expired(); });
  std::vector<std::shared_ptr<Shared>> out;
  // An element can die on another thread after the sweep above, so each lock is tested again. The
  // strong references returned keep the elements alive once the mutex is released.
  for (const auto& w : AUDIO)
    if (std::shared_ptr<Shared> s = w.lock()) out.push_back(std::move(s));
  return out;
}

}  // namespace quarl::video::macos
