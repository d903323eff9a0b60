/*
 * Turns two environment variables into a text dump and a PNG contact sheet of a recorded run.
 * `evidence` reads each variable, has it parsed against the current cell, and writes the result
 * when the request applies. The dump comes first, and if writing its file fails the sheet is not
 * attempted. A variable that is unset, malformed or meant for another cell is no error and
 * produces nothing.
 */
#include "motion_gate/gate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "common/io.h"
#include "common/text.h"
#include "motion_gate/check/evidence.h"
#include "motion_gate/check/text.h"
#include "render/png.h"

namespace quarl::motion_gate::gate {
namespace {

std::vector<std::string_view> fields(std::string_view value) {
  return check::text::split(value, '|');
}

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  // Text that is not valid UTF-8 is treated as if the variable were unset. The returned view
  // points into the environment, so it holds only until that variable is changed.
  if (!value || !oculet::text::valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

std::string failure(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

std::expected<void, std::string> write(const std::string& path, std::string_view bytes) {
  if (auto done = oculet::io::replace_file(path, bytes); !done)
    return std::unexpected(failure(path, done.error()));
  return {};
}

// A new file in a folder only this user can enter: nothing planted in the shared temporary
// folder is followed or overwritten.
std::expected<void, std::string> write_private(std::string_view name, std::string_view bytes) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "motion-gate.XXXXXX");
  // `mkdtemp` replaces the X's inside the string itself, so `folder` holds the real name from here
  // on.
  if (!::mkdtemp(folder.data())) return std::unexpected(failure(folder, errno));
  const std::string path = (std::filesystem::path(folder) / name).string();
  // `O_EXCL` makes the call fail if the name already exists, and mode 0600 leaves reading and
  // writing to the owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(failure(path, errno));
  auto wrote = oculet::io::write_all(fd, bytes);
  // Closes before looking at the write result, so the descriptor is released on failure too. The
  // close error is saved at once because later calls may change `errno`.
  const int closed = ::close(fd) == 0 ? 0 : errno;
  // The write error comes before the close error, being the earlier cause. An error number of 0
  // would read as success, so it becomes `EIO`.
  if (!wrote) return std::unexpected(failure(path, wrote.error() ? wrote.error() : EIO));
  if (closed) return std::unexpected(failure(path, closed));
  std::fprintf(stderr, "quarl: motion gate sheet in %s\n", path.c_str());
  return {};
}

}  // namespace

std::optional<DumpAsk> dump_ask(std::string_view value, std::string_view cell) {
  const std::vector<std::string_view> f = fields(value);
  // An empty cell matches every cell: "|row" asks for the filter "row" in whichever cell runs.
  if (f.size() < 2 || (!f[0].empty() && f[0] != cell)) return std::nullopt;
  // The default end is the largest number, so a request without one is not cut short. Bounds that
  // do not parse fall back to the defaults: "a|row|x|20" covers 0 to 20.
  DumpAsk ask{std::string(f[1]), 0, std::numeric_limits<std::size_t>::max()};
  if (f.size() > 2) ask.first = oculet::text::parse_u64(f[2]).value_or(0);
  if (f.size() > 3) ask.end = oculet::text::parse_u64(f[3]).value_or(ask.end);
  return ask;
}

std::optional<SheetAsk> sheet_ask(std::string_view value, std::string_view cell) {
  const std::vector<std::string_view> f = fields(value);
  if (f.size() < 2 || (!f[0].empty() && f[0] != cell)) return std::nullopt;
  const std::optional<std::uint64_t> frame = oculet::text::parse_u64(f[1]);
  // Unlike the dump's bounds, the frame has no default, so one that does not parse cancels the
  // request.
  if (!frame) return std::nullopt;
  // The filter is everything after the second "|".
  const std::size_t second = value.find('|', value.find('|') + 1);
  return SheetAsk{*frame,
                  second == std::string_view::npos ? "" : std::string(value.substr(second + 1))};
}

std::expected<void, std::string> evidence(std::string_view cell, const check::Recording& recording,
                                          const std::optional<std::string>& base) {
  if (const auto value = variable("MOTION_GATE_DUMP"))
    if (const std::optional<DumpAsk> ask = dump_ask(*value, cell)) {
      const std::string text = check::evidence::dump(recording, ask->filter, ask->first, ask->end);
      if (base) {
        // Returns only on failure; after a successful write the sheet request is still looked at.
        if (auto done = write(*base + ".dump", text); !done) return done;
      } else {
        std::fwrite(text.data(), 1, text.size(), stderr);
      }
    }
  if (const auto value = variable("MOTION_GATE_SHEET"))
    if (const std::optional<SheetAsk> ask = sheet_ask(*value, cell)) {
      // A frame more than four past the last has no panel: there is no sheet to make.
      if (ask->frame >= recording.frames + 4 || recording.frames == 0) return {};
      const check::evidence::Image image =
          check::evidence::sheet(recording, ask->frame, ask->filter);
      auto png = render::encode_png(image.width, image.height, image.rgb, render::PngChannels::Rgb);
      if (!png) return std::unexpected(png.error());
      // Without a base path the sheet cannot share standard error with the dump, being binary, so
      // it gets a file of its own.
      return base ? write(*base + ".sheet.png", *png)
                  : write_private("motion-gate.sheet.png", *png);
    }
  return {};
}

}  // namespace quarl::motion_gate::gate
