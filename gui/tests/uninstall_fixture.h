// A home holding every artefact the full uninstall removes, an app bundle to trash and a hub to
// signal; `check` holds the uninstall to all of it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"
#include "sandbox.h"

namespace gui_test {

inline std::string run_python(const std::vector<std::string>& args) {
  auto done = oculet::process::Command("/usr/bin/python3").args(args).output();
  if (!done) return "python3 did not run";
  return done->out + done->err;
}

// Whether `after` is `before` without exactly mcpServers.oculet, read by python.
inline std::string json_minus_entry(const std::string& before, const fs::path& after) {
  return run_python({"-c",
                     "import json,sys\n"
                     "b=json.loads(sys.argv[1]); a=json.load(open(sys.argv[2]))\n"
                     "del b['mcpServers']['oculet']\n"
                     "print('same' if a==b else f'{a!r} != {b!r}')\n",
                     before, after.native()});
}

inline const std::string kDesktopConfig =
    R"({"mcpServers": {"oculet": {"command": "/x/oculet-mcp"}, "files": {"command": "npx"}},
        "theme": "dark"})";
inline const std::string kCursorConfig =
    R"({"mcpServers": {"oculet": {"command": "/x/oculet-mcp"}}})";
inline const std::string kCodexConfig =
    "model = \"o3\"\n\n[mcp_servers.oculet]\ncommand = \"/x/oculet-mcp\"\n\n"
    "[mcp_servers.oculet.env]\nA = \"1\"\n\n[other]\nk = 1\n";

class UninstallFixture {
 public:
  // The hub: a stand-in that only waits to be signalled, or the real one, whose status gives its
  // pid to an app that asks as the menu-bar app does.
  enum class Hub { stand_in, real };

  explicit UninstallFixture(const Sandbox& box, Hub hub = Hub::stand_in)
      : box_(box), h_(box.home()) {
    box.tool("launchctl", "launchctl");
    box.tool("defaults");
    box.fake("oculet-mcp");
    box.fake("claude", h_ / ".local/bin");
    write_all(h_ / "Library/LaunchAgents/com.velmora.oculet-mcp.daemon.plist", "<plist/>");
    write_all(desktop(), kDesktopConfig);
    write_all(h_ / ".cursor/mcp.json", kCursorConfig);
    write_all(h_ / ".codex/config.toml", kCodexConfig);
    write_all(h_ / ".config/autostart/com.velmora.oculet-mcp.desktop", "[Desktop Entry]\n");
    for (const char* f : kFolders) write_all(h_ / f / "x", "x");
    fs::create_directories(hub_dir());
    fs::permissions(hub_dir(), fs::perms::owner_all);
    write_all(hub_dir() / "hub.log", "");
    // The Trash already holds two earlier copies.
    for (const char* name : {"Oculet.app", "Oculet 2.app"}) {
      fs::create_directories(trash() / "files" / name);
      write_all(
          trash() / "info" / (std::string(name) + ".trashinfo"),
          "[Trash Info]\nPath=/old/" + std::string(name) + "\nDeletionDate=2026-01-01T00:00:00\n");
    }
    make_executable(executable(), "#!/bin/sh\n");
    if (hub == Hub::real) {
      start_real_hub();
      return;
    }
    for (const char* f : {"hub.sock", "android.sock"}) write_all(hub_dir() / f, "");
    // The stand-in: a program called oculet-mcp that waits.
    fs::create_directories(box.root() / "hubbin");
    fs::copy_file("/bin/sleep", box.root() / "hubbin/oculet-mcp");
    if (auto started = oculet::process::Command((box.root() / "hubbin/oculet-mcp").native())
                           .arg("1000")
                           .spawn())
      hub_.emplace(std::move(*started));
  }
  ~UninstallFixture() {
    // A hub the uninstall did not reach is not left running.
    if (hub_ && !waited_) {
      hub_->kill(SIGKILL);
      (void)hub_->wait();
    }
  }
  UninstallFixture(const UninstallFixture&) = delete;
  UninstallFixture& operator=(const UninstallFixture&) = delete;

  fs::path bundle() const { return box_.root() / "T/Oculet.app"; }
  fs::path executable() const { return bundle() / "Contents/MacOS/Oculet"; }
  // The hub stand-in's process id; 0 when it did not start.
  std::uint64_t hub_pid() const { return hub_ ? static_cast<std::uint64_t>(hub_->pid()) : 0; }

  // Everything the uninstall removes is gone, the agents' files keep the rest and their backups,
  // the hub was signalled and the bundle is the Trash's third copy.
  // `before`: the calls the app made before it uninstalled.
  void check(const std::vector<std::string>& before = {}) {
    ASSERT_TRUE(hub_);
    // Not signalled, it would wait for ever; the destructor ends it.
    ASSERT_TRUE(oculet_test::ends(hub_->pid(), std::chrono::seconds(30))) << "the hub runs on";
    auto ended = hub_->wait();
    waited_ = true;
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->signal(), SIGTERM);
    std::vector<std::string> calls = before;
    for (const char* call : {"oculet-mcp\tuninstall", "claude\tmcp\tremove\toculet\t--scope\tuser",
                             "defaults\tdelete\tcom.velmora.oculet-mcp"})
      calls.emplace_back(call);
    EXPECT_EQ(box_.calls(), calls);
    for (const char* f : kFolders) EXPECT_FALSE(fs::exists(h_ / f)) << f;
    EXPECT_FALSE(fs::exists(hub_dir()));
    EXPECT_FALSE(fs::exists(h_ / ".config/autostart/com.velmora.oculet-mcp.desktop"));
    check_agents();
    check_trash();
  }

 private:
  void check_agents() const {
    EXPECT_EQ(json_minus_entry(kDesktopConfig, desktop()), "same\n");
    EXPECT_EQ(json_minus_entry(kCursorConfig, h_ / ".cursor/mcp.json"), "same\n");
    EXPECT_EQ(read_all(h_ / ".cursor/mcp.json"), "{\n  \"mcpServers\": {}\n}\n");
    // The server's own tables go with it.
    EXPECT_EQ(read_all(h_ / ".codex/config.toml"), "model = \"o3\"\n\n[other]\nk = 1\n");
    EXPECT_EQ(read_all(desktop().native() + ".oculet-backup"), kDesktopConfig);
    EXPECT_EQ(read_all(h_ / ".cursor/mcp.json.oculet-backup"), kCursorConfig);
    EXPECT_EQ(read_all(h_ / ".codex/config.toml.oculet-backup"), kCodexConfig);
  }

  void check_trash() const {
    EXPECT_FALSE(fs::exists(bundle()));
    EXPECT_TRUE(fs::exists(trash() / "files/Oculet 3.app/Contents/MacOS/Oculet"));
    std::string listed = oculet::process::Command("trash-list").output()->out;
    EXPECT_NE(listed.find(" " + bundle().native() + "\n"), std::string::npos) << listed;
    EXPECT_NE(
        read_all(trash() / "info/Oculet 3.app.trashinfo").find("Path=" + box_.root().native()),
        std::string::npos);
  }

  // The built hub in the directory the sandbox names, up once its socket answers.
  void start_real_hub() {
    auto started = oculet::process::Command(oculet_test::kOculetMcp.native())
                       .arg("daemon")
                       .env("OCULET_MCP_DIR", hub_dir().native())
                       .env_remove("OCULET_MCP_IDLE_EXIT")
                       // What the hub asks the platform's tools is not the uninstall's doing.
                       .env("FAKE_TOOL_LOG", (box_.root() / "hub-calls.log").native())
                       .stdin_(oculet::process::Stdio::null())
                       .stderr_(oculet::process::Stdio::null())
                       .spawn();
    if (!started) return;
    hub_.emplace(std::move(*started));
    if (!oculet_test::comes_up(hub_dir() / "hub.sock", hub_->pid(), std::chrono::seconds(15)))
      ADD_FAILURE() << "the hub did not come up";
  }

  static constexpr const char* kFolders[] = {
      ".claude/skills/oculet-mcp", "Library/Application Support/oculet-mcp",
      "Library/Logs/oculet-mcp", "Library/Caches/oculet-mcp"};
  fs::path desktop() const {
    return h_ / "Library/Application Support/Claude/claude_desktop_config.json";
  }
  fs::path hub_dir() const { return box_.root() / "hub"; }
  fs::path trash() const { return h_ / ".local/share/Trash"; }

  const Sandbox& box_;
  fs::path h_;
  std::optional<oculet::process::Child> hub_;
  bool waited_ = false;
};

}  // namespace gui_test
