// A platform for tests that answers every requirement with nothing: no windows, no tree, no
// signature. Tests override what they watch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform.h"

namespace Oculet::testing {

class StubPlatform : public Platform {
 public:
  explicit StubPlatform(std::string name = "test") : name_(std::move(name)) {}
  std::string platformName() const override { return name_; }
  bool isSimulator() const override { return false; }
  std::vector<std::string> toolkits() override { return {}; }
  std::vector<oculet::json::Object> windows() override { return {}; }
  std::expected<Tree, HarnessError> tree(const WindowId&, bool) override {
    return std::unexpected(HarnessError::failed("none"));
  }
  std::expected<Bytes, HarnessError> screenshot(const WindowId&, const NodeId&, double) override {
    return Bytes{};
  }
  std::expected<std::string, HarnessError> act(const oculet::json::Object&) override { return ""; }
  void prepare() override {}
  std::optional<std::int64_t> changeSignature() override { return std::nullopt; }

 private:
  std::string name_;
};

}  // namespace Oculet::testing
