// A Backend for tool tests of headless sessions: a virtual clock that only `wait` moves, a tree
// that may depend on that clock, and a record of what the tools asked of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backend.h"

namespace oculet_test {

namespace backend = oculet_mcp::backend;
namespace json = oculet::json;

class FakeBackend final : public backend::Backend {
 public:
  // The tree the session shows at virtual time `ms`, or its failure.
  std::function<backend::Result<backend::Tree>(std::uint64_t ms)> tree_at =
      [](std::uint64_t) -> backend::Result<backend::Tree> {
    return std::unexpected(std::string("no tree"));
  };
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};

  // What the tools did, in order: "tree", "wait 250", "act {json}", "screenshot {json}" ...
  std::vector<std::string> calls;
  std::uint64_t clock = 0;

  backend::Result<json::Value> info() override { return std::unexpected(std::string("no info")); }
  backend::Result<std::vector<json::Value>> windows() override {
    calls.push_back("windows");
    return std::vector<json::Value>{};
  }
  backend::Result<backend::Tree> tree(const backend::Window&) override {
    calls.push_back("tree");
    return tree_at(clock);
  }
  backend::Result<backend::Tree> tree_a11y(const backend::Window& window) override {
    return tree(window);
  }
  backend::Result<backend::Png> screenshot(const backend::Window& window,
                                           const backend::NodeId& node) override {
    return screenshot_with(window, node, json::Value::object());
  }
  backend::Result<backend::Png> screenshot_with(const backend::Window&, const backend::NodeId&,
                                                const json::Value& options) override {
    calls.push_back("screenshot " + json::dump(options));
    return png;
  }
  backend::Result<std::string> act(const backend::Window&, json::Value action) override {
    calls.push_back("act " + json::dump(action));
    return std::string(action["action"].string_or("")) + " done";
  }
  std::vector<std::string> hooks() override { return {}; }
  backend::Result<void> run_hook(const std::string& name) override {
    return std::unexpected("no hook named " + name);
  }
  void wait(std::uint64_t ms) override {
    calls.push_back("wait " + std::to_string(ms));
    clock += ms;
  }
  bool virtual_time() override { return true; }
  std::uint64_t poll_interval() override { return 250; }
};

}  // namespace oculet_test
