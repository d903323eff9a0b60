// The script's events as a headless run publishes them: what each event means to a reader
// outside the run, without the parser's own kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clipboard/clipboard.h"
#include "edit/keys.h"
#include "script/parts.h"
#include "shortcuts/parse.h"

namespace quarl::tooling::headless_run {

namespace pointer {
struct Move {};
enum class Button : std::uint8_t { Primary, Secondary, Middle, Back, Forward };
struct Down {
  Button button = Button::Primary;
};
struct Up {
  Button button = Button::Primary;
};
// One step of a scroll.
struct Scroll {
  float dx = 0;
  float dy = 0;
};
// A scroll or fling without a horizontal part.
struct ScrollY {
  float dy = 0;
};
struct Fling {
  float vx = 0;
  float vy = 0;
};
struct FlingY {
  float vy = 0;
};
struct Wheel {
  float dx = 0;
  float dy = 0;
  Phase phase = Phase::Moved;
  Mods mods;
  bool precise = true;
};
struct Magnify {
  float delta = 0;
  Phase phase = Phase::Moved;
};
struct Rotate {
  float degrees = 0;
  Phase phase = Phase::Moved;
};
struct SmartMagnify {};
}  // namespace pointer

using PointerKind = std::variant<pointer::Move, pointer::Down, pointer::Up, pointer::Scroll,
                                 pointer::ScrollY, pointer::Fling, pointer::FlingY, pointer::Wheel,
                                 pointer::Magnify, pointer::Rotate, pointer::SmartMagnify>;

namespace event {
struct Mark {
  std::string name;
};
// A key press; a coded key carries its physical transition and base character.
struct Key {
  edit::keys::Key key;
  Mods mods;
  bool repeat = false;
  std::optional<KeyTransition> physical;
  std::optional<std::string> base;
};
struct KeyUp {
  edit::keys::Key key;
  Mods mods;
};
struct PasteText {
  std::string text;
};
struct PasteRich {
  clipboard::ClipboardContent content;
};
struct Shortcut {
  shortcuts::parse::Shortcut chord;
};
// A physical key's transition, or the modifiers held from now on.
struct Physical {
  PhysicalChange change;
};
struct Pointer {
  Target target;
  PointerKind kind;
};
struct Focus {
  bool focused = false;
};
struct Reopen {};
// The change of the window's size since the gesture began, in points.
struct Resize {
  float dw = 0;
  float dh = 0;
};
// A native menu item to invoke.
struct Menu {
  std::string item;
};
// An item to pick in the open pop-up menu, or none to cancel it.
struct PopupAnswer {
  std::optional<std::string> item;
};
// A path to answer the file dialog with, or none to cancel it.
struct FileDialogAnswer {
  std::optional<std::string> path;
};
struct FileDrag {
  std::vector<std::string> paths;
};
struct FileDrop {
  std::vector<std::string> paths;
};
struct FileLeave {};
}  // namespace event

using Event =
    std::variant<event::Mark, event::Key, event::KeyUp, event::PasteText, event::PasteRich,
                 event::Shortcut, event::Physical, event::Pointer, event::Focus, event::Reopen,
                 event::Resize, event::Menu, event::PopupAnswer, event::FileDialogAnswer,
                 event::FileDrag, event::FileDrop, event::FileLeave>;

struct TimedEvent {
  double t = 0;
  Event event;
};

}  // namespace quarl::tooling::headless_run
