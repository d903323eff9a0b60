// A home holding every artefact the full uninstall removes, an app bundle to trash and a hub
// stand-in to signal; `check` holds the uninstall to all of it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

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
  explicit UninstallFixture(const Sandbox& box) : box_(box), h_(box.home()) {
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
    for (const char* f : {"hub.sock", "android.sock", "hub.log"}) write_all(hub_dir() / f, "");
    // The Trash already holds two earlier copies.
    for (const char* name : {"Oculet.app", "Oculet 2.app"}) {
      fs::create_directories(trash() / "files" / name);
      write_all(
          trash() / "info" / (std::string(name) + ".trashinfo"),
          "[Trash Info]\nPath=/old/" + std::string(name) + "\nDeletionDate=2026-01-01T00:00:00\n");
    }
    make_executable(executable(), "#!/bin/sh\n");
    // The hub: a program called oculet-mcp that waits.
    fs::create_directories(box.root() / "hubbin");
    fs::copy_file("/bin/sleep", box.root() / "hubbin/oculet-mcp");
    if (auto started = oculet::process::Command((box.root() / "hubbin/oculet-mcp").native())
                           .arg("1000")
                           .spawn())
      hub_.emplace(std::move(*started));
  }

  fs::path bundle() const { return box_.root() / "T/Oculet.app"; }
  fs::path executable() const { return bundle() / "Contents/MacOS/Oculet"; }
  // The hub stand-in's process id; 0 when it did not start.
  std::uint64_t hub_pid() const { return hub_ ? static_cast<std::uint64_t>(hub_->pid()) : 0; }

  // Everything the uninstall removes is gone, the agents' files keep the rest and their backups,
  // the hub was signalled and the bundle is the Trash's third copy.
  void check() {
    ASSERT_TRUE(hub_);
    auto ended = hub_->wait();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->signal(), SIGTERM);
    EXPECT_EQ(box_.calls(), (std::vector<std::string>{
                                "oculet-mcp\tuninstall",
                                "claude\tmcp\tremove\toculet\t--scope\tuser",
                                "defaults\tdelete\tcom.velmora.oculet-mcp",
                            }));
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
};

}  // namespace gui_test
