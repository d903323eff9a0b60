// The hub's three WebSocket channels: app links, control clients and agent sessions, and the
// control client that `status` uses.
#include <fmt/format.h>
#include <sys/socket.h>

#include <cstdio>
#include <thread>
#include <utility>

#include "common/jsonrpc.h"
#include "common/ownership.h"
#include "common/text.h"
#include "hub.h"
#include "timing.h"

namespace oculet_mcp::hub {

namespace jsonrpc = oculet::jsonrpc;

namespace {

constexpr std::size_t kMaxAppIdBytes = 255;

json::Value refusal(json::Value id, std::string_view message) {
  return jsonrpc::error(std::move(id), -32602, message, json::Object{{"kind", "invalid_request"}});
}

// The first text frame of a new link; none when the link ends first or `limit` has passed in all,
// whatever other frames came meanwhile and however slowly their bytes came.
std::optional<std::string> first_text(ws::WebSocket& socket, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    auto message = socket.read_or_wake(-1, left);
    if (!message || message->kind == ws::MessageKind::close) return std::nullopt;
    if (message->kind == ws::MessageKind::text) return std::move(message->payload);
  }
}

json::Value answer_control(Hub& hub, const OutboxSender& own,
                           const std::shared_ptr<Backlog>& backlog, const std::string& method,
                           const json::Value& id, const json::Value& params) {
  auto result = [&](json::Value value) { return jsonrpc::result(id, std::move(value)); };
  auto error = [&](const std::string& message) { return jsonrpc::error(id, -32601, message); };
  if (method == "logs") {
    std::string target(params["target"].string_or(""));
    std::uint64_t limit = params["limit"].as_uint().value_or(200);
    LinkHandle link = hub.app(target);
    if (!link) return error(fmt::format("no app {} is connected", oculet::text::quoted(target)));
    json::Array lines;
    for (auto& line : link->log_lines(limit)) lines.push_back(std::move(line));
    return result(json::Object{{"lines", std::move(lines)}});
  }
  if (method == "subscribe") {
    hub.subscribe(own, backlog);
    return result(json::Value::object());
  }
  if (method == "status") return result(hub.status());
  return error(fmt::format("unknown method {}", method));
}

}  // namespace

void reply_error(ws::WebSocket& socket, json::Value id, std::string_view message) {
  (void)socket.send_text(json::dump(refusal(std::move(id), message)));
  (void)socket.send_close();
  (void)socket.flush();
  socket.close();
}

void admit_link(Hub& hub, const LinkHandle& link) {
  json::Value summary = app_summary(*link);
  if (LinkHandle replaced = register_link(hub, link)) replaced->close("the app reconnected");
  hub.broadcast("appConnected", std::move(summary));
  hub.touch();
}

void remove_link(Hub& hub, const LinkHandle& link, std::string_view reason) {
  if (unregister_link(hub, link)) {
    hub.broadcast("appDisconnected",
                  json::Object{{"reason", std::string(reason)}, {"target", link->target()}});
  }
  hub.touch();
}

void app_link(const HubHandle& hub, ws::WebSocket socket, bool device) {
  auto text = first_text(socket, hub->env().hello_limit);
  if (!text) return;
  // The hello is kept for as long as the app stays, and shown in every status.
  if (text->size() > kMaxTextBytes) {
    reply_error(socket, nullptr,
                fmt::format("the hello must be at most {} bytes long, not {}", kMaxTextBytes,
                            text->size()));
    return;
  }
  auto hello = json::parse(*text);
  if (!hello) return;
  json::Value id = (*hello)["id"];
  if ((*hello)["method"] != json::Value("hello")) {
    reply_error(socket, std::move(id), "the first message on an app link must be hello");
    return;
  }
  const json::Value* given = hello->find("params");
  json::Value params = given ? *given : json::Value::object();
  if (params["protocol"].as_uint() != static_cast<std::uint64_t>(kProtocol)) {
    reply_error(
        socket, std::move(id),
        fmt::format("this hub speaks protocol {}; update the harness or the hub", kProtocol));
    return;
  }
  std::string_view app_id = params["appId"].string_or("app");
  // The target id grows with the app id; a bundle identifier is far shorter than this.
  if (app_id.size() > kMaxAppIdBytes) {
    reply_error(socket, std::move(id),
                fmt::format("the appId must be at most {} bytes long, not {}", kMaxAppIdBytes,
                            app_id.size()));
    return;
  }
  std::optional<std::uint64_t> pid = params["pid"].as_uint();
  // A local app is who it says it is: another process cannot take its target id, nor the
  // requests (and the secure text of fill) meant for it.
  if (!device) {
    auto peer = oculet::ownership::peer_pid(socket.stream().fd());
    if (!peer || pid != static_cast<std::uint64_t>(*peer)) {
      reply_error(socket, std::move(id),
                  fmt::format("the pid in hello must be the process id of the connecting app ({})",
                              peer ? fmt::to_string(*peer) : "unknown"));
      return;
    }
  }
  // A device's targets live apart from local ones: no local app's id, past or present, is ever
  // a device's, and a device is shown as the Android device it is, whatever its hello claims.
  std::string target =
      fmt::format("{}{}-{}", device ? kDevicePrefix : "", sanitize(app_id), pid.value_or(0));
  if (device) params["platform"] = "android";
  auto [outbox_tx, outbox] = oculet::chan::channel<std::string>();
  LinkHandle link =
      Link::create(target, std::move(params), std::move(outbox_tx), device, hub->log_pool(device));
  admit_link(*hub, link);
  json::Value reply = jsonrpc::result(
      std::move(id),
      json::Object{{"hub", std::string(kHubName)}, {"protocol", kProtocol}, {"target", target}});
  if (!socket.send_text(json::dump(reply))) {
    link->close("hello reply failed");
    remove_link(*hub, link, "hello reply failed");
    return;
  }
  std::string reason = pump(
      std::move(socket), std::move(outbox),
      [hub, link](const std::string& frame) {
        if (auto event = read_app_messages(*link, frame)) {
          if (event->method == "log") hub->bound_logs(link->device());
          hub->broadcast(event->method, std::move(event->params));
        }
      },
      timing::kPingInterval, hub->env().silence_limit, nullptr, hub->env());
  link->close(reason);
  remove_link(*hub, link, reason);
}

void control_connection(const HubHandle& hub, ws::WebSocket socket) {
  auto [own, outbox] = oculet::chan::channel<std::string>();
  // Answers and events alike count against how far the client may fall behind.
  auto backlog = std::make_shared<Backlog>();
  pump(
      std::move(socket), std::move(outbox),
      [hub, own = std::move(own), backlog](const std::string& text) {
        auto message = json::parse(text);
        if (!message || !message->is_object()) return;
        const json::Value* id = message->find("id");
        if (!id) return;
        const std::string* method = (*message)["method"].as_string();
        if (!method) return;
        const json::Value* given = message->find("params");
        json::Value params = given && given->is_object() ? *given : json::Value::object();
        backlog->offer(own, json::dump(answer_control(*hub, own, backlog, *method, *id, params)));
      },
      timing::kPingInterval, std::nullopt, backlog, hub->env());
}

void mcp_session(const HubHandle& hub, ws::WebSocket socket) {
  // Without a session server there is nobody to answer: the WebSocket is dropped.
  const SessionServer& serve = hub->sessions_server();
  if (!serve) return;
  hub->broadcast("sessionsChanged", json::Object{{"sessions", hub->session_opened()}});
  auto [input_tx, input] = oculet::chan::channel<std::string>();
  auto [output_tx, outbox] = oculet::chan::channel<std::string>();
  // An agent that stops reading cannot make the hub hold its answers without bound.
  auto backlog =
      std::make_shared<Backlog>(hub->env().session_backlog.value_or(kSessionBacklogLimit));
  SessionOutput output = [output_tx = std::move(output_tx), backlog](std::string text) {
    backlog->offer(output_tx, std::move(text));
  };
  std::jthread session;
  try {
    session =
        std::jthread([&serve, hub, input = std::move(input), output = std::move(output)]() mutable {
          try {
            serve(hub, std::move(input), std::move(output));
          } catch (...) {
            // The connection's thread counts the session down whatever happened here.
          }
        });
  } catch (const std::system_error&) {
    // No thread for the session: the connection cannot be served.
  }
  if (session.joinable()) {
    pump(
        std::move(socket), std::move(outbox),
        [input_tx = std::move(input_tx)](std::string text) { input_tx.send(std::move(text)); },
        timing::kPingInterval, std::nullopt, backlog, hub->env());
    session.join();
  }
  hub->broadcast("sessionsChanged", json::Object{{"sessions", hub->session_closed()}});
  hub->touch();
}

std::expected<json::Value, ReachError> query_status(const fs::path& dir) {
  auto socket = connect_own(dir, "/v2/control");
  if (!socket) return std::unexpected(socket.error());
  if (auto sent = socket->send_text(json::dump(jsonrpc::request(1, "status"))); !sent) {
    return std::unexpected(ReachError{sent.error().message});
  }
  for (;;) {
    auto message = socket->read();
    if (!message) return std::unexpected(ReachError{message.error().message});
    if (message->kind != ws::MessageKind::text) continue;
    socket->close();
    auto answer = json::parse(message->payload);
    if (!answer) return std::unexpected(ReachError{answer.error().to_string()});
    if (const json::Value* result = answer->find("result")) return *result;
    return std::unexpected(ReachError{"no result"});
  }
}

}  // namespace oculet_mcp::hub
