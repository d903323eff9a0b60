// The tool catalogue: every word here reaches the agent and is all it learns about the tools, so
// the texts, names and stated defaults are part of the interface.
#include <initializer_list>
#include <utility>

#include "common/text.h"
#include "tools.h"

namespace oculet_mcp::tools {
namespace {

// Shared wording for the app parameter, so an edit here changes several tools at once. attach
// doesn't use it, because its app is the name of a process to look for and not an id from the apps
// tool.
constexpr std::string_view kAppText =
    "Target app id from the apps tool. Optional when only one app is running or one was just "
    "launched.";
// Meant for tools that act on a window listed by inspect. launch has a window parameter with its
// own text, since there it is a Quarl window key given before the app runs.
constexpr std::string_view kWindowText = "Window id from inspect. Defaults to the key window.";
// The full selector syntax, given to click, fill and wait_for. screenshot, press_key and scroll
// take a selector too but describe it in their own short text, so the agent learns the syntax from
// this string alone.
constexpr std::string_view kSelectorText =
    "Element selector: #id, role:button, \"Exact name\", ~\"contains\", nth:2. Terms combine, "
    "e.g. role:button \"Save\".";

using Properties = std::initializer_list<std::pair<std::string_view, json::Value>>;

// A bare schema for nested places, such as the items of an array or the values of a map, where the
// outer property already carries the description.
json::Value of_type(std::string_view type) { return json::Object{{"type", type}}; }

// Keeps the order of the words. An empty list gives an empty JSON array and not null, which the
// required member of launch relies on.
json::Value string_array(std::initializer_list<std::string_view> words) {
  json::Array array;
  for (std::string_view w : words) array.emplace_back(w);
  return array;
}

// Takes the schema by value, so callers can pass a braced literal and this function may change its
// own copy. A description already in the schema would be overwritten.
json::Value described(json::Object schema, std::string_view description) {
  schema["description"] = description;
  return schema;
}

// The enum tells the agent the choices but checks nothing here. The handlers compare the same
// words again: screenshot() tests source, prepare() tests appearance and inspect() tests format,
// so a word added to one side must be added to the other.
json::Value one_of(std::initializer_list<std::string_view> values, std::string_view description) {
  return described({{"type", "string"}, {"enum", string_array(values)}}, description);
}

// A JSON Schema type may be an array of type names, and a value then passes if it matches one of
// them: both true and a device name are valid for simulator.
json::Value boolean_or_string(std::string_view description) {
  return described({{"type", string_array({"boolean", "string"})}}, description);
}

// The items schema applies to each entry, so ["-v", "3"] passes and ["-v", 3] does not.
json::Value string_list(std::string_view description) {
  return described({{"type", "array"}, {"items", of_type("string")}}, description);
}

// Here additionalProperties is a schema instead of false: the keys are free and the values must be
// strings. {"DEBUG": "1"} passes, {"DEBUG": 1} does not.
json::Value string_map(std::string_view description) {
  return described({{"type", "object"}, {"additionalProperties", of_type("string")}}, description);
}

// The only property without a description.
json::Value modifier_list() {
  // The enum belongs to the items and not to the array, so it limits each entry: ["cmd", "shift"]
  // is valid, while a plain "cmd" is not, since the property itself must be an array.
  json::Object items{{"type", "string"}, {"enum", string_array({"cmd", "shift", "alt", "ctrl"})}};
  return json::Object{{"type", "array"}, {"items", std::move(items)}};
}

// Both sides are required because prepare() refuses a size that lacks one of them. The nested
// object closes itself with its own additionalProperties, as the outer schema's setting doesn't
// reach into it.
json::Value size_object(std::string_view description) {
  json::Object properties{{"width", property("number", "Width in points.")},
                          {"height", property("number", "Height in points.")}};
  return described({{"type", "object"},
                    {"properties", std::move(properties)},
                    {"required", string_array({"width", "height"})},
                    {"additionalProperties", false}},
                   description);
}

// Wraps the properties in an object schema and adds the name and description. required has three
// cases: nullopt leaves the member out, an empty list writes an empty array, and a filled list
// names the arguments a call can't do without.
json::Value tool(std::string_view name, std::string_view description, Properties properties,
                 std::optional<std::initializer_list<std::string_view>> required) {
  json::Object props;
  // The elements of an initializer_list are const, so each schema is copied. If a key is listed
  // twice, the later entry silently replaces the earlier one.
  for (const auto& [key, schema] : properties) props.insert_or_assign(std::string(key), schema);
  json::Object schema;
  schema["type"] = "object";
  schema["properties"] = std::move(props);
  // Tests whether a list was given, not whether it has words in it, so an empty list still writes
  // the member.
  if (required) schema["required"] = string_array(*required);
  // Closes the schema, so a misspelt argument name counts as invalid instead of being an unknown
  // extra. A new argument in a handler therefore needs its entry in the catalogue as well.
  schema["additionalProperties"] = false;
  json::Object t;
  t["name"] = name;
  t["description"] = description;
  t["inputSchema"] = std::move(schema);
  return t;
}

}  // namespace

// Stands outside the unnamed namespace, unlike the other schema helpers, so it has external
// linkage and other sources can call it.
json::Value property(std::string_view type, std::string_view description) {
  return described({{"type", type}}, description);
}

// Missing, not a string and blank all give nullopt, so callers treat them alike and use their
// default. Other text comes back untrimmed: "  " reads as absent, but " app " keeps its spaces and
// then fails an exact comparison such as the one for source. Don't use it where blank text has a
// meaning.
std::optional<std::string> text_arg(const json::Value& arguments, std::string_view key) {
  const std::string* s = arguments[key].as_string();
  if (s == nullptr || oculet::text::trim(*s).empty()) return std::nullopt;
  return *s;
}

// Builds the whole list anew on each call. The order of the push_back calls is the order in which
// the tools are listed.
json::Value definitions() {
  // Passed as the last argument of tool(), it leaves required out of the schema altogether.
  constexpr auto none = std::nullopt;
  json::Array tools;

  // Takes no arguments: the empty braces give an empty properties object, and the closed schema
  // rules out anything else.
  tools.push_back(tool("apps",
                       "List the apps you can drive: id, name, platform, how each is reached, its "
                       "hooks, and which one is active.",
                       {}, none));

  // No single argument is required, since an installed Android package can be started by package
  // without a path. The list is given but empty, so this schema carries an empty required array
  // where tools declared with none have no such member.
  tools.push_back(tool(
      "launch",
      "Start an app and make it the active target once its harness answers. Takes a macOS .app "
      "bundle, a plain executable, a Simulator .app (simulator), an Android .apk or installed "
      "package (android), or a Quarl app binary (quarl: true).",
      {
          {"path", property("string", "Path to the .app bundle, executable or Android .apk.")},
          {"args", string_list("Command-line arguments.")},
          {"env", string_map("Extra environment variables.")},
          {"simulator",
           boolean_or_string("Install and launch on a Simulator (iOS, tvOS, watchOS or visionOS, "
                             "from the app's Info.plist): true for a booted one, or a device name "
                             "or UDID.")},
          {"quarl",
           property("boolean",
                    "Drive a Quarl app headlessly through its --script/--tree/--snap CLI.")},
          {"window", property("string", "Quarl only: window key for multi-window apps.")},
          {"inject",
           property("boolean",
                    "Preload the harness (DYLD_INSERT_LIBRARIES) into an app that doesn't "
                    "embed Oculet. Needs a Debug build without Hardened Runtime.")},
          {"android", property("boolean",
                               "Install and launch on an Android emulator or USB device through "
                               "adb.")},
          {"package", property("string",
                               "Android only: an installed package to start, or the APK's package "
                               "if it can't be read.")},
          {"device", property("string",
                              "Android only: the adb serial of the device (default: the first adb "
                              "sees).")},
          {"timeout_ms", property("integer",
                                  "How long to wait for the app to answer (default 30000; 60000 on "
                                  "Android).")},
      },
      std::initializer_list<std::string_view>{}));

  // Either pid or app names the process. The schema doesn't express that choice: it lets a call
  // through with one, both or neither.
  tools.push_back(tool(
      "attach",
      "Load the harness into an already-running macOS or Simulator app that doesn't embed Oculet, "
      "using lldb, then make it active. Needs a debuggable (Debug) build. Simulator apps take "
      "about 30 s.",
      {
          {"pid", property("integer", "Process id.")},
          {"app", property("string", "Process name, when you don't know the pid.")},
          {"timeout_ms", property("integer",
                                  "How long lldb may take (default 60000, or 120000 for Simulator "
                                  "apps).")},
      },
      none));

  // format and a11y are independent, so the accessibility facts can be had in either format. The
  // default named in the text is the fallback that inspect() applies when format is absent.
  tools.push_back(tool(
      "inspect",
      "Show the UI tree of the app's window: one line per element with role, name, value, #id and "
      "flags. Use the #id or name to target elements in other tools. Pass a11y: true for "
      "accessibility audits.",
      {
          {"app", property("string", kAppText)},
          {"window", property("string", kWindowText)},
          {"format", one_of({"outline", "json"},
                            "outline (default, compact) or json (full tree with frames).")},
          {"a11y",
           property("boolean",
                    "Add accessibility facts for audits: the label, hint and traits assistive tech "
                    "gets, visible text, font size and Dynamic Type, measured text contrast, and "
                    "visible text or touch targets assistive tech can't reach. Frames give target "
                    "sizes.")},
      },
      none));

  // The limits and defaults in these texts also live in code: scale 1 and no shadow are the
  // initial values in Shot, and the top scale of 3 is tested in screenshot(). Change both places
  // together. appearance and size alter the app itself and outlast the shot, which is why their
  // texts say so.
  tools.push_back(tool(
      "screenshot",
      "PNG of the screen or one element. On Simulators and Android it's the real screen (keyboard, "
      "alerts, whatever is on top); on macOS it's the app's window as drawn on screen, title bar "
      "and toolbar included. Pixels are points unless you pass scale. The caption says which.",
      {
          {"app", property("string", kAppText)},
          {"window", property("string", kWindowText)},
          {"target", property("string", "Optional selector to crop to one element.")},
          {"source",
           one_of({"screen", "app"},
                  "screen (default): what the user sees, where it can be captured. app: the app "
                  "draws its own window, which works while it's covered or in the background but "
                  "leaves out the keyboard, system UI and other apps. The user can fix either one "
                  "per platform or app in Oculet's settings; the caption says when that applies.")},
          {"scale",
           property("number",
                    "Pixels per point for the window capture on macOS and for the app's "
                    "drawing (Quarl included): 1 (default) to 3. Pass 2 for Retina images. "
                    "Device screens keep their own resolution.")},
          {"shadow", property("boolean",
                              "macOS window capture: keep the window's shadow, on a transparent "
                              "background. Default false: the window alone, with transparent "
                              "rounded corners.")},
          {"appearance", one_of({"light", "dark", "system"},
                                "macOS and Quarl: switch the app to light or dark mode before the "
                                "shot, or back to the system's (Quarl's default is dark). It stays "
                                "that way until changed.")},
          {"size", size_object("macOS: resize the window to this frame size in points, title bar "
                               "included, before the shot. Quarl: the viewport size in points. It "
                               "stays that way. With scale 2, a 1200 \u00d7 800 window is a "
                               "2400 \u00d7 1600 PNG.")},
      },
      none));

  // There are two ways to say where to press, target or x with y, so nothing is marked as
  // required. The description steers the agent to selectors because rows often ignore the
  // synthetic click.
  tools.push_back(tool(
      "click",
      "Press an element (its primary action: press a button, toggle a switch, select a row), or "
      "press at x, y in window points. Target rows and controls by selector: x, y is a synthetic "
      "click that list and sidebar rows often ignore.",
      {
          {"app", property("string", kAppText)},
          {"window", property("string", kWindowText)},
          {"target", property("string", kSelectorText)},
          {"x", property("number", "X in window points (use with y instead of target).")},
          {"y", property("number", "Y in window points.")},
      },
      none));

  // An empty text is a valid request that clears the field, so it must be told apart from a
  // missing one. text_arg() can't do that; required_text() lets blank text pass.
  tools.push_back(tool(
      "fill",
      "Replace the text of a field, typing it through the real input path so change handlers fire.",
      {
          {"app", property("string", kAppText)},
          {"window", property("string", kWindowText)},
          {"target", property("string", kSelectorText)},
          {"text", property("string", "The new text. An empty string clears the field.")},
      },
      std::initializer_list<std::string_view>{"target", "text"}));

  // key is free text and not an enum, because a single character is allowed besides the listed
  // names. One space is such a character, and text_arg() would report it as absent.
  tools.push_back(tool(
      "press_key",
      "Send a key to the focused element (or focus target first): Enter, Tab, Escape, Backspace, "
      "Delete, Space, ArrowUp/Down/Left/Right, Home, End, PageUp, PageDown, or one character.",
      {
          {"app", property("string", kAppText)},
          {"window", property("string", kWindowText)},
          {"key", property("string", "Key name or a single character.")},
          {"modifiers", modifier_list()},
          {"target", property("string", "Optional selector to focus before the key.")},
      },
      std::initializer_list<std::string_view>{"key"}));

  // The direction names the side whose content comes into view, not the movement of the content,
  // hence the short note on down. Without a target the largest scroll view on screen is meant.
  tools.push_back(tool(
      "scroll", "Scroll a scroll view (or the largest one on screen) in a direction.",
      {
          {"app", property("string", kAppText)},
          {"window", property("string", kWindowText)},
          {"target",
           property("string", "Optional selector of the scroll view or an element inside it.")},
          {"direction", one_of({"up", "down", "left", "right"}, "down reveals content below.")},
          {"amount", property("number", "Distance in points (default 300).")},
      },
      std::initializer_list<std::string_view>{"direction"}));

  // Only target is required; state and timeout_ms carry their defaults in their descriptions.
  // within narrows the search to a container, which helps when the same name occurs in several
  // places.
  tools.push_back(tool(
      "wait_for", "Wait until an element appears (visible) or disappears (gone).",
      {
          {"app", property("string", kAppText)},
          {"window", property("string", kWindowText)},
          {"target", property("string", kSelectorText)},
          {"within", property("string", "Optional selector of a container: only look inside it.")},
          {"state", one_of({"visible", "gone"}, "Default visible.")},
          {"timeout_ms", property("integer", "Default 5000.")},
      },
      std::initializer_list<std::string_view>{"target"}));

  // Has no window parameter, since a hook is registered by the app and not by a window.
  tools.push_back(tool(
      "run_hook",
      "Run a named hook the app registered (for example reset or seed). List hooks with the apps "
      "tool.",
      {
          {"app", property("string", kAppText)},
          {"name", property("string", "Hook name.")},
      },
      std::initializer_list<std::string_view>{"name"}));

  // grep is described as contained text, so the agent shouldn't expect pattern syntax. Like
  // run_hook, the tool addresses an app and has no window parameter.
  tools.push_back(
      tool("logs",
           "Show what the app recently printed to stdout and stderr (print, NSLog), newest last.",
           {
               {"app", property("string", kAppText)},
               {"grep", property("string", "Only lines containing this text (case-insensitive).")},
               {"stream", one_of({"stdout", "stderr"}, "Only this stream.")},
               {"limit", property("integer", "How many lines (default 100, at most 2000).")},
           },
           none));

  return tools;
}

}  // namespace oculet_mcp::tools
