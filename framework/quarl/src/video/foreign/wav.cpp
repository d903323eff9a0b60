/*
 * Decodes the first Opus or Vorbis track of bytes held in memory and stores it as a temporary PCM
 * WAV. Data runs from Demuxer through a Decoder to Writer, packet by packet, so the decoded audio
 * is not held in memory as a whole. The header needs the final sizes, so Writer starts with blank
 * room for it and finish, the last call, goes back to fill it. Writer owns the file until finish
 * succeeds; then the path passes to Wav::File, which the Wav copies share. NEXT, the counter
 * behind the file names, is shared by all decodes in the process.
 */
#include "video/foreign/wav.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}
#include <dirent.h>
#include <fcntl.h>
#include <ogg/ogg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "common/io.h"
#include "common/ownership.h"
#include "common/text.h"
#include "video/foreign/decoder.h"

namespace quarl::video::foreign {

std::atomic<std::uint64_t> NEXT{0};

// Owns the file on disk by name. It can't be copied, because the first copy destroyed would unlink
// the file while the other still named it. A reader that already has the file open keeps its data
// after the unlink, but the path can't be opened again.
struct Wav::File {
  std::string path;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  explicit File(std::string p) : path(std::move(p)) {}
  ~File() { ::unlink(path.c_str()); }
};

// The reference lasts as long as some Wav copy holds the file. A moved-from Wav has a null file_,
// so path must not be called on it.
const std::string& Wav::path() const { return file_->path; }

namespace {

constexpr std::size_t kHeader = 44;
constexpr std::size_t kWriteBuffer = 8 * 1024;
constexpr int kReadBuffer = 64 * 1024;
// Keeps the header's 32-bit sizes valid.
constexpr std::uint64_t kMostSamples = 2147483630;
constexpr std::uint64_t kMostQuarterBytes = 1073741814;
constexpr const char* kTooLong = "too long to decode (a WAV holds about 6 hours of 48 kHz stereo)";
constexpr const char* kNoTrack = "no Vorbis or Opus audio track";
constexpr std::time_t kStale = 86400;
// Nobody else writes into the private folder, so only files of our own earlier runs take names.
constexpr int kNameTries = 1000;

std::string write_error(const std::string& why) { return "can't write decoded audio: " + why; }
std::string decode_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string("can't decode this audio: ") + text;
}

// "{digits}-{digits}.wav", the names this module gives.
bool ours(std::string_view name) {
  if (!name.ends_with(".wav")) return false;
  name.remove_suffix(4);
  // Splits at the first dash: "812-3.wav" passes, while "8-1-2.wav" fails because its second part,
  // "1-2", holds a dash. The empty parts of "-3.wav" and "812-.wav" are refused here, since all_of
  // is true for an empty range.
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return false;
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// Removes the user's own decoded files older than a day; errors are ignored.
void sweep(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // The descriptor belongs to dir and is closed by closedir, so it must not be closed on its own.
  // Working relative to it keeps the stat and the unlink in the folder that was opened, even if
  // its path is renamed meanwhile.
  const int fd = ::dirfd(dir);
  const std::time_t before = std::time(nullptr) - kStale;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW describes a link itself and not its target, so a link fails the S_ISREG
    // test below and stays.
    if (!ours(entry->d_name) || ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_mtime < before)
      ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// The folder, made private to the user when it is not there.
std::expected<std::filesystem::path, std::string> private_folder() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(write_error(ec.message()));
  std::filesystem::create_directories(temp, ec);
  if (ec) return std::unexpected(write_error(ec.message()));
  std::filesystem::path folder = temp / fmt::format("quarl-audio-{}", ::getuid());
  // A folder left by an earlier run gives EEXIST, which is no error. Its owner and mode are then
  // unknown, so check_private_dir runs on both the new and the existing folder before its path is
  // returned.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(write_error(oculet::text::os_error(errno)));
  if (auto checked = oculet::ownership::check_private_dir(folder); !checked)
    return std::unexpected(write_error(checked.error()));
  return folder;
}

// The WAV file being written: samples through a buffer behind the room for the header. Removed
// when dropped unless it was finished.
class Writer {
 public:
  static std::expected<Writer, std::string> create() {
    const std::uint64_t first = NEXT.fetch_add(1);
    auto folder = private_folder();
    if (!folder) return std::unexpected(folder.error());
    // Comes after private_folder has accepted the folder, so nothing is deleted in one that failed
    // the check.
    if (first == 0) sweep(*folder);
    std::uint64_t n = first;
    // Only a taken name leads to another try. If an earlier process with the same id 500 left
    // "500-0.wav", the open fails with EEXIST and the next number is drawn from NEXT. Any other
    // error ends the loop at once, and so does the 1000th taken name.
    for (int tries = 0;; ++tries, n = NEXT.fetch_add(1)) {
      std::string path = (*folder / fmt::format("{}-{}.wav", ::getpid(), n)).string();
      // Never through a link planted at the name, never over a file that is there.
      const int fd =
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) return Writer(fd, std::move(path));
      if (errno != EEXIST || tries + 1 == kNameTries)
        return std::unexpected(write_error(oculet::text::os_error(errno)));
    }
  }
  // Leaves -1 in the source, whose destructor then neither closes the descriptor nor unlinks the
  // file. Without it, returning the Writer from create would delete the file just made.
  Writer(Writer&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        path_(std::move(other.path_)),
        buffer_(std::move(other.buffer_)) {}
  Writer& operator=(Writer&&) = delete;
  ~Writer() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  // Stores each sample low byte first, as WAV wants, whatever the host's byte order: -2 becomes
  // 0xfffe and is written as fe ff. A failed flush stops in the middle of the span, so the Writer
  // is then only fit to be dropped.
  std::expected<void, std::string> append(std::span<const std::int16_t> samples) {
    for (const std::int16_t s : samples) {
      const auto u = static_cast<std::uint16_t>(s);
      buffer_.push_back(static_cast<std::uint8_t>(u & 0xff));
      buffer_.push_back(static_cast<std::uint8_t>(u >> 8));
      if (buffer_.size() >= kWriteBuffer) {
        if (auto flushed = flush(); !flushed) return flushed;
      }
    }
    return {};
  }

  // Cuts the file at the stated samples, writes the header and closes it.
  std::expected<std::string, std::string> finish(std::uint32_t data_bytes, std::uint16_t channels,
                                                 std::uint32_t rate) {
    // The flush must come first: it writes the last samples, and for a short track also the blank
    // header, before the file is cut and the position goes back to 0. On a failure up to the
    // header write fd_ is still set, so the destructor removes the file.
    if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
    if (::ftruncate(fd_, off_t{data_bytes} + off_t{kHeader}) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
      return std::unexpected(write_error(oculet::text::os_error(errno)));
    const std::array<std::uint8_t, kHeader> head = header(data_bytes, channels, rate);
    if (auto written = oculet::io::write_all(
            fd_, std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
        !written)
      return std::unexpected(write_error(oculet::text::os_error(written.error())));
    // Gives up fd_ before closing, so the destructor can't close the same number twice. It also
    // won't unlink any more, which is why the failure branch does that itself, after saving errno
    // from being overwritten by unlink.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
      const int error = errno;
      ::unlink(path_.c_str());
      return std::unexpected(write_error(oculet::text::os_error(error)));
    }
    return std::move(path_);
  }

 private:
  Writer(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    // The buffer starts with 44 zero bytes, which the first flush writes ahead of the samples.
    // Samples add two bytes at a time and a flush comes at 8192, so the reserved space is never
    // outgrown.
    buffer_.reserve(kWriteBuffer + 2);
    buffer_.resize(kHeader);
  }

  std::expected<void, std::string> flush() {
    if (auto written = oculet::io::write_all(
            fd_, std::string_view(reinterpret_cast<const char*>(buffer_.data()), buffer_.size()));
        !written)
      return std::unexpected(write_error(oculet::text::os_error(written.error())));
    buffer_.clear();
    return {};
  }

  static std::array<std::uint8_t, kHeader> header(std::uint32_t data_bytes, std::uint16_t channels,
                                                  std::uint32_t rate) {
    std::array<std::uint8_t, kHeader> h{};
    std::size_t at = 0;
    const auto text = [&](const char* four) {
      std::memcpy(h.data() + at, four, 4);
      at += 4;
    };
    const auto u32 = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) h[at++] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const auto u16 = [&](std::uint16_t v) {
      h[at++] = static_cast<std::uint8_t>(v & 0xff);
      h[at++] = static_cast<std::uint8_t>(v >> 8);
    };
    text("RIFF");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, hence 36. The
    // limit on samples in decode_packets keeps this sum from wrapping.
    u32(data_bytes + 36);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(channels);
    u32(rate);
    // Bytes per second: 48000 Hz in stereo gives 48000 * 2 * 2 = 192000. decode_into has already
    // refused products that don't fit in 32 bits, and channel counts whose double would not fit in
    // the 16-bit field that follows.
    u32(rate * channels * 2U);
    u16(static_cast<std::uint16_t>(channels * 2U));
    u16(16);
    text("data");
    u32(data_bytes);
    return h;
  }

  int fd_ = -1;
  std::string path_;
  std::vector<std::uint8_t> buffer_;
};

// The media bytes as libavformat's input.
struct Memory {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};
int read_memory(void* opaque, std::uint8_t* into, int size) {
  auto& m = *static_cast<Memory*>(opaque);
  // `at` never passes the end, because this function and seek_memory both bound it, so the
  // subtraction can't wrap. The end must be told as AVERROR_EOF, as a read callback may not return
  // 0 for it.
  const std::size_t n = std::min(m.bytes.size() - m.at, static_cast<std::size_t>(size));
  if (n == 0) return AVERROR_EOF;
  std::memcpy(into, m.bytes.data() + m.at, n);
  m.at += n;
  return static_cast<int>(n);
}
std::int64_t seek_memory(void* opaque, std::int64_t offset, int whence) {
  auto& m = *static_cast<Memory*>(opaque);
  const auto size = static_cast<std::int64_t>(m.bytes.size());
  // AVSEEK_FORCE is only a hint added to the mode and would spoil the comparisons below.
  // AVSEEK_SIZE asks for the length and must leave the position alone, so it is answered before
  // any offset is worked out.
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return size;
  std::int64_t to = offset;
  if (whence == SEEK_CUR) to += static_cast<std::int64_t>(m.at);
  if (whence == SEEK_END) to += size;
  // Seeking exactly to the end is allowed; the next read then reports the end of the data.
  if (to < 0 || to > size) return AVERROR(EINVAL);
  m.at = static_cast<std::size_t>(to);
  return to;
}
// Containers that name other files or URLs are never followed out of the bytes.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// The container over the bytes, probed without a hint among Ogg, WebM and Matroska.
class Demuxer {
 public:
  explicit Demuxer(std::span<const std::uint8_t> bytes) : memory_{bytes} {}
  // io_ keeps the address of memory_, so a Demuxer must stay where it was built; deleting the copy
  // rules out moves too. The bytes are only viewed and have to outlive it.
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;
  ~Demuxer() {
    // Until it is opened, closing the context would close our input as its own.
    if (opened_)
      avformat_close_input(&format_);
    else
      avformat_free_context(format_);
    // The buffer is freed through io_ because libavformat may have replaced the one allocated in
    // open. avio_context_free does not free it, and it has to go first, while io_ is still there.
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }

  std::expected<void, std::string> open() {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBuffer));
    if (buffer)
      io_ = avio_alloc_context(buffer, kReadBuffer, 0, &memory_, read_memory, nullptr, seek_memory);
    if (!io_) {
      av_free(buffer);
      return std::unexpected(decode_error(AVERROR(ENOMEM)));
    }
    format_ = avformat_alloc_context();
    if (!format_) return std::unexpected(decode_error(AVERROR(ENOMEM)));
    format_->pb = io_;
    format_->io_open = refuse_open;
    const AVInputFormat* probed = nullptr;
    // Reads through io_ and rewinds it, so avformat_open_input below sees the container from its
    // first byte.
    int rc = av_probe_input_buffer2(io_, &probed, "", nullptr, 0, 0);
    if (rc < 0) return std::unexpected(decode_error(rc));
    // Other containers are not read: whatever they hold is no track of ours.
    const std::string_view name = probed->name;
    if (name != "ogg" && name != "matroska,webm") return std::unexpected(kNoTrack);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", "ogg,matroska,webm", 0);
    // On failure this frees the context and sets format_ to null, so the destructor has nothing
    // left to free there. Options it did not use stay in the dictionary, which is freed either
    // way.
    rc = avformat_open_input(&format_, "", probed, &options);
    av_dict_free(&options);
    if (rc < 0) return std::unexpected(decode_error(rc));  // the context is freed
    opened_ = true;
    return {};
  }
  AVFormatContext* format() const { return format_; }

 private:
  Memory memory_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  bool opened_ = false;
};

// The last granule position of the first Opus stream of Ogg data: its frame count, pre-skip
// included.
std::optional<std::int64_t> last_opus_granule(std::span<const std::uint8_t> bytes) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::optional<long> serial;
  std::optional<std::int64_t> last;
  std::size_t at = 0;
  for (;;) {
    ogg_page page;
    const int got = ogg_sync_pageout(&sync, &page);
    // A negative result means bytes were skipped to find the next page. More pages may already be
    // buffered, so it asks again before feeding in more data.
    if (got < 0) continue;
    if (got == 1) {
      // The serial number is fixed by the first opening page that starts with "OpusHead"; pages of
      // other streams are then passed over. A granule position of -1 marks a page on which no
      // packet ends, so it must not replace the last real one.
      if (!serial && ogg_page_bos(&page) && page.body_len >= 8 &&
          std::memcmp(page.body, "OpusHead", 8) == 0)
        serial = ogg_page_serialno(&page);
      else if (serial && ogg_page_serialno(&page) == *serial && ogg_page_granulepos(&page) >= 0)
        last = ogg_page_granulepos(&page);
      continue;
    }
    if (at == bytes.size()) break;
    const std::size_t n = std::min<std::size_t>(kReadBuffer, bytes.size() - at);
    char* into = ogg_sync_buffer(&sync, static_cast<long>(n));
    if (!into) break;
    std::memcpy(into, bytes.data() + at, n);
    ogg_sync_wrote(&sync, static_cast<long>(n));
    at += n;
  }
  ogg_sync_clear(&sync);
  return last;
}

std::expected<Decoder, std::string> make_decoder(const AVCodecParameters& track) {
  // Missing extradata becomes an empty span, whatever size is stated. The caller picks only Opus
  // or Vorbis tracks, so whatever is not Opus is opened as Vorbis.
  const std::span<const std::uint8_t> extra(
      track.extradata, track.extradata ? std::size_t(track.extradata_size) : 0);
  if (track.codec_id == AV_CODEC_ID_OPUS) {
    auto opus = Opus::open(extra);
    if (!opus) return std::unexpected(opus.error());
    return Decoder(std::move(*opus));
  }
  auto vorbis = Vorbis::open(extra);
  if (!vorbis) return std::unexpected(vorbis.error());
  return Decoder(std::move(*vorbis));
}

// What the packets gave: the last format and the samples of all channels.
struct Decoded {
  std::uint64_t samples = 0;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
};

// Every packet of the chosen track, decoded and appended to `out`.
std::expected<Decoded, std::string> decode_packets(AVFormatContext& format, int track,
                                                   Decoder& decoder, Writer& out) {
  Decoded got;
  got.rate = format.streams[track]->codecpar->sample_rate > 0
                 ? static_cast<std::uint32_t>(format.streams[track]->codecpar->sample_rate)
                 : 48000;
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                        [](AVPacket* p) { av_packet_free(&p); });
  if (!packet) return std::unexpected(decode_error(AVERROR(ENOMEM)));
  std::vector<std::int16_t> samples;  // reused for every packet
  for (;;) {
    const int rc = av_read_frame(&format, packet.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return std::unexpected(decode_error(rc));
    const std::span<const std::uint8_t> data(packet->data, std::size_t(packet->size));
    const bool ours = packet->stream_index == track;
    std::expected<void, std::string> decoded;
    if (ours) decoded = std::visit([&](auto& d) { return d.decode(data, samples); }, decoder);
    // `data` points into the packet, so the packet may be released only after decode has run. The
    // result is looked at afterwards, so the release happens for failed and foreign packets as
    // well.
    av_packet_unref(packet.get());
    if (!ours) continue;
    if (!decoded) return std::unexpected(decoded.error());
    std::visit(
        [&](const auto& d) {
          got.rate = d.rate();
          got.channels = d.channels();
        },
        decoder);
    // The count and the append both take the whole vector, so decode has to replace its contents
    // and not add to them.
    got.samples += samples.size();
    // Checked before the append, so an overlong track stops here. The highest count let through,
    // 2147483629, makes 4294967258 data bytes; with the header's 36 that is 4294967294, just
    // within 32 bits.
    if (got.samples >= kMostSamples) return std::unexpected(kTooLong);
    if (auto appended = out.append(samples); !appended) return std::unexpected(appended.error());
  }
  return got;
}

std::expected<std::string, std::string> decode_into(std::span<const std::uint8_t> bytes,
                                                    Writer& out) {
  const bool ogg = bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
  Demuxer demuxer(bytes);
  if (auto opened = demuxer.open(); !opened) return std::unexpected(opened.error());
  AVFormatContext& format = *demuxer.format();
  int track = -1;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVCodecID codec = format.streams[i]->codecpar->codec_id;
    if (track < 0 && (codec == AV_CODEC_ID_VORBIS || codec == AV_CODEC_ID_OPUS))
      track = static_cast<int>(i);
    else
      format.streams[i]->discard = AVDISCARD_ALL;
  }
  if (track < 0) return std::unexpected(kNoTrack);
  auto decoder = make_decoder(*format.streams[track]->codecpar);
  if (!decoder) return std::unexpected(decoder.error());
  auto got = decode_packets(format, track, *decoder, out);
  if (!got) return std::unexpected(got.error());
  std::uint64_t samples = got->samples;
  if (const Opus* opus = std::get_if<Opus>(&*decoder); opus && ogg) {
    // Ogg states where the stream ends: the last granule counts its frames, pre-skip included.
    if (const std::optional<std::int64_t> frames = last_opus_granule(bytes)) {
      // With a last granule of 48312, a pre-skip of 312 and two channels, the stream holds (48312
      // - 312) * 2 = 96000 samples. Anything decoded beyond that is cut off by finish.
      const std::uint64_t stated =
          static_cast<std::uint64_t>(std::max<std::int64_t>(*frames - opus->pre_skip(), 0)) *
          opus->channels();
      // A stated length of 0 is ignored and the decoded count stands. The minimum keeps finish
      // from lengthening the file past the samples written.
      if (stated != 0) samples = std::min(samples, stated);
    }
  }
  // Channels stay 0 when the track gave no packet at all.
  if (got->channels == 0 || samples == 0) return std::unexpected("no audio decoded");
  const std::uint64_t data = samples * 2;
  if (data / 4 > kMostQuarterBytes) return std::unexpected(kTooLong);
  if (got->channels >= 32768) return std::unexpected("too many channels");
  if (std::uint64_t{got->rate} * got->channels * 2 > 0xffffffffU)
    return std::unexpected("sample rate too high");
  return out.finish(static_cast<std::uint32_t>(data), static_cast<std::uint16_t>(got->channels),
                    got->rate);
}

}  // namespace

// If decode_into fails, `out` still owns the file and removes it on return. On success the path
// moves into a shared File, and deleting it is from then on up to the last Wav copy.
std::expected<Wav, std::string> Wav::decode(std::span<const std::uint8_t> bytes) {
  auto out = Writer::create();
  if (!out) return std::unexpected(out.error());
  auto path = decode_into(bytes, *out);
  if (!path) return std::unexpected(path.error());
  return Wav(std::make_shared<const File>(std::move(*path)));
}

}  // namespace quarl::video::foreign
