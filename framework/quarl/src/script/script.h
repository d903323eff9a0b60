// The headless script: a JSON file of timed input that a headless run replays, and the sorted list
// of events it becomes. Every fault in it ends the process before anything of the run starts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clipboard/clipboard.h"
#include "common/json.h"
#include "edit/keys.h"
#include "script/parts.h"
#include "script/published.h"
#include "shortcuts/parse.h"
#include "tooling/args/args.h"

namespace quarl::tooling {

namespace kind {
// The kinds that mean to the run what they mean to a reader of the published events.
using Mark = headless_run::event::Mark;
using Focus = headless_run::event::Focus;
using Reopen = headless_run::event::Reopen;
using Menu = headless_run::event::Menu;
using PopupAnswer = headless_run::event::PopupAnswer;
using FileDialogAnswer = headless_run::event::FileDialogAnswer;
using Physical = headless_run::event::Physical;
using Shortcut = headless_run::event::Shortcut;
using KeyUp = headless_run::event::KeyUp;
using Resize = headless_run::event::Resize;
// One step of an eased scroll.
using Scroll = headless_run::pointer::Scroll;
using Fling = headless_run::pointer::Fling;
using Wheel = headless_run::pointer::Wheel;
using Magnify = headless_run::pointer::Magnify;
using Rotate = headless_run::pointer::Rotate;
using SmartMagnify = headless_run::pointer::SmartMagnify;

struct Move {};
// A primary press with the modifiers held ("shift", "cmd", ... as on keys).
struct Down {
  Mods mods;
};
struct Up {};
struct SecondaryDown {};
struct SecondaryUp {};
struct Key {
  edit::keys::Key key;
  Mods mods;
  bool repeat = false;
};
// A key with its physical position: the key it types and what the key itself does.
struct CodedKey {
  edit::keys::Key key;
  Mods mods;
  KeyTransition physical;
  std::optional<std::string> base;  // the character it types without modifiers
};
struct Paste {
  clipboard::ClipboardContent content;
};
struct Files {
  enum class Action : std::uint8_t { Drag, Drop, Leave };
  Action action = Action::Drag;
  std::vector<std::string> paths;
};
// Middle 2, back 3, forward 4.
struct OtherDown {
  std::uint8_t button = 2;
};
struct OtherUp {
  std::uint8_t button = 2;
};
}  // namespace kind

using Kind = std::variant<kind::Mark, kind::Focus, kind::Reopen, kind::Menu, kind::PopupAnswer,
                          kind::FileDialogAnswer, kind::Physical, kind::Shortcut, kind::Move,
                          kind::Down, kind::Up, kind::SecondaryDown, kind::SecondaryUp, kind::Key,
                          kind::CodedKey, kind::Paste, kind::Scroll, kind::Fling, kind::Files,
                          kind::Wheel, kind::Magnify, kind::Rotate, kind::SmartMagnify,
                          kind::OtherDown, kind::OtherUp, kind::KeyUp, kind::Resize>;

// One timed script event.
struct Ev {
  double t = 0;  // seconds from the start of the run
  Target target = target::Offset{};
  Kind kind;

  // The form the run publishes.
  headless_run::TimedEvent to_public() const;
};

// The --script file as JSON; none without --script. A file that cannot be read or is no JSON
// ends the process with "{path}: {error}".
std::optional<oculet::json::Value> read_script(const args::Args& args);

// The events of a script value: its "events" when it is an object, else the value itself.
std::vector<Ev> load_script(const oculet::json::Value& script);
// The same, handing back the text a bad event would end the process with.
std::expected<std::vector<Ev>, std::string> try_load_script(const oculet::json::Value& script);

// The wheel and gesture phase of an event object: "moved" unless it names another.
Phase script_phase(const oculet::json::Value& event);

namespace script {

// The events of an array of event objects, sorted by time; equal times keep the file's order.
std::vector<Ev> parse_script(const oculet::json::Value& events);

// The clipboard content a "paste" object names: its text, HTML, RTF and the PNG file at "png".
clipboard::ClipboardContent paste_content(const oculet::json::Value& paste);

// The file paths of a "drag_files" or "drop_files" object; `member` names it in the faults.
std::vector<std::string> parse_files(const oculet::json::Value& files, std::string_view member);

}  // namespace script

}  // namespace quarl::tooling
