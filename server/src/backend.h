// The one set of operations behind which a target is driven, whatever it is: an app over its hub
// link, or a headless session.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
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

// A PNG file: its bytes, or the base64 text an app sent them in, kept as it came so that a tool
// hands it to the agent without decoding and encoding it again.
class Png {
 public:
  Png() = default;
  Png(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Png(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}
  // `text` is canonical base64 (oculet::base64::canonical_size) of `size` bytes.
  static Png from_base64(std::string text, std::size_t size);

  std::size_t size() const { return base64_ ? size_ : bytes_.size(); }
  std::vector<std::uint8_t> bytes() const;
  std::string base64() const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::optional<std::string> base64_;
  std::size_t size_ = 0;
};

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

  // A window's tree read without making it the window later calls use; where a backend has no
  // such choice to keep, the same as `tree`.
  virtual Result<Tree> peek_tree(const Window& window) { return tree(window); }
  // Where a tool's several actions start, and taking back what the earlier ones did when a later
  // one fails: a headless session drops their events; an app that runs on cannot undo anything.
  struct Mark {
    std::size_t events = 0;
    double clock = 0;
  };
  virtual Mark mark() { return {}; }
  virtual void undo_to(const Mark& /*mark*/) {}
};

}  // namespace oculet_mcp::backend
