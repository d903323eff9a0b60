// The app on the session bus: the name that makes it one instance, the method a second start
// calls to bring the first one's window, and the tray item as a StatusNotifierItem that
// registers with the desktop's watcher (again whenever the watcher changes hands).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "status_item/status_item.h"

struct sd_bus;

namespace oculet_mcp_gui::status_item::sni {

inline constexpr const char* kInstanceName = "com.velmora.oculet-mcp.gui";
inline constexpr const char* kAppPath = "/com/velmora/OculetGui";
inline constexpr const char* kAppInterface = "com.velmora.OculetGui";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// How long a second start waits for the first one to answer.
inline constexpr std::chrono::milliseconds kReopenLimit{5'000};

// What the bus thread calls; each runs on that thread.
struct Handlers {
  // The tray's primary click at (x, y) in screen pixels.
  std::function<void(std::int32_t, std::int32_t)> activate;
  // A second start asked for the window.
  std::function<void()> reopen;
  // No watcher took the item: why, once.
  std::function<void(const std::string&)> unregistered;
};

class Bus {
 public:
  // The session bus at `address`, else the user's session bus; the reason when there is none.
  static std::expected<std::unique_ptr<Bus>, std::string> open(
      std::optional<std::string> address = std::nullopt);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Takes the instance name; false when another process holds it.
  std::expected<bool, std::string> claim();
  // Asks the process that holds the instance name to reopen its window.
  std::expected<void, std::string> ask_reopen(std::chrono::milliseconds limit = kReopenLimit);

  // Exports the item and the reopen method, registers the item and serves the bus on a thread
  // of its own from now on; the item's changes reach the tray through it.
  std::shared_ptr<Item> serve(Handlers handlers);

  // What the bus's callbacks reach; lives until the bus is closed.
  struct Served;

 private:
  explicit Bus(sd_bus* bus);
  void run();

  sd_bus* bus_;
  std::unique_ptr<Served> served_;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace oculet_mcp_gui::status_item::sni
