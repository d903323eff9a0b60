#include "targets.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/text.h"
#include "hub.h"

namespace oculet_mcp::targets {

namespace {

Target from_link(hub::LinkHandle link) {
  const json::Value& info = link->info();
  Target t;
  t.id = link->target();
  t.name = std::string(info["name"].string_or(t.id));
  t.reach = link->device()                        ? "connected from a device"
            : info["simulator"].as_bool() == true ? "connected from a Simulator"
                                                  : "connected";
  if (auto s = info["appId"].as_string()) t.app_id = *s;
  if (auto s = info["platform"].as_string()) t.platform = *s;
  if (auto pid = info["pid"].as_uint(); pid && *pid <= UINT32_MAX) {
    t.pid = static_cast<std::uint32_t>(*pid);
  }
  t.info = info;
  t.link = std::move(link);
  return t;
}

}  // namespace

std::string Target::summary() const {
  std::string out = fmt::format("{} ({}", id, name);
  if (platform) fmt::format_to(std::back_inserter(out), ", {}", *platform);
  out += ')';
  return out;
}

std::string target_lines(const std::vector<Target>& targets) {
  std::string out;
  for (const auto& t : targets) {
    if (!out.empty()) out += '\n';
    out += "  ";
    out += t.summary();
  }
  return out;
}

std::vector<Target> Targets::list() const {
  std::vector<Target> out;
  if (hub_) {
    // The hub hands its apps over ordered by target id already.
    for (auto& link : hub_->apps()) out.push_back(from_link(link));
    std::ranges::stable_sort(out, {}, &Target::id);
  }
  for (std::size_t i = 0; i < sessions_.size(); ++i) {
    Target t;
    t.session = i;
    t.id = sessions_[i].id;
    t.name = sessions_[i].name;
    t.reach = sessions_[i].reach;
    t.platform = "quarl";
    out.push_back(std::move(t));
  }
  return out;
}

std::expected<Target, std::string> Targets::select(std::optional<std::string_view> app) const {
  std::vector<Target> all = list();
  std::string_view wanted = app ? oculet::text::trim(*app) : std::string_view();
  if (!wanted.empty()) {
    for (const auto& t : all) {
      if (t.id == wanted) return t;
    }
    std::vector<Target> matches;
    for (const auto& t : all) {
      if ((t.app_id && oculet::text::ascii_iequal(*t.app_id, wanted)) ||
          oculet::text::ascii_iequal(t.name, wanted) ||
          (t.pid && std::to_string(*t.pid) == wanted)) {
        matches.push_back(t);
      }
    }
    std::string quoted = oculet::text::quoted(wanted);
    if (matches.size() == 1) return matches.front();
    if (matches.size() > 1) {
      return std::unexpected(
          fmt::format("{} matches several targets:\n{}\nPass the full id as app.", quoted,
                      target_lines(matches)));
    }
    if (all.empty()) return std::unexpected(fmt::format("no app matches {}: {}", quoted, kNoApps));
    return std::unexpected(
        fmt::format("no app matches {}. Connected:\n{}\nPass one of these ids as app.", quoted,
                    target_lines(all)));
  }
  if (active_) {
    for (const auto& t : all) {
      if (t.id == *active_) return t;
    }
  }
  if (all.size() == 1) return all.front();
  if (all.size() > 1) {
    return std::unexpected(
        fmt::format("several apps are connected; pass app to pick one:\n{}", target_lines(all)));
  }
  return std::unexpected(std::string(kNoApps));
}

json::Value Targets::describe(const Target& target) const {
  json::Value out = json::Object{
      {"id", target.id},
      {"name", target.name},
      {"platform", target.platform ? json::Value(*target.platform) : json::Value()},
      {"reach", target.reach},
      {"active", active_ && *active_ == target.id},
  };
  json::Array hooks;
  if (target.link) {
    for (auto& h : target.link->hooks()) hooks.emplace_back(std::move(h));
  }
  out["hooks"] = std::move(hooks);
  if (target.info) {
    const json::Value* toolkits = target.info->find("toolkits");
    out["toolkits"] = toolkits ? *toolkits : json::Value::array();
    if ((*target.info)["simulator"].as_bool() == true) out["simulator"] = true;
  }
  return out;
}

ListWatch::ListWatch(const Targets& registry) {
  if (!registry.hub()) return;
  changes_.emplace(registry.hub()->watch_apps());
  event_ = changes_->event_fd();
}

ListWatch::Woke ListWatch::wait(std::chrono::milliseconds limit, int also) {
  using Clock = std::chrono::steady_clock;
  std::array<pollfd, 2> fds{pollfd{event_, POLLIN, 0}, pollfd{also, POLLIN, 0}};
  auto until = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    // Every change seen so far is taken, so the next wait is for a later one.
    while (changes_) {
      auto change = changes_->try_recv();
      if (change) continue;
      if (change.error() == oculet::chan::RecvError::closed) {
        changes_.reset();
        event_ = -1;
      }
      break;
    }
    if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return Woke::also;
    return ready > 0 ? Woke::change : Woke::time;
  }
}

}  // namespace oculet_mcp::targets
