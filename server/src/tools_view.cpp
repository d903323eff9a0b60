// inspect and screenshot: the tools that show an app to the agent.
#include <fmt/format.h>

#include <algorithm>

#include "common/text.h"
#include "policy.h"
#include "tools_handlers.h"

namespace oculet_mcp::tools {
namespace {

// The largest window side a screenshot may ask for; a window's own maximum may be smaller.
constexpr int kMaxWindowSide = 10000;

// Used on macOS when a capability is missing, by both macos_window() and prepare(). It follows a
// colon in those messages, so it starts in lower case and has no full stop.
constexpr std::string_view kOldHarness =
    "the app's Oculet harness is older than this server; update the package or rebuild the app";

// What the target says it can do, by name. A target without info has reported nothing: Quarl then
// gets a fixed pair, and other platforms get an empty list, so the has() checks on it fail and the
// feature is refused with a reason.
std::vector<std::string> capabilities(const targets::Target& target) {
  if (!target.info) {
    if (target.platform == "quarl") return {"appearance", "resize"};
    return {};
  }
  return hub::text_elements((*target.info)["capabilities"]);
}

// Compares whole names exactly, case included.
bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

// The picture's source once the agent's wish, the user's policy and the platform are weighed.
enum class Source { screen, app };

// What screenshot() has settled before the capture, handed to whichever function takes the
// picture. An unset node and element mean the whole window. window may differ from the one in the
// call, because a resolved selector brings its own.
struct Shot {
  backend::Window window;
  backend::NodeId node;
  std::optional<tree::Frame> element;
  std::string subject;
  double scale = 1;
  bool shadow = false;
  std::string notes;  // "; detail; detail" of the actions before the shot, or empty
  std::string summary;
};

// A picture of the screen, or the reason there is none.
using ScreenShot = std::expected<Image, std::string>;

// A failure here needn't end the call: screenshot() puts the text into the caption of the app's
// own drawing unless the user's rule forbids that. So the messages are clauses that read well
// after a semicolon.
ScreenShot macos_window(const Call& call, const std::vector<std::string>& caps, const Shot& shot,
                        std::string_view alternative) {
  if (!has(caps, "windowCapture")) {
    // A harness that reports appearance but not windowCapture is recent enough, so the system
    // version is to blame. With neither reported, the harness itself is too old.
    if (has(caps, "appearance")) return failure("capturing the window needs macOS 14.4 or later");
    return failure(fmt::format("the window couldn't be captured: {}", kOldHarness));
  }
  // The source member asks for the window capture. The last request in screenshot() leaves it out
  // and gets the app's own drawing from the same backend call.
  json::Value options = json::Object{{"scale", shot.scale}, {"source", "window"}};
  if (shot.shadow) options["shadow"] = true;
  auto png = call.backend.screenshot_with(shot.window, shot.node, options);
  if (!png) return failure(fmt::format("the window couldn't be captured ({})", png.error()));
  // An element takes precedence over the shadow: with both asked for, the caption says that the
  // picture is cropped and doesn't mention a shadow.
  std::string_view framing = shot.node     ? "cropped to it"
                             : shot.shadow ? "with its title bar, toolbar and shadow on a "
                                             "transparent background"
                                           : "with its title bar and toolbar, no shadow";
  return Image{std::move(*png),
               fmt::format("screenshot of {} as the window server draws it, {}, without anything "
                           "covering it, at {}\u00d7 ({}){} [{}]",
                           shot.subject, framing, number_text(shot.scale), alternative, shot.notes,
                           shot.summary)};
}

ScreenShot device_screen(const Call& call, const Shot& shot, std::string_view alternative) {
  DeviceScreens& screens = call.screens;
  auto device = screens.device(call.target);
  // Two levels of result: an error means that looking for the device failed, while an empty value
  // inside a success means that this platform has none.
  if (!device) return failure(fmt::format("the screen couldn't be captured ({})", device.error()));
  if (!*device) return failure("this platform has no device screen to capture");
  // A failed window list is treated as an empty one, and in_front() judges that.
  std::vector<json::Value> windows = call.backend.windows().value_or(std::vector<json::Value>{});
  // Has to come before the capture, as the device screen shows whatever is on top and not
  // necessarily this app.
  if (!screens.in_front(windows)) {
    return failure("the app isn't in front, so the screen would show something else");
  }
  // Passes the element's frame, where macos_window() passes its node id.
  auto captured = screens.capture(**device, windows, shot.window, shot.element);
  if (!captured) {
    return failure(fmt::format("the screen couldn't be captured ({})", captured.error()));
  }
  return Image{
      std::move(captured->png),
      fmt::format("screenshot of {} from the {} screen, as the user sees it ({}); {}{} [{}]",
                  shot.subject, (*device)->description, captured->note, alternative, shot.notes,
                  shot.summary)};
}

// Switches appearance and resizes as asked; gives the notes text of what was done. Every argument
// is judged before anything changes, and the resize, which the window itself may still refuse,
// goes first: a refused call leaves the app as it was.
std::expected<std::string, std::string> prepare(const Call& call,
                                                const std::vector<std::string>& caps) {
  // Affects only the wording of the refusals below: on macOS a missing capability points to an old
  // harness, elsewhere to the platform.
  bool macos = call.target.platform == "macos";
  auto appearance = text_arg(call.arguments, "appearance");
  if (appearance) {
    if (*appearance != "light" && *appearance != "dark" && *appearance != "system") {
      return failure(fmt::format("appearance must be light, dark or system, not {}",
                                 oculet::text::quoted(*appearance)));
    }
    if (!has(caps, "appearance")) {
      return failure(fmt::format("this app can't switch appearance: {}",
                                 macos ? kOldHarness : "only macOS and Quarl apps can"));
    }
  }
  std::optional<std::pair<double, double>> size;
  // An explicit null counts as not given, the same as for scale in screenshot().
  if (const json::Value* given = call.arguments.find("size"); given && !given->is_null()) {
    auto width = (*given)["width"].as_number();
    auto height = (*given)["height"].as_number();
    // Written as a negated comparison so that NaN is refused too, since it compares false with
    // everything. A size of 0.5 by 300 fails as well.
    if (!width || !height || !(*width >= 1) || !(*height >= 1)) {
      return failure("size needs width and height in points, each at least 1");
    }
    if (!has(caps, "resize")) {
      return failure(fmt::format("this app's windows can't be resized: {}",
                                 macos ? kOldHarness : "only macOS and Quarl windows can"));
    }
    // The limit itself is allowed: 10000 passes and 10000.5 is refused.
    if (*width > kMaxWindowSide || *height > kMaxWindowSide) {
      return failure(
          fmt::format("size {} x {} is larger than a window can be (at most {} x {} points)",
                      number_text(*width), number_text(*height), kMaxWindowSide, kMaxWindowSide));
    }
    size.emplace(*width, *height);
  }
  std::vector<std::string> notes;
  std::string resized;
  if (size) {
    auto detail = call.backend.act(
        call.window,
        json::Object{{"action", "resize"}, {"width", size->first}, {"height", size->second}});
    if (!detail) return failure(std::move(detail.error()));
    // Held back so that the caption can name the appearance first, although the resize ran first.
    resized = std::move(*detail);
  }
  if (appearance) {
    // No window is passed, because the appearance belongs to the whole app; the resize above names
    // one.
    auto detail = call.backend.act(
        std::nullopt, json::Object{{"action", "appearance"}, {"appearance", *appearance}});
    if (!detail) return failure(std::move(detail.error()));
    notes.push_back(std::move(*detail));
  }
  if (size) notes.push_back(std::move(resized));
  if (notes.empty()) return std::string();
  // The leading separator lets captions append the text directly: two notes A and B give "; A; B".
  // With no notes the string stays empty and the caption shows no stray semicolon.
  return fmt::format("; {}", fmt::join(notes, "; "));
}

}  // namespace

// The tree is fetched before the format is judged, so a fetch error is reported ahead of an
// unknown format.
Result inspect(const Call& call) {
  std::string format = text_arg(call.arguments, "format").value_or("outline");
  // Compares an optional with true: a missing value, or the string "true", counts as false.
  bool a11y = call.arguments["a11y"].as_bool() == true;
  auto fetched = a11y ? call.backend.tree_a11y(call.window) : call.backend.tree(call.window);
  if (!fetched) return failure(std::move(fetched.error()));
  if (format == "outline") {
    std::string text =
        fmt::format("{} \u2014 window {}", call.target.summary(), tree::quote(fetched->window));
    // The list is an extra. It is left out if it can't be read or if there are fewer than two
    // windows, and the outline is still returned.
    if (auto windows = call.backend.windows(); windows && windows->size() >= 2) {
      text += fmt::format("\nwindows: {}", fmt::join(format_windows(*windows), ", "));
    }
    text += '\n';
    text += tree::outline(fetched->root);
    return Text{std::move(text)};
  }
  if (format == "json") {
    // Written directly: trees can hold thousands of nodes.
    std::string text = R"({"root":)";
    fetched->root.write_json(text);
    // root comes before window to keep the members in name order, as write_node() does inside the
    // tree.
    text += R"(,"window":)";
    json::dump_string(text, fetched->window);
    text += '}';
    return Text{std::move(text)};
  }
  return failure(
      fmt::format("format must be outline or json, not {}", oculet::text::quoted(format)));
}

// Runs in a fixed order: check the arguments, change the app in prepare(), weigh the user's rule,
// find the element, then capture. A failed screen capture falls through to the app's own drawing
// unless the user's rule allows only the screen.
Result screenshot(const Call& call) {
  const json::Value& args = call.arguments;
  auto source_arg = text_arg(args, "source");
  if (source_arg && *source_arg != "screen" && *source_arg != "app") {
    return failure(
        fmt::format("source must be screen or app, not {}", oculet::text::quoted(*source_arg)));
  }
  Shot shot;
  shot.summary = call.target.summary();
  if (const json::Value* scale = args.find("scale"); scale && !scale->is_null()) {
    auto n = scale->as_number();
    // The range is tested in the positive and then negated, which also refuses NaN. 0.5 and 3
    // pass; 0 and 3.01 do not.
    if (!n || !(*n > 0 && *n <= 3)) {
      return failure(
          fmt::format("scale must be a number above 0 and at most 3, not {}", json::dump(*scale)));
    }
    shot.scale = *n;
  }
  shot.shadow = args["shadow"].as_bool() == true;
  std::vector<std::string> caps = capabilities(call.target);
  // Comes before the selector is resolved, so that the element's frame is read after any resize
  // and fits the window in the picture.
  auto notes = prepare(call, caps);
  if (!notes) return failure(std::move(notes.error()));
  shot.notes = std::move(*notes);

  bool simulator = call.target.info && (*call.target.info)["simulator"].as_bool() == true;
  std::optional<std::string_view> key;
  // The key stays empty when the platform is unknown, and the rule is then looked up by app id
  // alone.
  if (call.target.platform) key = policy::platform_key(*call.target.platform, simulator);
  policy::Choice choice = policy::Screenshots::load().rule_for(call.target.app_id, key);
  // An Android target counts as a physical phone unless its info says simulator, so one without
  // info does too.
  bool phone = call.target.platform == "android" && !simulator;
  // The first match wins: the user's rule, then the agent's wish, then the platform's default.
  // With a rule of screen, a call that asks for app still gets the screen; with no rule and no
  // wish, a physical phone gets app.
  Source source = choice.rule == policy::Rule::screen ? Source::screen
                  : choice.rule == policy::Rule::app  ? Source::app
                  : source_arg ? (*source_arg == "app" ? Source::app : Source::screen)
                  : phone      ? Source::app
                               : Source::screen;

  if (auto target = text_arg(args, "target")) {
    auto resolved = resolve_target(call.backend, call.window, *target);
    if (!resolved) return failure(std::move(resolved.error()));
    shot.window = resolved->window;
    shot.node = resolved->node.id;
    shot.element = resolved->node.frame;
    shot.subject = resolved->node.describe();
  } else {
    shot.window = call.window;
    shot.subject = fmt::format("window {}", call.window.value_or("(key)"));
  }

  // Tells the agent why it got the app's drawing. It stays empty when the agent asked for that
  // itself and no rule imposed it.
  std::string fallback;
  if (source == Source::app && choice.rule == policy::Rule::app) {
    fallback = fmt::format("; Oculet's settings allow only the app's drawing {}", choice.reason);
  } else if (source == Source::app && !source_arg && phone) {
    fallback =
        "; on a physical phone the screen can show notifications and other apps, so pass source: "
        "\"screen\" to capture it";
  }

  if (source == Source::screen) {
    std::string alternative =
        choice.rule == policy::Rule::screen
            ? fmt::format("Oculet's settings allow only device screenshots {}", choice.reason)
            : R"(source: "app" has the app draw it instead)";
    ScreenShot picture = call.target.platform == "macos"
                             ? macos_window(call, caps, shot, alternative)
                             : device_screen(call, shot, alternative);
    if (picture) return std::move(*picture);
    // The app's drawing is no way out here, because the user's rule excludes it, so the call fails
    // and names the setting.
    if (choice.rule == policy::Rule::screen) {
      return failure(fmt::format(
          "Oculet's settings allow only device screenshots {}, and {}. Change it in Oculet \u203a "
          "Settings \u203a Screenshots.",
          choice.reason, picture.error()));
    }
    // Carries the reason into the caption of the app's drawing; without it the agent couldn't tell
    // that the picture isn't the screen it wanted.
    fallback = "; " + picture.error();
  }

  auto png =
      call.backend.screenshot_with(shot.window, shot.node, json::Object{{"scale", shot.scale}});
  if (!png) return failure(std::move(png.error()));
  return Image{
      std::move(*png),
      fmt::format("screenshot of {}, drawn by the app at {}\u00d7: its own window only, "
                  "without the keyboard, system UI or anything on top{}{} [{}]",
                  shot.subject, number_text(shot.scale), fallback, shot.notes, shot.summary)};
}

}  // namespace oculet_mcp::tools
