// Foreign audio decoded once into a temporary 16-bit PCM WAV file that the platform's player
// opens like any local file.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace quarl::video::foreign {

// Numbers the process's WAV files from 0; the decode that takes 0 clears stale files out.
extern std::atomic<std::uint64_t> NEXT;

// A decoded WAV file in the user's private "quarl-audio-{uid}" folder of the temporary
// directory. Copies share the file; the last one dropped removes it.
class Wav {
 public:
  // Decodes the first Vorbis or Opus track of Ogg, WebM or Matroska `bytes`. Fails with the
  // decoder's texts, and then leaves no file behind.
  static std::expected<Wav, std::string> decode(std::span<const std::uint8_t> bytes);

  const std::string& path() const;

 private:
  struct File;
  explicit Wav(std::shared_ptr<const File> file) : file_(std::move(file)) {}
  std::shared_ptr<const File> file_;
};

}  // namespace quarl::video::foreign
