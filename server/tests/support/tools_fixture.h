// A session's registry over a hub with in-process apps, and the one-line form of a tool call's
// outcome that the tool tests compare.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <string>

#include "fake_ui.h"
#include "targets.h"
#include "tools.h"

namespace oculet_test {

namespace tools = oculet_mcp::tools;
namespace targets = oculet_mcp::targets;

inline json::Value mac_hello(json::Array capabilities = {"tree", "screenshot", "press", "fill",
                                                         "key", "scroll", "hooks", "windowCapture",
                                                         "appearance", "resize"}) {
  return json::Object{{"appId", "com.example.notes"},
                      {"name", "Notes"},
                      {"pid", 4312},
                      {"platform", "macos"},
                      {"simulator", false},
                      {"toolkits", json::Array{"appkit"}},
                      {"capabilities", std::move(capabilities)},
                      {"hooks", json::Array{"reset", "seed"}}};
}

class ToolsFixture : public ::testing::Test {
 protected:
  std::shared_ptr<oculet_mcp::hub::Hub> hub_ =
      std::make_shared<oculet_mcp::hub::Hub>("/nonexistent/oculet-hub");
  targets::Targets targets_{hub_};
  std::list<UiApp> apps_;

  UiApp& connect(std::string target, json::Value hello) {
    return apps_.emplace_back(*hub_, std::move(target), std::move(hello));
  }
  // The usual macOS app with one window holding a button, a field and a list.
  UiApp& notes() {
    UiApp& app = connect("com.example.notes-4312", mac_hello());
    app.ui.set_windows({json::Object{{"id", "w1"}, {"title", "Notes"}, {"key", true}}});
    app.ui.set_tree("w1", node("w1", "window", "Notes",
                               {node("b1", "button", "Save"), node("f1", "textfield", "Title"),
                                node("l1", "list", "", {node("r1", "row", "First")})}));
    return app;
  }

  // The device screens the tools see: the build's own unless a test sets its own.
  tools::DeviceScreens* screens_ = &tools::Env::standard().screens;
  // The wall clock the tools read, stopped when set.
  std::optional<double> now_;

  tools::Result call(std::string_view tool, const json::Value& arguments = json::Value::object()) {
    tools::Env env{*screens_};
    if (now_) env.now = [this] { return *now_; };
    return tools::call(targets_, tool, arguments, env);
  }
  // The output's text (an image's caption), or "error: " and the failure text.
  std::string outcome(std::string_view tool, json::Value arguments = json::Value::object()) {
    auto result = call(tool, std::move(arguments));
    if (!result) return "error: " + result.error();
    if (auto* text = std::get_if<tools::Text>(&*result)) return text->text;
    return std::get<tools::Image>(*result).caption;
  }
};

inline constexpr std::string_view kNotesSummary = "\n[com.example.notes-4312 (Notes, macos)]";

}  // namespace oculet_test
