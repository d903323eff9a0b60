// Key maps compiled by libxkbcommon from layout names and the system's keyboard data, without
// asking a server: what an X key event means under the layout.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "window/layer/layer.h"

namespace quarl::window::keys {

class KeyMapper {
 public:
  // The rules, model, layout, variant and options of a key map; empty ones take the defaults.
  struct Names {
    std::string rules, model, layout, variant, options;
    friend bool operator==(const Names&, const Names&) = default;
  };

  // The text says which names did not compile.
  static std::expected<KeyMapper, std::string> from_names(const Names& names);
  KeyMapper(KeyMapper&&) noexcept;
  KeyMapper& operator=(KeyMapper&&) noexcept;
  ~KeyMapper();

  // A key by its X keycode, under the X state it was typed with (the core modifier bits and the
  // layout group in bits 13 and 14). Control takes no part in choosing the key's meaning.
  layer::KeyInput key(std::uint32_t keycode, std::uint32_t x_state, bool pressed, bool repeat,
                      bool synthetic) const;
  const Names& names() const;

 private:
  struct Parts;
  explicit KeyMapper(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// The layer's modifier bits of an X state: Shift, Control as Command, Mod1 (Alt) as Option and
// Mod4 (Super) as Control.
std::uint32_t x_modifiers(std::uint32_t x_state);

}  // namespace quarl::window::keys
