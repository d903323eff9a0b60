// Fake recordings: signals synthesised in place of a microphone, and the WAV files they are
// saved as.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarl::recorder::fake {

struct Silence {};
// A 220 Hz tone under a raised-cosine envelope of 1.6 s that peaks at 0.3.
struct Voice {};
struct Sine {
  double frequency = 440;
  double amplitude = 1;
};
// The list over and over from its start; an empty one is silence.
struct Samples {
  std::shared_ptr<const std::vector<float>> list;
};
using Source = std::variant<Silence, Voice, Sine, Samples>;

// Sample `index` of `source` at `rate` samples a second; what is not finite counts as 0.
float sample(const Source& source, std::uint64_t index, std::uint32_t rate);

// Writes `samples` samples of `source` as a mono 16-bit PCM WAV file, created or truncated.
// Errors: "the recording is too long for a WAV file" (then nothing is written), or
// "couldn't write PATH: " and the system's text.
std::expected<void, std::string> write_wav(const std::filesystem::path& path, const Source& source,
                                           std::uint64_t samples, std::uint32_t rate);

}  // namespace quarl::recorder::fake
