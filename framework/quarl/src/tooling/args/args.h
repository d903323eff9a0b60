// The developer command line every Quarl application accepts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarl_base/geometry.h"

namespace quarl::tooling::args {

// Writes the text and a line end on standard error and ends the process with status 2.
[[noreturn]] void die(std::string_view text);

enum class KeysTheme : std::uint8_t { Light, Dark, Auto };
enum class ScrollBarsMode : std::uint8_t { Automatic, WhenScrolling, Always };
enum class KeysCorner : std::uint8_t { BottomLeft, Bottom, BottomRight, TopLeft, Top, TopRight };

struct DurationAuto {
  friend bool operator==(const DurationAuto&, const DurationAuto&) = default;
};
using DurationArg = std::variant<double, DurationAuto>;

// Absent, present without a story name, or present with one.
struct Playground {
  std::optional<std::string> story;
  friend bool operator==(const Playground&, const Playground&) = default;
};

// The latest --at: every frame up to it is simulated, so a day of virtual time at most.
inline constexpr double kLatestAt = 86400;
// The usage error of an --at outside [0, kLatestAt], as typed.
std::string at_out_of_range(std::string_view typed);

struct Args {
  std::optional<double> at;
  std::optional<std::string> at_mark;
  double start = 0;
  std::optional<std::string> start_mark;
  std::optional<std::uint64_t> frames;
  double fps = 60;
  std::optional<DurationArg> duration;
  std::vector<Rect> crops;
  std::optional<std::string> crop_key;
  std::vector<float> html_widths;
  std::optional<std::string> snap;
  std::optional<std::string> scene;
  std::optional<std::string> theme;
  std::optional<std::string> script;
  std::optional<std::string> out;
  std::optional<std::string> tree;
  std::optional<std::string> trace;
  std::optional<std::string> strip;
  std::optional<std::string> window;
  std::optional<std::string> video;
  std::optional<std::string> desktop;
  std::optional<std::string> variant;
  std::optional<std::string> html;
  std::optional<std::string> html_template;
  std::optional<Playground> playground;
  std::optional<float> scale;
  std::optional<std::array<float, 2>> size;
  std::uint64_t every = 1;
  std::uint64_t cols = 10;
  bool native = false;
  bool trace_all = false;
  bool list_scenes = false;
  bool first_pixels = false;
  bool list_windows = false;
  bool chrome = false;
  bool pointer = false;
  bool whole_window = false;
  KeysTheme keys_theme = KeysTheme::Auto;
  std::optional<ScrollBarsMode> scroll_bars;
  std::optional<KeysCorner> keys;

  // Parses the process's arguments, the program name skipped.
  static Args parse();
  // Parses an argument list; what is no developer option goes to the application's extra
  // arguments (the first list parsed in the process is kept).
  static Args parse_from(const std::vector<std::string>& list);
  // The record and the arguments that are no developer option, in order.
  static std::pair<Args, std::vector<std::string>> parse_split(
      const std::vector<std::string>& list);
  Args clone() const { return *this; }
  // Drops the element-tree output.
  void clear_tree() { tree.reset(); }

  friend bool operator==(const Args&, const Args&) = default;
};

}  // namespace quarl::tooling::args

namespace quarl::tooling {
// The arguments the first parse in the process left for the application.
const std::vector<std::string>& extra_args();
}  // namespace quarl::tooling
