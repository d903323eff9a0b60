// The tools that act on an app or wait for it: click, fill, press_key, scroll, run_hook, wait_for.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

#include "common/text.h"
#include "tools_handlers.h"

namespace oculet_mcp::tools {
namespace {

// Looks `word` up, lowercased, in a table of (spelling, name).
template <std::size_t N>
std::optional<std::string_view> look_up(
    const std::array<std::pair<std::string_view, std::string_view>, N>& table,
    std::string_view word) {
  // Only the searched word is lowercased, so every spelling in a table must itself be lowercase or
  // it can never match. "PageUp" becomes "pageup" and finds the row that gives "PageUp".
  std::string lower = oculet::text::ascii_lower(word);
  for (const auto& [spelling, name] : table) {
    if (spelling == lower) return name;
  }
  return std::nullopt;
}

// Several spellings share one name, so "del", "delete" and "forwarddelete" all give "Delete",
// while "backspace" stays a key of its own. The table also decides what counts as a named key:
// press_key treats a key that is not found here as a character, which it hides when it goes to a
// secure field. The array size is part of the type, so a new row needs the count raised too.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kKeys = {{
    {" ", "Space"},
    {"space", "Space"},
    {"up", "ArrowUp"},
    {"arrowup", "ArrowUp"},
    {"down", "ArrowDown"},
    {"arrowdown", "ArrowDown"},
    {"left", "ArrowLeft"},
    {"arrowleft", "ArrowLeft"},
    {"right", "ArrowRight"},
    {"arrowright", "ArrowRight"},
    {"tab", "Tab"},
    {"esc", "Escape"},
    {"escape", "Escape"},
    {"del", "Delete"},
    {"delete", "Delete"},
    {"forwarddelete", "Delete"},
    {"backspace", "Backspace"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
}};

// The names on the right are the four that the error text of parse_modifiers offers; a fifth one
// would have to be added there as well.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kModifiers = {{
    {"cmd", "cmd"},
    {"command", "cmd"},
    {"meta", "cmd"},
    {"super", "cmd"},
    {"shift", "shift"},
    {"alt", "alt"},
    {"opt", "alt"},
    {"option", "alt"},
    {"ctrl", "ctrl"},
    {"control", "ctrl"},
}};

// The action on the element named by `target`, sent to the window its tree came from.
struct Acted {
  // The node as it was in the tree fetched before the action, so its description and states don't
  // show what the action changed.
  tree::Node node;
  std::string detail;
};

std::expected<Acted, std::string> act_on(const Call& call, std::string_view target,
                                         json::Object action) {
  // The selector is resolved anew for each action, and the node id goes to resolved->window rather
  // than to call.window, so that the id is used with the window whose tree it was read from. The
  // caller supplies the action without "node", which is filled in here.
  auto resolved = resolve_target(call.backend, call.window, target);
  if (!resolved) return failure(std::move(resolved.error()));
  action["node"] = resolved->node.id;
  auto detail = call.backend.act(resolved->window, std::move(action));
  if (!detail) return failure(std::move(detail.error()));
  // The node is moved out only now, after its id has been copied into the action.
  return Acted{std::move(resolved->node), std::move(*detail)};
}

// Whether the element with the focus is a secure field.
bool focused_secure_field(const tree::Node& node) {
  // The state has to equal the boolean true; a "focused" entry with another value doesn't count.
  // The walk is depth-first and stops at the first secure field that has the focus.
  auto focused = node.states.find("focused");
  if (node.role == "securefield" && focused != node.states.end() &&
      focused->second == json::Value(true)) {
    return true;
  }
  return std::ranges::any_of(node.children, focused_secure_field);
}

// A non-negative integer written without fraction or exponent.
std::optional<std::uint64_t> whole_count(const json::Value& value) {
  // A value that gives nothing here lets the caller fall back to its default: wait_for uses 5000
  // ms for a missing, fractional or negative timeout_ms.
  return value.is_integer() ? value.as_uint() : std::nullopt;
}

// The text is parsed before it is moved into the result, where it is kept beside the selector
// because wait_for quotes it in its replies.
std::expected<ParsedSelector, std::string> parse_selector(std::string text) {
  auto parsed = selector::parse(text);
  if (!parsed) return failure(std::move(parsed.error()));
  return ParsedSelector{std::move(*parsed), std::move(text)};
}

}  // namespace

std::string normalize_key(std::string_view key) {
  // Anything outside the table keeps its case: "ESC" becomes "Escape", but "A" stays "A" and "a"
  // stays "a".
  if (auto name = look_up(kKeys, key)) return std::string(*name);
  return std::string(key);
}

std::expected<std::vector<std::string>, std::string> parse_modifiers(const json::Value& modifiers) {
  const json::Array* list = modifiers.as_array();
  if (!list) return failure(R"(modifiers must be an array like ["cmd", "shift"])");
  std::vector<std::string> names;
  // One bad member fails the whole list, so no key is pressed with only some of its modifiers.
  // ["Command", "SHIFT"] gives cmd, shift, and ["cmd", "meta"] gives cmd twice.
  for (const json::Value& member : *list) {
    const std::string* text = member.as_string();
    if (!text) return failure("modifiers must be strings");
    auto name = look_up(kModifiers, *text);
    if (!name) {
      return failure(fmt::format("unknown modifier {}; use cmd, shift, alt or ctrl",
                                 oculet::text::quoted(oculet::text::ascii_lower(*text))));
    }
    names.emplace_back(*name);
  }
  return names;
}

Result click(const Call& call) {
  // A target wins over x and y. When it can't be resolved or pressed the call fails, and the
  // coordinates are not tried instead.
  if (auto target = text_arg(call.arguments, "target")) {
    auto acted = act_on(call, *target, json::Object{{"action", "press"}});
    if (!acted) return failure(std::move(acted.error()));
    return Text{fmt::format("clicked {} \u2014 {}{}", acted->node.describe(), acted->detail,
                            acted->node.covered
                                ? "\nnote: this element is covered by something else (a sheet or "
                                  "another screen); the press may not reach what you expect."
                                : "")};
  }
  // Reached when target is absent, blank or not a string. Both numbers are needed, and zero is a
  // valid coordinate because the test is for presence, not value.
  auto x = call.arguments["x"].as_number();
  auto y = call.arguments["y"].as_number();
  if (!x || !y) return failure("click needs a target selector, or both x and y");
  auto detail =
      call.backend.act(call.window, json::Object{{"action", "pressAt"}, {"x", *x}, {"y", *y}});
  if (!detail) return failure(std::move(detail.error()));
  return Text{
      fmt::format("clicked at ({}, {}) \u2014 {}", number_text(*x), number_text(*y), *detail)};
}

Result fill(const Call& call) {
  auto target = required_text(call.arguments, "target");
  if (!target) return failure(std::move(target.error()));
  auto text = required_text(call.arguments, "text");
  if (!text) return failure(std::move(text.error()));
  // The element's role is known only once act_on has resolved it, so the choice of whether to
  // repeat the text in the reply is made after the fill.
  auto acted = act_on(call, *target, json::Object{{"action", "fill"}, {"text", *text}});
  if (!acted) return failure(std::move(acted.error()));
  // A secret is never repeated: the app's detail says how many characters went in.
  if (acted->node.role == "securefield") {
    return Text{fmt::format("filled {} \u2014 {}", acted->node.describe(), acted->detail)};
  }
  return Text{fmt::format("filled {} with {} \u2014 {}", acted->node.describe(), tree::quote(*text),
                          acted->detail)};
}

Result press_key(const Call& call) {
  auto key = required_text(call.arguments, "key");
  if (!key) return failure(std::move(key.error()));
  std::string name = normalize_key(*key);
  if (name.empty()) return failure("key is empty");
  std::vector<std::string> modifiers;
  // All modifiers are checked before the target is focused, so a bad list fails without having
  // touched the app.
  if (const json::Value* given = call.arguments.find("modifiers")) {
    auto parsed = parse_modifiers(*given);
    if (!parsed) return failure(std::move(parsed.error()));
    modifiers = std::move(*parsed);
  }
  backend::Window window = call.window;
  std::string focus;
  bool secure = false;
  // A key that fails takes its focusing back with it.
  const backend::Backend::Mark before = call.backend.mark();
  if (auto target = text_arg(call.arguments, "target")) {
    auto resolved = resolve_target(call.backend, call.window, *target);
    if (!resolved) return failure(std::move(resolved.error()));
    auto focused = call.backend.act(resolved->window,
                                    json::Object{{"action", "focus"}, {"node", resolved->node.id}});
    if (!focused) return failure(std::move(focused.error()));
    // The key has to follow the focus: the element may have been found in another window than the
    // one the call named.
    window = resolved->window;
    focus = " to " + resolved->node.describe();
    secure = resolved->node.role == "securefield";
  }
  // A character key without a target goes to whatever has the focus: when that is a secure field,
  // the character is as secret as one sent to it by name.
  if (!text_arg(call.arguments, "target") && !look_up(kKeys, *key)) {
    // The tree is fetched just for a character key without a target, since a named key is shown by
    // name whatever has the focus. It is read before the key is sent, because the key itself may
    // move the focus.
    if (auto fetched = call.backend.tree(window)) secure = focused_secure_field(fetched->root);
  }
  // The app always gets the real key; only the reply below may hide it.
  json::Value action = json::Object{{"action", "key"}, {"key", name}};
  if (!modifiers.empty()) {
    json::Array list(modifiers.begin(), modifiers.end());
    action["modifiers"] = std::move(list);
  }
  auto detail = call.backend.act(window, std::move(action));
  if (!detail) {
    call.backend.undo_to(before);
    return failure(std::move(detail.error()));
  }
  // Keys typed into a secure field are part of the secret; named keys (Enter, Tab) are not.
  std::string shown = secure && !look_up(kKeys, *key) ? "a character" : name;
  // With modifiers cmd and shift and the key "a" this reads "cmd+shift+a", or "cmd+shift+a
  // character" when the field is secure.
  std::string combination =
      modifiers.empty() ? shown : fmt::format("{}+{}", fmt::join(modifiers, "+"), shown);
  return Text{fmt::format("pressed {}{} \u2014 {}", combination, focus, *detail)};
}

Result scroll(const Call& call) {
  auto direction = required_text(call.arguments, "direction");
  if (!direction) return failure(std::move(direction.error()));
  const json::Value& given = call.arguments["amount"];
  // A missing amount, or one that is not a number, counts as 300 points.
  double amount = given.is_number() ? *given.as_number() : 300;
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // together with zero and negative amounts; the second test refuses infinity.
  if (!(amount > 0) || !std::isfinite(amount)) {
    return failure("amount must be a positive number of points");
  }
  double dx = 0;
  double dy = 0;
  // The sign carries the direction: "up" with 120 sends dx 0 and dy -120, while the reply still
  // says "up by 120". The words are compared exactly, so "Up" is refused.
  if (*direction == "down") {
    dy = amount;
  } else if (*direction == "up") {
    dy = -amount;
  } else if (*direction == "right") {
    dx = amount;
  } else if (*direction == "left") {
    dx = -amount;
  } else {
    return failure(fmt::format("direction must be up, down, left or right, not {}",
                               oculet::text::quoted(*direction)));
  }
  // Moved into exactly one of the two branches below, so it must not be read after them.
  json::Object action{{"action", "scroll"}, {"dx", dx}, {"dy", dy}};
  std::string subject;
  std::string detail;
  if (auto target = text_arg(call.arguments, "target")) {
    auto acted = act_on(call, *target, std::move(action));
    if (!acted) return failure(std::move(acted.error()));
    subject = acted->node.describe();
    detail = std::move(acted->detail);
  } else {
    auto done = call.backend.act(call.window, std::move(action));
    if (!done) return failure(std::move(done.error()));
    subject = "the main scroll view";
    detail = std::move(*done);
  }
  return Text{fmt::format("scrolled {} {} by {} \u2014 {}", subject, *direction,
                          number_text(amount), detail)};
}

Result run_hook(const Call& call) {
  auto name = required_text(call.arguments, "name");
  if (!name) return failure(std::move(name.error()));
  auto ran = call.backend.run_hook(*name);
  if (ran) return Text{fmt::format("ran hook {}", oculet::text::quoted(*name))};
  // The hooks are asked for only after a failure. Their names are added when the requested one is
  // not among them; a registered hook that failed returns its own error alone.
  std::vector<std::string> hooks = call.backend.hooks();
  if (!hooks.empty() && std::ranges::find(hooks, *name) == hooks.end()) {
    return failure(
        fmt::format("{}. Hooks this app registered: {}", ran.error(), fmt::join(hooks, ", ")));
  }
  return failure(std::move(ran.error()));
}

Result wait_for(const Call& call) {
  const json::Value& args = call.arguments;
  auto target_text = required_text(args, "target");
  if (!target_text) return failure(std::move(target_text.error()));
  // Both selectors and the state are checked before the first tree is fetched, so a malformed
  // argument fails at once instead of after a wait.
  auto target = parse_selector(std::move(*target_text));
  if (!target) return failure(std::move(target.error()));
  Probe probe{std::nullopt, std::move(*target)};
  if (auto within_text = text_arg(args, "within")) {
    auto within = parse_selector(std::move(*within_text));
    if (!within) return failure(std::move(within.error()));
    probe.within = std::move(*within);
  }
  std::string state = text_arg(args, "state").value_or("visible");
  if (state != "visible" && state != "gone") {
    return failure(
        fmt::format("state must be visible or gone, not {}", oculet::text::quoted(state)));
  }
  bool want_gone = state == "gone";
  // A timeout of 0 still gives one look at the screen, because the time is compared only after the
  // trees have been searched.
  std::uint64_t timeout = whole_count(args["timeout_ms"]).value_or(5000);
  std::string quoted_target = oculet::text::quoted(probe.target.text);

  bool virtual_clock = call.backend.virtual_time();
  auto start = std::chrono::steady_clock::now();
  std::uint64_t waited = 0;
  while (true) {
    auto fetched = call.backend.tree(call.window);
    if (!fetched) return failure(std::move(fetched.error()));
    auto presence = resolve_in_window(probe, *fetched, std::nullopt);
    if (!presence) return failure(std::move(presence.error()));
    // Other windows are searched only when the call names none and the first tree has no match.
    // For "gone" this means that an element which merely turns up in another listed window still
    // counts as present.
    if (!*presence && !call.window) {
      auto windows = call.backend.windows();
      // A failed window list is treated as empty, which leaves the result of the first tree
      // standing.
      for (const json::Value& entry : windows ? *windows : std::vector<json::Value>{}) {
        const json::Value& id = entry["id"];
        if (id.is_null()) continue;
        // An id that is not a string is turned into its JSON text, so 7 becomes "7" and can be
        // compared with the window name of the fetched tree.
        std::string window = id.is_string() ? *id.as_string() : json::dump(id);
        if (window == fetched->window) continue;
        // Read without moving the session there: later calls stay on the window it had.
        auto other = call.backend.peek_tree(window);
        if (!other) continue;
        auto found = resolve_in_window(probe, *other, window);
        // Failing to read another window only skips it, but an error from matching the probe ends
        // the whole wait.
        if (!found) return failure(std::move(found.error()));
        if (*found) {
          presence = std::move(found);
          break;
        }
      }
    }

    // In virtual time the steps waited so far are the clock; otherwise it is the steady clock,
    // which also counts the time spent fetching trees and isn't moved by changes to the wall
    // clock.
    std::uint64_t elapsed =
        virtual_clock
            ? waited
            : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
    // The wanted state is tested before the timeout, so one that is reached on the very last look
    // still succeeds.
    if (!*presence) {
      if (want_gone) return Text{fmt::format("{} is gone after {} ms", quoted_target, elapsed)};
      if (elapsed >= timeout) {
        return failure(fmt::format(
            "timed out after {} ms waiting for {} to appear. Run inspect to see what is on "
            "screen, or raise timeout_ms.",
            timeout, quoted_target));
      }
    } else {
      const std::string& description = (*presence)->description;
      if (!want_gone) {
        // Several matches: a sentence of its own, not the heading of their listing.
        if ((*presence)->matches > 1) {
          return Text{fmt::format("{} elements match {}{}; they are visible after {} ms",
                                  (*presence)->matches, quoted_target, (*presence)->in_window,
                                  elapsed)};
        }
        // Only the first line of the description is used; without a line break find gives npos and
        // substr keeps the whole text.
        return Text{fmt::format("{} is visible after {} ms",
                                std::string_view(description).substr(0, description.find('\n')),
                                elapsed)};
      }
      if (elapsed >= timeout) {
        return failure(fmt::format(
            "timed out after {} ms; still on screen: {}\nScope the wait with within, check with "
            "inspect, or raise timeout_ms.",
            timeout, description));
      }
    }

    std::uint64_t step = call.backend.poll_interval();
    // In virtual time the step grows with the time already waited, so a long wait needs few looks.
    // With an interval of 50 and a timeout of 5000 the looks come at 0, 50, 100, 200, 400, 800,
    // 1600, 3200 and 5000.
    if (virtual_clock) step = std::max(step, waited);
    // Each path that gets here has elapsed below timeout, so the unsigned subtraction can't wrap.
    // The cap puts the last look at the deadline, and the minimum of 1 keeps an interval of 0 from
    // looping without any time passing.
    step = std::max<std::uint64_t>(std::min(step, timeout - elapsed), 1);
    call.backend.wait(step);
    waited += step;
  }
}

}  // namespace oculet_mcp::tools
