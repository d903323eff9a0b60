#include "login_item/login_item.h"

#include <gtest/gtest.h>

#include <string>

#include "common/process.h"
#include "sandbox.h"

namespace login_item = oculet_mcp_gui::login_item;
namespace fs = std::filesystem;
using gui_test::read_all;
using gui_test::Sandbox;
using login_item::Status;

namespace {

// desktop-file-validate's verdict on the entry: empty when it accepts it.
std::string validate(const fs::path& entry) {
  auto done = oculet::process::Command("desktop-file-validate").arg(entry.native()).output();
  if (!done) return "desktop-file-validate did not run: " + done.error().message();
  return done->status.success() ? "" : done->out + done->err;
}

TEST(LoginItem, OnStatusOffStatus) {
  Sandbox box;
  fs::path app = box.root() / "My Apps/100% Oculet/oculet-mcp-gui";
  gui_test::make_executable(app, "#!/bin/sh\n");
  // The executable is named through a link; the entry names the program itself.
  fs::create_symlink(app, box.root() / "link");
  login_item::Autostart item(box.env(box.root() / "link"));
  fs::path entry = box.home() / ".config/autostart/com.velmora.oculet-mcp.desktop";

  EXPECT_EQ(item.status(), Status::off);
  EXPECT_EQ(item.set(true), oculet_mcp_gui::setup::Outcome("Oculet opens at login"));
  EXPECT_EQ(item.status(), Status::on);
  EXPECT_EQ(read_all(entry), "[Desktop Entry]\nType=Application\nName=Oculet\nExec=\"" +
                                 box.root().native() + "/My Apps/100%% Oculet/oculet-mcp-gui\"\n");
  EXPECT_EQ(validate(entry), "");
  EXPECT_EQ(item.set(false), oculet_mcp_gui::setup::Outcome("Oculet no longer opens at login"));
  EXPECT_EQ(item.status(), Status::off);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(item.set(false), oculet_mcp_gui::setup::Outcome("Oculet no longer opens at login"));

  // A hidden entry is off; an absolute XDG_CONFIG_HOME wins, a relative one does not.
  gui_test::write_all(entry, "[Desktop Entry]\nHidden = true\n");
  EXPECT_EQ(item.status(), Status::off);
  ::setenv("XDG_CONFIG_HOME", (box.root() / "xdg").c_str(), 1);
  ASSERT_TRUE(item.set(true));
  EXPECT_TRUE(fs::exists(box.root() / "xdg/autostart/com.velmora.oculet-mcp.desktop"));
  ::setenv("XDG_CONFIG_HOME", "xdg", 1);
  EXPECT_EQ(item.status(), Status::off);
  ::unsetenv("HOME");
  EXPECT_EQ(item.status(), Status::unavailable);
  EXPECT_EQ(item.set(true), oculet_mcp_gui::setup::Outcome(std::unexpected("HOME isn't set")));
}

TEST(LoginItem, ExecQuoting) {
  struct {
    std::string program;
    std::string exec;
  } cases[] = {
      {"/usr/bin/oculet", "/usr/bin/oculet"},
      {"/a b/x", "\"/a b/x\""},
      {"/50%/x", "/50%%/x"},
      {"/a$b`c\"d\\e/x", "\"/a\\\\$b\\\\`c\\\\\"d\\\\\\\\e/x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(login_item::exec_value(c.program), c.exec) << c.program;
}

TEST(LoginItem, RecordingStandIn) {
  login_item::Recording item;
  item.on_status = Status::needs_approval;
  EXPECT_EQ(item.set(true),
            oculet_mcp_gui::setup::Outcome("Allow Oculet in System Settings to finish"));
  EXPECT_EQ(item.status(), Status::needs_approval);
  item.failure = "The operation couldn't be completed.";
  EXPECT_EQ(item.set(false), oculet_mcp_gui::setup::Outcome(
                                 std::unexpected("The operation couldn't be completed.")));
  item.open_system_settings();
  EXPECT_EQ(item.calls, (std::vector<std::string>{"set on", "set off", "open_system_settings"}));
}

}  // namespace
