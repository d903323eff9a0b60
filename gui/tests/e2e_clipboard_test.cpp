// Copying reaches a real clipboard under an Xvfb of the test's own, read back by xclip: the app's
// copy service through Quarl's clipboard worker, and macOS's pbcopy through a stand-in that hands
// the text to xclip.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "actions.h"
#include "app/app.h"
#include "clipboard/native.h"
#include "clipboard_support.h"
#include "common/process.h"
#include "el/tx.h"
#include "panel.h"
#include "quarl_test/xvfb.h"
#include "sandbox.h"
#include "setup/prefs.h"

namespace clipboard_e2e_test {
namespace {

namespace setup = oculet_mcp_gui::setup;
namespace process = oculet::process;
namespace board = quarl::clipboard;

using oculet_mcp_gui::Panel;
using quarl::el::tx::Tx;

Panel a_panel() {
  return Panel{.handle = quarl::app::AppHandle<Panel>(std::make_shared<quarl::app::Shared>())};
}

TEST(Clipboard, TheCopyServiceOwnsTheDesktopsSelection) {
  const quarl_test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  xvfb.export_display();
  const std::string text = "{\"mcpServers\": {\"oculet\": {}}}\n\th\u00e9llo \U0001F600";
  Panel panel = a_panel();
  Tx tx;
  oculet_mcp_gui::copy(panel, tx, text, "Copied the config");
  ASSERT_TRUE(panel.toast);
  EXPECT_EQ(panel.toast->text, "Copied the config");
  EXPECT_FALSE(panel.toast->error);
  ASSERT_TRUE(tx.clipboard_write);

  // The frame's write goes where a window's flush sends it: the process's clipboard worker.
  EXPECT_EQ(gui_test::landed(std::move(*tx.clipboard_write)), text);
  // Its X connection closes before the server goes.
  board::native::shutdown();
  ::unsetenv("DISPLAY");
}

TEST(Clipboard, WithoutAnXServerTheCopySaysSo) {
  ::unsetenv("DISPLAY");
  Panel panel = a_panel();
  Tx tx;
  oculet_mcp_gui::copy(panel, tx, "text", "Copied the config");
  ASSERT_TRUE(panel.toast);
  EXPECT_EQ(panel.toast->text, "can't copy: there's no X server to hold the clipboard");
  EXPECT_TRUE(panel.toast->error);
  EXPECT_FALSE(tx.clipboard_write);
}

TEST(Clipboard, TextComesBackUnchanged) {
  gui_test::Sandbox box;
  auto xvfb =
      process::Command("Xvfb")
          .args({"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "64x64x24"})
          .stdin_(process::Stdio::null())
          .stdout_(process::Stdio::piped())
          .stderr_(process::Stdio::null())
          .spawn();
  ASSERT_TRUE(xvfb);
  std::string display;
  for (;;) {
    pollfd p{xvfb->stdout_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    char c;
    ASSERT_EQ(::read(xvfb->stdout_fd(), &c, 1), 1);
    if (c == '\n') break;
    display += c;
  }
  ::setenv("DISPLAY", (":" + display).c_str(), 1);
  gui_test::make_executable(box.bin() / "pbcopy",
                            "#!/bin/sh\nexec xclip -selection clipboard -in\n");

  EXPECT_TRUE(setup::copy_to_clipboard("h\u00e9llo\n"));
  auto read = process::Command("xclip").args({"-o", "-selection", "clipboard"}).output();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->out, "h\u00e9llo\n");
  xvfb->kill(SIGTERM);
  (void)xvfb->wait();
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace clipboard_e2e_test
