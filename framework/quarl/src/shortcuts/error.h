// The error of the whole shortcut service: seven variants, two carrying a text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quarl::shortcuts {

struct ShortcutError {
  enum class Kind : std::uint8_t {
    AlreadyRegistered,
    Unsupported,
    InvalidAccelerator,
    AppNotRunning,
    UnknownRegistration,
    PermissionDeclined,
    BackendError,
  };
  Kind kind = Kind::BackendError;
  std::string text;  // InvalidAccelerator and BackendError only

  static ShortcutError invalid_accelerator(std::string text) {
    return {Kind::InvalidAccelerator, std::move(text)};
  }
  static ShortcutError backend(std::string text) { return {Kind::BackendError, std::move(text)}; }

  std::string display() const;
  friend bool operator==(const ShortcutError&, const ShortcutError&) = default;
};

}  // namespace quarl::shortcuts
