// The playground's stage among the window's nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/state/playground_host.h"
#include "runtime/state/types.h"

namespace quarl::playground {

// "playground-stage-" followed by an unsigned decimal number that fits in 32 bits, a leading "+"
// allowed.
bool is_stage(std::string_view id);

}  // namespace quarl::playground

namespace quarl::runtime::playground_host {

// The first node whose element id is a stage id; none when there is none.
std::optional<std::uint32_t> find_stage_root(std::span<const types::Node> nodes);
// The shown application's root: the first node whose parent is the closed playground's frame,
// a scrolling stage's margin or a stage; 0 when there is none.
std::uint32_t find_app_root(std::span<const types::Node> nodes);
// After a commit: the open playground's stage root among the new nodes, none while it is closed;
// and the shown application's root.
void refresh_stage(Playground& playground, std::span<const types::Node> nodes);

}  // namespace quarl::runtime::playground_host
