/*
 * Sets up Claude Code in two independent ways: the server is registered and queried by running the
 * claude program found on disk, while the skill is a file written under the home folder. The skill
 * checks read that file back and compare it with kSkillText, so both are false when it is missing,
 * unreadable or not UTF-8.
 */
#include "setup/claude.h"

#include <sys/stat.h>

#include <system_error>

#include "common/text.h"
#include "setup/files.h"
#include "setup/server.h"

namespace oculet_mcp_gui::setup {

namespace text = oculet::text;

namespace {

// The installed skill's text when it reads as UTF-8.
std::optional<std::string> installed_skill() {
  auto folder = skill_folder();
  if (!folder) return std::nullopt;
  auto read = read_file(*folder / "SKILL.md");
  if (!read || !*read || !text::valid_utf8(**read)) return std::nullopt;
  return std::move(**read);
}

}  // namespace

std::optional<fs::path> claude() {
  auto h = home();
  if (!h) return std::nullopt;
  std::vector<fs::path> candidates{*h / ".local/bin/claude", *h / ".claude/local/claude"};
  for (const fs::path& dir : path_folders()) candidates.push_back(dir / "claude");
  candidates.emplace_back("/opt/homebrew/bin/claude");
  candidates.emplace_back("/usr/local/bin/claude");
  return first_file(candidates);
}

Outcome add_to_claude(const Env& env) {
  auto program = server_binary(env);
  if (!program) return std::unexpected("oculet-mcp isn't installed");
  auto command = claude();
  if (!command) {
    return std::unexpected(
        "Claude Code isn't installed. Copy the config for other agents instead.");
  }
  // The "--" ends the options, so what follows is taken as the command that starts the server.
  auto done =
      run(command->native(), {"mcp", "add", "--scope", "user", "oculet", "--", shown(*program)});
  if (!done) return done;
  return "Added to Claude Code for all your projects";
}

std::optional<bool> claude_configured() {
  auto command = claude();
  if (!command) return std::nullopt;
  // Success of the command is the whole answer: any failure to run it, not just an unknown server,
  // reads as false.
  return run(command->native(), {"mcp", "get", "oculet"}).has_value();
}

std::optional<fs::path> skill_folder() {
  auto h = home();
  if (!h) return std::nullopt;
  return *h / ".claude/skills/oculet-mcp";
}

Outcome install_skill() {
  auto folder = skill_folder();
  if (!folder) return std::unexpected("HOME isn't set");
  fs::path file = *folder / "SKILL.md";
  struct stat st;
  // Looked up before the write, after which the file would exist either way. It only chooses the
  // closing message.
  bool existed = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::error_code ec;
  // Folders that already exist are no error, so this works for a first install and an update
  // alike.
  fs::create_directories(*folder, ec);
  if (ec)
    return std::unexpected("can't create " + shown(*folder) + ": " + text::os_error(ec.value()));
  if (auto wrote = write_through_links(file, kSkillText, 0644); !wrote) {
    return std::unexpected("can't write " + shown(file) + ": " + text::os_error(wrote.error()));
  }
  if (existed) return "Updated the oculet-mcp skill";
  return "Installed the oculet-mcp skill for Claude Code";
}

bool skill_installed() {
  auto text = installed_skill();
  return text && *text == kSkillText;
}

bool skill_outdated() {
  auto text = installed_skill();
  return text && *text != kSkillText;
}

}  // namespace oculet_mcp_gui::setup
