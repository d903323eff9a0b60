/*
 * Finds the Simulator or Android device an app runs on, takes its picture with that platform's
 * command-line tool and relates the pixels to window points. Callers get a Device from device()
 * and pass it with the app's window list to capture(), which picks a window, runs the tool,
 * decodes the PNG, derives the scale from the window frames, then shrinks and perhaps crops the
 * image. Failures travel up as text in std::expected, and simctl's text is also parsed to choose a
 * display for a second attempt. The one piece of shared mutable state is an atomic counter used in
 * temporary file names.
 */
#include "screen.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "android.h"
#include "common/process.h"
#include "common/text.h"
#include "launch.h"
#include "temp.h"
#include "tool_run.h"

namespace oculet_mcp::screen {
namespace {

namespace process = oculet::process;
namespace text = oculet::text;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Captured = std::expected<Bytes, std::string>;

constexpr std::string_view kCarPlay = "carplay";
constexpr std::string_view kSimctlLabel = "simctl io screenshot";

// Combined with the process id in the file name, so that concurrent captures, in this process or
// another, don't write to the same picture.
std::atomic<std::uint32_t> shot_counter{0};

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

bool is_carplay(const json::Value& window) { return window["id"] == json::Value(kCarPlay); }

std::string simulator_name(std::string_view platform) {
  if (platform == "ios") return "iOS";
  if (platform == "tvos") return "tvOS";
  if (platform == "watchos") return "watchOS";
  if (platform == "visionos") return "visionOS";
  return std::string(platform);
}

// Gives nothing for a number above UINT32_MAX rather than truncating it, since a wrapped pid or
// size could match the wrong thing.
std::optional<std::uint32_t> parse_u32(std::string_view word) {
  auto n = text::parse_u64(word);
  if (!n || *n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::vector<std::string> words(std::string_view s) {
  std::istringstream in{std::string(s)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(std::move(w));
  return out;
}

// A Simulator app is an ordinary host process, so ps can print its command line, and the
// executable's path there contains the folder of the device it belongs to.
std::expected<Simulator, std::string> simulator_of_pid(std::uint32_t pid, std::string platform) {
  process::Command ps(process::Tool::ps);
  ps.args({"-p", std::to_string(pid), "-o", "command="});
  auto out = tool_run::within(ps, "ps", tool_run::kDefaultLimit, "", "can't run");
  if (!out) return fail(std::move(out.error()));
  auto udid = udid_in_path(text::lossy(out->out));
  if (!udid) return fail(fmt::format("can't tell which Simulator process {} runs on", pid));
  return Simulator{std::move(*udid), std::move(platform)};
}

// Asks each connected device for the pids of the package. A device whose pids include the target's
// own is taken at once; otherwise the package must be running on exactly one device, since
// choosing among several would be a guess.
std::expected<std::optional<Device>, std::string> android_device(const targets::Target& target) {
  auto adb = android::adb();
  if (!adb) return fail("adb isn't installed");
  if (!target.app_id) return fail("the app didn't report its package");
  const std::string& package = *target.app_id;
  // adb shell hands its words to a shell on the device, so the package name is checked before it
  // goes into the command.
  if (auto fault = android::package_fault(package)) return fail(std::move(*fault));
  std::vector<std::string> candidates;
  for (const std::string& serial : android::devices(*adb)) {
    process::Command pidof(adb->string());
    pidof.args({"-s", serial, "shell", "pidof", package});
    auto out = tool_run::within(pidof, "adb", android::kToolLimit, "", "can't run");
    if (!out) return fail(std::move(out.error()));
    std::vector<std::uint32_t> pids;
    for (const std::string& w : words(text::lossy(out->out))) {
      if (auto pid = parse_u32(w)) pids.push_back(*pid);
    }
    // The exit status isn't looked at: a device that prints no pid simply doesn't run the app, and
    // the search goes on.
    if (pids.empty()) continue;
    if (target.pid && std::ranges::find(pids, *target.pid) != pids.end()) {
      return Device{Android{serial}};
    }
    candidates.push_back(serial);
  }
  if (candidates.empty())
    return fail(fmt::format("{} isn't running on any device adb sees", package));
  if (candidates.size() > 1) {
    return fail(fmt::format("{} runs on several devices ({}) and none matches its pid", package,
                            fmt::join(candidates, ", ")));
  }
  return Device{Android{candidates.front()}};
}

// One run of simctl io into a new file of the private folder, removed afterwards.
Captured simctl_screenshot(const std::string& udid, const std::optional<std::string>& display,
                           bool carplay, std::chrono::milliseconds limit) {
  std::string name = fmt::format("oculet-shot-{}-{}.png", ::getpid(), shot_counter++);
  auto file = temp::new_private_file(name);
  if (!file) return fail(fmt::format("{} failed: can't make a file for the picture", kSimctlLabel));
  process::Command simctl(process::Tool::xcrun);
  simctl.args({"simctl", "io", udid, "screenshot", "--type=png", "--mask=black"});
  // An explicit display name wins over the CarPlay default, so a retry with a chosen display isn't
  // sent back to "external".
  if (display) {
    simctl.arg("--display=" + *display);
  } else if (carplay) {
    simctl.arg("--display=external");
  }
  simctl.arg(file->string());
  auto out = launch::output_within(simctl, limit, kSimctlLabel);
  Bytes picture;
  // The picture is read and its file removed before any result is checked, so the failure returns
  // below leave no file behind.
  if (std::ifstream in{*file, std::ios::binary})
    picture.assign(std::istreambuf_iterator<char>(in), {});
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
  if (!out) return fail(std::move(out.error()));
  if (out->status.success() && !picture.empty()) return picture;

  std::string said = text::lossy(out->err);
  std::string detail;
  // The complaint about several displays is kept whole because simulator_capture parses its lines
  // for the options. For other errors the last non-blank line is enough.
  if (said.find("--display") != std::string::npos &&
      said.find("Cannot choose") != std::string::npos) {
    detail = text::trim(said);
  } else {
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      if (!text::trim(line).empty()) detail = text::trim(line);
    }
  }
  if (detail.empty()) detail = "no output";
  return fail(fmt::format("{} failed: {}", kSimctlLabel, detail));
}

// Tries without naming a display first and retries only if simctl says it must be told which. The
// retry gets the full `limit` again, so the two runs together can take about twice that long.
Captured simulator_capture(const Simulator& sim, bool carplay, const json::Value* chosen,
                           std::chrono::milliseconds limit) {
  Captured first = simctl_screenshot(sim.udid, std::nullopt, carplay, limit);
  if (first) return first;
  const std::string& error = first.error();
  if (error.find("Cannot choose between") == std::string::npos &&
      error.find("Specify one with --display") == std::string::npos) {
    return first;
  }
  std::vector<DisplayOption> options = display_options(error);
  if (options.empty()) return first;
  std::optional<tree::Frame> frame = chosen ? frame_of(*chosen) : std::nullopt;
  const DisplayOption* pick = &options.front();
  // Picks the display whose width-to-height ratio is nearest the window's. A 400 x 800 window
  // wants 0.5; of displays 1000 x 2000 (0.5) and 1600 x 1200 (1.33) the first wins. With no usable
  // frame the first option listed stands.
  if (options.size() > 1 && frame && frame->h > 0) {
    double want = frame->w / frame->h;
    double best = INFINITY;
    for (const DisplayOption& option : options) {
      // The floor of 1 on the height avoids dividing by zero when simctl reports a height of 0.
      double distance =
          std::abs(double(option.width) / std::max<std::uint32_t>(option.height, 1) - want);
      if (distance < best) {
        best = distance;
        pick = &option;
      }
    }
  }
  return simctl_screenshot(sim.udid, pick->name, carplay, limit);
}

Captured android_capture(const Android& phone, std::chrono::milliseconds limit) {
  auto adb = android::adb();
  if (!adb) return fail("adb isn't installed");
  process::Command screencap(adb->string());
  // exec-out passes the raw bytes through, whereas a terminal on the device side could rewrite
  // line endings and corrupt the PNG.
  screencap.args({"-s", phone.serial, "exec-out", "screencap", "-p"});
  auto out = tool_run::within(
      screencap, "adb screencap", limit,
      "; the device may be busy or disconnected. Try again, or check it with adb devices.");
  if (!out) return fail(std::move(out.error()));
  if (!out->status.success() || out->out.empty()) {
    return fail(fmt::format("adb screencap failed: {}", text::trim(text::lossy(out->err))));
  }
  return Bytes(out->out.begin(), out->out.end());
}

// The window to line up with: the one named, else the key one, else the first that is not CarPlay.
const json::Value* choose(const std::vector<json::Value>& windows,
                          const std::optional<std::string>& id) {
  if (id) {
    for (const json::Value& w : windows) {
      if (w["id"] == json::Value(*id)) return &w;
    }
    // An unknown id doesn't fall back to another window. capture then goes on with no chosen
    // window, and so without a window frame to offset by.
    return nullptr;
  }
  for (const json::Value& w : windows) {
    if (w["key"].as_bool() == true) return &w;
  }
  for (const json::Value& w : windows) {
    if (!is_carplay(w)) return &w;
  }
  return nullptr;
}

std::expected<Shot, std::string> encoded(const Image& image, std::string note) {
  auto png = image.encode();
  if (!png) return fail(std::move(png.error()));
  return Shot{std::move(*png), std::move(note)};
}

}  // namespace

std::string Device::describe() const {
  if (const auto* sim = std::get_if<Simulator>(&kind)) {
    return fmt::format("{} Simulator", simulator_name(sim->platform));
  }
  return fmt::format("Android device {}", std::get<Android>(kind).serial);
}

// An empty optional means there is no device here to capture, while an error means there should be
// one but it couldn't be identified. Apple platforms count only when the app's info says it runs
// in a simulator.
std::expected<std::optional<Device>, std::string> device(const targets::Target& target) {
  if (!target.platform) return std::nullopt;
  const std::string& platform = *target.platform;
  if (platform == "android") return android_device(target);
  if (platform != "ios" && platform != "tvos" && platform != "watchos" && platform != "visionos") {
    return std::nullopt;
  }
  if (!target.info || (*target.info)["simulator"].as_bool() != true) return std::nullopt;
  if (!target.pid) return fail("the app didn't report its pid");
  auto sim = simulator_of_pid(*target.pid, platform);
  if (!sim) return fail(std::move(sim.error()));
  return Device{std::move(*sim)};
}

bool in_front(const std::vector<json::Value>& windows) {
  for (const json::Value& w : windows) {
    if (is_carplay(w)) continue;
    // A window that doesn't report `foreground` counts as in front; only an explicit false rules
    // it out. An empty list, or one with CarPlay windows alone, gives false.
    if (w["foreground"].as_bool() != false) return true;
  }
  return false;
}

std::optional<tree::Frame> frame_of(const json::Value& window) {
  const json::Value& frame = window["frame"];
  auto x = frame["x"].as_number(), y = frame["y"].as_number();
  auto w = frame["w"].as_number(), h = frame["h"].as_number();
  if (!x || !y || !w || !h) return std::nullopt;
  return tree::Frame{*x, *y, *w, *h};
}

// Takes the furthest right window edge as the screen's width in points. A 1200-pixel picture with
// a window from x = 0 to 400 gives 1200 / 400 = 3. This relies on some window reaching the right
// edge of the screen; a narrower one makes the factor too large.
std::optional<double> screen_scale(const std::vector<json::Value>& windows, std::uint32_t width) {
  double right = 0;
  bool any = false;
  for (const json::Value& w : windows) {
    if (is_carplay(w)) continue;
    auto frame = frame_of(w);
    if (!frame) continue;
    any = true;
    double edge = frame->x + frame->w;
    if (edge > right) right = edge;  // a NaN edge is never larger
  }
  // Also keeps the division below away from zero, as `right` stays 0 when no edge is positive.
  if (!any || right < 50) return std::nullopt;
  double factor = width / right;
  // A factor outside this range suggests the windows don't span the screen, so no scale is given
  // and the picture is treated as unmapped.
  if (factor < 0.9 || factor > 4.5) return std::nullopt;
  return factor;
}

std::optional<std::string> udid_in_path(std::string_view path) {
  constexpr std::string_view kDevices = "/CoreSimulator/Devices/";
  std::size_t at = path.find(kDevices);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = path.substr(at + kDevices.size());
  // If no slash follows, find gives npos and substr takes the whole rest, so a path ending at the
  // identifier works too. The length and character checks then reject anything else.
  std::string_view word = rest.substr(0, rest.find('/'));
  if (word.size() != 36) return std::nullopt;
  for (char c : word) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
  }
  return std::string(word);
}

// Reads lines such as "--display=internal 1170x2532" into {"internal", 1170, 2532}: the name is
// the first word after the equals sign, the size the last word of the line. Lines that don't fit
// this shape are skipped.
std::vector<DisplayOption> display_options(std::string_view error) {
  std::vector<DisplayOption> options;
  std::istringstream lines{std::string(error)};
  for (std::string line; std::getline(lines, line);) {
    std::string_view trimmed = text::trim(line);
    if (!trimmed.starts_with("--display=")) continue;
    std::vector<std::string> name = words(trimmed.substr(10));
    std::vector<std::string> all = words(trimmed);
    if (name.empty()) continue;
    std::string_view size = all.back();
    std::size_t x = size.find('x');
    if (x == std::string_view::npos) continue;
    auto w = parse_u32(size.substr(0, x)), h = parse_u32(size.substr(x + 1));
    if (!w || !h) continue;
    options.push_back({name.front(), *w, *h});
  }
  return options;
}

std::expected<Shot, std::string> capture(const Device& device,
                                         const std::vector<json::Value>& windows,
                                         const std::optional<std::string>& window,
                                         const std::optional<tree::Frame>& element,
                                         std::chrono::milliseconds limit) {
  const json::Value* chosen = choose(windows, window);
  bool carplay = chosen && is_carplay(*chosen);
  const auto* sim = std::get_if<Simulator>(&device.kind);
  // Window frames are related to the picture only for a flat main screen, so CarPlay and visionOS
  // are left out. A request for an element there is refused before any tool runs.
  bool lines_up = !carplay && !(sim && sim->platform == "visionos");
  if (!lines_up && element)
    return fail("this screen's image can't be lined up with element frames");

  Captured picture = sim ? simulator_capture(*sim, carplay, chosen, limit)
                         : android_capture(std::get<Android>(device.kind), limit);
  if (!picture) return fail(std::move(picture.error()));
  auto image = Image::decode(*picture);
  if (!image) return fail(std::move(image.error()));

  std::optional<double> factor = lines_up ? screen_scale(windows, image->width) : std::nullopt;
  if (!factor) {
    if (element) return fail("the screen's scale couldn't be worked out from the app's windows");
    // Without a scale the picture is only limited in width: 3840 pixels gives a factor of 2 and so
    // 1920 across.
    if (image->width > 1920) {
      return encoded(image->downscale(image->width / 1920.0),
                     "scaled to 1920 pixels wide; pixels don't map to window points here");
    }
    // Small enough already, so the tool's own PNG bytes are returned without encoding them again.
    return Shot{std::move(*picture), "device pixels; they don't map to window points here"};
  }
  // downscale returns an unchanged copy for a factor of 1 or less, so a scale between 0.9 and 1
  // leaves the pixels as they are.
  Image points = image->downscale(*factor);
  tree::Frame origin;
  if (auto frame = chosen ? frame_of(*chosen) : std::nullopt) origin = *frame;
  if (element) {
    // Element frames are relative to the window and the picture to the screen, so the window's
    // origin is added. With the window at (100, 50), an element at (20, 30) is cut from (120, 80).
    // crop trims to the picture and gives nothing if no part lies inside.
    auto cut = points.crop(origin.x + element->x, origin.y + element->y, element->w, element->h);
    if (!cut) return fail("the element is off the screen");
    return encoded(*cut, "1 pixel = 1 point");
  }
  // An origin within half a point of zero would round to no offset, so the note can equate pixels
  // with window points.
  if (std::abs(origin.x) < 0.5 && std::abs(origin.y) < 0.5) {
    return encoded(points,
                   "1 pixel = 1 point; pixel coordinates are window points, as click {x, y} uses");
  }
  return encoded(points, fmt::format("1 pixel = 1 screen point; the window starts at ({}, {}), so "
                                     "subtract that for click {{x, y}}",
                                     static_cast<long long>(std::round(origin.x)),
                                     static_cast<long long>(std::round(origin.y))));
}

}  // namespace oculet_mcp::screen
