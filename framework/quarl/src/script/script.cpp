/*
 * Turns a script's JSON into a time-sorted list of input events, and turns single events into the
 * form a run publishes. Each array element goes through its own Reader, which appends to one
 * shared list, so that a click or a drag unfolds into timed moves, presses and releases;
 * parse_script sorts the list once all elements are read. Faults found here go through die, which
 * ends the process or, while try_load_script runs on the same thread, throws BadScript for that
 * function to hand back as text.
 */
#include "script/script.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "script/eased_input.h"
#include "script/key_names.h"

namespace quarl::tooling {

namespace {

// While a script is read through its returning entry, its first fault is handed back instead of
// ending the process.
struct BadScript : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A count and not a flag, so that a nested returning entry does not switch the outer one back to
// ending the process. It is per thread: a script loaded on another thread still ends the process
// on a fault.
thread_local int returning = 0;

// Does not come back in either mode, so callers use the checked value right after it and functions
// may end on it without a return.
[[noreturn]] void die(std::string_view text) {
  if (returning > 0) throw BadScript(std::string(text));
  args::die(text);
}
using oculet::json::Value;

// These lookups treat a member of another JSON type like an absent one. The reader relies on this:
// "hold" as text names modifiers, while "hold" as a number is the length of a press.
const std::string* text(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}
std::optional<double> number(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m ? m->as_number() : std::nullopt;
}
std::optional<bool> boolean(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m ? m->as_bool() : std::nullopt;
}
float number_or(const Value& v, std::string_view key, double fallback) {
  return float(number(v, key).value_or(fallback));
}

// Reads a whole file, or at most `most` bytes and one more to tell that it is longer.
std::expected<std::string, int> read_file(const std::string& path, std::size_t most) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  char buf[65536];
  // The size is tested between reads, so a file longer than `most` comes back with more than
  // `most` bytes rather than as an error.
  while (out.size() <= most) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data came; nothing is lost, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    out.append(buf, std::size_t(n));
  }
  ::close(fd);
  return out;
}

Mods mods_of(const shortcuts::parse::Shortcut& chord) {
  using namespace shortcuts::parse;
  Mods m;
  m.ctrl = chord.modifiers & kCtrl;
  m.alt = chord.modifiers & kAlt;
  m.shift = chord.modifiers & kShift;
  // The chord has one super bit, so both cmd and logo are set from it. held_of, by contrast, sets
  // the two apart.
  m.cmd = m.logo = chord.modifiers & kSuper;
  return m;
}

// "mod" and "primary" name ctrl here.
shortcuts::parse::Shortcut chord_of(std::string_view text) {
  auto chord = shortcuts::parse::Shortcut::parse_on(text, true);
  if (!chord) die(chord.error().display());
  return *chord;
}

// Reads names joined by "+", such as "shift+cmd". Empty parts are skipped, so an empty text means
// that no modifier is held, which is how a script lets go of them all.
Mods held_of(std::string_view text) {
  Mods m;
  for (std::size_t from = 0; from <= text.size();) {
    // Without the min, a last part would give npos, and the `plus + 1` below would wrap to 0 and
    // start the text again without end.
    const std::size_t plus = std::min(text.find('+', from), text.size());
    const std::string_view part = text.substr(from, plus - from);
    from = plus + 1;
    if (part.empty()) continue;
    if (part == "shift")
      m.shift = true;
    else if (part == "cmd")
      m.cmd = true;
    else if (part == "alt" || part == "option")
      m.alt = true;
    else if (part == "ctrl" || part == "control")
      m.ctrl = true;
    else if (part == "win" || part == "logo" || part == "super")
      m.logo = true;
    else
      die(fmt::format("unknown modifier {} in hold", oculet::text::quoted(part)));
  }
  return m;
}

// The press and release kinds of a button.
struct Button {
  Kind press;
  Kind release;
};

// A missing "button" means primary. Of all the presses, the primary one alone carries the event's
// modifiers. The numbers of the other buttons are the ones other_button maps back when the event
// is published.
Button button_of(const Value& ev) {
  const std::string* name = text(ev, "button");
  if (!name || *name == "primary") return {kind::Down{key_names::script_mods(ev)}, kind::Up{}};
  if (*name == "secondary") return {kind::SecondaryDown{}, kind::SecondaryUp{}};
  constexpr std::array<std::pair<std::string_view, std::uint8_t>, 3> kOthers{
      {{"middle", 2}, {"back", 3}, {"forward", 4}}};
  for (const auto& [word, number] : kOthers)
    if (*name == word) return {kind::OtherDown{number}, kind::OtherUp{number}};
  die(fmt::format("unknown button {}", *name));
}

// An element key wins over coordinates, and a point needs both x and y; with one of them alone the
// result is the same empty Offset as with none. gesture takes Offset to mean that no location was
// given.
Target location_of(const Value& ev) {
  if (const std::string* key = text(ev, "key")) return target::Element{*key};
  const auto x = number(ev, "x"), y = number(ev, "y");
  if (x && y) return target::Point{float(*x), float(*y)};
  return target::Offset{};
}

// One script element's events.
class Reader {
 public:
  // Keeps references to the list and the element, so both must outlive the reader. A missing "t"
  // puts the event at 0.
  Reader(std::vector<Ev>& out, const Value& ev)
      : out_(out), ev_(ev), t_(number(ev, "t").value_or(0)) {}

  // The members are tried in a fixed order and the first that fits decides, whatever "type" says;
  // typed is reached when none does. A focus of false still counts as present, while reopen must
  // be true and a null paste is passed over.
  void read() {
    // Every step of a gesture is an event held in memory.
    if (const auto dur = number(ev_, "dur"); dur && !(*dur <= eased_input::kMostDuration))
      die(fmt::format("script: dur must be at most {} s", eased_input::kMostDuration));
    if (const auto focus = boolean(ev_, "focus")) return add(kind::Focus{*focus});
    if (const std::string* item = text(ev_, "menu")) return add(kind::Menu{*item});
    if (boolean(ev_, "reopen") == true) return add(kind::Reopen{});
    if (const std::string* chord = text(ev_, "physical")) return physical(*chord);
    if (const std::string* held = text(ev_, "hold"))
      return add(kind::Physical{HeldMods{held_of(*held)}});
    if (const std::string* chord = text(ev_, "shortcut"))
      return add(kind::Shortcut{chord_of(*chord)});
    if (const Value* paste = ev_.find("paste"); paste && !paste->is_null()) {
      if (const std::string* plain = paste->as_string())
        return add(kind::Paste{clipboard::ClipboardContent(*plain)});
      return add(kind::Paste{script::paste_content(*paste)});
    }
    for (std::string_view member : {"drag_files", "drop_files"})
      if (const Value* value = ev_.find(member)) return files(*value, member);
    if (text(ev_, "type") && *text(ev_, "type") == "shortcut") {
      const std::string* chord = text(ev_, "chord");
      if (!chord) die(R"(a "shortcut" event needs a "chord", like "cmd+space")");
      return add(kind::Shortcut{chord_of(*chord)});
    }
    typed();
  }

 private:
  // `after` is in seconds from the element's own time, so an element at t = 2 with after = 0.5
  // gives an event at 2.5.
  void add(Kind kind, double after = 0, Target at = target::Offset{}) {
    out_.push_back(Ev{t_ + after, std::move(at), std::move(kind)});
  }

  // Presses and releases the key at one instant and then, if the chord had modifiers, reports that
  // none are held. "cmd+space" thus gives three events with equal times, which the stable sort
  // keeps in this order.
  void physical(const std::string& text) {
    const shortcuts::parse::Shortcut chord = chord_of(text);
    const Mods mods = mods_of(chord);
    const bool repeat = boolean(ev_, "repeat").value_or(false);
    add(kind::Physical{KeyTransition{mods, true, repeat, chord.key}});
    add(kind::Physical{KeyTransition{mods, false, false, chord.key}});
    if (chord.modifiers != 0) add(kind::Physical{HeldMods{}});
  }

  // "leave" is accepted for a drag alone and needs no paths or place. Otherwise an "at" array must
  // hold exactly two numbers, and "key" is looked at when "at" is no array.
  void files(const Value& value, std::string_view member) {
    if (member == "drag_files" && value.as_string() && *value.as_string() == "leave")
      return add(kind::Files{kind::Files::Action::Leave, {}});
    std::vector<std::string> paths = script::parse_files(value, member);
    Target at;
    if (const Value* point = value.find("at"); point && point->is_array()) {
      const auto x = point->at(0).as_number(), y = point->at(1).as_number();
      if (point->size() != 2 || !x || !y)
        die(fmt::format(R"({} needs "at": [x, y] or "key")", member));
      at = target::Point{float(*x), float(*y)};
    } else if (const std::string* element = text(value, "key")) {
      at = target::Element{*element};
    } else {
      die(fmt::format(R"({} needs "at": [x, y] or "key")", member));
    }
    if (member == "drag_files") return add(kind::Files{kind::Files::Action::Drag, paths}, 0, at);
    // A drop is first dragged over its target. At t = 1 with a hover of 0.5, the drag comes at 1
    // and the drop at 1.5; a negative hover counts as 0, so the drop cannot sort ahead of its
    // drag.
    const double hover = std::max(number(value, "hover").value_or(0), 0.0);
    add(kind::Files{kind::Files::Action::Drag, paths}, 0, at);
    add(kind::Files{kind::Files::Action::Drop, std::move(paths)}, hover, at);
  }

  // Clicks of the primary button, each a move, a press and a release after the hold.
  void clicks(int count) {
    const double hold = number(ev_, "hold").value_or(0.06);
    const double gap = number(ev_, "gap").value_or(0.15);
    // Keeps each press after the release before it. The defaults give max(0.15, 0.07) = 0.15
    // between starts; a hold of 0.2 with the same gap stretches that to 0.21.
    const double interval = std::max(gap, hold + 0.01);
    for (int j = 0; j < count; ++j) {
      const double start = j * interval;
      add(kind::Move{}, start, at_);
      add(kind::Down{key_names::script_mods(ev_)}, start, at_);
      add(kind::Up{}, start + hold);
    }
  }

  // Presses at the location, moves in steps along an eased path and releases a little after the
  // last move. The offsets are totals since the start of the drag, not differences between steps,
  // so the last move lands on the full dx, dy.
  void drag(const Button& button) {
    const double dx = number(ev_, "dx").value_or(0), dy = number(ev_, "dy").value_or(0);
    const double dur = eased_input::duration(ev_, 0.3);
    add(kind::Move{}, 0, at_);
    add(button.press, 0, at_);
    const std::uint64_t n = eased_input::steps(dur);
    for (std::uint64_t k = 1; k <= n; ++k) {
      const double u = double(k) / double(n);
      // Smoothstep: slow at both ends and fastest in the middle. A quarter of the time gives (3 -
      // 0.5) * 0.0625 = 0.156 of the way, half the time gives 0.5 and the end exactly 1.
      const double e = (3 - 2 * u) * u * u;
      add(kind::Move{}, double(k) * dur / double(n), target::Offset{float(dx * e), float(dy * e)});
    }
    add(button.release, dur + 0.02, target::Offset{float(dx), float(dy)});
  }

  // Without a "code" this is a plain key press or release. With one, the event also carries the
  // transition of the physical key, and a release then is a CodedKey that goes up rather than a
  // KeyUp.
  void key(bool up) {
    const Mods mods = key_names::script_mods(ev_);
    const std::string* given = text(ev_, "name");
    const std::string name = given ? *given : std::string();
    std::optional<edit::keys::Key> named;
    // A single character with cmd is a command key, and its ASCII letter is lowered so that "C"
    // and "c" name the same command. Other names go through the key table.
    if (name.size() == 1 && mods.cmd) {
      const char c = name[0] >= 'A' && name[0] <= 'Z' ? char(name[0] - 'A' + 'a') : name[0];
      named = edit::keys::Key::command(c);
    } else {
      named = key_names::key_named(name);
    }
    if (!named) die(fmt::format("unknown key {}", name));
    const bool repeat = !up && boolean(ev_, "repeat").value_or(false);
    const std::string* code = text(ev_, "code");
    if (!code) {
      if (up) return add(kind::KeyUp{std::move(*named), mods});
      return add(kind::Key{std::move(*named), mods, repeat});
    }
    // The code is read with the chord parser, but only its key is used; the modifiers come from
    // the event itself.
    const shortcuts::physical::Code physical = chord_of(*code).key;
    std::optional<std::string> base = key_names::script_key_base(ev_, name, mods);
    add(kind::CodedKey{std::move(*named), mods, KeyTransition{mods, !up, repeat, physical},
                       std::move(base)});
    // A coded press is followed at once by the release of its physical key, so that the key does
    // not stay down. A script needs no key-up for it.
    if (!up) add(kind::Physical{KeyTransition{mods, false, false, physical}});
  }

  // Types the text one character at a time, without modifiers. "hi" at t = 2 gives "h" at 2 and
  // "i" at 2.035; a missing or empty text gives no events.
  void type_text() {
    std::string_view rest;
    if (const std::string* given = text(ev_, "text")) rest = *given;
    const double every = number(ev_, "every").value_or(0.035);
    for (std::size_t i = 0; !rest.empty(); ++i) {
      const std::string_view before = rest;
      oculet::text::next_char(rest);
      // next_char has cut the character off the front of `rest`, so what `before` has more than
      // `rest` is that character, which may be several bytes long.
      const std::string_view character = before.substr(0, before.size() - rest.size());
      add(kind::Key{edit::keys::Key::typed(character), Mods{}, false}, double(i) * every);
    }
  }

  // A move to the location first unless the event names none.
  void gesture(Kind kind) {
    if (!std::holds_alternative<target::Offset>(at_)) add(kind::Move{}, 0, at_);
    add(std::move(kind), 0, at_);
  }

  // Sets at_ before anything else, since clicks, drag and gesture aim at it. The button is read
  // for all types, so an unknown button name is a fault even on a key event. Without a "type" the
  // element is a tap: {"x": 10, "y": 20} moves there, presses and releases 0.08 s later.
  void typed() {
    at_ = location_of(ev_);
    const Button button = button_of(ev_);
    const std::string* given = text(ev_, "type");
    const std::string type = given ? *given : "tap";
    if (type == "tap" || type == "click") {
      const double hold = number(ev_, "hold").value_or(0.08);
      add(kind::Move{}, 0, at_);
      add(button.press, 0, at_);
      add(button.release, hold);
    } else if (type == "double-tap" || type == "double-click") {
      clicks(2);
    } else if (type == "triple-click") {
      clicks(3);
    } else if (type == "down") {
      add(kind::Move{}, 0, at_);
      add(button.press, 0, at_);
    } else if (type == "up") {
      add(button.release, 0, at_);
    } else if (type == "move") {
      add(kind::Move{}, 0, at_);
    } else if (type == "drag") {
      drag(button);
    } else if (type == "secondary-down") {
      add(kind::SecondaryDown{}, 0, at_);
    } else if (type == "secondary-up") {
      add(kind::SecondaryUp{}, 0, at_);
    } else if (type == "secondary-click") {
      add(kind::SecondaryDown{}, 0, at_);
      add(kind::SecondaryUp{}, number(ev_, "hold").value_or(0.08), at_);
    } else if (type == "key" || type == "key-up") {
      key(type == "key-up");
    } else if (type == "type") {
      type_text();
    } else if (type == "paste") {
      add(kind::Paste{script::paste_content(ev_)});
    } else if (type == "wheel") {
      gesture(kind::Wheel{number_or(ev_, "dx", 0), number_or(ev_, "dy", 0), script_phase(ev_),
                          key_names::script_mods(ev_), boolean(ev_, "precise").value_or(true)});
    } else if (type == "scroll") {
      // A swipe is many steps, so the helper gets the list and the start time and appends its
      // events itself, as resize does below.
      eased_input::swipe(out_, ev_, at_, t_);
    } else if (type == "fling") {
      // The vertical speed is read from "v", not "vy".
      add(kind::Fling{number_or(ev_, "vx", 0), number_or(ev_, "v", 0)}, 0, at_);
    } else if (type == "magnify") {
      gesture(kind::Magnify{number_or(ev_, "delta", 0), script_phase(ev_)});
    } else if (type == "rotate") {
      gesture(kind::Rotate{number_or(ev_, "degrees", 0), script_phase(ev_)});
    } else if (type == "smart-magnify") {
      gesture(kind::SmartMagnify{});
    } else if (type == "resize") {
      eased_input::resize(out_, ev_, t_);
    } else if (type == "mark") {
      const std::string* name = text(ev_, "name");
      if (!name) die(R"(a mark needs a "name")");
      add(kind::Mark{*name});
    } else if (type == "menu-pick") {
      const std::string* id = text(ev_, "id");
      if (!id) die(R"(menu-pick needs an "id")");
      add(kind::PopupAnswer{*id});
    } else if (type == "menu-cancel") {
      add(kind::PopupAnswer{});
    } else if (type == "file-dialog") {
      const std::string* path = text(ev_, "path");
      if (!path) die(R"(file-dialog needs a "path" (file-dialog-cancel cancels))");
      add(kind::FileDialogAnswer{*path});
    } else if (type == "file-dialog-cancel") {
      add(kind::FileDialogAnswer{});
    } else {
      die(fmt::format("unknown event type {}", type));
    }
  }

  std::vector<Ev>& out_;
  const Value& ev_;
  double t_;
  Target at_ = target::Offset{};
};

}  // namespace

namespace {

namespace pub = headless_run;

pub::Event pointer_event(const Target& at, pub::PointerKind kind) {
  return pub::event::Pointer{at, std::move(kind)};
}

// Numbers other than 3 and 4 count as middle; button_of makes 2, 3 and 4.
pub::pointer::Button other_button(std::uint8_t number) {
  if (number == 3) return pub::pointer::Button::Back;
  if (number == 4) return pub::pointer::Button::Forward;
  return pub::pointer::Button::Middle;
}

}  // namespace

// Picks the published form at compile time by the kind's type. A kind that is itself a published
// event passes unchanged, and the others are rebuilt, some with less in them: a primary press
// loses its modifiers and a file drag or drop its target.
headless_run::TimedEvent Ev::to_public() const {
  using namespace headless_run;
  const auto visit = [this](const auto& k) -> Event {
    using K = std::decay_t<decltype(k)>;
    using B = pointer::Button;
    if constexpr (std::is_constructible_v<Event, K>) {
      return k;
    } else if constexpr (std::is_same_v<K, kind::Key>) {
      return event::Key{k.key, k.mods, k.repeat, std::nullopt, std::nullopt};
    } else if constexpr (std::is_same_v<K, kind::CodedKey>) {
      return event::Key{k.key, k.mods, k.physical.repeat, k.physical, k.base};
    } else if constexpr (std::is_same_v<K, kind::Paste>) {
      const clipboard::ClipboardContent& c = k.content;
      // Content with nothing but text is published as plain text; one HTML, RTF, image or file
      // part makes it rich.
      if (!c.html && !c.rtf && !c.image && c.files.empty()) return event::PasteText{c.text};
      return event::PasteRich{c};
    } else if constexpr (std::is_same_v<K, kind::Files>) {
      switch (k.action) {
        case kind::Files::Action::Drag:
          return event::FileDrag{k.paths};
        case kind::Files::Action::Drop:
          return event::FileDrop{k.paths};
        case kind::Files::Action::Leave:
          break;
      }
      return event::FileLeave{};
    } else if constexpr (std::is_same_v<K, kind::Move>) {
      return pointer_event(target, pointer::Move{});
    } else if constexpr (std::is_same_v<K, kind::Down>) {
      return pointer_event(target, pointer::Down{B::Primary});
    } else if constexpr (std::is_same_v<K, kind::Up>) {
      return pointer_event(target, pointer::Up{B::Primary});
    } else if constexpr (std::is_same_v<K, kind::SecondaryDown>) {
      return pointer_event(target, pointer::Down{B::Secondary});
    } else if constexpr (std::is_same_v<K, kind::SecondaryUp>) {
      return pointer_event(target, pointer::Up{B::Secondary});
    } else if constexpr (std::is_same_v<K, kind::OtherDown>) {
      return pointer_event(target, pointer::Down{other_button(k.button)});
    } else if constexpr (std::is_same_v<K, kind::OtherUp>) {
      return pointer_event(target, pointer::Up{other_button(k.button)});
    } else if constexpr (std::is_same_v<K, kind::Scroll>) {
      // A scroll or fling without a horizontal part gets the vertical form, so Scroll{0, -12} is
      // published as ScrollY{-12}.
      if (k.dx == 0) return pointer_event(target, pointer::ScrollY{k.dy});
      return pointer_event(target, pointer::Scroll{k.dx, k.dy});
    } else if constexpr (std::is_same_v<K, kind::Fling>) {
      if (k.vx == 0) return pointer_event(target, pointer::FlingY{k.vy});
      return pointer_event(target, pointer::Fling{k.vx, k.vy});
    } else {
      // A new kind that is neither a published event nor handled above must be a pointer kind, or
      // the build stops here.
      static_assert(std::is_constructible_v<PointerKind, K>);
      return pointer_event(target, k);
    }
  };
  return TimedEvent{t, std::visit(visit, kind)};
}

std::optional<Value> read_script(const args::Args& args) {
  if (!args.script) return std::nullopt;
  const std::string& path = *args.script;
  // This limit is in effect none: the script is read whole.
  auto bytes = read_file(path, std::string::npos - 1);
  if (!bytes) die(fmt::format("{}: {}", path, oculet::text::os_error(bytes.error())));
  auto value = oculet::json::parse(*bytes);
  if (!value) die(fmt::format("{}: {}", path, value.error().to_string()));
  return std::move(*value);
}

// An object without "events" is an empty script, not a fault.
std::vector<Ev> load_script(const Value& script) {
  if (script.is_object()) {
    const Value* events = script.find("events");
    return script::parse_script(events ? *events : Value::array());
  }
  return script::parse_script(script);
}

std::expected<std::vector<Ev>, std::string> try_load_script(const Value& script) {
  // The destructor takes the count back when a fault is thrown as well as on a normal return, so
  // later faults on this thread end the process again.
  struct Returning {
    Returning() { ++returning; }
    ~Returning() { --returning; }
  } scope;
  try {
    return load_script(script);
  } catch (const BadScript& bad) {
    return std::unexpected(std::string(bad.what()));
  }
}

Phase script_phase(const Value& event) {
  const std::string* phase = text(event, "phase");
  if (!phase || *phase == "moved") return Phase::Moved;
  if (*phase == "began") return Phase::Began;
  if (*phase == "ended") return Phase::Ended;
  die(fmt::format("unknown gesture phase {}; use began, moved or ended", *phase));
}

namespace script {

std::vector<Ev> parse_script(const Value& events) {
  const oculet::json::Array* list = events.as_array();
  if (!list) die(R"(script must be an array of events or {"events": [...]})");
  std::vector<Ev> out;
  for (const Value& ev : *list) Reader(out, ev).read();
  // Elements can overlap in time: a key at 0.1 sorts in among the moves of a drag from 0 to 0.3.
  // The sort must be stable because a move and its press share one time and the move has to come
  // first.
  std::stable_sort(out.begin(), out.end(), [](const Ev& a, const Ev& b) { return a.t < b.t; });
  return out;
}

// Takes either a "paste" object or a whole event of type "paste", since both use the same member
// names. A missing text becomes an empty string.
clipboard::ClipboardContent paste_content(const Value& paste) {
  const std::string* plain = text(paste, "text");
  clipboard::ClipboardContent content(plain ? *plain : std::string());
  if (const std::string* html = text(paste, "html")) content = std::move(content).with_html(*html);
  if (const std::string* rtf = text(paste, "rtf")) content = std::move(content).with_rtf(*rtf);
  if (const std::string* path = text(paste, "png")) {
    // One byte past the limit is enough to refuse the file.
    auto bytes = read_file(*path, clipboard::MAX_IMAGE_BYTES);
    if (!bytes) die(fmt::format("paste png {}: {}", *path, oculet::text::os_error(bytes.error())));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    content.image = clipboard::content::ClipboardImage::from_png({data, bytes->size()});
    if (!content.image)
      die(fmt::format("paste png {}: not a PNG, or over clipboard::MAX_IMAGE_BYTES", *path));
  }
  return content;
}

// An empty "paths" array is accepted and gives an empty list; a single entry that is no string is
// a fault.
std::vector<std::string> parse_files(const Value& files, std::string_view member) {
  const Value* paths = files.find("paths");
  if (!paths || !paths->is_array()) die(fmt::format(R"({} needs "paths": ["a file", …])", member));
  std::vector<std::string> out;
  for (const Value& path : *paths->as_array()) {
    if (!path.is_string()) die(fmt::format("{}: paths are strings", member));
    out.push_back(*path.as_string());
  }
  return out;
}

}  // namespace script

}  // namespace quarl::tooling
