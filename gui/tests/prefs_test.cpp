/*
 * Checks the launch preference, the hub log opener, the clipboard copy and the screenshot policy
 * against real files and child processes. Each test makes a Sandbox first, which points HOME and
 * PATH at a temporary folder and puts the environment back at the end, so a test may change either
 * on its way. Results are read from the returned outcome or error text, and from what landed on
 * disk or in the fake tools' log. Environment and working directory belong to the whole process,
 * so these tests can't share one process in parallel.
 */
#include "setup/prefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/json.h"
#include "common/process.h"
#include "policy.h"
#include "sandbox.h"

namespace setup = oculet_mcp_gui::setup;
namespace policy = oculet_mcp::policy;
namespace fs = std::filesystem;
using gui_test::read_all;
using gui_test::Sandbox;
using gui_test::write_all;

namespace {

TEST(Prefs, LoadAndSave) {
  Sandbox box;
  fs::path file = box.home() / "Library/Application Support/oculet-mcp/gui.json";
  // Only a JSON false under showAtLaunch turns the setting off. No file (nullopt), an empty file,
  // a string value, an array at the top and text cut short each read as true.
  struct {
    std::optional<std::string> before;
    bool loaded;
  } loads[] = {
      {std::nullopt, true},
      {"", true},
      {"{\"showAtLaunch\": false}", false},
      {"{\"showAtLaunch\": true}", true},
      {"{\"showAtLaunch\": \"no\"}", true},
      {"[false]", true},
      {"{\"showAtLaunch\": fals", true},
  };
  for (const auto& c : loads) {
    // Clears the previous case's file, so that a nullopt case really meets no file.
    fs::remove(file);
    if (c.before) write_all(file, *c.before);
    EXPECT_EQ(setup::load_prefs(), c.loaded) << c.before.value_or("(none)");
  }
  // Saving writes the file anew instead of merging: "other" is gone afterwards.
  write_all(file, "{\"showAtLaunch\": true, \"other\": 1}");
  ASSERT_TRUE(setup::save_prefs(false));
  EXPECT_EQ(read_all(file), "{\n  \"showAtLaunch\": false\n}");
  EXPECT_FALSE(setup::load_prefs());
  ASSERT_TRUE(setup::save_prefs(true));
  EXPECT_EQ(read_all(file), "{\n  \"showAtLaunch\": true\n}");

  // A file where the folder should be.
  fs::remove_all(box.home() / "Library");
  // A plain file in the folder's place makes creating anything below it fail whatever the user's
  // rights, so the error text is the same for root.
  write_all(box.home() / "Library/Application Support", "");
  EXPECT_EQ(setup::save_prefs(true).error(),
            "can't create " + (box.home() / "Library/Application Support/oculet-mcp").native() +
                ": Not a directory");
  ::unsetenv("HOME");
  EXPECT_TRUE(setup::load_prefs());
  EXPECT_EQ(setup::save_prefs(true).error(), "HOME isn't set");
}

TEST(Prefs, OpenHubLog) {
  Sandbox box;
  box.fake("xdg-open");
  EXPECT_EQ(
      setup::open_hub_log(),
      setup::Outcome(std::unexpected("No hub log yet. The hub writes one when it runs at login.")));
  // calls() is also empty when no log was ever written, so this shows that nothing was launched.
  EXPECT_EQ(box.calls(), std::vector<std::string>{});
  // The path is one argument as it is: what a shell would read in it stays text.
  struct Case {
    const char* home;
    bool relative;
  } cases[] = {{"plain", false}, {"a b;$(touch pwned)`id`'\"*", false}, {"-home", true}};
  // Sandbox doesn't put the working directory back, so the test keeps it and restores it after the
  // loop.
  const fs::path was = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    box.clear_calls();
    fs::current_path(box.root());
    const fs::path home = c.relative ? fs::path(c.home) : box.root() / c.home;
    ::setenv("HOME", home.c_str(), 1);
    // The expected path is absolute in each case: HOME "-home" is read from the working directory,
    // which is the sandbox root.
    const fs::path log = box.root() / c.home / "Library/Logs/oculet-mcp/hub.log";
    write_all(log, "hub\n");
    EXPECT_EQ(setup::open_hub_log(), setup::Outcome("Opened the hub log in Console"));
    // A relative HOME is made absolute, so the path cannot start with "-".
    EXPECT_EQ(box.calls(), std::vector<std::string>{"xdg-open\t" + log.native()});
    // A shell that ran the touch in HOME's text would have made this file in the working
    // directory, the sandbox root.
    EXPECT_FALSE(fs::exists(box.root() / "pwned"));
  }
  fs::current_path(was);
  ::setenv("HOME", (box.root() / "plain").c_str(), 1);
  // Replaces the fake that succeeded. The log from the "plain" case still exists, so the failure
  // comes from the opener: its error output, trimmed, becomes the outcome.
  gui_test::make_executable(box.bin() / "xdg-open",
                            "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 4\n");
  EXPECT_EQ(setup::open_hub_log(),
            setup::Outcome(std::unexpected("xdg-open: no method available")));
}

TEST(Prefs, CopyToClipboard) {
  Sandbox box;
  // Without pbcopy on PATH.
  ::setenv("PATH", box.bin().c_str(), 1);
  EXPECT_EQ(setup::copy_to_clipboard("x").error(), "can't copy: No such file or directory");
  // cat needs its full path, since PATH now holds nothing but the sandbox folder.
  gui_test::make_executable(box.bin() / "pbcopy", "#!/bin/sh\n/bin/cat > \"$FAKE_TOOL_LOG\"\n");
  EXPECT_TRUE(setup::copy_to_clipboard(""));
  EXPECT_EQ(read_all(box.log()), "");
  // 1 MiB is more than a pipe usually holds, so the copy must keep feeding the child as it reads.
  // The two-byte letter at the end must arrive unchanged.
  std::string big(1 << 20, 'x');
  big += "h\xc3\xa9llo\n";
  EXPECT_TRUE(setup::copy_to_clipboard(big));
  EXPECT_EQ(read_all(box.log()), big);
}

policy::Screenshots load() { return policy::Screenshots::load(); }

TEST(Policy, EditAndSave) {
  Sandbox box;
  fs::path file = box.home() / "Library/Application Support/oculet-mcp/screenshots.json";
  policy::Screenshots none;
  ASSERT_TRUE(none.save());
  EXPECT_EQ(read_all(file), "{\n  \"apps\": {},\n  \"names\": {},\n  \"platforms\": {}\n}\n");

  // Rules set in any order are written in key order; a stale name is dropped.
  write_all(file, R"({"platforms": {"ios": "default", "tvos": "app"}, "apps": {},
                      "names": {"com.old": "Old"}})");
  policy::Screenshots p = load();
  EXPECT_EQ(p.platform("tvos"), policy::Rule::app);
  EXPECT_EQ(p.platform("ios"), policy::Rule::default_);
  p.set_platform("ios", policy::Rule::screen);
  p.set_app("com.z", "Zed", policy::Rule::screen);
  p.set_app("com.a", "Ay", policy::Rule::app);
  p.set_app("com.m", "Em", policy::Rule::app);
  // Setting the default removes the rule: com.m is missing from both apps and names in the text
  // expected below, just as tvos is from platforms.
  p.set_app("com.m", "Em", policy::Rule::default_);
  p.set_platform("tvos", policy::Rule::default_);
  EXPECT_EQ(p.app("com.m"), policy::Rule::default_);
  EXPECT_EQ(p.app("com.z"), policy::Rule::screen);
  ASSERT_TRUE(p.save());
  const std::string want = R"({
  "apps": {
    "com.a": "app",
    "com.z": "screen"
  },
  "names": {
    "com.a": "Ay",
    "com.z": "Zed"
  },
  "platforms": {
    "ios": "screen"
  }
}
)";
  EXPECT_EQ(read_all(file), want);
  policy::Screenshots back = load();
  EXPECT_EQ(back.apps, p.apps);
  EXPECT_EQ(back.platforms, p.platforms);
  EXPECT_EQ(back.names.size(), 2u);
  // A second JSON parser reads the file, so a mistake shared by save and load would still show.
  auto python = oculet::process::Command("/usr/bin/python3")
                    .args({"-c",
                           "import json,sys; d=json.load(open(sys.argv[1])); "
                           "print(sorted(d), d['apps'], d['names'], d['platforms'])",
                           file.native()})
                    .output();
  ASSERT_TRUE(python);
  EXPECT_EQ(python->out,
            "['apps', 'names', 'platforms'] {'com.a': 'app', 'com.z': 'screen'} "
            "{'com.a': 'Ay', 'com.z': 'Zed'} {'ios': 'screen'}\n");
  ::unsetenv("HOME");
  EXPECT_EQ(p.save().error(), "HOME isn't set");
}

// The file is replaced whole: a reader never meets an empty or a partly written policy.
TEST(Policy, ReaderNeverSeesATornFile) {
  Sandbox box;
  policy::Screenshots p;
  for (int i = 0; i < 40; ++i)
    p.set_app("com.example.app" + std::to_string(i), "App", policy::Rule::app);
  // Saved once before the reader starts, so its first load already finds the 40 apps.
  ASSERT_TRUE(p.save());
  std::atomic<bool> done = false;
  std::atomic<int> bad = 0;
  std::jthread reader([&] {
    while (!done) {
      // The writer changes only the ios rule, so a count other than 40 means that the load missed
      // part of the file.
      if (policy::Screenshots::load().apps.size() != 40) ++bad;
    }
  });
  for (int i = 0; i < 1000; ++i) {
    // Alternating "screen" and "app" changes the length of the file from one save to the next.
    p.set_platform("ios", i % 2 ? policy::Rule::app : policy::Rule::screen);
    ASSERT_TRUE(p.save());
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
