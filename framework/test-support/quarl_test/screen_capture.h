// What the on-screen end-to-end tests share: waiting for an application's ready file, its
// window's place on the X server, and the screen as the server shows it, cut to that window.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "quarl_test/command.h"
#include "quarl_test/image_diff.h"

namespace quarl_test {

// Waits until `dir` holds more than `since` entries (a ready file made or renamed in), or the
// limit passes; whether it does.
inline bool wait_for_entry(const std::filesystem::path& dir, std::size_t since,
                           std::chrono::seconds limit) {
  const int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0 || ::inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return false;
  const auto count = [&] {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                  std::filesystem::directory_iterator()));
  };
  const auto end = std::chrono::steady_clock::now() + limit;
  bool found = false;
  while (!(found = count() > since) && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (::poll(&p, 1, int(std::max<long>(left.count(), 0))) == 1) {
      char buf[4096];
      (void)::read(fd, buf, sizeof buf);
    }
  }
  ::close(fd);
  return found;
}

// WIDTHxHEIGHT+X+Y of the first window of process `pid`, on the exported display.
inline std::string window_geometry(pid_t pid) {
  return command_output(
      "xwininfo -id $(xdotool search --pid " + std::to_string(pid) +
      " | head -n 1) | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} "
      "/Width:/{w=$2} /Height:/{h=$2} END{printf \"%sx%s+%s+%s\", w, h, x, y}'");
}

// The screen as the X server shows it, cut to `geometry`, as PNG file `n` in `dir`; empty when
// xwd or ImageMagick fails. A window lying over another is what shows.
inline std::string capture_screen(const std::filesystem::path& dir, const std::string& geometry,
                                  int n) {
  const std::string xwd = (dir / ("screen-" + std::to_string(n) + ".xwd")).string();
  const std::string png = (dir / ("screen-" + std::to_string(n) + ".png")).string();
  const std::string command = "xwd -silent -root > '" + xwd + "' && convert 'xwd:" + xwd +
                              "' -crop " + geometry + " +repage 'png:" + png + "'";
  return std::system(command.c_str()) == 0 ? png : std::string();
}

}  // namespace quarl_test
