/*
 * Carries requests, replies and notifications between the hub and one connected app. A request
 * registers a reply channel under a fresh id, queues its JSON on the outbox and blocks;
 * read_app_messages takes the app's frames and routes replies to the waiting request, and
 * notifications to the log ring, the change counter or the hook list. Because a request blocks its
 * caller, frames have to be fed from another thread. Each piece of shared state has its own mutex,
 * and closing visits them one after another in an order that leaves no request or waiter behind.
 */
#include "link.h"

#include <fmt/format.h>

#include "common/jsonrpc.h"

namespace oculet_mcp::hub {

std::string sanitize(std::string_view app_id) {
  std::string out;
  out.reserve(app_id.size());
  for (std::size_t i = 0; i < app_id.size();) {
    unsigned char c = static_cast<unsigned char>(app_id[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '_';
    // One underscore per character, whatever its length in bytes.
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The length claimed by the lead byte is capped at what is left, so a truncated character
    // can't carry i past the end: a final lone 0xE2 claims 3 bytes but advances 1.
    i += std::min(length, app_id.size() - i);
  }
  // Each pass of the loop adds a character, so just an empty id gets here with nothing.
  if (out.empty()) out = "app";
  return out;
}

std::string cut_text(std::string_view text) {
  if (text.size() <= kMaxTextBytes) return std::string(text);
  // The text is longer than kMaxTextBytes here, so text[end] is in range. With a 3-byte character
  // starting at 65535, end steps from 65536 back to 65535 and the whole character is left out. The
  // note is added after the cut, so the result can be a little longer than kMaxTextBytes.
  std::size_t end = kMaxTextBytes;
  // Back to the start of a character, so the cut leaves whole UTF-8 sequences.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return fmt::format("{} [cut: {} bytes in all]", text.substr(0, end), text.size());
}

namespace {

// What a log line costs the ring besides its texts: the line's object, its members and the
// ring's slot.
constexpr std::size_t kLineOverhead = 256;

// The bytes a log line keeps in the ring.
std::size_t line_bytes(const json::Value& line) {
  // Lines are counted with this same sum when they enter and when they leave; otherwise the
  // running total would drift from the ring. "hello" on "stdout" counts 5 + 6 + 256 = 267.
  return line["text"].string_or("").size() + line["stream"].string_or("").size() + kLineOverhead;
}

// The text elements of an array, as long as they come to at most kMaxTextBytes in all.
std::vector<std::string> bounded_texts(const json::Value& array) {
  std::vector<std::string> out;
  std::size_t total = 0;
  for (auto& text : text_elements(array)) {
    total += text.size();
    // The first text that passes the budget ends the list, even if a later one would fit: of 40
    // KiB and then 30 KiB, the first alone is kept.
    if (total > kMaxTextBytes) break;
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

double epoch_seconds(std::chrono::system_clock::time_point t) {
  auto since = std::chrono::duration<double>(t.time_since_epoch()).count();
  return since > 0 ? since : 0.0;
}

std::vector<std::string> text_elements(const json::Value& array) {
  std::vector<std::string> out;
  if (auto items = array.as_array()) {
    for (const auto& item : *items) {
      if (auto s = item.as_string()) out.push_back(*s);
    }
  }
  return out;
}

// Members are initialised in the order the class declares them. hooks_ reads info_, which is
// declared before it, because the parameter info has been moved from by then.
Link::Link(std::string target, json::Value info, OutboxSender outbox, bool device,
           std::shared_ptr<LogPool> pool)
    : target_(std::move(target)),
      connected_at_(std::chrono::system_clock::now()),
      info_(std::move(info)),
      device_(device),
      hooks_(text_elements(info_["hooks"])),
      outbox_(std::move(outbox)),
      pool_(std::move(pool)) {}

Link::~Link() {
  // Gives the ring's bytes back to the shared pool. After close the count is 0, so nothing is
  // given back twice.
  if (pool_) pool_->held.fetch_sub(log_bytes_.load());
}

std::vector<std::string> Link::hooks() const {
  std::lock_guard lock(hooks_mutex_);
  return hooks_;
}

void Link::set_hooks(std::vector<std::string> hooks) {
  std::lock_guard lock(hooks_mutex_);
  hooks_ = std::move(hooks);
}

bool Link::send(std::string text) {
  std::lock_guard lock(outbox_mutex_);
  // close resets the outbox under this same lock, so a send either finds it whole or returns
  // false.
  return outbox_ && outbox_->send(std::move(text));
}

Reply Link::request(std::string_view method, json::Value params, std::chrono::milliseconds limit) {
  if (!connected()) {
    return std::unexpected(fmt::format(
        "{} disconnected from the hub. It may have quit or crashed; run the apps tool to see "
        "what's connected, or launch it again.",
        target_));
  }
  // Ids aren't reused, so a reply that comes after its request timed out can't be taken for the
  // answer to a newer one.
  std::uint64_t id = next_id_.fetch_add(1);
  auto [reply_tx, reply_rx] = oculet::chan::channel<Reply>();
  {
    std::lock_guard lock(pending_mutex_);
    // Registered before the send, because the app's answer may be read on another thread before
    // send returns, and complete would find nobody waiting.
    pending_.emplace(id, std::move(reply_tx));
  }
  json::Value message = oculet::jsonrpc::request(id, method, std::move(params));
  // If close finished between the check at the top and the registration, its sweep missed this
  // entry. The outbox is gone by then, so the send fails and the entry is removed here instead of
  // waiting out the limit.
  if (!send(json::dump(message))) {
    std::lock_guard lock(pending_mutex_);
    pending_.erase(id);
    return std::unexpected(fmt::format("{} disconnected from the hub", target_));
  }
  auto reply = reply_rx.recv_for(limit);
  if (reply) return std::move(*reply);
  {
    std::lock_guard lock(pending_mutex_);
    pending_.erase(id);
  }
  // A close that raced the time-out may have left its outcome queued.
  if (auto late = reply_rx.try_recv()) return std::move(*late);
  return std::unexpected(fmt::format(
      "{} didn't answer {} within {} s. It may be busy, or paused in a debugger.", target_, method,
      std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
}

// The entry is taken out under the lock and answered after it is released. A second reply with the
// same id finds nothing and gives false.
bool Link::complete(std::uint64_t id, Reply reply) {
  std::optional<oculet::chan::Sender<Reply>> waiter;
  {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    waiter.emplace(std::move(it->second));
    pending_.erase(it);
  }
  waiter->send(std::move(reply));
  return true;
}

bool Link::wait_change(std::chrono::milliseconds limit) {
  std::unique_lock lock(change_mutex_);
  // A counter rather than a flag lets several waiters see the same change without one of them
  // having to clear it. Changes made before this point don't count, and a change that comes
  // together with a close still gives true.
  std::uint64_t seen = change_count_;
  change_cv_.wait_for(lock, limit, [&] { return change_count_ != seen || !connected(); });
  return change_count_ != seen;
}

void Link::note_change() {
  {
    std::lock_guard lock(change_mutex_);
    // Counted under the waiters' lock, so a change can't slip in between a waiter's check and its
    // sleep.
    ++change_count_;
  }
  change_cv_.notify_all();
}

void Link::add_log(json::Value line) {
  std::lock_guard lock(log_mutex_);
  // A closed link keeps nothing: its ring is let go, and nobody reads it.
  if (!connected()) return;
  std::size_t bytes = log_bytes_.load();
  const std::size_t before = bytes;
  bytes += line_bytes(line);
  log_.push_back(std::move(line));
  // Both limits evict from the front, but the byte limit leaves the newest line. Lines with 65,536
  // bytes of text on "stdout" count 65,798 each: the 64th brings the total to 4,211,072, past
  // 4,194,304, so one leaves and 63 stay.
  while (log_.size() > kLogRing || (bytes > kLogRingBytes && log_.size() > 1)) {
    bytes -= line_bytes(log_.front());
    log_.pop_front();
  }
  log_bytes_.store(bytes);
  if (pool_) {
    // The new total goes in before the old one comes out, so a concurrent reader may briefly see
    // this ring counted twice but never missing.
    pool_->held.fetch_add(bytes);
    pool_->held.fetch_sub(before);
  }
}

std::size_t Link::drop_oldest_logs(std::size_t want) {
  std::lock_guard lock(log_mutex_);
  std::size_t freed = 0;
  // Whole lines go, so more than `want` may be freed: asking for 300 from several lines of 267
  // frees two, 534 bytes.
  while (freed < want && log_.size() > 1) {
    freed += line_bytes(log_.front());
    log_.pop_front();
  }
  log_bytes_.fetch_sub(freed);
  if (pool_) pool_->held.fetch_sub(freed);
  return freed;
}

std::vector<json::Value> Link::log_lines(std::size_t limit) const {
  std::lock_guard lock(log_mutex_);
  // Capped so the start iterator stays inside the ring; a limit of 0 gives an empty list.
  std::size_t n = std::min(limit, log_.size());
  return {log_.end() - static_cast<std::ptrdiff_t>(n), log_.end()};
}

void Link::close(std::string_view reason) {
  // Cleared before the ring is emptied. add_log checks the flag under log_mutex_, so a line is
  // either in the ring before the swap below or refused.
  connected_.store(false);
  {
    std::lock_guard lock(log_mutex_);
    // Swapping with a temporary releases the deque's memory, which clear() needn't do.
    std::deque<json::Value>().swap(log_);
    if (pool_) pool_->held.fetch_sub(log_bytes_.load());
    log_bytes_.store(0);
  }
  {
    std::lock_guard lock(outbox_mutex_);
    // The outbox goes before pending_ is swept: a request registered after the sweep then fails at
    // its send.
    outbox_.reset();
  }
  {
    // Taking the lock orders this wake after any waiter's check of `connected`.
    std::lock_guard lock(change_mutex_);
  }
  change_cv_.notify_all();
  std::lock_guard lock(pending_mutex_);
  for (auto& [id, waiter] : pending_) {
    waiter.send(std::unexpected(fmt::format(
        "{} disconnected ({}). It may have quit or crashed; launch it again.", target_, reason)));
  }
  pending_.clear();
}

json::Value app_summary(const Link& link) {
  json::Value summary = link.info().is_object() ? link.info() : json::Value::object();
  summary["target"] = link.target();
  // The app's own "device" member is dropped, so the flag in the summary comes from the link and
  // not from what the app says of itself.
  if (json::Object* members = summary.as_object()) members->erase("device");
  if (link.device()) summary["device"] = true;
  summary["connectedAt"] = static_cast<std::int64_t>(epoch_seconds(link.connected_at()));
  json::Array hooks;
  for (auto& h : link.hooks()) hooks.emplace_back(std::move(h));
  summary["hooks"] = std::move(hooks);
  return summary;
}

// A message with a method is a notification or request from the app; one without is a reply to the
// hub. Just "log" and "uiChanged" give an event.
std::optional<Event> read_app_messages(Link& link, std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value& message = *parsed;
  if (const json::Value* method_value = message.find("method")) {
    const std::string* method = method_value->as_string();
    if (!method) return std::nullopt;
    if (*method == "log") {
      // The text is taken out of the message rather than copied: a line may be 64 KiB, and
      // every app may send them as fast as the hub reads.
      json::Value& params = (*parsed)["params"];
      // Moves the text out of the parsed message, so each key can be taken once. A missing or
      // non-text member gives the fallback.
      auto taken = [&](std::string_view key, std::string_view fallback) {
        std::string* given = params.is_object() ? params[key].as_string() : nullptr;
        if (!given) return std::string(fallback);
        return given->size() <= kMaxTextBytes ? std::move(*given) : cut_text(*given);
      };
      json::Value line = json::Object{
          {"t", epoch_seconds(std::chrono::system_clock::now())},
          {"stream", taken("stream", "stdout")},
          {"text", taken("text", "")},
      };
      // The event copies the line before add_log takes it; in the other order it would carry a
      // moved-from value.
      Event event{"log", json::Object{{"line", line}, {"target", link.target()}}};
      link.add_log(std::move(line));
      return event;
    }
    if (*method == "uiChanged") {
      link.note_change();
      return Event{"uiChanged", json::Object{{"target", link.target()}}};
    }
    if (*method == "hooksChanged") {
      const json::Value& hooks = message["params"]["hooks"];
      // The new list replaces the old one whole; a value that isn't an array leaves the hooks as
      // they were.
      if (hooks.is_array()) link.set_hooks(bounded_texts(hooks));
      return std::nullopt;
    }
    if (*method == "bye") return std::nullopt;
    // An unknown method is answered only when it carries an id; without one it is a notification
    // and is dropped.
    if (const json::Value* id = message.find("id")) {
      json::Value answer =
          oculet::jsonrpc::error(*id, -32601, fmt::format("the hub doesn't handle {}", *method));
      link.send(json::dump(answer));
    }
    return std::nullopt;
  }
  auto id = message["id"].as_uint();
  if (!id) return std::nullopt;
  Reply reply;
  if (const json::Value* error = message.find("error")) {
    std::string kind((*error)["data"]["kind"].string_or("failed"));
    // An error wins over a result when both are present. The text is built before `kind` is moved
    // into the ReplyError below; an error with no kind or message reads "failed: the app reported
    // an error".
    std::string reason =
        fmt::format("{}: {}", kind, (*error)["message"].string_or("the app reported an error"));
    reply =
        std::unexpected(ReplyError(std::move(reason), std::move(kind), (*error)["code"].as_int()));
  } else if (const json::Value* result = message.find("result")) {
    reply = *result;
  } else {
    reply = std::unexpected(std::string("the app sent an empty reply"));
  }
  link.complete(*id, std::move(reply));
  return std::nullopt;
}

std::expected<FetchedTree, std::string> fetch_tree(Link& link, std::optional<std::string> window,
                                                   bool a11y, std::chrono::milliseconds limit) {
  json::Value params = json::Value::object();
  if (window) params["window"] = *window;
  if (a11y) params["a11y"] = true;
  auto result = link.request("tree", std::move(params), limit);
  if (!result) return std::unexpected(std::move(result.error().text));
  const json::Value* root = result->find("root");
  if (!root) return std::unexpected(std::string("the app's tree has no root"));
  auto node = tree::Node::from_value(*root);
  if (!node) return std::unexpected("bad tree from the app: " + node.error());
  std::string window_id;
  if (const json::Value* w = result->find("window")) {
    // An id that isn't text is kept as its JSON, so the number 3 becomes "3". With no "window"
    // member the root node's id stands in.
    window_id = w->is_string() ? *w->as_string() : json::dump(*w);
  } else {
    window_id = node->id;
  }
  return FetchedTree{std::move(window_id), std::move(*node)};
}

}  // namespace oculet_mcp::hub
