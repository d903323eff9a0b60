// Which row of a stack the transaction's named-growth requests make it grow from.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

#include "el/tx.h"
#include "quarl_base/fx.h"
#include "runtime/state/stack.h"
#include "runtime/state/types.h"

namespace quarl::runtime::apply_growth {

// The first child of the stack `list[at]` that bears a request's name within its scope marks the
// stack's state (made when it has none) as growing from that child. Requests naming none of its
// children leave an earlier mark; a mark whose row is no longer a child is dropped.
void mark_named_growth(std::unordered_map<std::uint64_t, types::Stack, quarl::FxHash>& stacks,
                       std::span<const types::Node> list, std::uint32_t at,
                       std::span<const el::tx::NamedGrowth> requests);

// The element's own name is `name`.
bool bears_name(const types::Node& node, std::string_view name);

}  // namespace quarl::runtime::apply_growth
