/*
 * Serves one MCP session: JSON-RPC texts come in on a channel, protocol calls are answered at
 * once, and tool calls go to a single worker. Control runs from serve_session through read_text to
 * handle, which either writes an answer to the output or queues a job whose answer the worker
 * writes later. A ping sent after a slow tool call can therefore be answered first; clients match
 * answers by id. The output is called from the reading thread and from the worker, so it has to
 * accept both. The worker is joined before the session returns.
 */
#include "mcp.h"

#include <fmt/format.h>
#include <pthread.h>

#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/jsonrpc.h"
#include "common/text.h"
#include "hub.h"
#include "tools.h"

namespace oculet_mcp::mcp {
namespace {

// Newest first: the front entry is the one offered when a client asks for a version that isn't
// listed.
constexpr std::array<std::string_view, 4> kProtocolVersions = {
    "2025-11-25",
    "2025-06-18",
    "2025-03-26",
    "2024-11-05",
};

constexpr std::string_view kInstructions =
    "Drive the UI of an app under development. Start with apps (or launch), then inspect to see "
    "the UI tree, and act with click, fill, press_key, scroll. Target elements with selectors: "
    "#id, role:button, \"Exact name\", ~\"contains\", nth:2. Use wait_for after actions that "
    "animate or load, and screenshot to see the result.";

json::Value single(std::string_view key, json::Value value) {
  json::Object o;
  o.emplace(std::string(key), std::move(value));
  return o;
}

// A failed tool is still a JSON-RPC result, marked with isError, so the agent gets the reason as
// tool output rather than as a protocol error.
json::Value failure_result(std::string text) {
  json::Object item;
  item["text"] = std::move(text);
  item["type"] = "text";
  json::Object r;
  r["content"] = json::Array{std::move(item)};
  r["isError"] = true;
  return r;
}

// What an exception escaping a tool says, as a panic message would.
std::string panic_message() {
  // Rethrows the exception being handled to sort it by type. Call this from inside a catch block
  // only: a bare throw with no active exception terminates the process.
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s != nullptr ? s : "unknown panic";
  } catch (...) {
    return "unknown panic";
  }
}

json::Value run_job(targets::Targets& targets, const ToolRunner& run_tool, const ToolJob& job) {
  try {
    // An empty run_tool falls back to tools::call without an environment.
    tools::Result outcome = run_tool ? run_tool(targets, job.name, job.arguments)
                                     : tools::call(targets, job.name, job.arguments);
    if (!outcome) return failure_result(std::move(outcome.error()));
    return single("content", tools::content(*outcome));
  } catch (...) {
    // Whatever escapes a tool ends here as a result. Past the worker's thread function it would
    // terminate the whole process.
    std::string message = panic_message();
    std::string line = fmt::format("oculet-mcp: tool {} panicked: {}\n", job.name, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    return failure_result(fmt::format("internal error in {}: {}", job.name, message));
  }
}

// What the tool worker owns for the session. The same targets object is passed to each job, so
// what one call leaves in it is there for the next.
struct Worker {
  oculet::chan::Receiver<ToolJob> jobs;
  Sink output;
  targets::Targets targets;
  ToolRunner run_tool;

  void answer(ToolJob job) {
    json::Value value = run_job(targets, run_tool, job);
    try {
      output(json::dump(result(std::move(job.id), std::move(value))));
    } catch (...) {
      // The answer cannot be written; the agent matches answers by id and the session goes on.
    }
  }
};

void read_text(const Sink& output, const JobQueue& jobs, std::string_view text) {
  std::string_view trimmed = oculet::text::trim(text);
  if (trimmed.empty()) return;
  auto parsed = json::parse(trimmed);
  if (!parsed) {
    // No id could be read from text that doesn't parse, so the error carries null, as JSON-RPC
    // asks.
    send(output, error(nullptr, -32700, "parse error: " + parsed.error().to_string()));
    return;
  }
  if (json::Array* batch = parsed->as_array()) {
    // JSON-RPC answers an empty batch with one invalid-request error.
    if (batch->empty()) send(output, error(nullptr, -32600, "invalid request: empty batch"));
    // Elements are handled in order, and each answer goes out as its own message.
    for (std::size_t i = 0; i < batch->size(); ++i) handle(output, jobs, std::move((*batch)[i]));
  } else {
    handle(output, jobs, std::move(*parsed));
  }
}

}  // namespace

void serve_session(oculet::chan::Receiver<std::string> input, const Sink& output,
                   targets::Targets targets, ToolRunner run_tool) {
  auto [jobs, job_receiver] = oculet::chan::channel<ToolJob>();
  // Shared so that the thread can hold a copy while this function keeps one: if starting the
  // thread throws, the worker is still here to run calls inline.
  auto worker = std::make_shared<Worker>(std::move(job_receiver), output, std::move(targets),
                                         std::move(run_tool));

  std::thread thread;
  try {
    thread = std::thread([worker]() mutable {
      pthread_setname_np(pthread_self(), "mcp-tools");
      while (auto job = worker->jobs.recv()) worker->answer(std::move(*job));
      // The registry, and the headless sessions it holds, end on the worker.
      worker.reset();
    });
  } catch (const std::system_error& e) {
    // Without a thread of its own the worker runs each call as soon as it is queued.
    std::string line =
        fmt::format("oculet-mcp: no tool worker ({}); running calls inline\n", e.what());
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  bool inline_worker = !thread.joinable();
  // Leaves the thread's copy as the last reference, so the reset at its end destroys the worker
  // there and not on this thread.
  if (!inline_worker) worker.reset();

  while (auto text = input.recv()) {
    try {
      // An exception costs just the message that raised it; the loop goes on with the next.
      read_text(output, jobs, *text);
    } catch (const std::exception& e) {
      std::string line = fmt::format("oculet-mcp: session message dropped: {}\n", e.what());
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    // Without a thread, the queue is emptied after each incoming text, so the calls of a batch run
    // once the whole batch has been read.
    if (inline_worker) {
      while (auto job = worker->jobs.try_recv()) worker->answer(std::move(*job));
    }
  }
  input.close();
  // Closing the queue is what lets the worker's loop end, so it comes before the join; the other
  // way round, the join would wait on a thread still waiting for jobs.
  jobs.close();
  if (thread.joinable()) thread.join();
}

void serve_hub_session(std::shared_ptr<hub::Hub> hub, oculet::chan::Receiver<std::string> input,
                       Sink output) {
  // Device screenshots wait as long as the hub's env says; the worker is done with these when
  // serve_session returns.
  const std::unique_ptr<tools::DeviceScreens> screens =
      tools::system_screens(hub->env().capture_limit);
  const tools::Env env{*screens};
  // The hub is moved away here, so its capture limit has to be read above.
  serve_session(
      std::move(input), output, targets::Targets(std::move(hub)),
      [&env](targets::Targets& targets, std::string_view name, const json::Value& arguments) {
        return tools::call(targets, name, arguments, env);
      });
}

void handle(const Sink& output, const JobQueue& jobs, json::Value message) {
  // A number, text, null or nested array is no request; JSON-RPC still answers it.
  if (!message.is_object()) {
    send(output, error(nullptr, -32600, "invalid request: not an object"));
    return;
  }
  json::Value* id = message.find("id");
  json::Value* method = message.find("method");
  // Answers carry the id as it came: the reader keeps every digit of an integer.
  auto answer = [&](const json::Value& reply) { output(json::dump(reply)); };
  if (method == nullptr || !method->is_string()) {
    // A message with no method is ignored when it has no id or looks like a reply; answering a
    // reply with an error would be answering an answer.
    if (id == nullptr || message.contains("result") || message.contains("error")) return;
    answer(error(std::move(*id), -32600, "invalid request: missing method"));
    return;
  }
  // Notifications are never answered, whatever their method.
  if (id == nullptr) return;

  const std::string& name = *method->as_string();
  json::Value params;
  // Without params the value stays null, so a tools/call finds no tool name and ends in -32602.
  if (json::Value* p = message.find("params")) params = std::move(*p);

  if (name == "initialize") {
    answer(result(std::move(*id), initialize_result(params)));
  } else if (name == "ping") {
    answer(result(std::move(*id), json::Value::object()));
  } else if (name == "tools/list") {
    answer(result(std::move(*id), single("tools", tools::definitions())));
  } else if (name == "tools/call") {
    const json::Value* tool_name = params.find("name");
    const std::string* tool = tool_name != nullptr ? tool_name->as_string() : nullptr;
    if (tool == nullptr) {
      answer(error(std::move(*id), -32602, "tools/call needs a tool name"));
      return;
    }
    ToolJob job{*tool, std::move(*id), {}, {}};
    if (json::Value* arguments = params.find("arguments")) job.arguments = std::move(*arguments);
    // The arguments are charged by their serialized size before the job is queued, so a refused
    // call never reaches the worker. The id was moved into the job above, which is why this error
    // takes it from there.
    if (!job.held.set(json::dump(job.arguments).size(), ws::kQueuedBudget)) {
      answer(error(std::move(job.id), -32603,
                   "the hub holds too much waiting work; retry once earlier calls are answered"));
      return;
    }
    // Nothing is answered here: the worker writes the result under the job's id.
    jobs.send(std::move(job));
  } else if (name == "prompts/list") {
    answer(result(std::move(*id), single("prompts", json::Value::array())));
  } else if (name == "resources/list") {
    answer(result(std::move(*id), single("resources", json::Value::array())));
  } else {
    answer(error(std::move(*id), -32601, fmt::format("method not found: {}", name)));
  }
}

json::Value initialize_result(const json::Value& params) {
  // Starts at the newest version and changes only on an exact match: asking for "2025-03-26" gives
  // that back, while an unlisted or missing version gives "2025-11-25".
  std::string_view version = kProtocolVersions.front();
  if (const std::string* asked = params["protocolVersion"].as_string()) {
    for (std::string_view known : kProtocolVersions) {
      if (*asked == known) version = known;
    }
  }
  json::Object server;
  server["name"] = "oculet-mcp";
  server["version"] = hub::kVersion;
  json::Object r;
  // Tells the client not to expect notices that the tool list has changed.
  r["capabilities"] = single("tools", single("listChanged", false));
  r["instructions"] = kInstructions;
  r["protocolVersion"] = version;
  r["serverInfo"] = std::move(server);
  return r;
}

json::Value result(json::Value id, json::Value value) {
  return oculet::jsonrpc::result(std::move(id), std::move(value));
}

json::Value error(json::Value id, std::int64_t code, std::string_view message) {
  return oculet::jsonrpc::error(std::move(id), code, message);
}

void send(const Sink& output, const json::Value& message) { output(json::dump(message)); }

}  // namespace oculet_mcp::mcp
