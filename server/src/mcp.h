// The server side of one agent's MCP session: reads JSON-RPC messages, answers the quick methods
// at once and runs tool calls one after another on the session's own tool worker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/chan.h"
#include "common/json.h"
#include "targets.h"
#include "tools.h"
#include "ws.h"

namespace oculet_mcp::mcp {

namespace json = oculet::json;

// Delivers one whole message text to the agent, or drops it when the agent has gone. Called from
// the session thread and the tool worker, and copied for the worker.
using Sink = std::function<void(std::string)>;

struct ToolJob {
  std::string name;
  json::Value id;
  // Null when the request had none.
  json::Value arguments;
  // What the call holds while it waits for the worker, counted with the messages not yet whole
  // that the hub holds (up to ws::kQueuedBudget), so that calls queued behind a busy app cannot
  // grow it without bound.
  ws::HeldBytes held;
};

using JobQueue = oculet::chan::Sender<ToolJob>;

// Runs one tool call on the session's worker: tools::call, or what a test hands in instead.
using ToolRunner = std::function<tools::Result(targets::Targets& targets, std::string_view name,
                                               const json::Value& arguments)>;

// Runs one session until `input` ends, then waits until every queued tool call is answered.
void serve_session(oculet::chan::Receiver<std::string> input, const Sink& output,
                   targets::Targets targets, ToolRunner run_tool = {});

// The hub's agent sessions: serve_session over the hub's targets, answers handed to `output`.
void serve_hub_session(std::shared_ptr<hub::Hub> hub, oculet::chan::Receiver<std::string> input,
                       Sink output);

// Answers one message (or one member of a batch) through `output`, queues it on `jobs`, or
// ignores it.
void handle(const Sink& output, const JobQueue& jobs, json::Value message);

// The result of `initialize` for its params (null when it had none).
json::Value initialize_result(const json::Value& params);

json::Value result(json::Value id, json::Value value);
json::Value error(json::Value id, std::int64_t code, std::string_view message);

// Writes `message` compactly and hands it to `output`.
void send(const Sink& output, const json::Value& message);

}  // namespace oculet_mcp::mcp
