// The hub's side of one harnessed app: its link, with requests matched to replies by id, the
// change signal, hooks and recent log lines.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/chan.h"
#include "common/json.h"
#include "pump.h"
#include "tree.h"

namespace oculet_mcp::hub {

namespace json = oculet::json;

inline constexpr int kProtocol = 2;
inline constexpr std::size_t kLogRing = 2000;
// What an app may make the hub keep: a text it sends (a log line, a hook name) is cut past
// kMaxTextBytes, its hello may be at most that long, and its log ring holds at most
// kLogRingBytes of text, the oldest lines leaving first.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 10;
inline constexpr std::size_t kLogRingBytes = std::size_t{4} << 20;
// The log bytes that the rings of one kind of link hold together, counted by the rings
// themselves, and the most they may hold.
struct LogPool {
  explicit LogPool(std::size_t most) : limit(most) {}
  const std::size_t limit;
  std::atomic<std::size_t> held{0};
  // Taken by the one thread that brings `held` back under the limit.
  std::atomic_flag trimming;
};

// The text itself when it is at most kMaxTextBytes long, else its start (whole characters) with
// " [cut: {} bytes in all]".
std::string cut_text(std::string_view text);

// Why a request to the app has no result. An error the app answered with keeps its kind and code
// as values; `text` is the failure as the link words it ("{kind}: {message}" for the app's own
// errors, else the hub's reason).
struct ReplyError {
  std::string text;
  std::optional<std::string> kind;
  std::optional<std::int64_t> code;

  ReplyError(std::string reason) : text(std::move(reason)) {}  // NOLINT: a reason converts
  ReplyError(std::string reason, std::string of_kind, std::optional<std::int64_t> error_code)
      : text(std::move(reason)), kind(std::move(of_kind)), code(error_code) {}
  friend bool operator==(const ReplyError&, const ReplyError&) = default;
};

// A reply from the app, or why there is none.
using Reply = std::expected<json::Value, ReplyError>;

// Something for the hub to tell its control subscribers.
struct Event {
  std::string method;
  json::Value params;
};

// ASCII letters, digits, "-", "." and "_" stay; every other character becomes one "_".
std::string sanitize(std::string_view app_id);

// What starts the target id of every link from android.sock; sanitize never gives a ":", so no
// local app's id can start so.
inline constexpr std::string_view kDevicePrefix = "device:";

// Seconds since the Unix epoch with the fraction; 0 before it.
double epoch_seconds(std::chrono::system_clock::time_point t);

class Link {
 public:
  // A `device` link came through android.sock, from a process the hub cannot identify. Its log
  // ring counts its bytes in `pool`, when given.
  Link(std::string target, json::Value info, OutboxSender outbox, bool device = false,
       std::shared_ptr<LogPool> pool = nullptr);
  static std::shared_ptr<Link> create(std::string target, json::Value info, OutboxSender outbox,
                                      bool device = false,
                                      std::shared_ptr<LogPool> pool = nullptr) {
    return std::make_shared<Link>(std::move(target), std::move(info), std::move(outbox), device,
                                  std::move(pool));
  }
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  const std::string& target() const { return target_; }
  std::chrono::system_clock::time_point connected_at() const { return connected_at_; }
  // The hello params as the app sent them.
  const json::Value& info() const { return info_; }
  bool connected() const { return connected_.load(); }
  bool device() const { return device_; }

  std::vector<std::string> hooks() const;
  void set_hooks(std::vector<std::string> hooks);

  // Sends one request and waits up to `limit` for its reply.
  Reply request(std::string_view method, json::Value params, std::chrono::milliseconds limit);
  // True when a uiChanged arrives during the wait; false when the time runs out or the link closes.
  bool wait_change(std::chrono::milliseconds limit);
  // The newest `limit` lines, oldest first.
  std::vector<json::Value> log_lines(std::size_t limit) const;
  // What the log ring holds, in the bytes it counts.
  std::size_t log_bytes() const { return log_bytes_.load(); }
  // Drops the oldest lines until `want` bytes are freed, keeping the newest line; gives what was
  // freed.
  std::size_t drop_oldest_logs(std::size_t want);
  // One-way: pending requests fail with the reason, waiters wake, later requests fail at once,
  // and the log ring is let go.
  void close(std::string_view reason);

  // Fed by the app's channel.
  void add_log(json::Value line);
  void note_change();
  // Completes a pending request; false when no request waits under that id.
  bool complete(std::uint64_t id, Reply reply);
  // Queues a text for the app; false when the outbox is gone.
  bool send(std::string text);

 private:
  const std::string target_;
  const std::chrono::system_clock::time_point connected_at_;
  const json::Value info_;
  const bool device_;
  std::atomic<bool> connected_{true};
  std::atomic<std::uint64_t> next_id_{1};

  mutable std::mutex hooks_mutex_;
  std::vector<std::string> hooks_;

  std::mutex outbox_mutex_;
  std::optional<OutboxSender> outbox_;

  std::mutex pending_mutex_;
  std::map<std::uint64_t, oculet::chan::Sender<Reply>> pending_;

  std::mutex change_mutex_;
  std::condition_variable change_cv_;
  std::uint64_t change_count_ = 0;

  // Written under log_mutex_; read without it to find the largest rings.
  std::atomic<std::size_t> log_bytes_{0};
  const std::shared_ptr<LogPool> pool_;
  mutable std::mutex log_mutex_;
  std::deque<json::Value> log_;
};

using LinkHandle = std::shared_ptr<Link>;

// The text elements of an array, in order; others are skipped.
std::vector<std::string> text_elements(const json::Value& array);

// The link's hello params with `target`, `connectedAt` and `hooks` set, and `device` true for a
// device link (absent otherwise).
json::Value app_summary(const Link& link);

// Handles one text frame from the app after hello; gives the event to broadcast, if any.
std::optional<Event> read_app_messages(Link& link, std::string_view text);

struct FetchedTree {
  std::string window;
  tree::Node root;
};

// Asks the app for a window's tree (the app picks the window when none is given).
std::expected<FetchedTree, std::string> fetch_tree(Link& link, std::optional<std::string> window,
                                                   bool a11y, std::chrono::milliseconds limit);

}  // namespace oculet_mcp::hub
