// What a node says about its element: its name, value and states chosen per wire role, and, when
// asked for, its accessibility facts.
#pragma once

#include <string_view>

#include "common/json.h"
#include "core/model.h"
#include "mac/element_access.h"
#include "mac/walk_context.h"

namespace Oculet::Mac {

// Writes the node's name, value, states and (in accessibility mode) facts. The node's role, view
// and element are already set.
void describe(Node& node, const AXElement& element, std::string_view axRole, const Context& ctx);
oculet::json::Object a11yFacts(const Node& node, const AXElement& element, std::string_view axRole);

}  // namespace Oculet::Mac
