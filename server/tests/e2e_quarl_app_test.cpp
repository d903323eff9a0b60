// A real Quarl application driven by an agent: oculet-mcp and the real hub launch quarl-testapp
// headless, read its tree, click, type and take pictures of the window and of one element, each
// picture checked by pngcheck and decoded by tests/support/png_peer.py.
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

}  // namespace e2e_quarl_app_test
