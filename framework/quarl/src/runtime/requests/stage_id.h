// The playground's stage among the window's nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/elements.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/types.h"

namespace quarl::playground {

// "playground-stage-" followed by an unsigned decimal number that fits in 32 bits, a leading "+"
// allowed.
bool is_stage(std::string_view id);

namespace testing {

// The element on the stage (the listed element at `stage` and those below it) whose key or path is
// `key_or_path`, its path also read from the stage down; none when there is none.
std::optional<std::size_t> stage_element(std::span<const runtime::elements::ElementInfo> elements,
                                         std::size_t stage, std::string_view key_or_path);

}  // namespace testing

}  // namespace quarl::playground

namespace quarl::runtime::playground_host {

// The first node whose element id is a stage id; none when there is none.
std::optional<std::uint32_t> find_stage_root(std::span<const types::Node> nodes);
// After a commit: the open playground's stage root among the new nodes; none while it is closed.
void refresh_stage(Playground& playground, std::span<const types::Node> nodes);

}  // namespace quarl::runtime::playground_host
