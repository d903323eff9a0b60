/*
 * Finds each agent's configuration file under the home folder, tells whether it lists the server,
 * and adds the entry. add() checks the agent's folder, the server binary, the file and its
 * encoding in turn, and writes only once the new content is complete. Codex text goes to the codex
 * functions, which append to it; a JSON file is parsed and printed again whole, so its own layout
 * isn't kept. A failure at any step returns a message and ends the call.
 */
#include "setup/agents.h"

#include <system_error>

#include "common/json.h"
#include "common/text.h"
#include "setup/codex.h"
#include "setup/files.h"
#include "setup/server.h"

namespace oculet_mcp_gui::setup {

namespace json = oculet::json;
namespace text = oculet::text;

namespace {

// Appended to messages that turn down the file for its kind, size or content, hence the leading
// comma. Plain system errors go without it.
constexpr std::string_view kLeftAlone =
    ", so Oculet left it alone. Copy the config and add it by hand.";

// The error_code overload doesn't throw: a path that is missing or can't be looked up counts as no
// folder.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::string_view display_name(Agent agent) {
  switch (agent) {
    case Agent::claude_desktop:
      return "Claude Desktop";
    case Agent::cursor:
      return "Cursor";
    case Agent::codex:
      return "Codex";
  }
  return "";
}

std::optional<AgentPaths> paths(Agent agent) {
  auto h = home();
  if (!h) return std::nullopt;
  switch (agent) {
    case Agent::claude_desktop: {
      fs::path folder = *h / "Library/Application Support/Claude";
      return AgentPaths{folder, folder / "claude_desktop_config.json"};
    }
    case Agent::cursor:
      return AgentPaths{*h / ".cursor", *h / ".cursor" / "mcp.json"};
    case Agent::codex:
      return AgentPaths{*h / ".codex", *h / ".codex" / "config.toml"};
  }
  return std::nullopt;
}

std::optional<bool> configured(Agent agent) {
  auto p = paths(agent);
  if (!p || !is_folder(p->folder)) return std::nullopt;
  auto read = read_config(p->file);
  // A file that is missing, refused or not UTF-8 is treated as empty text, so the answer becomes
  // false. None is kept for an unset HOME or an absent agent folder.
  std::string content = read && *read && text::valid_utf8(**read) ? std::move(**read) : "";
  if (agent == Agent::codex) return codex::lists_server(content);
  auto document = json::parse(content);
  return document && json::pointer(*document, "/mcpServers/" + std::string(kServerEntry));
}

std::string toml_string(std::string_view s) {
  std::string quoted;
  json::dump_string(quoted, s);
  std::string out;
  // Enough for text without DEL; each DEL grows from one byte to six, and the string then grows as
  // needed.
  out.reserve(quoted.size());
  for (char c : quoted) {
    if (c == '\x7f') {
      out += "\\u007f";
    } else {
      out += c;
    }
  }
  return out;
}

std::string config_text(const json::Value& document) { return json::pretty(document) + "\n"; }

Outcome add(Agent agent, const Env& env) {
  auto p = paths(agent);
  if (!p) return std::unexpected("HOME isn't set");
  std::string name(display_name(agent));
  if (!is_folder(p->folder)) return std::unexpected(name + " isn't installed");
  auto program = server_binary(env);
  if (!program) return std::unexpected("oculet-mcp isn't installed");
  std::string command = shown(*program);
  std::string file = shown(p->file);

  // A file that is there but cannot be read, or is not text, would be lost by writing over it;
  // one that is no regular file, or too large for a configuration, is not read at all.
  auto read = read_config(p->file);
  if (!read) {
    return std::unexpected(read.error().text +
                           (read.error().refused ? std::string(kLeftAlone) : std::string()));
  }
  // A missing file becomes empty text: backup() then has nothing to save, and the content is built
  // from scratch.
  std::string old = read->value_or("");
  if (!text::valid_utf8(old)) {
    return std::unexpected(file + " isn't valid UTF-8" + std::string(kLeftAlone));
  }

  std::string content;
  if (agent == Agent::codex) {
    // Already listed counts as success: the configuration isn't rewritten, but the backup is still
    // brought up to date.
    if (codex::lists_server(old)) {
      if (auto saved = backup(p->file, old); !saved) return std::unexpected(saved.error());
      return name + " already has Oculet";
    }
    // Refused before the backup too: a refusal leaves both files as they were.
    auto added = codex::with_server(old, command);
    if (!added) return std::unexpected(file + " " + added.error() + std::string(kLeftAlone));
    content = std::move(*added);
    if (auto saved = backup(p->file, old); !saved) return std::unexpected(saved.error());
  } else {
    // Taken before the parse, so here a file turned down further on has already been backed up.
    if (auto saved = backup(p->file, old); !saved) return std::unexpected(saved.error());
    json::Value document = json::Value::object();
    if (!text::trim(old).empty()) {
      // The file is written again from the parsed values, where one of two equal keys could be
      // lost, so duplicates are refused instead of merged.
      auto parsed = json::parse_unique_keys(old);
      if (!parsed) {
        // The wording hangs on the parser's exact message; any other error is reported as invalid
        // JSON.
        bool duplicate = parsed.error().message == "duplicate key";
        return std::unexpected(file + (duplicate ? " has a duplicate key" : " isn't valid JSON") +
                               std::string(kLeftAlone));
      }
      document = std::move(*parsed);
    }
    if (!document.is_object()) {
      return std::unexpected(file + " isn't a JSON object" + std::string(kLeftAlone));
    }
    // This points into document, so document must not be moved or restructured until the entry is
    // set. Other servers stay; an "oculet" entry already present is replaced whole by one that
    // holds just the command.
    json::Value* servers = document.find("mcpServers");
    if (!servers) servers = &(document["mcpServers"] = json::Value::object());
    if (!servers->is_object()) {
      return std::unexpected(file + " has an mcpServers that isn't an object" +
                             std::string(kLeftAlone));
    }
    (*servers)[kServerEntry] = json::Object{{"command", json::Value(command)}};
    content = config_text(document);
  }
  // The 0600 applies only when the file is new; an existing one keeps its own mode.
  if (auto wrote = write_through_links(p->file, content, 0600); !wrote) {
    return std::unexpected("can't write " + file + ": " + text::os_error(wrote.error()));
  }
  return "Added Oculet to " + name + ". Restart it to pick it up.";
}

}  // namespace oculet_mcp_gui::setup
