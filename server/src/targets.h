// The registry of the targets one agent session can drive: every app connected to the hub plus the
// headless sessions this agent started, and the session's active target.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend.h"
#include "common/json.h"
#include "link.h"

namespace oculet_mcp::hub {
class Hub;
}

namespace oculet_mcp::targets {

namespace json = oculet::json;

inline constexpr std::string_view kNoApps =
    "no apps are connected. Run a Debug build that calls Oculet.start() (it connects to the hub "
    "on its own), or use launch or attach.";

// One headless session the registry keeps for its agent session.
struct Session {
  std::string id;
  std::string name;
  std::string reach;
  std::unique_ptr<backend::Backend> backend;
};

struct Target {
  // A hub app holds its link; a headless session its index in the registry's session list.
  hub::LinkHandle link;
  std::optional<std::size_t> session;

  std::string id;
  std::string name;
  std::string reach;
  std::optional<std::string> app_id;
  std::optional<std::string> platform;
  std::optional<std::uint32_t> pid;
  std::optional<json::Value> info;

  // "id (name, platform)", or "id (name)" without a platform.
  std::string summary() const;
};

// "  {summary}" per target, joined with line breaks, no final one.
std::string target_lines(const std::vector<Target>& targets);

// One per agent session; it ends with the session. Used by the session's tool worker alone.
class Targets {
 public:
  explicit Targets(std::shared_ptr<hub::Hub> hub = nullptr) : hub_(std::move(hub)) {}
  Targets(Targets&&) noexcept = default;
  Targets& operator=(Targets&&) noexcept = default;
  Targets(const Targets&) = delete;
  Targets& operator=(const Targets&) = delete;

  // Hub apps by target id, then the sessions in the order they were added.
  std::vector<Target> list() const;
  // The target named by `app` (an id, app id, name or pid), else the active or only target.
  std::expected<Target, std::string> select(std::optional<std::string_view> app) const;
  json::Value describe(const Target& target) const;

  const std::optional<std::string>& active() const { return active_; }
  void set_active(std::string id) { active_ = std::move(id); }

  void add_session(Session session) { sessions_.push_back(std::move(session)); }
  Session& session(std::size_t index) { return sessions_.at(index); }

  const std::shared_ptr<hub::Hub>& hub() const { return hub_; }

 private:
  std::shared_ptr<hub::Hub> hub_;
  std::vector<Session> sessions_;
  std::optional<std::string> active_;
};

// Notices the hub's apps coming and going from its making on, so that a wait for a new target that
// reads the list after making it misses no app that registers meanwhile.
class ListWatch {
 public:
  explicit ListWatch(const Targets& registry);

  // False without a hub to watch: then only `also` and the limit end a wait.
  bool watching() const { return event_ >= 0; }
  enum class Woke { change, also, time };
  // Returns once an app came or went since the watch was made or last returned, once `also` (a
  // descriptor, -1 for none) is readable (which wins over a change), or after `limit`.
  Woke wait(std::chrono::milliseconds limit, int also = -1);

 private:
  std::optional<oculet::chan::Receiver<std::string>> changes_;
  int event_ = -1;
};

}  // namespace oculet_mcp::targets
