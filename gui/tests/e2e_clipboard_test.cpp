// Copying through pbcopy reaches a real clipboard: a stand-in pbcopy hands the text to xclip
// under an Xvfb of the test's own, and xclip reads it back.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "common/process.h"
#include "sandbox.h"
#include "setup/prefs.h"

namespace setup = oculet_mcp_gui::setup;
namespace process = oculet::process;

namespace {

TEST(Clipboard, TextComesBackUnchanged) {
  gui_test::Sandbox box;
  auto xvfb = process::Command("Xvfb")
                  .args({"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "64x64x24"})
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
