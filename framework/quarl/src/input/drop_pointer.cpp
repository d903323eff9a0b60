#include "input/drop_pointer.h"

#include <variant>

#include "platform/macos/drop.h"

namespace quarl::input::drop_pointer {

namespace appkit = platform::appkit;

std::optional<std::array<float, 2>> DropPointer::sample(const appkit::Id& view) {
  if (!view) return std::nullopt;
  const appkit::Id window = appkit::as_id(appkit::send(view, "window"));
  if (!window) return std::nullopt;
  const appkit::Value mouse = appkit::send(window, "mouseLocationOutsideOfEventStream");
  if (!std::holds_alternative<appkit::Point>(mouse)) return std::nullopt;
  return platform::macos::drop::in_view(*view, std::get<appkit::Point>(mouse));
}

}  // namespace quarl::input::drop_pointer
