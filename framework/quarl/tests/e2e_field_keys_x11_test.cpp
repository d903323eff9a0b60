// window_demo's text field in a real window under the test's own X server, typed into by xdotool:
// the Linux editing keys against what a GTK text field does with them, and Copy and Cut of
// nothing leaving the CLIPBOARD selection xclip put there. Each step waits on the field's state
// as the application prints it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "quarl_test/command.h"
#include "quarl_test/demo_process.h"
#include "quarl_test/xvfb.h"
#include "support/temp_dir.h"

namespace e2e_field_keys_x11_test {

struct FieldSession {
  oculet_test::TempDir dir;
  quarl_test::Xvfb x{"640x480x24"};
  std::optional<quarl_test::DemoProcess> demo;
  std::string window;

  FieldSession() {
    ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    if (!x.ok()) return;
    demo.emplace(x.display(), dir / "demo.err",
                 std::vector<std::string>{QUARL_WINDOW_DEMO, "--field"});
    const unsigned long w = quarl_test::demo_window_in(demo->until("window_demo: first frame "));
    if (w == 0) return;
    window = std::to_string(w);
    // The field sits at the padding's corner, 200 x 24 points at scale 1. A click that comes
    // before the window knows the pointer places nothing, so the field is clicked until a typed
    // key shows in it.
    bool focused = false;
    for (int tries = 0; tries < 3 && !focused; ++tries)
      focused = xdotool("windowfocus --sync " + window + " mousemove --window " + window +
                        " 60 36 click 1") &&
                keys_until("a", "1 1 a", std::chrono::seconds(3)) == "1 1 a";
    if (!focused || keys_until("ctrl+a BackSpace", "0 0 ") != "0 0 ") window.clear();
  }
  bool ok() const { return !window.empty(); }
  bool xdotool(const std::string& args) const {
    return std::system(("DISPLAY=" + x.display() + " xdotool " + args).c_str()) == 0;
  }
  // The keys typed, then the field's state once it reads `want` ("anchor caret text"); the last
  // state printed when it never does.
  // A state that never comes fails after `quiet` without another, not the default minute.
  std::string keys_until(const std::string& keys, const std::string& want,
                         std::chrono::milliseconds quiet = std::chrono::seconds(10)) {
    if (!keys.empty() && !xdotool("key --clearmodifiers " + keys)) return "xdotool failed";
    std::string last;
    const auto next = [&] { return demo->until("window_demo: field ", quiet); };
    for (std::optional<std::string> line = next(); line; line = next()) {
      last = line->substr(std::string("window_demo: field ").size());
      if (last == want) break;
    }
    return last;
  }
};

// From "one two three", caret at its end, each row's keys and the state a GTK text field is in
// after them (anchor, caret, text).
TEST(FieldKeysX11, LinuxEditingKeysDoWhatAGtkFieldDoes) {
  FieldSession s;
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.xdotool("type --delay 5 'one two three'"));
  ASSERT_EQ(s.keys_until("", "13 13 one two three"), "13 13 one two three");
  const struct {
    const char* keys;
    const char* gtk;
  } rows[] = {
      {"ctrl+Left", "8 8 one two three"},  {"ctrl+Left", "4 4 one two three"},
      {"ctrl+Right", "7 7 one two three"}, {"shift+ctrl+Right", "7 13 one two three"},
      {"Home", "0 0 one two three"},       {"shift+End", "0 13 one two three"},
      {"End", "13 13 one two three"},      {"ctrl+BackSpace", "8 8 one two "},
      {"ctrl+z", "13 13 one two three"},   {"ctrl+y", "8 8 one two "},
      {"ctrl+z", "13 13 one two three"},   {"ctrl+shift+z", "8 8 one two "},
      {"ctrl+Home", "0 0 one two "},       {"ctrl+Delete", "0 0  two "},
      {"ctrl+End", "5 5  two "},
  };
  for (const auto& row : rows) EXPECT_EQ(s.keys_until(row.keys, row.gtk), row.gtk) << row.keys;
}

// Ctrl+C and Ctrl+X with nothing selected leave "KEEP-ME" on the clipboard: Ctrl+V pastes it.
TEST(FieldKeysX11, CopyAndCutOfNothingKeepTheClipboard) {
  FieldSession s;
  ASSERT_TRUE(s.ok());
  const std::string put =
      "printf KEEP-ME | DISPLAY=" + s.x.display() + " xclip -selection clipboard";
  ASSERT_EQ(std::system(put.c_str()), 0);
  EXPECT_EQ(s.keys_until("ctrl+c ctrl+x ctrl+v", "7 7 KEEP-ME"), "7 7 KEEP-ME");
  EXPECT_EQ(
      quarl_test::command_output("DISPLAY=" + s.x.display() + " xclip -o -selection clipboard"),
      "KEEP-ME");
}

// A click made with Shift held extends the selection from the caret: the press carries the
// modifiers it was made with.
TEST(FieldKeysX11, AShiftClickExtendsTheSelection) {
  FieldSession s;
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.xdotool("type --delay 5 'one two three'"));
  ASSERT_EQ(s.keys_until("Home", "0 0 one two three"), "0 0 one two three");
  // Past the text's end, inside the field.
  ASSERT_TRUE(
      s.xdotool("keydown shift mousemove --window " + s.window + " 200 36 click 1 keyup shift"));
  EXPECT_EQ(s.keys_until("", "0 13 one two three"), "0 13 one two three");
}

// Fifty mebibytes that xclip holds, pasted with Ctrl+V into the field of a real window: the paste
// lands whole, where the field once laid out the whole line and never finished.
TEST(FieldKeysX11, AFiftyMebibytePasteLandsWhole) {
  FieldSession s;
  ASSERT_TRUE(s.ok());
  constexpr std::size_t kBytes = std::size_t{50} << 20;
  const std::string put = "head -c " + std::to_string(kBytes) +
                          " /dev/zero | tr '\\0' x | DISPLAY=" + s.x.display() +
                          " xclip -selection clipboard";
  ASSERT_EQ(std::system(put.c_str()), 0);
  const std::string want = std::to_string(kBytes) + " " + std::to_string(kBytes) + " ";
  ASSERT_TRUE(s.xdotool("key --clearmodifiers ctrl+v"));
  std::string last;
  for (std::optional<std::string> line =
           s.demo->until("window_demo: field ", std::chrono::seconds(60));
       line; line = s.demo->until("window_demo: field ", std::chrono::seconds(60))) {
    last = line->substr(std::string("window_demo: field ").size());
    if (last.starts_with(want)) break;
  }
  ASSERT_TRUE(last.starts_with(want)) << last.substr(0, 40);
  EXPECT_EQ(last.size(), want.size() + kBytes);
  EXPECT_EQ(last.find_first_not_of('x', want.size()), std::string::npos);
}

}  // namespace e2e_field_keys_x11_test
