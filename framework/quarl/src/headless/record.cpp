/*
 * Saves rendered frames as a video and as PNG files without encoding on the caller's thread.
 * Writer::video() starts ffmpeg and one thread that pipes raw RGBA frames to it; the first
 * Writer::png() starts a small pool of workers. Both are fed through bounded queues, and their
 * errors stay with the threads until finish() closes the queues, joins and reports. unpad()
 * prepares the tightly packed rows that both outputs expect.
 */
#include "headless/record.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "common/io.h"
#include "common/text.h"
#include "quarl_base/fatal.h"
#include "render/png.h"

namespace quarl::tooling::record {
namespace {

namespace process = oculet::process;

// Caps on waiting frames, which bound memory when encoding falls behind: at 1920 x 1080 a frame is
// 8,294,400 bytes, so three take about 25 MB.
constexpr std::size_t kVideoQueue = 3;
constexpr std::size_t kPngQueue = 6;

std::vector<std::string> container_arguments(std::string_view container) {
  const std::vector<std::string> colours{"-colorspace", "bt709",      "-color_primaries",
                                         "bt709",       "-color_trc", "bt709"};
  // yuv420p halves the colour planes both ways, so both sides must be even; the pad rounds 641 x
  // 361 up to 642 x 362.
  const std::string even =
      "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
  std::vector<std::string> out;
  if (container == "mp4") {
    out = {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-vf", even};
    out.insert(out.end(), colours.begin(), colours.end());
    out.insert(out.end(), {"-movflags", "+faststart"});
  } else if (container == "mov") {
    // This format keeps alpha and full colour resolution, so it needs no padding to even sides.
    out = {"-c:v",     "prores_ks",    "-profile:v", "4444",
           "-pix_fmt", "yuva444p10le", "-vf",        "scale=out_color_matrix=bt709:out_range=tv",
           "-vendor",  "apl0"};
    out.insert(out.end(), colours.begin(), colours.end());
  } else {
    // Reached for webm, the one other extension video_arguments() lets through. For VP9, a bit
    // rate of 0 makes -crf a constant-quality setting.
    out = {"-c:v", "libvpx-vp9", "-crf", "30",        "-b:v", "0",   "-row-mt",
           "1",    "-deadline",  "good", "-cpu-used", "4",    "-vf", even};
    out.insert(out.end(), colours.begin(), colours.end());
  }
  return out;
}

// Feeds every frame to ffmpeg, then ends its input and waits for it.
std::expected<void, std::string> encode(oculet::chan::Receiver<Pixels> frames, Encoder encoder,
                                        const std::string& path) {
  process::Child& child = encoder.child();
  std::optional<int> write_error;
  while (std::optional<Pixels> f = frames.recv()) {
    const auto written = oculet::io::write_all(
        child.stdin_fd(), std::string_view(reinterpret_cast<const char*>(f->data()), f->size()));
    if (!written) {
      write_error = written.error();
      break;
    }
  }
  // After a write error nobody reads the queue any more; closing it lets Writer::frame() see a
  // failed send and collect the reason through finish().
  frames.close();
  // Must come before the wait: ffmpeg reads frames until its input ends, so waiting with the pipe
  // open would never return.
  child.close_stdin();
  const auto status = child.wait();
  if (!status) return std::unexpected("ffmpeg: " + status.error().message());
  if (write_error)
    return std::unexpected(
        fmt::format("ffmpeg stopped reading frames ({}; {}); see its message above",
                    oculet::text::os_error(*write_error), status->text()));
  if (!status->success())
    return std::unexpected(fmt::format("ffmpeg failed writing {} ({})", path, status->text()));
  return {};
}

}  // namespace

// Ends an ffmpeg that is still running, for instance when the video thread could not be started or
// encode() threw. After a normal encode() the child has already been waited for and nothing is
// killed. The wait after the kill reaps the process.
Encoder::~Encoder() {
  if (child_.pid() <= 0) return;
  const auto state = child_.try_wait();
  if (state && *state) return;
  (void)child_.kill(SIGKILL);
  (void)child_.wait();
}

// Copies width * 4 bytes from each row and skips the padding. With width 100 and row_bytes 512,
// row 2 covers bytes 1024 to 1424. The last row may lack its padding, but a buffer too short for
// its pixels is fatal.
Pixels unpad(std::span<const std::uint8_t> mapped, std::uint32_t width, std::uint32_t height,
             std::uint32_t row_bytes) {
  const std::size_t row = std::size_t{width} * 4;
  Pixels out;
  out.reserve(row * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t from = std::size_t{y} * row_bytes;
    if (from + row > mapped.size())
      quarl::fatal(
          fmt::format("unpad: row {} ends at byte {} of {}", y, from + row, mapped.size()));
    out.insert(out.end(), mapped.begin() + static_cast<std::ptrdiff_t>(from),
               mapped.begin() + static_cast<std::ptrdiff_t>(from + row));
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> video_arguments(const std::string& path,
                                                                     std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     double fps) {
  const std::string extension =
      oculet::text::ascii_lower(std::filesystem::path(path).extension().string());
  if (extension != ".mp4" && extension != ".mov" && extension != ".webm")
    return std::unexpected(fmt::format("--video {}: use a .mp4, .mov or .webm file", path));
  // Raw video has no header, so pixel format, size and rate must stand before -i, where they
  // describe the input. -nostdin keeps ffmpeg from taking frame bytes as typed commands.
  std::vector<std::string> out{"-hide_banner",
                               "-loglevel",
                               "error",
                               "-nostdin",
                               "-y",
                               "-f",
                               "rawvideo",
                               "-pix_fmt",
                               "rgba",
                               "-s",
                               fmt::format("{}x{}", width, height),
                               "-r",
                               oculet::text::decimal_text(fps),
                               "-i",
                               "-"};
  const std::vector<std::string> more = container_arguments(extension.substr(1));
  out.insert(out.end(), more.begin(), more.end());
  // A path that starts with "-" would read as an option.
  out.push_back(path.starts_with("-") ? "./" + path : path);
  return out;
}

// An error can only be printed here, so callers that need it call finish() first; this second call
// then finds nothing left to do.
Writer::~Writer() {
  if (auto done = finish(); !done) std::fprintf(stderr, "quarl: %s\n", done.error().c_str());
}

// Call it at most once before finish(): replacing a Video whose thread is still joinable would
// terminate the program.
std::expected<void, std::string> Writer::video(const std::string& path, double fps) {
  auto arguments = video_arguments(path, width_, height_, fps);
  if (!arguments) return std::unexpected(arguments.error());
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(fmt::format("{}: {}", parent.string(), error.message()));
  }
  // A dead ffmpeg is a write error, never the end of the run.
  std::signal(SIGPIPE, SIG_IGN);
  process::Command command(process::Tool::ffmpeg);
  command.args(std::span<const std::string>(*arguments))
      .stdin_(process::Stdio::piped())
      .stdout_(process::Stdio::null())
      .stderr_(process::Stdio::inherit());
  auto child = command.spawn();
  if (!child) {
    if (child.error() == std::errc::no_such_file_or_directory)
      return std::unexpected(
          "--video needs ffmpeg on PATH (macOS: brew install ffmpeg; Debian/Ubuntu: apt install "
          "ffmpeg)");
    return std::unexpected("ffmpeg: " + child.error().message());
  }
  auto [sender, receiver] = oculet::chan::bounded<Pixels>(kVideoQueue);
  // Shared by the thread and the Writer, so it outlives the move of `v` below. finish() reads it
  // only after the join, so it needs no lock.
  auto result = std::make_shared<std::expected<void, std::string>>();
  Video v{std::move(sender), {}, result};
  try {
    v.thread = std::thread([frames = std::move(receiver), encoder = Encoder(std::move(*child)),
                            path, result]() mutable {
      pthread_setname_np(pthread_self(), "quarl-video");
      // An exception that left the thread function would end the whole program; here it becomes
      // the video's result.
      try {
        *result = encode(std::move(frames), std::move(encoder), path);
      } catch (...) {
        *result = std::unexpected(std::string("video writer panicked"));
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  video_ = std::move(v);
  return {};
}

// Without a video the pixels are dropped and the call succeeds. A failed send means the thread has
// stopped, so finish() is asked for the cause.
std::expected<void, std::string> Writer::frame(Pixels pixels) {
  if (!video_) return {};
  if (video_->frames.send(std::move(pixels))) return {};
  auto done = finish();
  if (!done) return done;
  return std::unexpected(std::string("video writer disconnected"));
}

std::expected<void, std::string> Writer::png(std::string path, Pixels pixels) {
  if (!png_) {
    auto [sender, receiver] = oculet::chan::bounded<Job>(kPngQueue);
    // The workers share one receiver and take turns under the mutex; writing the PNG happens
    // outside it, so files are encoded in parallel. The pair is built in place because a mutex
    // cannot be moved.
    auto shared = std::make_shared<std::pair<std::mutex, oculet::chan::Receiver<Job>>>(
        std::piecewise_construct, std::forward_as_tuple(),
        std::forward_as_tuple(std::move(receiver)));
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 for unknown, which gives 2 workers; 16 cores give 4.
    const unsigned count = cores == 0 ? 2 : std::min(cores, 4u);
    Pool pool{std::move(sender), {}, {}};
    for (unsigned i = 0; i < count; ++i) {
      // Each worker has its own error slot, read only after its join, and stops at its first
      // failed write while the others go on.
      auto error = std::make_shared<std::optional<std::string>>();
      try {
        pool.workers.emplace_back([shared, error, w = width_, h = height_] {
          for (;;) {
            std::optional<Job> job;
            {
              const std::lock_guard held(shared->first);
              job = shared->second.recv();
            }
            if (!job) return;
            if (auto done = render::write_png(job->path, w, h, job->pixels); !done) {
              *error = done.error();
              return;
            }
          }
        });
      } catch (const std::system_error&) {
        quarl::fatal("failed to spawn thread");
      }
      pool.errors.push_back(std::move(error));
    }
    png_ = std::move(pool);
  }
  if (png_->jobs.send(Job{std::move(path), std::move(pixels)})) return {};
  auto done = finish();
  if (!done) return done;
  return std::unexpected(std::string("PNG writers disconnected"));
}

// Closing a queue before joining is what lets its threads leave recv(). Both outputs are emptied
// by the exchange, so a repeated call succeeds at once. Both are also waited for before an error
// is returned; a PNG error hides a video one, and among workers the last in order wins.
std::expected<void, std::string> Writer::finish() {
  std::optional<std::string> png_error;
  if (std::optional<Pool> pool = std::exchange(png_, std::nullopt)) {
    pool->jobs.close();
    for (std::size_t i = 0; i < pool->workers.size(); ++i) {
      pool->workers[i].join();
      if (*pool->errors[i]) png_error = *pool->errors[i];
    }
  }
  std::expected<void, std::string> video_result;
  if (std::optional<Video> v = std::exchange(video_, std::nullopt)) {
    v->frames.close();
    v->thread.join();
    video_result = *v->result;
  }
  if (png_error) return std::unexpected(*png_error);
  return video_result;
}

}  // namespace quarl::tooling::record
