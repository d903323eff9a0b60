// Actions on a headless session: input becomes timestamped script events, appended and checked by
// replaying the script at once; the two view actions change the options of later runs instead.
#include <fmt/format.h>

#include <algorithm>

#include "common/text.h"
#include "quarl.h"
#include "selector.h"

namespace oculet_mcp::quarl {
namespace {

namespace text = oculet::text;

// Seconds of virtual time.
constexpr double kTapAdvance = 0.43;
// The clock moves this far after a lone key press, and fill adds the same amount after its last
// typed character.
constexpr double kKeyAdvance = 0.35;
constexpr double kScrollAdvance = 0.8;
constexpr double kScrollDuration = 0.3;
// Both offsets count from the tap that starts a fill. This one must stay below kTypingOffset, or
// the text would arrive before the old content is selected.
constexpr double kSelectAllOffset = 0.15;
constexpr double kTypingOffset = 0.25;
// Lengthens the clock advance with the text, so that a long fill is replayed to its end: 20
// characters add 0.7 s.
constexpr double kPerCharacter = 0.035;

std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

std::string at(double seconds) { return fmt::format("{:.3f}", seconds); }

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "é" stored
// as two bytes counts as 1, while a letter followed by a combining accent counts as 2.
std::size_t scalar_count(std::string_view s) {
  return static_cast<std::size_t>(std::ranges::count_if(
      s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

json::Value event(double t, std::string_view type) {
  return json::Object{{"t", t}, {"type", type}};
}

// Translates the agent's key names to those the script uses; a name not listed here passes through
// unchanged.
std::string key_name(const std::string& key) {
  if (key == "Space") return " ";
  if (key == "ArrowUp") return "Up";
  if (key == "ArrowDown") return "Down";
  if (key == "ArrowLeft") return "Left";
  if (key == "ArrowRight") return "Right";
  return key;
}

std::string coordinate(const json::Value& v) {
  if (auto n = v.as_number()) return text::number_text(*n);
  return json::dump(v);
}

}  // namespace

// Members of the target overwrite members of the same name in the event. A target that is not an
// object leaves the event as it was.
json::Value merge_target(json::Value event, const json::Value& target) {
  if (const json::Object* members = target.as_object()) {
    for (const auto& [name, value] : *members) event[name] = value;
  }
  return event;
}

// A key wins over coordinates, and coordinates count only when both are present.
std::string describe_target(const json::Value& target) {
  if (const std::string* key = target["key"].as_string()) return fmt::format("key {}", *key);
  const json::Value* x = target.find("x");
  const json::Value* y = target.find("y");
  if (x && y) return fmt::format("({}, {})", coordinate(*x), coordinate(*y));
  return "the window";
}

// Compares by area with a strict "greater than", so among equal views the first in depth-first
// order stays. Returns null when the tree has no scroll view; the pointer is into `root` and lives
// no longer than it.
const tree::Node* largest_scroll_view(const tree::Node& root) {
  const tree::Node* kept = nullptr;
  auto visit = [&](auto& self, const tree::Node& node) -> void {
    if (node.role == "scrollview" &&
        (!kept || node.frame.w * node.frame.h > kept->frame.w * kept->frame.h)) {
      kept = &node;
    }
    for (const tree::Node& child : node.children) self(self, child);
  };
  visit(visit, root);
  return kept;
}

// The script and clock are changed first because read_tree replays whatever the session holds at
// that moment. The changed clock and event count also keep it from answering out of the cache.
backend::Result<void> QuarlSession::replay(std::vector<json::Value> events, double advance) {
  std::size_t count = events_.size();
  double clock = clock_;
  for (json::Value& e : events) events_.push_back(std::move(e));
  clock_ += advance;
  auto read = read_tree(*this);
  if (read) return {};
  // Only the tail appended above is cut off, so earlier events survive a rejected action and the
  // session can go on from its previous state.
  events_.resize(count);
  clock_ = clock;
  cache_.reset();
  return fail(fmt::format("Quarl rejected the action: {}", read.error()));
}

// A tree that cannot be read counts as "not secure".
bool QuarlSession::focus_is_secure() {
  auto read = read_tree(*this);
  if (!read) return false;
  const tree::Node* found = nullptr;
  auto visit = [&](auto& self, const tree::Node& node) -> void {
    auto focused = node.states.find("focused");
    // The state must be JSON true, not merely present. The search stops at the first focused node,
    // since no further child is entered once one is found.
    if (focused != node.states.end() && focused->second == json::Value(true)) found = &node;
    for (const tree::Node& child : node.children) {
      if (!found) self(self, child);
    }
  };
  visit(visit, (*read)->root);
  return found && found->role == "securefield";
}

// Resolves an id against the tree as it is before the action. Ids exist only in the targets of
// that tree, so one from an earlier inspection can be gone.
backend::Result<json::Value> QuarlSession::target_of(std::string_view id) {
  auto read = read_tree(*this);
  if (!read) return std::unexpected(std::move(read.error()));
  auto found = (*read)->targets.find(id);
  if (found == (*read)->targets.end()) {
    return fail(fmt::format("no element with id {} at t={}; the UI may have changed, inspect again",
                            text::quoted(id), at((*read)->clock)));
  }
  return found->second;
}

backend::Result<std::string> QuarlSession::act(const backend::Window& window, json::Value params) {
  // The window comes first because the tree, and with it the targets looked up below, belongs to
  // the selected window.
  if (auto chosen = select_window(window); !chosen) return std::unexpected(chosen.error());
  std::string action(params["action"].string_or(""));
  const std::string* node = params["node"].as_string();
  // Taken before replay moves the clock: events are stamped with this time, and the replies name
  // it as the start of the action. In a new session the first tap is at 0.500 and leaves the clock
  // at 0.93.
  double t = clock_;

  if (action == "press" || action == "focus") {
    if (!node) return fail("press needs a node");
    auto target = target_of(*node);
    if (!target) return std::unexpected(std::move(target.error()));
    auto replayed = replay({merge_target(event(t, "tap"), *target)}, kTapAdvance);
    if (!replayed) return std::unexpected(std::move(replayed.error()));
    return fmt::format("tapped {} at t={}", describe_target(*target), at(t));
  }

  if (action == "pressAt") {
    auto x = params["x"].as_number();
    if (!x) return fail("pressAt needs x");
    auto y = params["y"].as_number();
    if (!y) return fail("pressAt needs y");
    json::Value tap = event(t, "tap");
    tap["x"] = *x;
    tap["y"] = *y;
    auto replayed = replay({std::move(tap)}, kTapAdvance);
    if (!replayed) return std::unexpected(std::move(replayed.error()));
    return fmt::format("tapped ({}, {}) at t={}", text::number_text(*x), text::number_text(*y),
                       at(t));
  }

  if (action == "fill") {
    if (!node) return fail("fill needs a node");
    std::string typed(params["text"].string_or(""));
    auto target = target_of(*node);
    if (!target) return std::unexpected(std::move(target.error()));
    // Selecting everything after the tap makes the new text replace the old content instead of
    // being inserted into it.
    json::Value select_all = event(t + kSelectAllOffset, "key");
    select_all["name"] = "a";
    select_all["cmd"] = true;
    std::vector<json::Value> events{merge_target(event(t, "tap"), *target), std::move(select_all)};
    double typing = t + kTypingOffset;
    double end = typing;
    std::size_t count = scalar_count(typed);
    if (!typed.empty()) {
      json::Value type = event(typing, "type");
      type["text"] = typed;
      events.push_back(std::move(type));
      end = typing + kPerCharacter * static_cast<double>(count);
    } else {
      // With nothing to type, a Backspace deletes the selection; without it the old content would
      // stay.
      json::Value erase = event(typing, "key");
      erase["name"] = "Backspace";
      events.push_back(std::move(erase));
    }
    // The advance covers the typing offset, the typing and the key pause. Four characters give
    // 0.25 + 4 × 0.035 + 0.35 = 0.74 s, and an empty text gives 0.60 s.
    auto replayed = replay(std::move(events), end - t + kKeyAdvance);
    if (!replayed) return std::unexpected(std::move(replayed.error()));
    return fmt::format("typed {} characters into {}", count, describe_target(*target));
  }

  if (action == "key") {
    const std::string* key = params["key"].as_string();
    if (!key) return fail("key needs a key");
    std::string name = key_name(*key);
    std::vector<std::string> modifiers;
    if (const json::Array* list = params["modifiers"].as_array()) {
      for (const json::Value& m : *list) {
        if (const std::string* s = m.as_string()) modifiers.push_back(*s);
      }
    }
    // A character typed into a secure field is part of the secret: the detail does not say it.
    const bool secret = scalar_count(*key) == 1 && focus_is_secure();
    // A chord is a key press with its modifiers held, routed as the keyboard's are: the app
    // delivers it as a global shortcut only when one registered it.
    json::Value press = event(t, "key");
    press["name"] = name;
    // Only these four names become members of the event.
    for (const std::string& modifier : modifiers) {
      if (modifier == "cmd" || modifier == "shift" || modifier == "alt" || modifier == "ctrl") {
        press[modifier] = true;
      }
    }
    auto replayed = replay({std::move(press)}, kKeyAdvance);
    if (!replayed) return std::unexpected(std::move(replayed.error()));
    // `secret` was settled before the replay, because the key press itself may move the focus.
    // Named keys such as "Tab" have more than one character and are reported as they are.
    std::string shown = secret ? std::string("a character") : *key;
    // A chord is shown with its modifiers in the order given and the translated key name: cmd and
    // shift with "ArrowUp" read "cmd+shift+up". A space is spelled out, as it would be invisible
    // after the plus.
    if (!modifiers.empty()) {
      shown = fmt::format("{}+{}", fmt::join(modifiers, "+"),
                          secret        ? shown
                          : name == " " ? std::string("space")
                                        : selector::lowercase(name));
    }
    return fmt::format("sent {} at t={}", shown, at(t));
  }

  if (action == "scroll") {
    double dx = params["dx"].as_number().value_or(0);
    double dy = params["dy"].as_number().value_or(0);
    json::Value target;
    if (node) {
      auto found = target_of(*node);
      if (!found) return std::unexpected(std::move(found.error()));
      target = std::move(*found);
    } else {
      auto read = read_tree(*this);
      if (!read) return std::unexpected(std::move(read.error()));
      // Without a node the scroll lands in the middle of the largest scroll view, or of the whole
      // window when there is none. A view at (0, 100) of 400 by 600 is scrolled at (200, 400).
      const tree::Node* view = largest_scroll_view((*read)->root);
      const tree::Frame& f = (view ? view : &(*read)->root)->frame;
      target = json::Object{{"x", f.x + f.w * 0.5}, {"y", f.y + f.h * 0.5}};
    }
    json::Value scroll = event(t, "scroll");
    // The script's deltas have the opposite sign of the caller's: dy 100 is sent as -100. The
    // reply below keeps the caller's sign.
    scroll["dx"] = -dx;
    scroll["dy"] = -dy;
    // The scroll lasts 0.3 s of the 0.8 s advance, which leaves 0.5 s for the content to settle
    // before the tree is read.
    scroll["dur"] = kScrollDuration;
    auto replayed = replay({merge_target(std::move(scroll), target)}, kScrollAdvance);
    if (!replayed) return std::unexpected(std::move(replayed.error()));
    return fmt::format("scrolled {} by ({}, {})", describe_target(target), text::number_text(dx),
                       text::number_text(dy));
  }

  if (action == "resize") {
    auto width = params["width"].as_number();
    auto height = params["height"].as_number();
    // Written as a negated comparison so that NaN is refused too; `*width < 1` would let it pass.
    if (!width || !height || !(*width >= 1) || !(*height >= 1)) {
      return fail("invalid_request: resize needs width and height in points, each at least 1");
    }
    // No event is added and the clock stands still, so the cache would still look current to
    // read_tree. It has to be dropped for the new size to show; the same holds for the appearance
    // below.
    size_ = std::pair(*width, *height);
    cache_.reset();
    return fmt::format("the viewport is {} \u00d7 {} points", text::number_text(*width),
                       text::number_text(*height));
  }

  if (action == "appearance") {
    const std::string* wanted = params["appearance"].as_string();
    if (wanted && (*wanted == "light" || *wanted == "dark")) {
      theme_ = *wanted;
      cache_.reset();
      return fmt::format("the app is in {} mode", *wanted);
    }
    if (wanted && *wanted == "system") {
      theme_.reset();
      cache_.reset();
      return std::string("the app draws in Quarl's default appearance, dark");
    }
    return fail(fmt::format("invalid_request: appearance must be light, dark or system, not {}",
                            wanted ? fmt::format("Some({})", text::quoted(*wanted)) : "None"));
  }

  return fail(fmt::format("invalid_request: unknown action {}", text::quoted(action)));
}

}  // namespace oculet_mcp::quarl
