// The element's handler record: pointer handlers and pointer-interaction settings.
#pragma once

#include <cstdint>
#include <optional>

#include "cursor/cursor.h"
#include "el/closure.h"
#include "el/drag.h"
#include "el/drop.h"
#include "quarl_base/box.h"
#include "el/tx_fwd.h"
#include "states/states.h"

namespace quarl::el::handler_set {

using Press = Closure<void(states::States&, tx::Tx&)>;
using DragFn = Closure<void(states::States&, Drag&, tx::Tx&)>;

// The gesture handlers: each takes its event and answers whether it took it.
struct Gestures {
  Closure<bool(states::States&, float, tx::Tx&)> on_wheel;
  Closure<bool(states::States&, float, tx::Tx&)> on_magnify;
  Closure<bool(states::States&, float, tx::Tx&)> on_rotate;
  Closure<bool(states::States&, tx::Tx&)> on_smart_magnify;
  std::uint8_t buttons = 0;  // accepted extra mouse buttons
  friend bool operator==(const Gestures&, const Gestures&) = default;
};

struct Handlers {
  std::optional<cursor::Cursor> cursor;
  std::optional<float> press_scale;  // the element's scale while pressed
  std::optional<std::uint8_t> setting_a;
  std::optional<std::uint8_t> setting_b;
  std::optional<std::uint8_t> setting_c;
  Press on_press;
  Press on_double_press;
  DragFn on_drag;
  Box<Gestures> gestures;
  Box<drop::DropSpec> drop;
};

}  // namespace quarl::el::handler_set
