// The registry of the targets one agent session can drive and the session's active target.
#pragma once

namespace oculet_mcp::targets {

// One per agent session; it ends with the session.
class Targets {
 public:
  Targets() = default;
  Targets(Targets&&) noexcept = default;
  Targets& operator=(Targets&&) noexcept = default;
  Targets(const Targets&) = delete;
  Targets& operator=(const Targets&) = delete;
};

}  // namespace oculet_mcp::targets
