// An agent driving the fixture app through the MCP tools: oculet-mcp on its standard streams
// relays to the real hub, which reaches the harness preloaded into the fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "hub_peers.h"
#include "support/e2e.h"

namespace Oculet::testing {

class AgentOnFixture {
 public:
  // The fixture opens `args` (scenes, windows); the agent's session is initialised.
  explicit AgentOnFixture(std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env = {})
      : app_(withDir(std::move(env)), std::move(args)),
        agent_({{"OCULET_MCP_DIR", hub_.dir().string()}, {"OCULET_MCP_IDLE_EXIT", std::nullopt}}) {
    if (!app_.err().waitForText("[Oculet] connected to the oculet-mcp hub as ", 60s)) {
      ADD_FAILURE() << "the fixture did not connect: " << app_.err().text();
    }
    json::Value init = agent_.call(0, "initialize",
                                   json::Object{{"protocolVersion", "2025-06-18"},
                                                {"capabilities", json::Object{}},
                                                {"clientInfo", json::Object{{"name", "test"}}}});
    if (!init.contains("result")) ADD_FAILURE() << "initialize: " << json::dump(init);
    agent_.send(json::Object{{"method", "notifications/initialized"}});
  }

  // The result of a tool call: {"content": [...], "isError"?}. Huge trees under sanitizers on a
  // loaded machine take a while: those callers raise `limit`.
  json::Value tool(const std::string& name, json::Value arguments = json::Object{},
                   std::chrono::milliseconds limit = 20s) {
    json::Value id = ++id_;
    agent_.send(json::Object{{"id", id},
                             {"method", "tools/call"},
                             {"params", json::Object{{"name", name}, {"arguments", arguments}}}});
    json::Value answer = agent_.answer(id, limit);
    if (!answer.contains("result")) ADD_FAILURE() << name << ": " << json::dump(answer);
    return answer["result"];
  }
  // The text of a tool's first content item.
  std::string text(const std::string& name, json::Value arguments = json::Object{},
                   std::chrono::milliseconds limit = 20s) {
    return std::string(
        tool(name, std::move(arguments), limit)["content"].at(0)["text"].string_or(""));
  }
  static bool isError(const json::Value& result) { return result["isError"] == json::Value(true); }

  FixtureApp& app() { return app_; }
  // The hub's folder, for other clients of the same hub (`oculet-mcp status`).
  std::string hubDir() const { return hub_.dir().string(); }
  // "oculet-fixture-PID", the target id the hub gave the app.
  std::string target() const { return app_.target(); }

 private:
  std::vector<std::pair<std::string, std::string>> withDir(
      std::vector<std::pair<std::string, std::string>> env) {
    env.emplace_back("OCULET_MCP_DIR", hub_.dir().string());
    return env;
  }

  oculet_test::Hub hub_;
  FixtureApp app_;
  oculet_test::Agent agent_;
  std::int64_t id_ = 0;
};

}  // namespace Oculet::testing

namespace Oculet::testing {

// A PNG as an agent receives it, checked by tools independent of ours: python3's base64 decodes
// it, pngcheck reads it and png_peer.py (the standard library's zlib) gives its size and pixels.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::string> pixels;  // "#RRGGBBAA" at the asked points
};

inline Picture decodePicture(const json::Value& result, std::vector<std::string> points = {}) {
  Picture out;
  const json::Value& image = result["content"].at(0);
  if (image["type"] != json::Value("image") || image["mimeType"] != json::Value("image/png")) {
    ADD_FAILURE() << "no PNG: " << json::dump(result);
    return out;
  }
  oculet_test::TempDir dir;
  std::ofstream(dir / "data.b64") << image["data"].string_or("");
  const std::string png = (dir / "shot.png").string();
  auto decoded = oculet::process::Command(oculet_test::kPython)
                     .args({"-c",
                            "import base64,sys; open(sys.argv[2],'wb').write(base64.b64decode("
                            "open(sys.argv[1]).read(), validate=True))",
                            (dir / "data.b64").string(), png})
                     .output();
  EXPECT_TRUE(decoded && decoded->status.success()) << (decoded ? decoded->err : "");
  auto checked = oculet::process::Command("pngcheck").arg(png).output();
  EXPECT_TRUE(checked && checked->status.success()) << (checked ? checked->out : "no pngcheck");
  std::vector<std::string> args = {OCULET_SOURCE_DIR "/tests/support/png_peer.py", "pixels", png};
  args.insert(args.end(), points.begin(), points.end());
  auto read = oculet::process::Command(oculet_test::kPython).args(args).output();
  if (!read || !read->status.success()) {
    ADD_FAILURE() << "png_peer.py: " << (read ? read->err : "did not run");
    return out;
  }
  auto facts = json::parse(read->out);
  if (!facts) {
    ADD_FAILURE() << read->out;
    return out;
  }
  out.width = static_cast<int>((*facts)["width"].as_int().value_or(0));
  out.height = static_cast<int>((*facts)["height"].as_int().value_or(0));
  for (std::size_t i = 0; i < (*facts)["pixels"].size(); ++i) {
    out.pixels.emplace_back((*facts)["pixels"].at(i).string_or(""));
  }
  return out;
}

}  // namespace Oculet::testing
