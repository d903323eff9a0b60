// The runtime's side of pop-up menus: the queue hands out its front request to be shown (or
// counted as open headless), resolves the answer, carries out a field menu's commands and
// describes the pending menu for the tree.
#include "runtime/requests/popup_dispatch.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "popup_menu/popup_menu.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/targets.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/field_menu.h"
#include "runtime/input/keys.h"
#include "runtime/input/press.h"
#include "runtime/input/routing.h"
#include "runtime/state/action.h"
#include "runtime/state/hit.h"
#include "runtime/state/input_click.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "spell/spell.h"

namespace quarl::runtime {
namespace {

// A key without "/" names a node by its own key; with one, by its path or a path ending in it.
bool anchors(const types::Node& node, std::string_view key) {
  // "a/b" matches the paths "a/b" and "x/a/b" but not "xa/b", because the character before the
  // ending must be a slash. The size comparison keeps that index inside the path.
  if (key.find('/') == std::string_view::npos) return node.named(key);
  return node.path == key || (node.path.size() > key.size() && node.path.ends_with(key) &&
                              node.path[node.path.size() - key.size() - 1] == '/');
}

// Digits only, after one optional "+"; none past the range of the type.
std::optional<std::size_t> suggestion_index(std::string_view rest) {
  // from_chars accepts no plus sign itself, so one is removed first: "+2" gives 2, while "++2",
  // "-1" and "" give none.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  std::size_t n = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // The end check refuses trailing characters, so "2x" is not read as 2.
  if (rest.empty() || error != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

// Builds the key press with which field_command sends cut, copy and select-all through the same
// path as typed keys.
edit::keys::KeyEvent command_key(char c) {
  edit::keys::KeyEvent event;
  event.key = edit::keys::Key::command(c);
  event.cmd = true;
  return event;
}

// What the picked item of a text field's menu does to the field and the spell checker.
void field_command(WindowState& rt, const field_menu::FieldMenu& menu, std::string_view id,
                   el::tx::Tx& sink) {
  // The commands below act on the focused field, so the focus goes back to the menu's field first.
  // It stays where it is when that field is no longer found or its input is blocked.
  if (const std::optional<std::uint32_t> i = routing::node(rt.layout, rt.motion, menu.key);
      rt.input.focus != menu.key && i && !input_blocked(rt.input, rt.layout, *i))
    set_focus(rt, menu.key, false);
  if (id == "cut" || id == "copy" || id == "select-all") {
    with_focused(rt, command_key(id == "cut" ? 'x' : id == "copy" ? 'c' : 'a'), false, sink);
  } else if (id == "paste") {
    sink.paste();
  } else if (id == "spellcheck") {
    if (menu.spellcheck && menu.spellcheck->set) {
      states::States st = handler_states(rt);
      menu.spellcheck->set(st, !menu.spellcheck->on, sink);
    }
  } else if (id == "learn-spelling") {
    if (menu.word) {
      spell::learn(*menu.word);
      rt.dirty = true;
    }
  } else if (id.starts_with("language-")) {
    if (!menu.languages) return;
    // Nine is the length of "language-", so "language-en" leaves "en".
    const std::string code(id.substr(9));
    std::vector<std::string> codes = menu.languages->first;
    // Works as a toggle on a copy of the menu's list: a code already there is taken out, another
    // is added at the end.
    if (const auto at = std::ranges::find(codes, code); at != codes.end())
      codes.erase(at);
    else
      codes.push_back(code);
    spell::set_languages(codes);
    // The spell checker has the new list before the callback, if there is one, hears of it.
    if (menu.languages->second) {
      states::States st = handler_states(rt);
      menu.languages->second(st, codes, sink);
    }
    rt.dirty = true;
  } else if (id.starts_with("suggestion-")) {
    const std::optional<std::size_t> n = suggestion_index(id.substr(11));
    // A malformed or too large index leaves the field untouched.
    if (!n || *n >= menu.suggestions.size()) return;
    const auto [start, end] = menu.selection;
    const std::string& word = menu.suggestions[*n];
    focused_edit(
        rt,
        [&](edit::TextEdit& model) {
          // Restores the range stored with the menu before pasting, so the suggestion goes there
          // whatever is selected by now.
          model.set_selection(start, end);
          return model.paste(word);
        },
        sink);
  }
}

}  // namespace

// The request stays at the front of the queue while it is open; resolve_popup removes it. Each
// Show or Refused handed out therefore needs one resolve_popup, or popup_open stays set and no
// later menu is taken.
std::variant<std::monostate, popup_menu::Refused, popup_menu::Show> take_popup(WindowState& w) {
  if (w.requests.popup_open || w.requests.popup_requests.empty()) return std::monostate{};
  const popup_menu::Request& front = w.requests.popup_requests.front();
  std::optional<std::string> failure;
  popup_menu::Rect at;
  std::optional<popup_menu::PopupAnchor> anchor;
  if (const auto* key = std::get_if<popup_menu::PopupAnchor>(&front.anchor)) {
    anchor = *key;
    std::optional<std::uint32_t> found;
    // The first match in node order wins; a node whose subtree is on its way out is passed over.
    for (std::uint32_t i = 0; i < w.layout.nodes.size() && !found; ++i)
      if (anchors(w.layout.nodes[i], key->key) && !subtree_exiting(w.motion, w.layout, i))
        found = i;
    // The index must lie within both paint arrays, since a node can be laid out without having
    // been painted yet.
    const bool placed =
        found && *found < w.paint.drawn_boxes.size() && *found < w.paint.painted.size();
    if (placed) {
      const Rect& box = w.paint.drawn_boxes[*found];
      at = {box.x, box.y, box.w, box.h};
    } else {
      failure = "no element keyed " + popup_menu::quote_id(key->key) + " to anchor to";
    }
  } else {
    const auto& p = std::get<popup_menu::Point>(front.anchor);
    // A point becomes a rectangle of no size.
    at = {p.x, p.y, 0, 0};
  }
  // Set before the checks, so a refused request counts as open as well until the caller cancels
  // it.
  w.requests.popup_open = true;
  // An invalid menu's message replaces one about a missing anchor.
  if (std::optional<std::string> invalid = front.validate()) failure = std::move(invalid);
  if (failure) {
    const std::string line = "quarl: pop-up menu: " + *failure + "\n";
    std::fputs(line.c_str(), stderr);
    return popup_menu::Refused{};
  }
  popup_menu::Show show(front.menu, anchor, at);
  trace_event(w.motion, w.tooling, "popup-menu:open");
  // The press must not go on under the menu.
  if (pointer_engaged(w.input, w.requests)) {
    cancel_pointer(w);
    w.dirty = true;
  }
  return show;
}

// Stops at the first request that can be open, or when there is none to take; each refused one is
// cancelled, its callback runs, and the next is tried.
void open_popup_headless(WindowState& w) {
  for (;;) {
    // As a presenter on screen does: a menu hanging from an element waits for the coming frame
    // to lay that element out.
    if (!w.requests.popup_open && !w.requests.popup_requests.empty() &&
        std::holds_alternative<popup_menu::PopupAnchor>(w.requests.popup_requests.front().anchor) &&
        w.dirty)
      return;
    auto taken = take_popup(w);
    if (!std::holds_alternative<popup_menu::Refused>(taken)) return;
    (void)resolve_popup(w, std::nullopt);
  }
}

// The three errors return before anything is removed, so after a wrong or disabled item the same
// menu can still be answered.
std::expected<void, popup_menu::PopupMenuError> resolve_popup(WindowState& w,
                                                              std::optional<std::string> item) {
  using Error = popup_menu::PopupMenuError;
  // Only an empty queue is refused: a request that waits without having been opened is answered
  // too, which Presenter::cancel relies on.
  if (w.requests.popup_requests.empty()) return std::unexpected(Error{Error::Kind::NoneOpen, {}});
  if (item) {
    const popup_menu::PopupItem* found = w.requests.popup_requests.front().menu.find(*item);
    if (!found) return std::unexpected(Error{Error::Kind::NoItem, *item});
    if (!found->enabled) return std::unexpected(Error{Error::Kind::Disabled, *item});
  }
  // Taken off the queue before any callback runs, so a menu that the callback asks for is not
  // mistaken for this one.
  popup_menu::Request open = std::move(w.requests.popup_requests.front());
  w.requests.popup_requests.pop_front();
  w.requests.popup_open = false;
  trace_event(w.motion, w.tooling,
              item ? "popup-menu:pick:" + *item : std::string("popup-menu:cancel"));
  el::tx::Tx sink = begin_transaction(w.input, w.motion, w.tooling);
  // The field's command and the callback share one transaction, in this order, so the callback
  // sees the field already changed.
  if (item && open.field) field_command(w, *open.field, *item, sink);
  if (open.choice) {
    // Called on a cancel as well, then with no item.
    states::States st = handler_states(w);
    (*open.choice)(st, std::move(item), sink);
  }
  // Must precede the merge, which moves the transaction away.
  latch_requests(w, sink);
  action::merge(w.requests.tx, std::move(sink));
  w.dirty = true;
  return {};
}

std::optional<oculet::json::Value> popup_json(const RequestState& requests) {
  if (requests.popup_requests.empty()) return std::nullopt;
  const popup_menu::Request& front = requests.popup_requests.front();
  oculet::json::Value out = front.menu.to_json();
  out["open"] = requests.popup_open;
  if (const auto* anchor = std::get_if<popup_menu::PopupAnchor>(&front.anchor))
    out["anchor"] = oculet::json::Object{{"key", anchor->key}};
  else {
    const auto& p = std::get<popup_menu::Point>(front.anchor);
    out["anchor"] = oculet::json::Object{{"x", p.x}, {"y", p.y}};
  }
  // The front request is not counted: three in the queue give 2.
  out["queued"] = static_cast<std::uint64_t>(requests.popup_requests.size() - 1);
  return out;
}

}  // namespace quarl::runtime

namespace quarl::runtime {

bool pointer_engaged(const InputState& input, const RequestState& requests) {
  return input.pressed || input.secondary_pressed || input.input_click.pressed || requests.drag_out;
}

}  // namespace quarl::runtime
