// The script's events as the desktop delivers them to a window: what each kind carries once its
// target point is known.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "clipboard/clipboard.h"
#include "edit/keys.h"
#include "script/script.h"

namespace quarl::desktop::event {

enum class Button : std::uint8_t { Primary, Secondary, Other };
enum class DragPhase : std::uint8_t { Over, Drop, Leave };

struct AppFocus {
  bool active = false;
};
// A key by its position, pressed or released, with the modifiers held.
struct Physical {
  std::string code;
  bool pressed = true;
  edit::keys::KeyEvent mods;  // the modifiers; its key is unused
};
struct Move {};
struct Press {
  Button button = Button::Primary;
};
struct Release {
  Button button = Button::Primary;
};
// A key press by name or character; typed text gives one per character.
struct Key {
  edit::keys::KeyEvent event;
  bool repeat = false;
};
struct KeyUp {
  edit::keys::KeyEvent event;
};
struct Paste {
  clipboard::content::ClipboardContent content;
};
struct Scroll {
  float dx = 0;
  float dy = 0;
};
struct Fling {
  float vx = 0;
  float vy = 0;
};
struct FileDrag {
  DragPhase phase = DragPhase::Over;
  std::vector<std::string> paths;
};
// The desk's own kinds, which no window takes as input.
struct Mark {
  std::string name;
};
struct Reopen {};
// A native menu item by its id or title.
struct Menu {
  std::string item;
};
// An item id to pick, or none to cancel.
struct PopupAnswer {
  std::optional<std::string> item;
};
// A path, or none to cancel.
struct FileAnswer {
  std::optional<std::string> path;
};
struct Shortcut {
  std::string chord;
};
// Wheel phases, gestures and the like, which the window takes as a canvas would: the script's
// own event.
struct Canvas {
  std::shared_ptr<const tooling::Kind> kind;
};

using Event =
    std::variant<AppFocus, Physical, Move, Press, Release, Key, KeyUp, Paste, Scroll, Fling,
                 FileDrag, Mark, Reopen, Menu, PopupAnswer, FileAnswer, Shortcut, Canvas>;

template <class E>
inline constexpr bool kDeskOwn =
    std::is_same_v<E, Mark> || std::is_same_v<E, Reopen> || std::is_same_v<E, Menu> ||
    std::is_same_v<E, PopupAnswer> || std::is_same_v<E, FileAnswer> || std::is_same_v<E, Shortcut>;

// A key press with a modifier held.
inline bool has_modifiers(const edit::keys::KeyEvent& e) {
  return e.shift || e.cmd || e.alt || e.ctrl || e.logo;
}

}  // namespace quarl::desktop::event
