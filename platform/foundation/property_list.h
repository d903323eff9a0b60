// Reading property lists in their XML form (Info.plist files).
#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform::foundation {

// The top-level object of an XML property list; none when the text is not one.
std::optional<Value> parseXmlPropertyList(std::string_view text);

}  // namespace platform::foundation
