// What a walked object is and shows: its role word, name, value and states, the text a view
// displays, and its accessibility facts. A secure text field's text is never read here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "core/model.h"
#include "ios/walk_context.h"

namespace platform::uikit {
class TextView;
}

namespace Oculet::IOS {

// Marks an element that toggles, and one that takes text.
inline constexpr std::uint64_t toggleTrait = 0x20000000000000;
inline constexpr std::uint64_t textEntryTrait = 0x40000;

std::string role(const Object& object, bool isElement);
// Fills the node's name, value, states and (with the context's a11y) its facts.
void describe(Node& node, const Object& object, const Context& ctx);
// The text the view shows when something of it is not white space; never a secure field's.
std::optional<std::string> visibleText(const platform::uikit::View& view);
oculet::json::Object a11yFacts(const Object& object);
bool isEditable(const platform::uikit::TextView& view);

}  // namespace Oculet::IOS
