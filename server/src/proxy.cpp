#include "proxy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/io.h"
#include "common/jsonrpc.h"
#include "common/process.h"
#include "common/text.h"
#include "hub.h"
#include "launch_agent.h"
#include "ws.h"

namespace oculet_mcp::proxy {

namespace json = oculet::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Line = LineReader::Line;

constexpr auto kConnectRetry = 100ms;
constexpr std::size_t kInputChunk = 64 * 1024;

bool write_line(std::string text) {
  text += '\n';
  return oculet::io::write_all(STDOUT_FILENO, text).has_value();
}

// What an id is known by: its compact text, which the hub's answer carries too. Floats that read
// as one double are one id to the hub as well; each request still gets its own answer.
std::string id_key(const json::Value& id) { return json::dump(id); }

// A request is an object with both `method` and `id`; gives its id.
std::optional<json::Value> request_id(const json::Value& message) {
  if (!message.is_object() || !message.contains("method")) return std::nullopt;
  if (const json::Value* id = message.find("id")) return *id;
  return std::nullopt;
}

// The id of a reply (an object with an `id` and no `method`), read without parsing the rest: a
// reply may carry megabytes of image the relay only passes on.
std::optional<json::Value> reply_id(std::string_view message) {
  if (auto skimmed = oculet::jsonrpc::skim(message)) {
    if (skimmed->has_method || !skimmed->id) return std::nullopt;
    if (auto id = json::parse(*skimmed->id)) return std::move(*id);
    return std::nullopt;
  }
  auto parsed = json::parse(message);
  if (!parsed || !parsed->is_object() || parsed->contains("method")) return std::nullopt;
  if (const json::Value* id = parsed->find("id")) return *id;
  return std::nullopt;
}

// A request waiting for its answer: its id, and the id's key.
struct RequestId {
  json::Value id;
  std::string key;
};

// A request of a message, and its id.
struct Request {
  const json::Value* message;
  RequestId id;
};

// The requests of `message`, alone or inside a batch, in order.
std::vector<Request> requests_in(const json::Value& message) {
  std::vector<Request> out;
  auto add = [&](const json::Value& member) {
    if (auto id = request_id(member)) {
      std::string key = id_key(*id);
      out.push_back({&member, {std::move(*id), std::move(key)}});
    }
  };
  if (const json::Array* batch = message.as_array()) {
    for (const json::Value& member : *batch) add(member);
  } else {
    add(message);
  }
  return out;
}

// The id of a line too large to be read, when its start shows it; else null.
json::Value dropped_id(const LineReader::Line& entry) {
  auto text = oculet::jsonrpc::leading_id(entry.start);
  if (!text) return nullptr;
  auto id = json::parse(*text);
  if (!id || !(id->is_string() || id->is_number())) return nullptr;
  return std::move(*id);
}

// The answer to a line that is not UTF-8, which no JSON reader takes.
std::string invalid_line_answer() {
  return json::dump(oculet::jsonrpc::error(nullptr, -32700, "parse error: the line is not UTF-8"));
}

// The most the hub takes in one message.
constexpr std::size_t kMaxMessage = ws::Limits{}.max_message;

std::expected<ws::WebSocket, hub::ReachError> connect(const fs::path& dir) {
  return hub::connect_own(dir, "/v2/mcp");
}

std::string too_large(std::size_t bytes) {
  return fmt::format("this request is {} bytes, more than the oculet-mcp hub takes ({} bytes)",
                     bytes, kMaxMessage);
}

// The last line the hub wrote to its log, trimmed; empty when there is none.
std::string last_log_line(const fs::path& dir) {
  int fd = ::open((dir / "hub.log").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string tail;
  if (off_t size = ::lseek(fd, 0, SEEK_END); size > 0) {
    off_t from = size > 4096 ? size - 4096 : 0;
    tail.resize(static_cast<std::size_t>(size - from));
    ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
    tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  std::string_view rest = oculet::text::trim(tail);
  if (auto nl = rest.rfind('\n'); nl != std::string_view::npos) rest.remove_prefix(nl + 1);
  return oculet::text::lossy(rest);
}

std::optional<fs::path> own_executable() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

class Relay {
 public:
  Relay(fs::path dir, const env::Env& env)
      : dir_(std::move(dir)), socket_(dir_ / "hub.sock"), env_(env) {}

  // One thread does it all: it waits in poll() on standard input and the hub's socket together.
  void run() {
    for (;;) {
      auto ws = connect_or_start();
      if (!ws) {
        if (!unreachable(ws.error())) return;
        continue;
      }
      if (!first_connection_) recover(*ws);
      if (!relay(*ws)) return;
      first_connection_ = false;
    }
  }

 private:
  std::expected<ws::WebSocket, std::string> connect_or_start() {
    reap_started();
    auto ws = connect(dir_);
    if (ws) return std::move(*ws);
    auto fail = [&](std::string_view why) {
      return std::unexpected(
          fmt::format("can't reach the oculet-mcp hub at {}: {}", socket_.string(), why));
    };
    // Something at the hub's path that is not this user's: no hub of ours can start there.
    if (ws.error().refused) return fail(ws.error().message);
    auto started = start_hub(dir_);
    if (!started) return fail(started.error());
    std::optional<oculet::process::Child> child = std::move(*started);
    auto deadline = std::chrono::steady_clock::now() + env_.hub_start_limit;
    // A hub this relay started says when it listens (or ends, closing the pipe); one started
    // elsewhere is found by retrying.
    if (child && child->stdout_fd() >= 0) {
      pollfd ready{child->stdout_fd(), POLLIN, 0};
      for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        int n = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (n >= 0 || errno != EINTR) break;
      }
    }
    // A hub's socket that appears between tries is tried at once.
    oculet::io::FolderWatch watch(dir_.string());
    for (;;) {
      ws = connect(dir_);
      if (ws || ws.error().refused) break;
      // A hub that has already stopped will not answer: its last words are the reason.
      if (child) {
        if (auto done = child->try_wait(); done && *done) {
          std::string said = last_log_line(dir_);
          return fail(said.empty() ? fmt::format("the hub stopped ({})", (*done)->text()) : said);
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      watch.wait(socket_.filename().string(), kConnectRetry);
    }
    if (child) started_.push_back(std::move(*child));
    if (ws) return std::move(*ws);
    return fail(ws.error().message);
  }

  // Answers every request still waiting, and the next request, with the error; false once the
  // input has ended.
  bool unreachable(const std::string& error) {
    (void)oculet::io::write_all(STDERR_FILENO, fmt::format("oculet-mcp: {}\n", error));
    std::string answer = fmt::format("{}. Check `oculet-mcp status`.", error);
    for (const auto& request : pending_) write_line(reply_error(request.id, answer));
    pending_.clear();
    auto entry = input_.wait_line();
    if (!entry) return false;
    // A line that is not UTF-8 is answered as a parse error; the lines after it still count.
    if (!entry->valid) {
      write_line(invalid_line_answer());
      return true;
    }
    if (entry->dropped > 0) {
      write_line(reply_error(dropped_id(*entry), too_large(entry->dropped)));
      return true;
    }
    if (auto message = json::parse(entry->text)) {
      for (const Request& request : requests_in(*message))
        write_line(reply_error(request.id.id, answer));
    }
    return true;
  }

  void recover(ws::WebSocket& ws) {
    if (saved_initialize_) {
      if (auto message = json::parse(*saved_initialize_); message && message->is_object()) {
        (*message)["id"] = std::string(kReplayId);
        replay_pending_ = ws.send_text(json::dump(*message)).has_value();
      }
    }
    for (const auto& request : pending_) {
      write_line(
          reply_error(request.id, "the oculet-mcp hub restarted while this ran; retry the call"));
    }
    pending_.clear();
  }

  // Relays until the connection is lost (true) or the agent is gone (false).
  bool relay(ws::WebSocket& ws) {
    for (;;) {
      while (auto line = input_.next()) {
        if (!forward(ws, *line)) return agent_gone_ ? ended(ws) : lost(ws);
      }
      if (input_.done()) {
        (void)ws.send_close();
        (void)ws.flush();
        ws.close();
        return false;
      }
      auto message = ws.read_or_wake(input_.fd(), std::nullopt);
      if (!message) {
        if (message.error().kind == ws::ErrorKind::timeout) {
          input_.read_some();
          continue;
        }
        return lost(ws);
      }
      if (message->kind == ws::MessageKind::close) return lost(ws);
      if (message->kind != ws::MessageKind::text) continue;
      if (auto id = reply_id(message->payload)) {
        // The replay's answer is the relay's own; it comes before any answer to a request that
        // the agent sent after it, so an agent's request of that same id is answered as ever.
        if (replay_pending_ && *id == json::Value(kReplayId)) {
          replay_pending_ = false;
          continue;
        }
        // One answer settles one request: another of the same id still waits for its own.
        std::string key = id_key(*id);
        auto settled = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const RequestId& request) { return request.key == key; });
        if (settled != pending_.end()) pending_.erase(settled);
      }
      if (!write_line(std::move(message->payload))) return ended(ws);
    }
  }

  // Carries one input line to the hub; false when the hub's connection failed, or the agent's
  // output did (`agent_gone_`).
  bool forward(ws::WebSocket& ws, const Line& entry) {
    if (!entry.valid) {
      if (!write_line(invalid_line_answer())) agent_gone_ = true;
      return !agent_gone_;
    }
    if (entry.dropped > 0) {
      // Too long to be kept: one answer says why, with the id when the line's start shows it.
      if (!write_line(reply_error(dropped_id(entry), too_large(entry.dropped)))) agent_gone_ = true;
      return !agent_gone_;
    }
    const std::string& line = entry.text;
    if (oculet::text::trim(line).empty()) return true;
    auto message = json::parse(line);
    std::vector<Request> requests;
    if (message) requests = requests_in(*message);
    if (line.size() > kMaxMessage) {
      // The hub would drop the connection over it: each request gets the reason instead.
      std::string why = too_large(line.size());
      for (const Request& request : requests) write_line(reply_error(request.id.id, why));
      return true;
    }
    for (Request& request : requests) {
      if ((*request.message)["method"] == json::Value("initialize"))
        saved_initialize_ = request.message == &*message ? line : json::dump(*request.message);
      pending_.push_back(std::move(request.id));
    }
    return ws.send_text(line).has_value();
  }

  bool ended(ws::WebSocket& ws) {
    ws.close();
    return false;
  }

  // Waits for the hubs this relay started that have ended, so none stays a zombie. One still
  // running is left to run on: the relay never blocks on it.
  void reap_started() {
    std::erase_if(started_, [](oculet::process::Child& child) {
      auto done = child.try_wait();
      return !done || done->has_value();
    });
  }

  bool lost(ws::WebSocket& ws) {
    ws.close();
    first_connection_ = false;
    return true;
  }

  fs::path dir_;
  fs::path socket_;
  const env::Env& env_;
  LineReader input_{STDIN_FILENO, kMaxMessage};
  bool agent_gone_ = false;
  bool first_connection_ = true;
  bool replay_pending_ = false;
  // In the order sent; an id may appear more than once.
  std::vector<RequestId> pending_;
  std::optional<std::string> saved_initialize_;
  std::vector<oculet::process::Child> started_;
};

}  // namespace

std::optional<LineReader::Line> LineReader::next() {
  std::string_view held = std::string_view(buffer_).substr(start_);
  std::size_t feed = std::string_view(buffer_).substr(scanned_).find('\n');
  if (dropping_ > 0 || (feed == std::string_view::npos && held.size() > limit_)) {
    // Past the limit nothing of the line is kept: only its length counts, up to its end.
    std::size_t upto = feed != std::string_view::npos ? scanned_ + feed - start_ : held.size();
    if (dropped_start_.size() < kKeptStart)
      dropped_start_.append(held.substr(0, std::min(upto, kKeptStart - dropped_start_.size())));
    dropping_ += upto;
    bool whole = feed != std::string_view::npos || ended_;
    start_ += std::min(upto + 1, held.size());
    buffer_.erase(0, start_);
    buffer_.shrink_to_fit();
    start_ = scanned_ = 0;
    if (!whole) return std::nullopt;
    return Line{.text = {},
                .valid = true,
                .dropped = std::exchange(dropping_, 0),
                .start = std::exchange(dropped_start_, {})};
  }
  std::size_t length;
  if (feed != std::string_view::npos) {
    length = scanned_ + feed - start_;
  } else if (ended_ && !held.empty()) {
    length = held.size();
  } else {
    scanned_ = buffer_.size();
    return std::nullopt;
  }
  std::string_view text = held.substr(0, length);
  start_ += std::min(length + 1, held.size());
  scanned_ = start_;
  if (feed != std::string_view::npos && text.ends_with('\r')) text.remove_suffix(1);
  Line line;
  line.valid = oculet::text::valid_utf8(text);
  if (line.valid) line.text = text;
  if (start_ == buffer_.size() || start_ > kInputChunk) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  return line;
}

void LineReader::read_some() {
  if (ended_) return;
  std::size_t had = buffer_.size();
  buffer_.resize(had + kInputChunk);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data() + had, kInputChunk);
  } while (n < 0 && errno == EINTR);
  buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  // A read error ends the input as its end does; a descriptor that would block just had nothing.
  if (n == 0 || (n < 0 && errno != EAGAIN)) ended_ = true;
}

std::optional<LineReader::Line> LineReader::wait_line() {
  for (;;) {
    if (auto line = next()) return line;
    if (ended_) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) ended_ = true;
    read_some();
  }
}

std::string reply_error(const json::Value& id, std::string_view message) {
  return json::dump(oculet::jsonrpc::error(id, -32603, message));
}

std::expected<std::optional<oculet::process::Child>, std::string> start_hub(const fs::path& dir) {
  if (!std::getenv("OCULET_MCP_DIR") && launch_agent_plist()) {
    oculet::process::Command kickstart(oculet::process::Tool::launchctl);
    kickstart.args({"kickstart", cli::service_target()})
        .stdin_(oculet::process::Stdio::null())
        .stdout_(oculet::process::Stdio::null())
        .stderr_(oculet::process::Stdio::null());
    if (auto status = kickstart.status(); status && status->success()) return std::nullopt;
  }
  auto exe = own_executable();
  if (!exe) return std::nullopt;
  // The log is written only inside a directory that is this user's alone, and never through a
  // link someone planted there.
  if (auto ready = hub::prepare_dir(dir); !ready) return std::unexpected(ready.error());
  int log = ::open((dir / "hub.log").c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  oculet::process::Command daemon(exe->string());
  // Its standard output is the pipe on which it says that it listens (hub::kReadyVariable).
  daemon.arg("daemon")
      .env(hub::kReadyVariable, std::to_string(STDOUT_FILENO))
      .stdin_(oculet::process::Stdio::null())
      .stdout_(oculet::process::Stdio::piped())
      .stderr_(log >= 0 ? oculet::process::Stdio::fd(log) : oculet::process::Stdio::null())
      .new_session();
  if (!std::getenv("OCULET_MCP_IDLE_EXIT")) daemon.env("OCULET_MCP_IDLE_EXIT", "900");
  auto child = daemon.spawn();
  if (log >= 0) ::close(log);
  if (!child) return std::nullopt;
  return std::move(*child);
}

void run(const env::Env& env) { Relay(hub::default_dir(), env).run(); }

}  // namespace oculet_mcp::proxy
