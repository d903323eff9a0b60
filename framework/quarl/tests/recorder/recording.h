// What the recorder's tests share: a fake take started on the virtual clock, frames stepped on a
// window's clock, and python3's wave module reading a take back.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "quarl_test/oracle.h"
#include "recorder/recorder.h"

namespace recorder_test {

inline std::shared_ptr<quarl::recorder::Shared> started(quarl::recorder::fake::Source source,
                                                        std::uint32_t rate,
                                                        const std::filesystem::path& path,
                                                        std::optional<double> goes_away) {
  auto r = quarl::recorder::Shared::create();
  const auto ok = r->start_fake({std::move(source), rate, path, goes_away},
                                quarl::recorder::Follow::VirtualClock);
  if (!ok) ADD_FAILURE() << ok.error();
  return r;
}

// Frames of 1/60 s on `clock` from its time to `until`.
inline void frames_to(quarl::recorder::HeadlessClock& clock, double until) {
  for (long n = std::lround(clock.clock() * 60) + 1; n <= std::lround(until * 60); ++n)
    clock.frame(static_cast<double>(n) / 60);
}

inline std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// "channels width rate frames" as python3's wave module reads the file, then `more` (python run
// with `w` the open wave reader).
inline std::string wave_reads(const std::filesystem::path& path, const std::string& more = {}) {
  return quarl_test::python(
      "import io, sys, wave\n"
      "w = wave.open(io.BytesIO(sys.stdin.buffer.read()))\n"
      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n" +
          more,
      bytes_of(path));
}

inline float input_level(const quarl::recorder::Shared& r) {
  return r.input_level().source()->snapshot().value[0];
}

}  // namespace recorder_test
