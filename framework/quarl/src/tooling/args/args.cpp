#include "tooling/args/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "quarl_base/numeric.h"

namespace quarl::tooling::args {

void die(std::string_view text) {
  std::fputs(fmt::format("{}\n", text).c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(2);
}

namespace {

std::once_flag extra_once;
std::vector<std::string> extra_list;

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

template <class F>
std::optional<F> read(std::string_view text) {
  text = trim(text);
  F value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double num(const std::string& value) {
  if (const auto v = read<double>(value)) return *v;
  die(fmt::format("not a number: {}", value));
}

std::uint64_t count(const std::string& value) { return saturate<std::uint64_t>(num(value)); }

bool positive(float v) { return std::isfinite(v) && v > 0; }

std::optional<std::array<float, 2>> size_of(std::string_view value) {
  const auto x = value.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = read<float>(value.substr(0, x));
  const auto h = read<float>(value.substr(x + 1));
  if (!w || !h || !positive(*w) || !positive(*h)) return std::nullopt;
  return std::array<float, 2>{*w, *h};
}

constexpr std::array<std::pair<std::string_view, KeysCorner>, 6> kCorners{{
    {"bottom-left", KeysCorner::BottomLeft},
    {"bottom", KeysCorner::Bottom},
    {"bottom-right", KeysCorner::BottomRight},
    {"top-left", KeysCorner::TopLeft},
    {"top", KeysCorner::Top},
    {"top-right", KeysCorner::TopRight},
}};

}  // namespace

std::pair<Args, std::vector<std::string>> Args::parse_split(const std::vector<std::string>& list) {
  Args a;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& arg = list[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= list.size()) die(fmt::format("{} needs a value", arg));
      return list[++i];
    };
    std::optional<std::string>* text = nullptr;
    if (arg == "--snap")
      text = &a.snap;
    else if (arg == "--scene")
      text = &a.scene;
    else if (arg == "--theme")
      text = &a.theme;
    else if (arg == "--script")
      text = &a.script;
    else if (arg == "--out")
      text = &a.out;
    else if (arg == "--tree")
      text = &a.tree;
    else if (arg == "--trace")
      text = &a.trace;
    else if (arg == "--strip")
      text = &a.strip;
    else if (arg == "--window")
      text = &a.window;
    else if (arg == "--video")
      text = &a.video;
    else if (arg == "--desktop")
      text = &a.desktop;
    else if (arg == "--variant")
      text = &a.variant;
    else if (arg == "--html")
      text = &a.html;
    else if (arg == "--html-template")
      text = &a.html_template;
    if (text) {
      *text = value();
      continue;
    }
    bool* flag = nullptr;
    if (arg == "--native")
      flag = &a.native;
    else if (arg == "--trace-all")
      flag = &a.trace_all;
    else if (arg == "--list-scenes")
      flag = &a.list_scenes;
    else if (arg == "--first-pixels")
      flag = &a.first_pixels;
    else if (arg == "--list-windows")
      flag = &a.list_windows;
    else if (arg == "--chrome")
      flag = &a.chrome;
    else if (arg == "--pointer")
      flag = &a.pointer;
    else if (arg == "--whole-window")
      flag = &a.whole_window;
    if (flag) {
      *flag = true;
      continue;
    }
    if (arg == "--frames") {
      a.frames = count(value());
    } else if (arg == "--fps") {
      a.fps = num(value());
    } else if (arg == "--start") {
      a.start = num(value());
      a.start_mark.reset();
    } else if (arg == "--at") {
      a.at = num(value());
      a.at_mark.reset();
    } else if (arg == "--every" || arg == "--cols") {
      (arg == "--every" ? a.every : a.cols) = std::max<std::uint64_t>(count(value()), 1);
    } else if (arg == "--duration") {
      const std::string& v = value();
      if (v == "auto")
        a.duration = DurationAuto{};
      else
        a.duration = num(v);
    } else if (arg == "--scale") {
      const std::string& v = value();
      const auto s = read<float>(v);
      if (!s || !positive(*s)) die(fmt::format("--scale is a number above 0: {}", v));
      a.scale = *s;
    } else if (arg == "--size") {
      const std::string& v = value();
      a.size = size_of(v);
      if (!a.size) die(fmt::format("--size is WxH, both above 0: {}", v));
    } else if (arg == "--keys-theme") {
      const std::string& v = value();
      if (v == "light")
        a.keys_theme = KeysTheme::Light;
      else if (v == "dark")
        a.keys_theme = KeysTheme::Dark;
      else if (v == "auto")
        a.keys_theme = KeysTheme::Auto;
      else
        die("--keys-theme is auto, light or dark");
    } else if (arg == "--scroll-bars") {
      const std::string& v = value();
      const std::string_view t = trim(v);
      if (t == "auto" || t == "automatic")
        a.scroll_bars = ScrollBarsMode::Automatic;
      else if (t == "when-scrolling")
        a.scroll_bars = ScrollBarsMode::WhenScrolling;
      else if (t == "always")
        a.scroll_bars = ScrollBarsMode::Always;
      else
        die(fmt::format("--scroll-bars is when-scrolling, always or automatic: {}", v));
    } else if (arg == "--playground") {
      a.playground = Playground{};
      if (i + 1 < list.size() && !list[i + 1].starts_with("--")) a.playground->story = list[++i];
    } else if (arg == "--keys") {
      a.keys = KeysCorner::BottomLeft;
      if (i + 1 < list.size()) {
        for (const auto& [name, corner] : kCorners) {
          if (list[i + 1] == name) {
            a.keys = corner;
            ++i;
            break;
          }
        }
      }
    } else {
      rest.push_back(arg);
    }
  }
  return {std::move(a), std::move(rest)};
}

Args Args::parse_from(const std::vector<std::string>& list) {
  auto [a, rest] = parse_split(list);
  std::call_once(extra_once, [&] { extra_list = std::move(rest); });
  return std::move(a);
}

}  // namespace quarl::tooling::args

namespace quarl::tooling {
const std::vector<std::string>& extra_args() { return args::extra_list; }
}  // namespace quarl::tooling
