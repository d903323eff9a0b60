/*
 * Undoes the app's setup on this machine step by step and finishes by moving the app bundle to the
 * Trash. The uninstall runs the steps in a fixed order and ignores the result of most of them, so
 * one that fails doesn't hold up the next. An agent's config is rewritten only after its entry was
 * found and a backup made. The move to the Trash reserves a name through its record file before it
 * renames the bundle, and takes the record back if the rename fails.
 */
#include "setup/uninstall.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "common/io.h"
#include "common/json.h"
#include "common/ownership.h"
#include "common/process.h"
#include "common/text.h"
#include "hub.h"
#include "launch_agent.h"
#include "login_item/login_item.h"
#include "setup/claude.h"
#include "setup/codex.h"
#include "setup/files.h"
#include "setup/quarantine.h"
#include "setup/server.h"

namespace oculet_mcp_gui::setup {

namespace json = oculet::json;
namespace process = oculet::process;
namespace text = oculet::text;

namespace {

// Removes what the hub keeps in its directory, only when the directory is this user's alone, and
// never through links; the directory goes when that leaves it empty.
void remove_hub_dir(const fs::path& dir) {
  if (!oculet::ownership::check_private_dir(dir)) return;
  // unlink removes a link itself and not its target, and rmdir refuses a directory that still
  // holds something, so a file not named here keeps the directory in place.
  for (const char* name : {"hub.sock", "android.sock", "hub.log"}) {
    (void)::unlink((dir / name).c_str());
  }
  (void)::rmdir(dir.c_str());
}

// "/a%20b/Oculet.app": every byte but the unreserved ones and "/" percent-encoded.
std::string percent_encoded(std::string_view path) {
  std::string out;
  // The byte must be unsigned: isalnum is undefined for negative values, and a byte such as 0xC3
  // has to come out as "%C3". A space (0x20) becomes "%20".
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> without_entry(Agent agent, std::string_view text) {
  if (agent == Agent::codex) return codex::without_server(text);
  // A member named twice would lose one of its values in the rewrite.
  auto document = json::parse_unique_keys(text);
  if (!document) return std::nullopt;
  json::Value* servers = document->find("mcpServers");
  if (!servers || !servers->is_object()) return std::nullopt;
  json::Object& members = *servers->as_object();
  auto entry = members.find(kServerEntry);
  if (entry == members.end()) return std::nullopt;
  // Only this one member goes. The user's other servers stay, and so does an "mcpServers" object
  // that is now empty.
  members.erase(entry);
  return config_text(*document);
}

std::optional<fs::path> trash_folder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored like an unset one, so the Trash never depends on the
  // working folder.
  if (data && *data == '/') return fs::path(data) / "Trash";
  auto h = home();
  if (!h) return std::nullopt;
  return *h / ".local/share/Trash";
}

std::expected<fs::path, std::string> move_to_trash(const fs::path& bundle) {
  auto fail = [](int err) {
    return std::unexpected("Removed Oculet's setup, but couldn't move the app to the Trash: " +
                           text::os_error(err));
  };
  auto trash = trash_folder();
  if (!trash) return fail(ENOENT);
  std::error_code ec;
  for (const char* sub : {"files", "info"}) {
    fs::create_directories(*trash / sub, ec);
    if (ec) return fail(ec.value());
  }
  // The record's Path must name the bundle's full place for a later restore, so a relative path is
  // resolved first.
  std::error_code abs_ec;
  fs::path absolute = fs::absolute(bundle, abs_ec);
  if (abs_ec) return fail(abs_ec.value());
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::string record =
      "[Trash Info]\nPath=" + percent_encoded(absolute.native()) + "\nDeletionDate=" + date + "\n";
  // Tries "Oculet.app", then "Oculet 2.app", and so on, until neither files/ nor info/ holds the
  // name.
  for (unsigned n = 1;; ++n) {
    std::string name = n == 1 ? "Oculet.app" : fmt::format("Oculet {}.app", n);
    fs::path target = *trash / "files" / name;
    struct stat st;
    // lstat also finds a dangling link, which stat would report as missing and the rename would
    // then replace.
    if (::lstat(target.c_str(), &st) == 0) continue;
    fs::path info = *trash / "info" / (name + ".trashinfo");
    // O_EXCL makes creating the record the reservation: if another process took the name after the
    // check above, EEXIST leads on to the next number.
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(errno);
    auto wrote = oculet::io::write_all(fd, record);
    ::close(fd);
    // A failed write that carries error 0 is turned into EIO, so that it can't pass for success
    // and let the rename go ahead.
    int err = !wrote ? (wrote.error() ? wrote.error() : EIO) : 0;
    if (err == 0 && ::rename(absolute.c_str(), target.c_str()) != 0) err = errno;
    // Without its bundle the record would describe an item that isn't in the Trash, so it is
    // removed again.
    if (err != 0) {
      ::unlink(info.c_str());
      return fail(err);
    }
    return target;
  }
}

Outcome uninstall(std::uint64_t hub_pid, const Env& env) {
  std::string launchctl = process::tool_program(process::Tool::launchctl);
  auto program = server_binary(env);
  if (auto plist = oculet_mcp::proxy::launch_agent_plist()) {
    if (program) {
      (void)run(program->native(), {"uninstall"});
    } else {
      // Without the program the agent would stay loaded and keep restarting a hub.
      (void)run(launchctl, {"bootout", oculet_mcp::cli::service_target()});
      (void)::unlink(plist->c_str());
    }
  }
  (void)signal_hub(hub_pid);
  if (auto command = claude()) {
    (void)run(command->native(), {"mcp", "remove", "oculet", "--scope", "user"});
  }
  // An agent whose paths, file or entry can't be had is skipped, and the loop goes on to the next
  // one.
  for (Agent agent : kAgents) {
    auto p = paths(agent);
    if (!p) continue;
    auto read = read_config(p->file);
    if (!read || !*read || !text::valid_utf8(**read)) continue;
    auto content = without_entry(agent, **read);
    if (!content) continue;
    // Without a backup the user's entry would be gone for good: the file is left as it is.
    if (!backup(p->file, **read)) continue;
    (void)write_through_links(p->file, *content, 0600);
  }
  (void)login_item::Autostart(env).set(false);
  // Without HOME the run ends here with an error; the steps above have been tried, those below
  // have not.
  auto h = home();
  if (!h) return std::unexpected("HOME isn't set");
  for (const char* folder : {".claude/skills/oculet-mcp", "Library/Application Support/oculet-mcp",
                             "Library/Logs/oculet-mcp", "Library/Caches/oculet-mcp"}) {
    // With an error code remove_all doesn't throw, and a folder that can't be removed doesn't stop
    // the next.
    std::error_code ec;
    fs::remove_all(*h / folder, ec);
  }
  remove_hub_dir(oculet_mcp::hub::default_dir());
  (void)run(process::tool_program(process::Tool::defaults),
            {"delete", std::string(oculet_mcp::cli::kBundleId)});
  // The bundle goes last because the failure text of move_to_trash says that the setup has already
  // been removed.
  if (auto exe = env.executable()) {
    if (auto bundle = quarantine::bundle_of(*exe)) {
      if (auto moved = move_to_trash(*bundle); !moved) return std::unexpected(moved.error());
    }
  }
  return "Oculet is uninstalled";
}

}  // namespace oculet_mcp_gui::setup
