/*
 * Turns an argument list into an Args record by offering each argument to a chain of matchers: the
 * text table, the flag table, help and live editing, then numeric, choice and optional-value
 * options. What no matcher claims is left for the application. Matchers that need a value pull it
 * through one shared callback, which also moves the loop past it. A value that fails its check
 * ends the process through die instead of coming back as an error. Combinations are checked after
 * the loop, so they don't depend on the order of the options.
 */
#include "tooling/args/args.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "quarl_base/numeric.h"

namespace quarl::tooling::args {

std::string at_out_of_range(std::string_view typed) {
  return fmt::format("--at is a time from 0 to {} seconds: {}", kLatestAt, typed);
}

void die(std::string_view text) {
  std::fputs(fmt::format("{}\n", text).c_str(), stderr);
  // _Exit runs no atexit handlers or static destructors and need not flush stdio, so the stream is
  // flushed first.
  std::fflush(stderr);
  std::_Exit(2);
}

namespace {

// Lets only the first parse_from in the process fill extra_list.
std::once_flag extra_once;
std::vector<std::string> extra_list;

std::string_view trim(std::string_view s) {
  // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return
  // without asking the locale.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a number only if it fills the whole trimmed text: "12px" gives none, though from_chars
// alone would stop after 12. A leading plus sign or a value out of range for F gives none too.
// "inf" and "nan" do read, so a caller that needs a finite value has to check for it.
template <class F>
std::optional<F> read(std::string_view text) {
  text = trim(text);
  F value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Doesn't return on unreadable text: die is [[noreturn]], so no return statement follows it.
double num(const std::string& value) {
  if (const auto v = read<double>(value)) return *v;
  die(fmt::format("not a number: {}", value));
}

// Goes through a double, so "1e3" is accepted as well as "1000"; above 2^53 not every integer is
// represented exactly.
std::uint64_t count(const std::string& value) { return saturate<std::uint64_t>(num(value)); }

// isfinite is needed for infinity, which would pass v > 0; NaN fails either test.
bool positive(float v) { return std::isfinite(v) && v > 0; }

// Splits at the first lowercase x: "800x600" gives {800, 600}, and blanks around either number are
// ignored. "1x2x3" gives none, because "2x3" doesn't read as one number.
std::optional<std::array<float, 2>> size_of(std::string_view value) {
  const auto x = value.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = read<float>(value.substr(0, x));
  const auto h = read<float>(value.substr(x + 1));
  if (!w || !h || !positive(*w) || !positive(*h)) return std::nullopt;
  return std::array<float, 2>{*w, *h};
}

// Written by -h and --help; the three live-editing options stay unlisted.
constexpr std::string_view kUsage = R"(usage: <app> [window]
  --snap out.png        render offscreen (no window) at --at seconds
  --scene NAME          start from a named scene (--list-scenes)
  --playground [NAME]   open App::playground at launch, at a story; headless too
  --variant N|NAME      open --playground's story on a variant (1 is the first)
                        (--snap with --playground takes only the story's stage by default;
                        --out, --video and --strip frames are the whole window)
  --whole-window        --snap with --playground takes the whole window: list, stage and side
  --crop KEY            crop --snap to the element with that key or path (with --playground,
                        one on the stage, or anywhere in the window with --whole-window)
  --at SECONDS          virtual time of the snapshot/tree (default: end of frames or script);
                        mark:NAME or mark:NAME+0.5 for a script mark's time (also --start)
  --size WxH            viewport in points      --scale N   device scale (default 2)
  --theme dark|light    system appearance
  --scroll-bars MODE    scroll bars: when-scrolling (headless default), always, automatic
  --script FILE.json    timestamped input, replayed headless (move/down/up/tap/drag, keys,
                        {"focus":false}); a key with "repeat":true is a held key's auto-repeat;
                        {"type":"mark","name":N} marks a time;
                        {"type":"shortcut","chord":"cmd+space"} presses a chord through its
                        registered global shortcut handler, never on_key; a key with "cmd",
                        "ctrl" or "alt" goes to the global shortcut registered for its chord,
                        else to the window; a gesture's "dur" is at most 3600 s;
                        an object adds "displays" and "pointer" for place() (quarl-placed, --tree)
                        menu-pick with an "id" and menu-cancel answer a pop-up menu;
                        file-dialog with a "path" and file-dialog-cancel a file dialog
  --frames N --fps 60 --start S --out DIR     dump N frames from S seconds
  --video out.mp4       stream frames into ffmpeg (.mp4 H.264, .mov ProRes 4444, .webm VP9);
                        --frames N or --duration SECONDS|auto long (default auto: to the
                        script's "end" mark, or 1 s after its last event)
  --keys [CORNER]       draw keycaps for script keys and chords on frames (bottom-left default;
                        bottom, bottom-right, top-left, top, top-right); never in --tree
  --keys-theme auto|light|dark   cap colours (default auto: match the app's background)
  --pointer             draw a ripple where the script presses
  --desktop BACKDROP.png  draw every visible window at its placed frame, with corners and
                        shadows, over the backdrop (scaled to fill). The output is --size
                        points, else the script's primary display, else the backdrop's pixels
                        at --scale; script x/y are output points, keys go to the key window;
                        --window KEY picks the window --scene and --tree describe
  --strip out.png --crop x,y,w,h --every K    tile dumped frames into one image
                        (repeat --crop to stack several regions per frame; --cols N per row)
  --tree out.json       element tree with animated values
  --html out.html       the page as static HTML and CSS, at rest, for a web app's first paint
                        (no GPU); --html-widths 360,640,1000 lays it out at each width and
                        folds them into @media rules; --html-template FILE fills
                        <!-- quarl:css --> and <!-- quarl:body --> in FILE
  --trace out.jsonl     per-frame rects/opacity as JSON lines, with the tracks each frame
                        sampled (tk) and why it was animating (quality.why)
  --trace-all           trace unkeyed elements too, by path
  --native             trace native submissions; --frames N stops after N frames
  --first-pixels        report when the first GPU-complete offscreen pixels are readable
  --window KEY         select a window for headless tools (run_windows, App::window)
  --list-windows       list window keys using a deterministic virtual display
  --chrome              draw where macOS puts the traffic lights; list elements overlapping them
  other arguments are passed to the app (quarl::tooling::extra_args))";

// The value as typed (for mark references, the text after "mark:"), or none for a number.
std::optional<std::string> mark_of(const std::string& value) {
  // An offset stays in the returned text: "mark:end+0.5" gives "end+0.5". A bare "mark:" gives an
  // empty text, which still counts as a mark.
  if (!value.starts_with("mark:")) return std::nullopt;
  return value.substr(5);
}

// x,y,w,h in points, each trimmed; none unless exactly four pieces read.
std::optional<Rect> rect_of(std::string_view value) {
  static constexpr float Rect::*kPieces[] = {&Rect::x, &Rect::y, &Rect::w, &Rect::h};
  Rect rect;
  std::size_t n = 0;
  for (std::size_t from = 0;; ++n) {
    const std::size_t comma = value.find(',', from);
    // After the last comma, npos - from is larger than what remains, and substr cuts it at the end
    // of the text.
    const auto piece = read<float>(value.substr(from, comma - from));
    if (!piece) return std::nullopt;
    // Pieces past the fourth are still read and counted but not stored, which keeps the index
    // inside kPieces.
    if (n < 4) rect.*kPieces[n] = *piece;
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  // The break skips ++n, so n is the index of the last piece: 3 for "10,20,300,200", but 4 for
  // five pieces, which are refused.
  if (n + 1 != 4) return std::nullopt;
  return rect;
}

// One bad piece refuses the whole list, and so does a trailing comma, since "360," ends in an
// empty piece. A returned list has at least one width and keeps the typed order and duplicates.
std::optional<std::vector<float>> widths_of(std::string_view value) {
  std::vector<float> out;
  for (std::size_t from = 0;;) {
    const std::size_t comma = value.find(',', from);
    const auto piece = read<float>(value.substr(from, comma - from));
    if (!piece || !positive(*piece)) return std::nullopt;
    out.push_back(*piece);
    if (comma == std::string_view::npos) return out;
    from = comma + 1;
  }
}

constexpr std::array<std::pair<std::string_view, KeysCorner>, 6> kCorners{{
    {"bottom-left", KeysCorner::BottomLeft},
    {"bottom", KeysCorner::Bottom},
    {"bottom-right", KeysCorner::BottomRight},
    {"top-left", KeysCorner::TopLeft},
    {"top", KeysCorner::Top},
    {"top-right", KeysCorner::TopRight},
}};

// The options that take a text as it is typed.
constexpr std::array<std::pair<std::string_view, std::optional<std::string> Args::*>, 14> kTexts{{
    {"--snap", &Args::snap},
    {"--scene", &Args::scene},
    {"--theme", &Args::theme},
    {"--script", &Args::script},
    {"--out", &Args::out},
    {"--tree", &Args::tree},
    {"--trace", &Args::trace},
    {"--strip", &Args::strip},
    {"--window", &Args::window},
    {"--video", &Args::video},
    {"--desktop", &Args::desktop},
    {"--variant", &Args::variant},
    {"--html", &Args::html},
    {"--html-template", &Args::html_template},
}};

// The options that are switches.
constexpr std::array<std::pair<std::string_view, bool Args::*>, 8> kFlags{{
    {"--native", &Args::native},
    {"--trace-all", &Args::trace_all},
    {"--list-scenes", &Args::list_scenes},
    {"--first-pixels", &Args::first_pixels},
    {"--list-windows", &Args::list_windows},
    {"--chrome", &Args::chrome},
    {"--pointer", &Args::pointer},
    {"--whole-window", &Args::whole_window},
}};

// Finds the Args member paired with an option name, or a null member pointer, so the caller can
// test the result and assign through it. The match is exact: "--snap=out.png" is not "--snap".
template <class Member, std::size_t N>
Member member_for(const std::array<std::pair<std::string_view, Member>, N>& table,
                  std::string_view arg) {
  for (const auto& [name, member] : table)
    if (name == arg) return member;
  return nullptr;
}

// A mark reference or a number, for --start and --at.
void time_or_mark(const std::string& v, std::optional<std::string>& mark, auto&& set_time) {
  if (auto m = mark_of(v)) {
    mark = std::move(m);
  } else {
    set_time(num(v));
    // The later option wins: "--start mark:a --start 2" leaves 2 and no mark.
    mark.reset();
  }
}

// The options whose value is a number, a size, a rectangle or a list, each checked as it is read;
// false for an argument that is none of them.
template <class Value>
bool numeric_option(Args& a, const std::string& arg, Value&& value) {
  // Calling value() consumes the next argument, so it is called once, and only in the branch whose
  // option matched. A false result therefore leaves the position unchanged for the next matcher.
  if (arg == "--frames") {
    a.frames = count(value());
  } else if (arg == "--fps") {
    a.fps = num(value());
  } else if (arg == "--start") {
    time_or_mark(value(), a.start_mark, [&](double t) { a.start = t; });
  } else if (arg == "--at") {
    const std::string& v = value();
    // A mark drops an earlier number, as time_or_mark drops an earlier mark for a number, so at
    // and at_mark are not both set.
    if (mark_of(v)) a.at.reset();
    time_or_mark(v, a.at_mark, [&](double t) {
      // The negated test also refuses NaN, which reads as a number but fails both comparisons. The
      // bounds 0 and 86400 themselves pass.
      if (!(t >= 0 && t <= kLatestAt)) die(at_out_of_range(v));
      a.at = t;
    });
  } else if (arg == "--crop") {
    const std::string& v = value();
    // A rectangle is tried first: "10,20,300,200" is added to crops, while "sidebar" becomes the
    // key. Any other value with a comma, such as "10,20,300", is an error, so a key can't contain
    // one. Repeated rectangles add up; a repeated key replaces the earlier one.
    if (const auto rect = rect_of(v)) {
      a.crops.push_back(*rect);
    } else {
      if (v.find(',') != std::string::npos)
        die("--crop is x,y,w,h in points, or an element's key or path");
      a.crop_key = v;
    }
  } else if (arg == "--html-widths") {
    const std::string& v = value();
    auto widths = widths_of(v);
    if (!widths) die(fmt::format("--html-widths is a list of widths above 0: {}", v));
    a.html_widths = std::move(*widths);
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
    // Uses read instead of num so that unreadable text and a value of 0 or less give the same
    // message, naming the option.
    const auto s = read<float>(v);
    if (!s || !positive(*s)) die(fmt::format("--scale is a number above 0: {}", v));
    a.scale = *s;
  } else if (arg == "--size") {
    const std::string& v = value();
    a.size = size_of(v);
    if (!a.size) die(fmt::format("--size is WxH, both above 0: {}", v));
  } else {
    return false;
  }
  return true;
}

// The options whose value is one of a few names; false for an argument that is neither.
template <class Value>
bool choice_option(Args& a, const std::string& arg, Value&& value) {
  if (arg == "--keys-theme") {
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
    // Blanks around the mode are ignored, whereas --keys-theme compares its text as typed. The
    // error still quotes the untrimmed value.
    const std::string_view t = trim(v);
    if (t == "auto" || t == "automatic")
      a.scroll_bars = ScrollBarsMode::Automatic;
    else if (t == "when-scrolling")
      a.scroll_bars = ScrollBarsMode::WhenScrolling;
    else if (t == "always")
      a.scroll_bars = ScrollBarsMode::Always;
    else
      die(fmt::format("--scroll-bars is when-scrolling, always or automatic: {}", v));
  } else {
    return false;
  }
  return true;
}

// --playground and --keys take the next argument only when it fits; `i` moves past it then.
bool optional_value_option(Args& a, const std::string& arg, const std::vector<std::string>& list,
                           std::size_t& i) {
  if (arg == "--playground") {
    // Starts from an empty record, so a repeated --playground without a story clears the earlier
    // one.
    a.playground = Playground{};
    // Anything not starting with "--" is taken as the story, including an argument meant for the
    // application. In "--playground --snap a.png" the story stays unset and --snap is parsed next.
    if (i + 1 < list.size() && !list[i + 1].starts_with("--")) a.playground->story = list[++i];
  } else if (arg == "--keys") {
    a.keys = KeysCorner::BottomLeft;
    if (i + 1 < list.size()) {
      // Only a known corner name is consumed: "--keys top" sets Top and skips "top", while "--keys
      // notes" keeps BottomLeft and leaves "notes" to the main loop.
      for (const auto& [name, corner] : kCorners) {
        if (list[i + 1] == name) {
          a.keys = corner;
          ++i;
          break;
        }
      }
    }
  } else {
    return false;
  }
  return true;
}

// Help ends the process with the usage; the live-editing options with an error.
void stop_on_help_or_live_editing(std::string_view arg) {
  if (arg == "-h" || arg == "--help") {
    std::fputs(fmt::format("{}\n", kUsage).c_str(), stderr);
    std::fflush(stderr);
    // Asking for help is a success, so the status is 0 where die uses 2.
    std::_Exit(0);
  }
  if (arg == "--hot" || arg == "--hot-control" || arg == "--snap-on-patch")
    die("live editing requires the quarl/hot feature; use scripts/quarl-dev");
}

// Options that need another one.
void check_combinations(const Args& a) {
  if (a.variant && !a.playground) die("--variant needs --playground");
  // Applies to a key only; rectangles are kept in crops, which --strip uses as well.
  if (a.crop_key && !a.snap) die("--crop KEY needs --snap");
  if (a.whole_window && (!a.snap || !a.playground))
    die("--whole-window needs --playground and --snap");
}

}  // namespace

std::pair<Args, std::vector<std::string>> Args::parse_split(const std::vector<std::string>& list) {
  Args a;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& arg = list[i];
    // Moves i onto the following argument and returns it, so the loop's ++i continues after it.
    // Any text is accepted, even another option: "--snap --tree" sets snap to "--tree". `arg` is
    // bound to its element before i moves, so the message and later comparisons still see the
    // option.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= list.size()) die(fmt::format("{} needs a value", arg));
      return list[++i];
    };
    if (auto text = member_for(kTexts, arg)) {
      a.*text = value();
      continue;
    }
    if (auto flag = member_for(kFlags, arg)) {
      a.*flag = true;
      continue;
    }
    // Reached only for arguments in option position: in "--scene -h" the "-h" has already been
    // consumed as the scene's name.
    stop_on_help_or_live_editing(arg);
    // The && chain stops at the first matcher that claims the argument. An unknown or misspelled
    // option isn't an error here; it goes to the application in its original order.
    if (!numeric_option(a, arg, value) && !choice_option(a, arg, value) &&
        !optional_value_option(a, arg, list, i))
      rest.push_back(arg);
  }
  check_combinations(a);
  return {std::move(a), std::move(rest)};
}

Args Args::parse() {
  // The kernel's copy of argv: each argument ends with a NUL.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> list;
  // Splitting at NUL keeps empty arguments: two NULs in a row yield an empty string. getline
  // clears the string before filling it, so reusing `arg` after the move is fine.
  for (std::string arg; std::getline(file, arg, '\0');) list.push_back(std::move(arg));
  // The first entry is the program's name. Without a readable /proc the list is empty, and erasing
  // from an empty vector would be undefined.
  if (!list.empty()) list.erase(list.begin());
  return parse_from(list);
}

Args Args::parse_from(const std::vector<std::string>& list) {
  auto [a, rest] = parse_split(list);
  // Later calls still return their own Args, but their leftover arguments are discarded.
  std::call_once(extra_once, [&] { extra_list = std::move(rest); });
  // `a` is a structured binding, not a local variable, so a plain return would copy the record.
  return std::move(a);
}

}  // namespace quarl::tooling::args

namespace quarl::tooling {
// Reads the list without going through extra_once, so other threads should call it after the first
// parse has finished; before any parse the list is empty. The reference stays valid because the
// list is filled just once.
const std::vector<std::string>& extra_args() { return args::extra_list; }
}  // namespace quarl::tooling
