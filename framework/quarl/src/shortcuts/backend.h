// The interface of a platform backend of global shortcuts and the factory of this platform's.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shortcuts/error.h"
#include "shortcuts/parse.h"

namespace quarl::shortcuts {

using ShortcutId = std::uint32_t;
// Delivers a press; callable from any thread.
using Fire = std::function<void(ShortcutId, std::optional<std::string>)>;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::expected<void, ShortcutError> register_shortcut(ShortcutId id,
                                                               parse::Shortcut shortcut) = 0;
  virtual std::expected<void, ShortcutError> unregister(ShortcutId id) = 0;
};

// This platform's backend: key grabs on the X display named by DISPLAY.
std::expected<std::unique_ptr<Backend>, ShortcutError> backend(Fire fire);

}  // namespace quarl::shortcuts
