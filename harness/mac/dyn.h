// Message sends by selector name on the platform's object runtime. Every member does nothing and
// answers none (false for setBool) when the object does not respond to the selector or its class
// has no method for it: reads never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cg/geometry.h"
#include "platform/foundation/object.h"

namespace Oculet::Dyn {

using Id = platform::foundation::Id;
using Object = platform::foundation::Object;

// The object a message without arguments returns; none for nil.
Id obj(Object* o, std::string_view selector);
// The text of a non-empty string or attributed string result.
std::optional<std::string> string(Object* o, std::string_view selector);
// The typed result of a method without arguments.
std::optional<bool> boolean(Object* o, std::string_view selector);
std::optional<platform::cg::Rect> rect(Object* o, std::string_view selector);
std::optional<platform::cg::Point> point(Object* o, std::string_view selector);
std::optional<std::uint64_t> uint64(Object* o, std::string_view selector);
// An action method that reports success as a boolean.
std::optional<bool> perform(Object* o, std::string_view selector);
// Calls a setter with a boolean; true when the call was made.
bool setBool(Object* o, std::string_view selector, bool value);
// accessibilityHitTest: with a point in screen coordinates.
Id hitTest(Object* o, platform::cg::Point screenPoint);

// A message with arguments, sent only when the class has a method for it; none otherwise.
std::optional<platform::foundation::Argument> send(
    Object* o, std::string_view selector,
    std::initializer_list<platform::foundation::Argument> arguments = {});

}  // namespace Oculet::Dyn
