// A real Quarl application driven by an agent: oculet-mcp and the real hub launch quarl-testapp
// headless, read its tree, click, type and take pictures of the window and of one element, each
// picture checked by pngcheck and decoded by tests/support/png_peer.py.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "support/e2e.h"

namespace e2e_quarl_app_test {

using namespace oculet_test;

const fs::path kPngPeer = fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py";

class QuarlAppE2e : public ::testing::Test {
 protected:
  QuarlAppE2e() { fs::create_directories(tmp_ / "tmp"); }

  // The picture a screenshot returns, through python3's base64, pngcheck and the PNG peer's
  // pixels at the points: {"width", "height", "pixels": ["#RRGGBBAA", ...]}.
  json::Value picture(json::Value arguments, const std::vector<std::string>& points) {
    json::Value r = session_->result("screenshot", std::move(arguments));
    EXPECT_EQ(r["content"].at(0)["type"], json::Value("image")) << json::dump(r);
    const fs::path b64 = tmp_ / "shot.b64", png = tmp_ / "shot.png";
    std::ofstream(b64) << r["content"].at(0)["data"].string_or("");
    auto decoded = oculet::process::Command(kPython)
                       .args({"-c",
                              "import base64,sys; open(sys.argv[2],'wb').write(base64.b64decode("
                              "open(sys.argv[1]).read(), validate=True))",
                              b64.string(), png.string()})
                       .output();
    EXPECT_TRUE(decoded && decoded->status.success());
    auto checked = oculet::process::Command("pngcheck").args({png.string()}).output();
    EXPECT_TRUE(checked && checked->status.success()) << (checked ? checked->out : "");
    std::vector<std::string> argv{kPngPeer.string(), "pixels", png.string()};
    argv.insert(argv.end(), points.begin(), points.end());
    auto read = oculet::process::Command(kPython).args(std::span<const std::string>(argv)).output();
    EXPECT_TRUE(read && read->status.success()) << (read ? read->err : "");
    return json::parse(read ? read->out : "").value_or(json::Value());
  }

  std::string tool(std::string name, json::Value arguments = json::Object{}) {
    return session_->tool(std::move(name), std::move(arguments));
  }

  TempDir tmp_;
  // Each tool call runs the application, a GPU start, several times.
  std::optional<AgentSession> session_;
};

TEST_F(QuarlAppE2e, AnAgentReadsClicksTypesAndPicturesTheRealApp) {
  session_.emplace(tmp_ / "tmp", std::chrono::seconds(240));
  const std::string started =
      tool("launch",
           json::Object{
               {"path", QUARL_TESTAPP}, {"quarl", true}, {"args", json::Array{"--scene", "full"}}});
  ASSERT_TRUE(
      started.starts_with("started a Quarl headless session for " + std::string(QUARL_TESTAPP)))
      << started;

  const std::string outline = tool("inspect");
  for (std::string_view line : {"#button\n", "#field\n", "#row0\n", "#row1\n", "\"pressed 0\""})
    EXPECT_NE(outline.find(line), std::string::npos) << line << " in\n" << outline;

  EXPECT_FALSE(tool("click", json::Object{{"target", "#button"}}).starts_with("error"));
  EXPECT_NE(tool("inspect").find("\"pressed 1\""), std::string::npos);

  const std::string filled =
      tool("fill", json::Object{{"target", "#field"}, {"text", "h\u00e9llo"}});
  EXPECT_FALSE(filled.starts_with("error")) << filled;
  EXPECT_NE(tool("inspect").find("= \"h\u00e9llo\""), std::string::npos) << tool("inspect");

  // The window at scale 1: 320 x 240, the root's fill (0.1, 0.1, 0.12 in linear light, as the
  // sRGB target stores it) at the bottom right, the strip (0.2, 0.6, 0.9) at the top.
  EXPECT_EQ(json::dump(picture(json::Object{}, {"300,230", "100,20"})),
            R"({"colorType":6,"height":240,"pixels":["#595961FF","#7CCBF3FF"],"width":320})");

  // The strip runs past the window's right edge: its picture is cut there.
  EXPECT_EQ(json::dump(picture(json::Object{{"target", "#bar"}}, {"0,0", "319,11"})),
            R"({"colorType":6,"height":12,"pixels":["#7CCBF3FF","#7CCBF3FF"],"width":320})");
}

// The story browser through an agent: quarl-storyapp launched with --playground lists its
// stories, a click on one stages it, and a screenshot is the stage with the story's colour at its
// centre.
TEST_F(QuarlAppE2e, AnAgentBrowsesTheStoriesOfTheStoryApp) {
  session_.emplace(tmp_ / "tmp", std::chrono::seconds(240));
  const std::string started = tool("launch", json::Object{{"path", QUARL_STORYAPP},
                                                          {"quarl", true},
                                                          {"args", json::Array{"--playground"}}});
  ASSERT_TRUE(
      started.starts_with("started a Quarl headless session for " + std::string(QUARL_STORYAPP)))
      << started;

  const std::string rows = tool("inspect");
  for (std::string_view line :
       {"#playground-item-0\n", "#playground-item-1\n", "#playground-stage-1\n", "\"Onboarding\""})
    EXPECT_NE(rows.find(line), std::string::npos) << line << " in\n" << rows;
  EXPECT_EQ(rows.find("\"Buttons › Primary\""), std::string::npos) << rows;

  // The first story's stage: the onboarding's fill, as the tree gives it, at the centre.
  const json::Value stage = picture(json::Object{}, {"267,350"});
  EXPECT_EQ(json::dump(stage["width"]), "534") << json::dump(stage);
  EXPECT_EQ(json::dump(stage["height"]), "700") << json::dump(stage);
  EXPECT_EQ(json::dump(stage["pixels"]), R"(["#59B3EDFF"])") << json::dump(stage);

  EXPECT_FALSE(tool("click", json::Object{{"target", "#playground-item-1"}}).starts_with("error"));
  const std::string chosen = tool("inspect");
  for (std::string_view line : {"#playground-stage-2\n", "\"Buttons › Primary\"", "\"Large\""})
    EXPECT_NE(chosen.find(line), std::string::npos) << line << " in\n" << chosen;
  EXPECT_EQ(chosen.find("#playground-stage-1\n"), std::string::npos) << chosen;
}

// The folder of the one headless session under the hub's temporary directory.
fs::path session_folder(const fs::path& tmp) {
  for (const auto& entry : fs::recursive_directory_iterator(tmp))
    if (entry.path().filename().string().starts_with("oculet-mcp-quarl-")) return entry.path();
  return {};
}

// quarl-testapp's run of the session's script with every frame stepped, as the runner stepped
// them before it rested through resting time: the bytes of the file it wrote.
std::string stepped_every_frame(const fs::path& folder, const std::vector<std::string>& options) {
  const fs::path out = folder.parent_path() / "every-frame.out";
  std::vector<std::string> argv{"--scene", "full", "--script", (folder / "script.json").string()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.back() = out.string();
  auto ran = oculet::process::Command(QUARL_TESTAPP)
                 .args(std::span<const std::string>(argv))
                 .env("QUARL_HEADLESS_EVERY_FRAME", "1")
                 .output();
  EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : "");
  std::ifstream in(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Fifty actions and two waits of five seconds that time out, each answered as before the runner
// rested through resting time: the session's last tree and picture are those of its script
// replayed with every frame stepped.
TEST_F(QuarlAppE2e, FiftyActionsAndTwoLongWaitsAnswerAsEveryFrameWould) {
  session_.emplace(tmp_ / "tmp", std::chrono::seconds(240));
  ASSERT_TRUE(tool("launch", json::Object{{"path", QUARL_TESTAPP},
                                          {"quarl", true},
                                          {"args", json::Array{"--scene", "full"}}})
                  .starts_with("started a Quarl headless session for "));
  const auto click = [](const char* target) {
    return std::pair{"click", json::Value(json::Object{{"target", target}})};
  };
  const auto at = [](double x, double y) {
    return std::pair{"click", json::Value(json::Object{{"x", x}, {"y", y}})};
  };
  const auto key = [](const char* name) {
    return std::pair{"press_key", json::Value(json::Object{{"key", name}})};
  };
  const auto fill = [](const char* target, const char* text) {
    return std::pair{"fill", json::Value(json::Object{{"target", target}, {"text", text}})};
  };
  const auto scroll = [](std::optional<const char*> target, const char* direction, int amount) {
    json::Object a{{"direction", direction}, {"amount", amount}};
    if (target) a["target"] = *target;
    return std::pair{"scroll", json::Value(std::move(a))};
  };
  const auto wait = std::pair{
      "wait_for",
      json::Value(json::Object{{"target", "#never"}, {"window", "main"}, {"timeout_ms", 5000}})};
  const auto light = std::pair{"screenshot", json::Value(json::Object{{"appearance", "light"}})};
  const auto resize =
      std::pair{"screenshot",
                json::Value(json::Object{{"size", json::Object{{"width", 360}, {"height", 280}}}})};
  // The scrolls come last: a tap after a scripted scroll reaches nothing in this app.
  const std::vector<std::pair<const char*, json::Value>> steps = {
      click("#button"),
      click("#button"),
      fill("#field", "h\u00e9llo"),
      key("ArrowLeft"),
      key("ArrowLeft"),
      key("Backspace"),
      fill("#secret", "pw"),
      wait,
      at(40, 50),
      click("#place"),
      key("Tab"),
      key("Tab"),
      fill("#field", ""),
      click("#button"),
      light,
      click("#button"),
      key("End"),
      click("#grow"),
      fill("#field", "again"),
      key("Home"),
      key("ArrowRight"),
      click("#handle"),
      click("#button"),
      resize,
      click("#button"),
      wait,
      key("Enter"),
      click("#card"),
      fill("#field", "x"),
      key("Backspace"),
      click("#button"),
      click("#place"),
      key("Tab"),
      fill("#secret", "secret2"),
      click("#button"),
      key("ArrowLeft"),
      at(100, 100),
      click("#button"),
      fill("#field", "end"),
      key("End"),
      click("#label"),
      key("Tab"),
      click("#button"),
      click("#button"),
      scroll("#list", "down", 120),
      scroll("#list", "up", 60),
      scroll({}, "down", 100),
      scroll("#list", "down", 200),
      scroll("#list", "up", 100),
      scroll({}, "down", 50),
  };
  ASSERT_EQ(steps.size(), 50u);
  const std::string timed_out =
      "error: timed out after 5000 ms waiting for \"#never\" to appear. Run inspect to see what "
      "is on screen, or raise timeout_ms.";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string answer = tool(steps[i].first, steps[i].second);
    if (std::string_view(steps[i].first) == "wait_for") {
      EXPECT_EQ(answer, timed_out) << i;
    } else if (std::string_view(steps[i].first) != "screenshot") {
      EXPECT_FALSE(answer.starts_with("error")) << i << ": " << answer;
    }
    if (i == 0) EXPECT_NE(answer.find("tapped key button at t=0.500"), std::string::npos) << answer;
    if (i == 43) {
      const std::string outline = tool("inspect");
      EXPECT_NE(outline.find("\"pressed 11\""), std::string::npos) << outline;
      EXPECT_NE(outline.find("= \"end\""), std::string::npos) << outline;
    }
  }
  EXPECT_FALSE(tool("inspect").starts_with("error"));
  EXPECT_EQ(json::dump(picture(json::Object{}, {"0,0"})["width"]), "360");

  const fs::path folder = session_folder(tmp_ / "tmp");
  ASSERT_FALSE(folder.empty());
  const json::Value script = json::parse(file_text(folder / "script.json")).value_or(json::Value());
  ASSERT_TRUE(script["events"].is_array());
  std::ifstream tree_in(folder / "tree.json", std::ios::binary),
      snap_in(folder / "snap.png", std::ios::binary);
  const std::string tree{std::istreambuf_iterator<char>(tree_in), {}};
  const std::string snap{std::istreambuf_iterator<char>(snap_in), {}};
  const std::string clock = json::dump(json::parse(tree).value_or(json::Value())["t"]);
  ASSERT_FALSE(tree.empty());
  ASSERT_FALSE(snap.empty());
  const std::vector<std::string> view{"--theme", "light", "--size", "360x280", "--scale", "1"};
  std::vector<std::string> tree_run = view, snap_run = view;
  const std::string at_clock = fmt::format("{:.3f}", *json::parse(clock)->as_number());
  tree_run.insert(tree_run.end(), {"--at", at_clock, "--tree", ""});
  snap_run.insert(snap_run.end(), {"--at", at_clock, "--snap", ""});
  EXPECT_TRUE(stepped_every_frame(folder, tree_run) == tree) << "the tree differs";
  EXPECT_TRUE(stepped_every_frame(folder, snap_run) == snap) << "the picture differs";
}

}  // namespace e2e_quarl_app_test
