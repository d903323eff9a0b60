// What a headless run reads of a window and how it answers the window's menus and dialogs, with
// no platform to show them.
#include <cstdio>
#include <string>
#include <utility>

#include "el/tx.h"
#include "file_dialog/pending.h"
#include "popup_menu/popup_menu.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/action.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/runtime.h"
#include "runtime/types.h"
#include "states/states.h"

namespace quarl::runtime {
namespace {

std::string debug_text(std::string_view text) {
  std::string out;
  oculet::json::dump_string(out, text);
  return out;
}

// A key without "/" names a node by its own key; with one, by its path or a path ending in it.
bool anchors(const types::Node& node, std::string_view key) {
  if (key.find('/') == std::string_view::npos) return node.named(key);
  return node.path == key || (node.path.size() > key.size() && node.path.ends_with(key) &&
                              node.path[node.path.size() - key.size() - 1] == '/');
}

}  // namespace

std::array<float, 4> Runtime::clear_color() const {
  std::optional<color::Color> fill;
  if (const std::optional<std::uint32_t> root = window_focus_root(); root && *root < nodes.size()) {
    const types::Node& node = nodes[*root];
    fill = color(node.id, quarl_motion::scene::kFill, 5, node.paint.fill_color);
  }
  const render::Vec4 c = paint_helpers::clear_color(transparent, fill, srgb_blend);
  return {c.x, c.y, c.z, c.w};
}

void Runtime::open_popup_headless() {
  if (popup_requests.empty()) popup_open = false;
  while (!popup_open && !popup_requests.empty()) {
    const popup_menu::Request& front = popup_requests.front();
    bool found = true;
    if (const auto* anchor = std::get_if<popup_menu::PopupAnchor>(&front.anchor)) {
      // The coming frame lays the anchor out first.
      if (dirty) return;
      found = false;
      for (std::uint32_t i = 0; i < nodes.size() && !found; ++i)
        found = anchors(nodes[i], anchor->key) && !subtree_exiting(i);
      if (!found) {
        const std::string line =
            "quarl: pop-up menu: no element keyed " + debug_text(anchor->key) + " to anchor to\n";
        std::fputs(line.c_str(), stderr);
        (void)resolve_popup(std::nullopt);
        continue;
      }
    }
    popup_open = true;
    trace_event("popup-menu:open");
    // The press must not go on under the menu.
    if (pointer_engaged()) {
      cancel_pointer();
      dirty = true;
    }
  }
}

std::expected<void, popup_menu::PopupMenuError> Runtime::resolve_popup(
    std::optional<std::string> item) {
  using Error = popup_menu::PopupMenuError;
  if (popup_requests.empty()) return std::unexpected(Error{Error::Kind::NoneOpen, {}});
  if (item) {
    const popup_menu::PopupItem* found = popup_requests.front().menu.find(*item);
    if (!found) return std::unexpected(Error{Error::Kind::NoItem, *item});
    if (!found->enabled) return std::unexpected(Error{Error::Kind::Disabled, *item});
  }
  popup_menu::Request open = std::move(popup_requests.front());
  popup_requests.pop_front();
  popup_open = false;
  trace_event(item ? "popup-menu:pick:" + *item : std::string("popup-menu:cancel"));
  el::tx::Tx sink = transaction();
  if (open.choice) {
    states::States st = handler_states();
    (*open.choice)(st, std::move(item), sink);
  }
  latch_requests(sink);
  action::merge(tx, std::move(sink));
  dirty = true;
  return {};
}

std::optional<oculet::json::Value> Runtime::popup_json() const {
  if (popup_requests.empty() || !popup_open) return std::nullopt;
  const popup_menu::Request& front = popup_requests.front();
  oculet::json::Value out = front.menu.to_json();
  out["open"] = popup_open;
  if (const auto* anchor = std::get_if<popup_menu::PopupAnchor>(&front.anchor))
    out["anchor"] = oculet::json::Object{{"key", anchor->key}};
  else {
    const auto& p = std::get<popup_menu::Point>(front.anchor);
    out["anchor"] = oculet::json::Object{{"x", p.x}, {"y", p.y}};
  }
  out["queued"] = static_cast<std::uint64_t>(popup_requests.size() - 1);
  return out;
}

std::expected<void, file_dialog::FileDialogError> Runtime::resolve_file_dialog(
    std::optional<std::string> path) {
  if (!file_dialog) return std::unexpected(file_dialog::FileDialogError{"no file dialog is open"});
  const std::uint64_t id = file_dialog->id;
  el::tx::Tx sink = transaction();
  run_file_dialog(id, std::move(path), sink);
  latch_requests(sink);
  action::merge(tx, std::move(sink));
  dirty = true;
  return {};
}

}  // namespace quarl::runtime
