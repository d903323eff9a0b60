// The key-cast overlay's data: the caps and ripples a headless recording shows for what its script
// types, presses and clicks, and the scene they make for the overlay's own runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "shortcuts/parse.h"

namespace quarl::runtime {
class Runtime;
}

namespace quarl::input::keycaps {

struct Cap {
  std::string text;  // typed text, or the glyphs and label of a key
  std::uint64_t id = 0;
  double time = 0;  // script seconds of its last update
  std::uint32_t count = 1;
  bool typed = false;

  // The text shown: typed text cut to its last 23 characters after "…", white space as "␣";
  // other caps with " ×N" from the second press.
  std::string label() const;
};

struct Keycaps {
  std::vector<Cap> caps;  // oldest first
  std::uint64_t next_id = 0;

  // Within a second of the last cap of the same kind, typed text joins it and an equal key
  // counts up.
  void push(std::string label, bool typed, double time);
};

struct Ripple {
  std::uint64_t id = 0;
  float x = 0;
  float y = 0;
  double time = 0;
};

struct SceneRipple {
  std::uint64_t id = 0;
  float x = 0;
  float y = 0;
  friend bool operator==(const SceneRipple&, const SceneRipple&) = default;
};

// What the overlay's view draws: the state of the overlay's runtime.
struct Scene {
  std::vector<std::pair<std::uint64_t, std::string>> caps;
  std::vector<SceneRipple> ripples;
  bool dark = false;
  std::uint8_t corner = 0;  // bottom-left, bottom, bottom-right, top-left, top, top-right
  friend bool operator==(const Scene&, const Scene&) = default;
};

enum class Theme : std::uint8_t { Light, Dark, Auto };

// "⌃⌥⇧⌘" for the shortcut modifier bits set, in that order.
std::string mod_glyphs(std::uint8_t modifiers);
// The first character upper-cased when that lowers back to it, the rest lower-cased.
std::string title(std::string_view text);

// Keeps the recent caps and ripples and draws them through a runtime of its own over `Scene`.
// The input side lives here; the runtime side (construction, `frame`, the view) lives in
// keycast/, above the runtime, which itself reads this module.
class Overlay {
 public:
  // No corner: keys are ignored. The viewport is the overlay runtime's.
  Overlay(std::optional<std::uint8_t> corner, Theme theme, bool ripples, float width, float height,
          float scale);
  Overlay(Overlay&&) noexcept;
  Overlay& operator=(Overlay&&) noexcept;
  ~Overlay();

  // `secure`: the focused input is secure, and typed text shows as one "•" per character.
  void key(const edit::keys::KeyEvent& event, double time, bool secure);
  void chord(const shortcuts::parse::Shortcut& shortcut, double time);
  void press(double time, float x, float y);
  // Ages caps and ripples, brings the scene up to date and runs one frame of the runtime.
  void frame(bool app_is_dark, double time);

  const Scene& scene() const;
  // How many frames changed the scene (each a commit of the overlay's runtime).
  std::uint64_t scene_changes() const { return scene_changes_; }
  const std::optional<Keycaps>& keycaps() const { return keycaps_; }
  runtime::Runtime& runtime() { return *runtime_; }

 private:
  struct Ripples {
    std::vector<Ripple> list;
    std::uint64_t next_id = 0;
  };
  std::unique_ptr<runtime::Runtime> runtime_;
  std::optional<Keycaps> keycaps_;
  std::optional<Ripples> ripples_;
  Theme theme_;
  std::optional<double> last_frame_;
  std::uint64_t scene_changes_ = 0;
};

}  // namespace quarl::input::keycaps
