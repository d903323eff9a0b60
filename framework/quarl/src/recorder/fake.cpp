/*
 * Synthesises recordings and writes them out as WAV files. A sample depends on nothing but its
 * source, index and rate, so metering and saving can each compute the same signal without sharing
 * a buffer. Writing runs from that sample through 16-bit conversion into a small output buffer,
 * and the first failure stops it.
 */
#include "recorder/fake.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

#include "common/io.h"
#include "common/text.h"

namespace quarl::recorder::fake {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

double value_at(const Source& source, std::uint64_t index, std::uint32_t rate) {
  // A rate of 0 pins the time at 0 instead of dividing by zero.
  const double t = rate == 0 ? 0.0 : static_cast<double>(index) / rate;
  struct {
    double t;
    std::uint64_t index;
    double operator()(const Silence&) const { return 0; }
    double operator()(const Voice&) const {
      // The envelope is 0 at t = 0, reaches its full 0.3 at t = 0.8 and is back at 0 at t = 1.6.
      return (0.5 - 0.5 * std::cos(kTwoPi * t / 1.6)) * 0.3 * std::sin(kTwoPi * 220 * t);
    }
    double operator()(const Sine& s) const {
      return s.amplitude * std::sin(kTwoPi * s.frequency * t);
    }
    double operator()(const Samples& s) const {
      if (!s.list || s.list->empty()) return 0;
      // With three samples, index 7 reads entry 1.
      return (*s.list)[index % s.list->size()];
    }
  } visit{t, index};
  return std::visit(visit, source);
}

// Clamped to [-1, 1], scaled to 32767 and rounded half away from zero; not-a-number is 0.
std::int16_t pcm(float value) {
  // Clamping would let not-a-number through, and converting that to an integer is undefined. As a
  // worked value, 0.5 scales to 16383.5 and becomes 16384.
  if (std::isnan(value)) return 0;
  const double scaled = std::round(std::clamp(double{value}, -1.0, 1.0) * 32767);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// Writes through a buffer of 8 KiB.
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  bool put(std::string_view bytes) {
    for (const char c : bytes) {
      // A full buffer is written only when another byte needs room, so the last bytes stay here
      // until the caller flushes.
      if (used_ == buffer_.size() && !flush()) return false;
      buffer_[used_++] = c;
    }
    return true;
  }
  bool u16(std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    return put({b, 2});
  }
  bool u32(std::uint32_t v) {
    const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
    return put({b, 4});
  }
  bool flush() {
    auto wrote = oculet::io::write_all(fd_, {buffer_.data(), used_});
    used_ = 0;
    // A failure that carries no error number still has to read as one, hence EIO.
    if (!wrote) error_ = wrote.error() ? wrote.error() : EIO;
    return wrote.has_value();
  }
  int error() const { return error_; }

 private:
  int fd_;
  std::array<char, 8192> buffer_{};
  std::size_t used_ = 0;
  int error_ = 0;
};

}  // namespace

float sample(const Source& source, std::uint64_t index, std::uint32_t rate) {
  const double v = value_at(source, index, rate);
  return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
}

std::expected<void, std::string> write_wav(const std::filesystem::path& path, const Source& source,
                                           std::uint64_t samples, std::uint32_t rate) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The RIFF size field holds 36 + 2 * samples in 32 bits, so 2147483629 samples is the most that
  // fits. Checking before the open leaves an existing file untouched.
  if (samples > (kMax - 36) / 2) return std::unexpected("the recording is too long for a WAV file");
  const auto failed = [&](int err) {
    return std::unexpected("couldn't write " + oculet::text::lossy(path.native()) + ": " +
                           oculet::text::os_error(err));
  };
  // The path is the one the take was asked to go to, so an entry there is written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno);
  const auto data = static_cast<std::uint32_t>(2 * samples);
  Out out(fd);
  // The 36 counts what follows the size field besides the samples: 4 bytes for "WAVE", 24 for the
  // format chunk and 8 for the data chunk's header.
  bool ok = out.put("RIFF") && out.u32(36 + data) && out.put("WAVEfmt ") && out.u32(16) &&
            out.u16(1) && out.u16(1) && out.u32(rate) && out.u32(rate * 2) && out.u16(2) &&
            out.u16(16) && out.put("data") && out.u32(data);
  for (std::uint64_t i = 0; ok && i < samples; ++i)
    ok = out.u16(static_cast<std::uint16_t>(pcm(sample(source, i, rate))));
  ok = ok && out.flush();
  int err = out.error();
  // The file is closed on either outcome, but a close error counts only when the writes succeeded,
  // so an earlier error is the one reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return failed(err);
  return {};
}

}  // namespace quarl::recorder::fake
