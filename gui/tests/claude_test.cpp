/*
 * Checks both parts of the Claude Code setup: registering the server by running the claude
 * command, and keeping a skill file under HOME. A fake claude gives scripted answers and the
 * Sandbox records its calls, so the tests see both the arguments sent and how exit status and
 * error output become a result. The last test looks at the skill's text alone.
 */
#include "setup/claude.h"

#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"

namespace setup = oculet_mcp_gui::setup;
namespace fs = std::filesystem;
using gui_test::Sandbox;

namespace {

TEST(ClaudeCode, RegistersThroughItsCommand) {
  Sandbox box;
  auto env = box.env(std::nullopt);
  const std::string missing =
      "Claude Code isn't installed. Copy the config for other agents instead.";
  // Neither program exists yet, so this also fixes the order: the server is looked for before
  // claude.
  EXPECT_EQ(setup::add_to_claude(env),
            setup::Outcome(std::unexpected("oculet-mcp isn't installed")));
  fs::path server = box.fake("oculet-mcp");
  EXPECT_EQ(setup::add_to_claude(env), setup::Outcome(std::unexpected(missing)));
  EXPECT_EQ(setup::claude_configured(), std::nullopt);

  fs::path claude = box.fake("claude", box.home() / ".local/bin");
  // Keyed by the first argument, so one answer serves both "mcp add" and "mcp get".
  box.answer("claude", "mcp", 0, "Added stdio MCP server oculet\n");
  EXPECT_EQ(setup::add_to_claude(env),
            setup::Outcome("Added to Claude Code for all your projects"));
  EXPECT_EQ(setup::claude_configured(), std::optional(true));
  box.answer("claude", "mcp", 1, "", "MCP server oculet already exists in user config\n");
  EXPECT_EQ(setup::add_to_claude(env),
            setup::Outcome(std::unexpected("MCP server oculet already exists in user config")));
  EXPECT_EQ(setup::claude_configured(), std::optional(false));
  // The "--" keeps claude from reading the server's path as one of its own options.
  EXPECT_EQ(box.calls(), (std::vector<std::string>{
                             "claude\tmcp\tadd\t--scope\tuser\toculet\t--\t" + server.native(),
                             "claude\tmcp\tget\toculet",
                             "claude\tmcp\tadd\t--scope\tuser\toculet\t--\t" + server.native(),
                             "claude\tmcp\tget\toculet",
                         }));
  // A claude that cannot be started is not registered.
  fs::permissions(claude, fs::perms::owner_read);
  // The file is still there, so the answer is false and not the nullopt of a missing claude.
  EXPECT_EQ(setup::claude_configured(), std::optional(false));
}

TEST(ClaudeSkill, InstallAndChecks) {
  Sandbox box;
  fs::path file = box.home() / ".claude/skills/oculet-mcp/SKILL.md";
  // Absent or unreadable is (false, false), an exact copy (true, false), and a differing text
  // (false, true).
  auto state = [] { return std::pair(setup::skill_installed(), setup::skill_outdated()); };
  EXPECT_EQ(state(), std::pair(false, false));
  EXPECT_EQ(setup::install_skill(),
            setup::Outcome("Installed the oculet-mcp skill for Claude Code"));
  EXPECT_EQ(gui_test::read_all(file), setup::kSkillText);
  EXPECT_EQ(state(), std::pair(true, false));
  gui_test::write_all(file, std::string(setup::kSkillText) + "my note\n");
  EXPECT_EQ(state(), std::pair(false, true));
  // The update overwrites the whole file, the user's note included.
  EXPECT_EQ(setup::install_skill(), setup::Outcome("Updated the oculet-mcp skill"));
  EXPECT_EQ(state(), std::pair(true, false));
  gui_test::write_all(file, "\xff");
  EXPECT_EQ(state(), std::pair(false, false));
  ::unsetenv("HOME");
  EXPECT_EQ(state(), std::pair(false, false));
  EXPECT_EQ(setup::install_skill(), setup::Outcome(std::unexpected("HOME isn't set")));
}

TEST(ClaudeSkill, TextLayout) {
  std::string_view text = setup::kSkillText;
  ASSERT_TRUE(text.starts_with("---\nname: oculet-mcp\ndescription: Inspect, drive and audit"));
  ASSERT_TRUE(text.ends_with("\n"));
  auto body = text.find("\n---\n\n# Driving an app with oculet-mcp\n\n");
  ASSERT_NE(body, std::string_view::npos);
  std::size_t sections = 0;
  // Skips the five characters of "\n---\n", so the count starts behind the front matter.
  std::string_view rest = text.substr(body + 5);
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.starts_with("## ")) ++sections;
    std::size_t columns = 0;
    // Counts characters, not bytes, by leaving out UTF-8 continuation bytes: é is 0xC3 0xA9 and
    // adds one.
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    EXPECT_LE(columns, 77u) << line;
  }
  EXPECT_EQ(sections, 6u);
}

}  // namespace
