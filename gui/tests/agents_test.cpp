/*
 * Runs setup::add and setup::configured on real files inside a Sandbox and compares the message,
 * the resulting file and its .oculet-backup copy with exact text. The AgentAdd table feeds one
 * parameterised test with a starting file per row, and rewritten files also go to config_check.py,
 * so a second parser confirms what the expected strings claim. Separate tests build what a row
 * can't express: a missing folder or HOME, a link, file modes, and things that aren't regular
 * files. The Sandbox comes before any setup::paths call, and tests that expect an addition first
 * point OCULET_MCP_BIN at a fake server.
 */
#include "setup/agents.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "common/process.h"
#include "sandbox.h"

namespace setup = oculet_mcp_gui::setup;
namespace fs = std::filesystem;
using gui_test::read_all;
using gui_test::Sandbox;
using gui_test::write_all;
using setup::Agent;

namespace {

const fs::path kCheck = fs::path(OCULET_SOURCE_DIR) / "gui/tests/config_check.py";
// Ends the refusals about a file's content, kind or size. Those for a missing agent, a missing
// server, an unset HOME or a denied read come without it.
const std::string kLeft = ", so Oculet left it alone. Copy the config and add it by hand.";

// Whether python reads `file` as a configuration that kept everything of `old` and lists
// `command`.
std::string python_check(Agent agent, const fs::path& old, const fs::path& file,
                         const std::string& command) {
  auto done = oculet::process::Command("/usr/bin/python3")
                  .args({kCheck.native(), agent == Agent::codex ? "toml" : "json", old.native(),
                         file.native(), command})
                  .output();
  // This text is a result like the script's own output, so the caller, which compares with an
  // empty string, fails when nothing was checked.
  if (!done) return "python3 did not run";
  return done->status.success() ? "" : done->out + done->err;
}

// A row may succeed without a change: CodexCommentedHeader has ok true and no after.
struct AddCase {
  // Becomes part of the test's name, so it is limited to letters, digits and underscores.
  const char* name;
  Agent agent;
  // An empty string is a file of zero bytes, which is a different case from no file.
  std::optional<std::string> before;  // none: no file
  // "$F" stands for the file's path, "$C" for the command as written.
  std::string outcome;
  // Picks whether outcome is compared as the value or as the error of the result.
  bool ok;
  std::optional<std::string> after;   // none: the file as it was
  // Independent of ok: the refused TopLevelArray row expects a backup, while the refused NotUtf8
  // row and the successful EmptyFile row expect none.
  std::optional<std::string> backup;  // none: no backup file
};

std::string fill(std::string s, const std::string& file, const std::string& command) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"$F", file}, {"$C", command}}) {
    // The search goes on behind the inserted text, so a value that holds its own key can't be
    // replaced again without end.
    for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size())) {
      // Both keys are two characters long; a longer placeholder would need this length changed.
      s.replace(at, 2, value);
    }
  }
  return s;
}

// The result when there are no settings to keep. Indentation and the final line feed count, since
// files are compared byte for byte.
const std::string kOnlyEntry = R"({
  "mcpServers": {
    "oculet": {
      "command": "$C"
    }
  }
}
)";
const std::string kCodexOnly = "[mcp_servers.oculet]\ncommand = \"$C\"\n";

// The rows run as Table/AgentAdd, so the plain TEST(AgentAdd, ...) cases below form a suite of
// their own and don't clash with this fixture.
class AgentAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(AgentAdd, ResultFileAndBackup) {
  const AddCase& c = GetParam();
  Sandbox box;
  // The program's folder holds a quote and a backslash, which both formats must escape.
  fs::path program = box.fake("oculet-mcp", box.root() / "we\"ird\\dir");
  ::setenv("OCULET_MCP_BIN", program.c_str(), 1);
  // paths gives nothing when HOME is unset, so this relies on the sandbox above.
  auto paths = *setup::paths(c.agent);
  // Without the agent's folder add would stop at "isn't installed" and never reach the row's file.
  fs::create_directories(paths.folder);
  if (c.before) write_all(paths.file, *c.before);
  fs::path old = box.root() / "old";
  // A second copy outside the agent's folder, because add may rewrite the first and python_check
  // needs the earlier settings to compare with.
  if (c.before) write_all(old, *c.before);
  // The folder's name as it stands inside a quoted JSON or TOML string: we"ird\dir becomes
  // we\"ird\\dir.
  std::string escaped = "we\\\"ird\\\\dir";
  // The plain path is what a parser gives back and goes to python_check; the escaped one below is
  // what the file's bytes must show.
  std::string command = (box.root() / "we\"ird\\dir" / "oculet-mcp").native();
  std::string written = box.root().native() + "/" + escaped + "/oculet-mcp";

  auto got = setup::add(c.agent, box.env(std::nullopt));
  std::string want = fill(c.outcome, paths.file.native(), written);
  EXPECT_EQ(got, c.ok ? setup::Outcome(want) : setup::Outcome(std::unexpected(want)));
  std::optional<std::string> after =
      fs::exists(paths.file) ? std::optional(read_all(paths.file)) : std::nullopt;
  // A row without after expects the starting content, or still no file if there was none.
  EXPECT_EQ(after, c.after ? fill(*c.after, "", written) : c.before);
  fs::path backup = paths.file.native() + ".oculet-backup";
  EXPECT_EQ(fs::exists(backup) ? std::optional(read_all(backup)) : std::nullopt, c.backup);
  // Unchanged rows are left out: some hold text that no parser accepts, and others name a
  // different command.
  if (c.after) {
    EXPECT_EQ(python_check(c.agent, old, paths.file, command), "");
    struct stat st;
    ASSERT_EQ(::stat(paths.file.c_str(), &st), 0);
    // A new file holds a secret-bearing config: the user's alone.
    if (!c.before) {
      // The mask keeps the setuid, setgid and sticky bits along with the permissions, so a stray
      // one fails too.
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(setup::configured(c.agent), std::optional(true));
  }
}

// The text is the same whether the entry is new or replaces an old one.
std::string added(std::string_view name) {
  return "Added Oculet to " + std::string(name) + ". Restart it to pick it up.";
}

// Holds values that a careless rewrite would alter, such as a negative zero, the largest unsigned
// 64-bit integer and a surrogate pair, next to an outdated oculet entry.
const std::string kFull = R"({
  "globalShortcut": "Alt+Space",
  "mcpServers": {
    "files": {"command": "npx", "args": ["-y", "fs", "/tmp"], "env": {"TOKEN": "s3cret"}},
    "oculet": {"command": "/old/oculet-mcp", "args": ["--verbose"]}
  },
  "n": [1, 2.5, -0.0, 1e300, 18446744073709551615, "\u00e9\ud83d\ude00", null, {}]
}
)";

const std::string kFullAfter = R"({
  "globalShortcut": "Alt+Space",
  "mcpServers": {
    "files": {
      "args": [
        "-y",
        "fs",
        "/tmp"
      ],
      "command": "npx",
      "env": {
        "TOKEN": "s3cret"
      }
    },
    "oculet": {
      "command": "$C"
    }
  },
  "n": [
    1,
    2.5,
    -0.0,
    1e300,
    18446744073709551615,
    "é😀",
    null,
    {}
  ]
}
)";

// Numbers as a user's file may hold them: every digit comes back, whatever a double holds.
const std::string kNumbers =
    R"({"big": 123456789012345678901234567890, "n": [18446744073709551616, )"
    R"(-9223372036854775809, 9007199254740993, 0.1, -0.0]})";
// 18446744073709551616 is one above the unsigned 64-bit range, -9223372036854775809 one below the
// signed range, and 9007199254740993 is 2^53 + 1, which a double would round to an even neighbour.
const std::string kNumbersAfter = R"({
  "big": 123456789012345678901234567890,
  "mcpServers": {
    "oculet": {
      "command": "$C"
    }
  },
  "n": [
    18446744073709551616,
    -9223372036854775809,
    9007199254740993,
    0.1,
    -0.0
  ]
}
)";

// Has a comment on a line of its own, one behind a value and one behind a table header. It ends in
// a single line feed, so one more makes the blank line before the new table.
const std::string kCodexComments =
    "# top\nmodel = \"o3\" # why\n\n[mcp_servers.files] # files\ncommand = \"npx\"\n";

// Ends in three line feeds. The row cuts those three and expects two, so exactly one blank line
// separates the old text from the new table.
const std::string kCodexBefore =
    "# my settings\nmodel = \"o3\"\n\n[mcp_servers.files]\ncommand = \"npx\"\nargs = [\"-y\"]\n"
    "\n[mcp_servers.files.env]\nTOKEN = \"x\"\n\n\n";

// Among the less obvious rows, a commented-out Codex header counts as the server being there, and
// 1e400 is refused because it exceeds the largest double, about 1.8e308, although integers of any
// length shown here are kept.
INSTANTIATE_TEST_SUITE_P(
    Table, AgentAdd,
    ::testing::Values(
        AddCase{"MissingFile", Agent::claude_desktop, std::nullopt, added("Claude Desktop"), true,
                kOnlyEntry, std::nullopt},
        AddCase{"EmptyFile", Agent::cursor, "", added("Cursor"), true, kOnlyEntry, std::nullopt},
        AddCase{"Whitespace", Agent::cursor, " \n\t\n", added("Cursor"), true, kOnlyEntry,
                " \n\t\n"},
        AddCase{"TopLevelArray", Agent::cursor, "[1]", "$F isn't a JSON object" + kLeft, false,
                std::nullopt, "[1]"},
        AddCase{"ServersAString", Agent::claude_desktop, R"({"mcpServers": "x"})",
                "$F has an mcpServers that isn't an object" + kLeft, false, std::nullopt,
                R"({"mcpServers": "x"})"},
        AddCase{"NotJson", Agent::cursor, "{\"a\": 1,}", "$F isn't valid JSON" + kLeft, false,
                std::nullopt, "{\"a\": 1,}"},
        AddCase{"DuplicateKey", Agent::cursor, R"({"mcpServers": {}, "mcpServers": {"a": {}}})",
                "$F has a duplicate key" + kLeft, false, std::nullopt,
                R"({"mcpServers": {}, "mcpServers": {"a": {}}})"},
        AddCase{"NotUtf8", Agent::claude_desktop, "{\"a\": \"\xff\"}",
                "$F isn't valid UTF-8" + kLeft, false, std::nullopt, std::nullopt},
        AddCase{"OldEntryAndOtherServers", Agent::claude_desktop, kFull, added("Claude Desktop"),
                true, kFullAfter, kFull},
        AddCase{"CodexMissing", Agent::codex, std::nullopt, added("Codex"), true, kCodexOnly,
                std::nullopt},
        AddCase{"CodexThreeLineFeeds", Agent::codex, kCodexBefore, added("Codex"), true,
                kCodexBefore.substr(0, kCodexBefore.size() - 3) + "\n\n" + kCodexOnly,
                kCodexBefore},
        AddCase{"CodexCommentedHeader", Agent::codex, "# [mcp_servers.oculet]\nmodel = \"o3\"\n",
                "Codex already has Oculet", true, std::nullopt,
                "# [mcp_servers.oculet]\nmodel = \"o3\"\n"},
        AddCase{"NumbersKeepTheirDigits", Agent::cursor, kNumbers, added("Cursor"), true,
                kNumbersAfter, kNumbers},
        AddCase{"BeyondADouble", Agent::cursor, R"({"x": 1e400})", "$F isn't valid JSON" + kLeft,
                false, std::nullopt, R"({"x": 1e400})"},
        // The server in any TOML form is there already; a table that cannot be added without a
        // change to the rest, or a file that is no TOML, leaves the file and its backup alone.
        AddCase{"CodexInlineServer", Agent::codex, "[mcp_servers]\noculet = { command = \"x\" }\n",
                "Codex already has Oculet", true, std::nullopt,
                "[mcp_servers]\noculet = { command = \"x\" }\n"},
        AddCase{"CodexDottedServer", Agent::codex, "mcp_servers.oculet.command = \"x\"\n",
                "Codex already has Oculet", true, std::nullopt,
                "mcp_servers.oculet.command = \"x\"\n"},
        AddCase{"CodexInlineServers", Agent::codex,
                "mcp_servers = { files = { command = \"npx\" } }\n",
                "$F can't take Oculet's table without a change to its other settings" + kLeft,
                false, std::nullopt, std::nullopt},
        AddCase{"CodexNotToml", Agent::codex, "model = \n", "$F isn't valid TOML" + kLeft, false,
                std::nullopt, std::nullopt},
        AddCase{"CodexCommentsKept", Agent::codex, kCodexComments, added("Codex"), true,
                kCodexComments + "\n" + kCodexOnly, kCodexComments}),
    [](const auto& named) { return std::string(named.param.name); });

// Each step supplies what the refusal before it lacked: the folder, then the server, then a file
// in various unreadable states.
TEST(AgentAdd, RefusalsBeforeAnyWrite) {
  Sandbox box;
  auto env = box.env(std::nullopt);
  // No folder: the agent is not installed, and nothing is created.
  EXPECT_EQ(setup::add(Agent::cursor, env),
            setup::Outcome(std::unexpected("Cursor isn't installed")));
  // Asking for an agent that isn't there must not make it look installed afterwards.
  EXPECT_FALSE(fs::exists(box.home() / ".cursor"));
  // nullopt means there is no agent to ask about; false would mean an agent without the entry.
  EXPECT_EQ(setup::configured(Agent::cursor), std::nullopt);

  fs::create_directories(box.home() / ".cursor");
  EXPECT_EQ(setup::add(Agent::cursor, env),
            setup::Outcome(std::unexpected("oculet-mcp isn't installed")));
  ::setenv("OCULET_MCP_BIN", box.fake("oculet-mcp").c_str(), 1);

  // A file that cannot be read is not treated as empty and written over.
  fs::create_directories(box.home() / ".cursor/mcp.json/keep");
  EXPECT_EQ(setup::add(Agent::cursor, env),
            setup::Outcome(std::unexpected((box.home() / ".cursor/mcp.json").native() +
                                           " is a directory, not a regular file" + kLeft)));
  // The inner folder shows that the directory was neither replaced nor emptied.
  EXPECT_TRUE(fs::exists(box.home() / ".cursor/mcp.json/keep"));
  fs::remove_all(box.home() / ".cursor/mcp.json");
  // The content is a valid config, so the mode is the one reason left for a refusal.
  write_all(box.home() / ".cursor/mcp.json", "{}");
  fs::permissions(box.home() / ".cursor/mcp.json", fs::perms::none);
  // Root reads a file whatever its mode, so the refusal can't be provoked there.
  if (::geteuid() != 0) {
    EXPECT_EQ(
        setup::add(Agent::cursor, env),
        setup::Outcome(std::unexpected("can't read " + (box.home() / ".cursor/mcp.json").native() +
                                       ": Permission denied")));
  }
  fs::remove(box.home() / ".cursor/mcp.json");

  ::unsetenv("HOME");
  EXPECT_EQ(setup::add(Agent::cursor, env), setup::Outcome(std::unexpected("HOME isn't set")));
  EXPECT_EQ(setup::paths(Agent::codex), std::nullopt);
  EXPECT_EQ(setup::configured(Agent::codex), std::nullopt);
}

// A config kept elsewhere through a link stays a link, its target updated with its own mode.
TEST(AgentAdd, WritesThroughALinkAndKeepsTheMode) {
  Sandbox box;
  ::setenv("OCULET_MCP_BIN", box.fake("oculet-mcp").c_str(), 1);
  fs::path dotfiles = box.home() / "dotfiles/cursor.json";
  write_all(dotfiles, R"({"a": 1})");
  // 0640 differs from the 0600 of a new file, so a rewrite that applied the default mode would
  // show.
  fs::permissions(dotfiles, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(box.home() / ".cursor");
  // A relative target resolves from the link's folder, .cursor, and not from the working
  // directory.
  fs::create_symlink("../dotfiles/cursor.json", box.home() / ".cursor/mcp.json");

  ASSERT_TRUE(setup::add(Agent::cursor, box.env(std::nullopt)));
  // Renaming a finished file onto the link's own path would have turned it into a regular file.
  EXPECT_TRUE(fs::is_symlink(box.home() / ".cursor/mcp.json"));
  EXPECT_NE(read_all(dotfiles).find("\"oculet\""), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(dotfiles.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The backup has the config's mode; nothing else is left in the folders.
  ASSERT_EQ(::stat((box.home() / ".cursor/mcp.json.oculet-backup").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Just cursor.json: the backup lies beside the link, not beside its target.
  EXPECT_EQ(std::distance(fs::directory_iterator(box.home() / "dotfiles"), {}), 1);
  // The link and its backup.
  EXPECT_EQ(std::distance(fs::directory_iterator(box.home() / ".cursor"), {}), 2);
}

// The presence of the key decides, not its value, so a null entry counts. Text that isn't valid
// UTF-8 gives false even with the key in it, and a commented Codex header gives true, in line with
// add's answer.
TEST(AgentConfigured, ReadsTheFile) {
  Sandbox box;
  struct {
    Agent agent;
    std::string text;
    std::optional<bool> configured;
  } cases[] = {
      {Agent::cursor, "", false},
      {Agent::cursor, "  \n", false},
      {Agent::cursor, "[]", false},
      {Agent::cursor, R"({"mcpServers": {"oculet": null}})", true},
      {Agent::cursor, R"({"mcpServers": {"other": {}}})", false},
      {Agent::cursor, "{\"mcpServers\": {\"oculet\": \"\xff\"}}", false},
      {Agent::codex, "# [mcp_servers.oculet]\n", true},
      {Agent::codex, "[mcp_servers.other]\n", false},
  };
  for (const auto& c : cases) {
    write_all(setup::paths(c.agent)->file, c.text);
    EXPECT_EQ(setup::configured(c.agent), c.configured) << c.text;
  }
  // No case above wrote a file for this agent, so its folder is still missing.
  EXPECT_EQ(setup::configured(Agent::claude_desktop), std::nullopt);
}

// Only a regular file of at most 16 MiB is read: a FIFO (which would hold the read for good), a
// device, a socket or a directory is refused by name at once, and so is a larger file; nothing is
// written, and the check counts such a file as not configured.
TEST(AgentAdd, OnlyRegularFilesOfAtMost16MiBAreRead) {
  Sandbox box;
  ::setenv("OCULET_MCP_BIN", box.fake("oculet-mcp").c_str(), 1);
  const fs::path file = setup::paths(Agent::cursor)->file;
  fs::create_directories(file.parent_path());
  // The object takes 10 bytes and the spaces fill up to 16777216, exactly 16 MiB. Trailing spaces
  // are valid JSON, so one more byte changes the size and nothing else.
  const std::string at_limit = "{\"pad\": 1}" + std::string((std::size_t{16} << 20) - 10, ' ');
  const struct {
    const char* name;
    // Deferred, because the rows share one path and each thing can be made only after the last one
    // is removed.
    std::function<void()> make;
    std::string refusal;  // empty: added
  } rows[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, " is a FIFO"},
      {"device", [&] { fs::create_symlink("/dev/zero", file); }, " is a device"},
      {"socket",
       [&] {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         // sun_path is a short fixed array, 108 bytes on Linux, so the sandbox's path has to fit
         // in it.
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", file.c_str());
         // Binding creates the socket's file, which stays after the descriptor is closed.
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       },
       " is a socket"},
      {"directory", [&] { fs::create_directory(file); }, " is a directory"},
      {"larger", [&] { write_all(file, at_limit + " "); }, " is larger than 16 MiB"},
      {"at the limit", [&] { write_all(file, at_limit); }, ""},
  };
  for (const auto& row : rows) {
    row.make();
    // Holds the file's type, not its permissions. The link isn't followed, so the device row
    // checks that the link itself is still there.
    const auto mode = fs::symlink_status(file).type();
    auto got = setup::add(Agent::cursor, box.env(std::nullopt));
    if (row.refusal.empty()) {
      EXPECT_EQ(got, setup::Outcome(added("Cursor"))) << row.name;
      EXPECT_EQ(setup::configured(Agent::cursor), std::optional(true)) << row.name;
    } else {
      // A file that is too large is still a regular one, so its message lacks this part. The
      // FIFO's reads " is a FIFO, not a regular file" and then the common ending.
      const std::string not_regular = row.refusal.ends_with("MiB") ? "" : ", not a regular file";
      EXPECT_EQ(got,
                setup::Outcome(std::unexpected(file.native() + row.refusal + not_regular + kLeft)))
          << row.name;
      EXPECT_EQ(fs::symlink_status(file).type(), mode) << row.name;
      EXPECT_FALSE(fs::exists(file.native() + ".oculet-backup")) << row.name;
      // The folder exists, so the answer is false and not nullopt.
      EXPECT_EQ(setup::configured(Agent::cursor), std::optional(false)) << row.name;
    }
    // Removes a directory as well as a single file, and takes the link to /dev/zero without
    // following it.
    fs::remove_all(file);
    fs::remove(file.native() + ".oculet-backup");
  }
}

TEST(AgentAdd, TomlStringEscapes) {
  EXPECT_EQ(setup::toml_string("a\"b\\c\td\x01\x7f\u00e9"), "\"a\\\"b\\\\c\\td\\u0001\\u007fé\"");
}

}  // namespace
