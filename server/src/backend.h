// The one set of operations behind which a target is driven, whatever it is: an app over its hub
// link, or a headless session.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "link.h"

namespace oculet_mcp::backend {

namespace json = oculet::json;

// Failure texts are advice for the agent and pass through the tools unchanged.
template <typename T>
using Result = std::expected<T, std::string>;

using Tree = hub::FetchedTree;
using Png = std::vector<std::uint8_t>;
using Window = std::optional<std::string>;
using NodeId = std::optional<std::string>;

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Result<json::Value> info() = 0;
  virtual Result<std::vector<json::Value>> windows() = 0;
  virtual Result<Tree> tree(const Window& window) = 0;
  virtual Result<Tree> tree_a11y(const Window& window) = 0;
  virtual Result<Png> screenshot(const Window& window, const NodeId& node) = 0;
  virtual Result<Png> screenshot_with(const Window& window, const NodeId& node,
                                      const json::Value& options) = 0;
  virtual Result<std::string> act(const Window& window, json::Value action) = 0;
  virtual std::vector<std::string> hooks() = 0;
  virtual Result<void> run_hook(const std::string& name) = 0;
  // Over a link: returns after at most `ms`, earlier on a change. On a virtual clock: advances it.
  virtual void wait(std::uint64_t ms) = 0;
  virtual bool virtual_time() = 0;
  virtual std::uint64_t poll_interval() = 0;
};

}  // namespace oculet_mcp::backend
