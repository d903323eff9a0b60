// Writing a headless run's frames: PNG files on a small pool of threads, and a video through
// ffmpeg, fed raw RGBA frames on its standard input from a thread of its own. Frames are tightly
// packed 8-bit RGBA rows, all of the writer's size.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/chan.h"
#include "common/process.h"

namespace quarl::tooling::record {

using Pixels = std::vector<std::uint8_t>;

// The ffmpeg child. Dropping it kills a child that has not exited yet and reaps it.
class Encoder {
 public:
  explicit Encoder(oculet::process::Child child) : child_(std::move(child)) {}
  Encoder(Encoder&&) noexcept = default;
  Encoder& operator=(Encoder&&) noexcept = default;
  ~Encoder();

  oculet::process::Child& child() { return child_; }

 private:
  oculet::process::Child child_;
};

// The rows of a mapped copy without their padding: `height` rows of width x 4 bytes, row r taken
// from byte r x row_bytes. A source too short for a row is fatal.
Pixels unpad(std::span<const std::uint8_t> mapped, std::uint32_t width, std::uint32_t height,
             std::uint32_t row_bytes);

// ffmpeg's arguments for a video of `width` x `height` frames at `fps` into `path`; the error is
// an extension other than .mp4, .mov or .webm (any case).
std::expected<std::vector<std::string>, std::string> video_arguments(const std::string& path,
                                                                     std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     double fps);

class Writer {
 public:
  Writer(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
  Writer(Writer&&) = delete;
  // Finishes what was started; a failure is printed.
  ~Writer();

  // Starts ffmpeg writing `path` at `fps` frames a second; once, before the first frame.
  std::expected<void, std::string> video(const std::string& path, double fps);
  // Hands a frame to the video; without one the frame is dropped.
  std::expected<void, std::string> frame(Pixels pixels);
  // Queues one PNG file; the pool starts with the first.
  std::expected<void, std::string> png(std::string path, Pixels pixels);
  // Waits for every queued file and the video; the first failure of the PNG writers (the last
  // failing in start order), else the video's.
  std::expected<void, std::string> finish();

 private:
  struct Video {
    oculet::chan::Sender<Pixels> frames;
    std::thread thread;
    std::shared_ptr<std::expected<void, std::string>> result;
  };
  struct Job {
    std::string path;
    Pixels pixels;
  };
  struct Pool {
    oculet::chan::Sender<Job> jobs;
    std::vector<std::thread> workers;
    std::vector<std::shared_ptr<std::optional<std::string>>> errors;
  };

  std::optional<Video> video_;
  std::optional<Pool> png_;
  std::uint32_t width_, height_;
};

}  // namespace quarl::tooling::record
