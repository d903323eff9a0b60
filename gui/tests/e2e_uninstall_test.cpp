// The full uninstall over a home holding every artefact, with stand-ins for the tools and the hub.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>

#include "common/process.h"
#include "sandbox.h"
#include "setup/quarantine.h"
#include "setup/uninstall.h"
#include "uninstall_fixture.h"

namespace setup = oculet_mcp_gui::setup;
namespace quarantine = oculet_mcp_gui::quarantine;
namespace fs = std::filesystem;
using gui_test::Sandbox;
using gui_test::write_all;
using setup::Agent;

namespace {

TEST(Uninstall, RemovesEverythingAndTrashesTheApp) {
  Sandbox box;
  gui_test::UninstallFixture fixture(box);
  EXPECT_EQ(setup::uninstall(fixture.hub_pid(), box.env(fixture.executable())),
            setup::Outcome("Oculet is uninstalled"));
  fixture.check();
}

// The executable is in no bundle, so there is no app to trash, and no hub runs, so the pid is 0.
// What remains is to boot the launch agent out and delete its plist.
TEST(Uninstall, AgentWithoutProgramIsBootedOutAndNothingMoved) {
  Sandbox box;
  box.tool("launchctl", "launchctl");
  box.tool("defaults");
  fs::path plist = box.home() / "Library/LaunchAgents/com.velmora.oculet-mcp.daemon.plist";
  write_all(plist, "<plist/>");
  // A directory that is not this user's alone is left in place.
  fs::path hub_dir = box.root() / "hub";
  fs::create_directories(hub_dir);
  fs::permissions(hub_dir, fs::perms::all);
  write_all(hub_dir / "hub.log", "");
  EXPECT_EQ(setup::uninstall(0, box.env(box.root() / "dev/oculet-mcp-gui")),
            setup::Outcome("Oculet is uninstalled"));
  EXPECT_FALSE(fs::exists(plist));
  EXPECT_TRUE(fs::exists(hub_dir / "hub.log"));
  auto calls = box.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].starts_with("launchctl\tbootout\tgui/"));
  ::unsetenv("HOME");
  // Comes last because the uninstall above needs HOME. The expected result is the error side of
  // the Outcome, not a success with that text.
  EXPECT_EQ(setup::uninstall(0, box.env(std::nullopt)),
            setup::Outcome(std::unexpected("HOME isn't set")));
}

// A JSON file is written anew, so it is refused where that could lose something: a repeated key
// would lose one of its values, and 1e400 is beyond a double. The 30-digit integer and -0.0 come
// through as written. From TOML, lines are taken out instead, and blank lines ahead of a removed
// last table go too: "a = 1" and two empty lines before the entry become "a = 1" and its line end.
TEST(Uninstall, CodexAndJsonRemoval) {
  struct {
    Agent agent;
    std::string before;
    // No value means the file is to be left untouched; an empty string means the entry was all it
    // held.
    std::optional<std::string> after;
  } cases[] = {
      {Agent::codex, "[mcp_servers.oculet]\ncommand = \"x\"\n", ""},
      {Agent::codex, "a = 1\n\n\n[mcp_servers.oculet]\ncommand = \"x\"\n", "a = 1\n"},
      {Agent::codex, "[mcp_servers.oculet]\ncommand = \"x\"\n[b]\n", "[b]\n"},
      {Agent::codex, "  [mcp_servers.oculet]\ncommand = \"x\"\n  [b]\n", "  [b]\n"},
      // A commented header is the user's line: nothing to remove.
      {Agent::codex, "# [mcp_servers.oculet]\n[a]\nk = 1\n", std::nullopt},
      {Agent::codex, "# [mcp_servers.oculet]\n[mcp_servers.oculet]\nc = 1\n",
       "# [mcp_servers.oculet]\n"},
      {Agent::cursor, "{\"mcpServers\": {}}", std::nullopt},
      {Agent::cursor, "{", std::nullopt},
      {Agent::cursor, R"({"mcpServers": {"oculet": 1}, "a": 1, "a": 2})", std::nullopt},
      {Agent::cursor, R"({"mcpServers": {"oculet": 1, "b": 2}})",
       "{\n  \"mcpServers\": {\n    \"b\": 2\n  }\n}\n"},
      {Agent::cursor,
       R"({"big": 123456789012345678901234567890, "mcpServers": {"oculet": 1}, "n": [-0.0, 0.1]})",
       "{\n  \"big\": 123456789012345678901234567890,\n  \"mcpServers\": {},\n  \"n\": [\n    "
       "-0.0,\n    0.1\n  ]\n}\n"},
      {Agent::cursor, R"({"mcpServers": {"oculet": 1}, "x": 1e400})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setup::without_entry(c.agent, c.before), c.after) << c.before;
  }
}

// Python's own TOML reader finds the Codex config as it was, without the server's entry alone.
std::string tomllib_check(const std::string& before, const std::string& after) {
  // Both texts go in as arguments, and the old document loses the entry before the two are
  // compared. If that empties mcp_servers, its absence from the new text counts as equal: an
  // inline mcp_servers holding oculet alone, followed by k = 1, may become k = 1. Error output is
  // joined to the answer, so a text that doesn't parse shows its traceback in the failed
  // comparison.
  auto done = oculet::process::Command("/usr/bin/python3")
                  .args({"-c",
                         "import sys, tomllib\n"
                         "old, new = tomllib.loads(sys.argv[1]), tomllib.loads(sys.argv[2])\n"
                         "old['mcp_servers'].pop('oculet')\n"
                         "if not old['mcp_servers'] and 'mcp_servers' not in new:\n"
                         "    del old['mcp_servers']\n"
                         "print('same' if old == new else f'{old!r} became {new!r}')\n",
                         before, after})
                  .output();
  return done ? done->out + done->err : "python3 did not run";
}

// The server's entry goes whatever its TOML form: a table with tables of its own, an inline
// table, dotted keys, an inline mcp_servers holding it alone; a header inside a multi-line string
// is text, and every comment outside the entry stays. Where whole lines cannot take it out alone,
// or the file is no TOML, the file is left as it is.
TEST(Uninstall, CodexEntryInAnyForm) {
  struct {
    const char* name;
    std::string before;
    // Comments on the entry's own lines go with it: "# ours" and "# path" vanish, while "# about
    // files", on a line of its own after the entry, stays. An inline mcp_servers with another
    // server in it has no value here, since taking the entry out would mean editing inside a line.
    std::optional<std::string> after;
  } cases[] = {
      {"table with its own tables",
       "[mcp_servers.oculet]\ncommand = \"x\"\n[mcp_servers.oculet.env]\nA = \"1\"\n"
       "[[mcp_servers.oculet.hooks]]\nn = 1\n[[mcp_servers.oculet.hooks]]\nn = 2\n[z]\nq = 1\n",
       "[z]\nq = 1\n"},
      {"inline table",
       "[mcp_servers]\noculet = { command = \"x\", args = [\"a\"] }\nfiles = { command = \"y\" }\n",
       "[mcp_servers]\nfiles = { command = \"y\" }\n"},
      {"dotted keys",
       "model = \"o3\"\nmcp_servers.oculet.command = \"x\"\nmcp_servers.oculet.args = [\n  "
       "\"a\",\n]\n"
       "mcp_servers.files.command = \"y\"\n",
       "model = \"o3\"\nmcp_servers.files.command = \"y\"\n"},
      {"inline servers holding it alone", "mcp_servers = { oculet = { command = \"x\" } }\nk = 1\n",
       "k = 1\n"},
      {"header inside a multi-line string",
       "note = \"\"\"\n[mcp_servers.oculet]\ncommand = \"fake\"\n\"\"\"\n\n[mcp_servers.oculet]\n"
       "command = \"x\"\n[a]\ns = '''\n[b]\n'''\n",
       "note = \"\"\"\n[mcp_servers.oculet]\ncommand = \"fake\"\n\"\"\"\n\n[a]\ns = "
       "'''\n[b]\n'''\n"},
      {"comments kept",
       "# top\n[mcp_servers.oculet] # ours\ncommand = \"x\" # path\n# about files\n"
       "[mcp_servers.files]\ncommand = \"y\" # npx\n",
       "# top\n# about files\n[mcp_servers.files]\ncommand = \"y\" # npx\n"},
      {"inline servers holding others", "mcp_servers = { oculet = {}, files = {} }\n",
       std::nullopt},
      {"no TOML", "[mcp_servers.oculet]\ncommand = \n", std::nullopt},
      {"only in a string", "note = \"\"\"\n[mcp_servers.oculet]\n\"\"\"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto after = setup::without_entry(Agent::codex, c.before);
    // Comparing the text is what notices a lost comment, as the parsed comparison below ignores
    // comments and spacing.
    EXPECT_EQ(after, c.after) << c.name;
    if (after) EXPECT_EQ(tomllib_check(c.before, *after), "same\n") << c.name;
  }
}

TEST(Uninstall, TrashAcrossDevicesFails) {
  Sandbox box;
  struct stat tmp, shm;
  // The move has to cross file systems to fail, so the test needs /dev/shm and the sandbox to be
  // on different devices.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(box.root().c_str(), &tmp) != 0 ||
      tmp.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  ::setenv("XDG_DATA_HOME", (box.root() / "data").c_str(), 1);
  std::string pattern = "/dev/shm/oculet-test-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern.data()));
  fs::path elsewhere = fs::path(pattern) / "Oculet.app";
  fs::create_directories(elsewhere);
  auto moved = setup::move_to_trash(elsewhere);
  // Removed before the assertions, so a failed one, which ends the test, leaves nothing behind in
  // /dev/shm.
  fs::remove_all(pattern);
  ASSERT_FALSE(moved);
  EXPECT_EQ(
      moved.error(),
      "Removed Oculet's setup, but couldn't move the app to the Trash: Invalid cross-device link");
  // The Trash keeps a record of each item in info, and a failed move must leave none. The
  // directory itself has to exist, as is_empty throws for a missing path.
  EXPECT_TRUE(fs::is_empty(box.root() / "data/Trash/info"));
}

TEST(Quarantine, WalkClearsTheTreeAndNeverFollowsLinks) {
  oculet_test::TempDir tree, outside;
  fs::path app = tree / "Oculet.app";
  write_all(app / "Contents/MacOS/Oculet", "x");
  write_all(app / "Contents/Resources/deep/a/b/c.txt", "x");
  write_all(outside / "kept.txt", "x");
  fs::create_symlink(outside.path(), app / "Contents/Resources/link");
  // Files and directories at several depths, then the link's target and a file in it: a walk that
  // followed the link would clear the last two.
  std::vector<fs::path> marked{app,
                               app / "Contents",
                               app / "Contents/MacOS/Oculet",
                               app / "Contents/Resources/deep/a/b/c.txt",
                               app / "Contents/Resources/deep/a",
                               outside / "kept.txt",
                               outside.path()};
  for (const fs::path& p : marked) {
    if (::setxattr(p.c_str(), "user.test", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes";
  }
  quarantine::walk(app, "user.test");
  // With size 0 getxattr returns the value's length without copying it, or -1 when the attribute
  // is missing.
  auto has = [](const fs::path& p) { return ::getxattr(p.c_str(), "user.test", nullptr, 0) >= 0; };
  for (const fs::path& p : marked) {
    // Paths under outside must still have the mark and the rest must have lost it, so one
    // comparison covers both.
    EXPECT_EQ(has(p), p.native().starts_with(outside.path().native())) << p;
  }
  // A bundle is found when the path ends in a named .app, Contents, MacOS and the program.
  // Resources in place of MacOS, no .app at all, or a bare ".app" without a name gives none.
  EXPECT_EQ(quarantine::bundle_of(app / "Contents/MacOS/Oculet"), app);
  EXPECT_EQ(quarantine::bundle_of(app / "Contents/Resources/x"), std::nullopt);
  EXPECT_EQ(quarantine::bundle_of("/x/dev/build/oculet-mcp-gui"), std::nullopt);
  EXPECT_EQ(quarantine::bundle_of("/x/.app/Contents/MacOS/Oculet"), std::nullopt);
  // Outside a bundle nothing is started.
  oculet_mcp_gui::setup::Env env;
  env.executable = [] { return std::optional<fs::path>("/usr/bin/env"); };
  EXPECT_FALSE(quarantine::clear_own_bundle(env));
}

}  // namespace
