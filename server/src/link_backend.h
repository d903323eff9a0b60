// The Backend of a harnessed app: every operation is one request on the app's link.
#pragma once

#include <chrono>

#include "backend.h"
#include "link.h"
#include "timing.h"

namespace oculet_mcp::hub {

// Shares ownership of the link, so the Link object outlives a disconnect for as long as this
// backend does. After a close, requests return the link's error, while info and hooks still answer
// from what it holds.
class LinkBackend final : public backend::Backend {
 public:
  // The link must not be null: the operations dereference it unchecked.
  explicit LinkBackend(LinkHandle link,
                       std::chrono::milliseconds request_limit = timing::kAppRequestLimit)
      : link_(std::move(link)), limit_(request_limit) {}

  backend::Result<json::Value> info() override;
  backend::Result<std::vector<json::Value>> windows() override;
  backend::Result<backend::Tree> tree(const backend::Window& window) override;
  backend::Result<backend::Tree> tree_a11y(const backend::Window& window) override;
  backend::Result<backend::Png> screenshot(const backend::Window& window,
                                           const backend::NodeId& node) override;
  backend::Result<backend::Png> screenshot_with(const backend::Window& window,
                                                const backend::NodeId& node,
                                                const json::Value& options) override;
  backend::Result<std::string> act(const backend::Window& window, json::Value action) override;
  std::vector<std::string> hooks() override;
  backend::Result<void> run_hook(const std::string& name) override;
  void wait(std::uint64_t ms) override;
  // wait blocks on the real clock, so time spent in it really passes.
  bool virtual_time() override { return false; }
  std::uint64_t poll_interval() override { return 250; }

 private:
  LinkHandle link_;
  // Applies to each request on its own; wait takes its bound from its argument instead.
  std::chrono::milliseconds limit_;
};

}  // namespace oculet_mcp::hub
