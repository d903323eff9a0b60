// Decodes arbitrary bytes as foreign audio. A WAV comes out only with a whole header whose sizes
// agree with the file; a failure leaves no file behind.
extern "C" {
#include <libavutil/log.h>
}
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "video/foreign/wav.h"

namespace {

// Reads a little-endian value whatever the machine's byte order: 24 08 00 00 (hex) gives 0x824, or
// 2084. Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24
// would not fit an int.
std::uint32_t u32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quarl::video::foreign::Wav;
  auto wav = Wav::decode(std::vector<std::uint8_t>(data, data + size));
  if (!wav) {
    if (wav.error().empty()) std::abort();
    // The number this decode took names no file.
    const std::string last = std::to_string(::getpid()) + "-" +
                             std::to_string(quarl::video::foreign::NEXT.load() - 1) + ".wav";
    // The path is rebuilt by hand because a failed decode returns no object to ask for it.
    const auto folder =
        std::filesystem::temp_directory_path() / ("quarl-audio-" + std::to_string(::getuid()));
    struct stat st {};
    // lstat doesn't follow links, so even a dangling link left under that name counts as a
    // leftover.
    if (::lstat((folder / last).c_str(), &st) == 0) std::abort();
    return 0;
  }
  unsigned char head[44];
  std::ifstream in(wav->path(), std::ios::binary);
  // A file shorter than the 44-byte header fails the read and aborts.
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) std::abort();
  const auto length = std::filesystem::file_size(wav->path());
  const std::uint32_t bytes = u32(head + 40);
  const unsigned channels = head[22] | head[23] << 8;
  // The RIFF size leaves out its own first 8 bytes, hence data + 36: 4 data bytes make a 48-byte
  // file with a RIFF size of 40. Samples take 2 bytes, so 44100 Hz stereo needs a byte rate of
  // 176400.
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(head + 36, "data", 4) != 0 || u32(head + 4) != bytes + 36 ||
      length != std::uintmax_t{bytes} + 44 || bytes == 0 || bytes % 2 != 0 || channels == 0 ||
      u32(head + 28) != u32(head + 24) * channels * 2)
    std::abort();
  return 0;
}
