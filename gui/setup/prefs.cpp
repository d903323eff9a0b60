#include "setup/prefs.h"

#include <sys/stat.h>

#include <system_error>

#include "common/io.h"
#include "common/json.h"
#include "common/process.h"
#include "common/text.h"
#include "setup/files.h"

namespace oculet_mcp_gui::setup {

namespace json = oculet::json;
namespace process = oculet::process;
namespace text = oculet::text;

std::optional<fs::path> prefs_path() {
  auto h = home();
  if (!h) return std::nullopt;
  return *h / "Library/Application Support/oculet-mcp/gui.json";
}

std::optional<fs::path> hub_log_path() {
  auto h = home();
  if (!h) return std::nullopt;
  return *h / "Library/Logs/oculet-mcp/hub.log";
}

bool load_prefs() {
  auto path = prefs_path();
  if (!path) return true;
  auto read = read_file(*path);
  if (!read || !*read) return true;
  auto document = json::parse(**read);
  if (!document) return true;
  return (*document)["showAtLaunch"].as_bool().value_or(true);
}

std::expected<void, std::string> save_prefs(bool show_at_launch) {
  auto path = prefs_path();
  if (!path) return std::unexpected("HOME isn't set");
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) {
    return std::unexpected("can't create " + shown(path->parent_path()) + ": " +
                           text::os_error(ec.value()));
  }
  json::Value document = json::Object{{"showAtLaunch", json::Value(show_at_launch)}};
  if (auto wrote = write_through_links(*path, json::pretty(document), 0644); !wrote) {
    return std::unexpected("can't write " + shown(*path) + ": " + text::os_error(wrote.error()));
  }
  return {};
}

Outcome open_hub_log() {
  auto log = hub_log_path();
  if (!log) return std::unexpected("HOME isn't set");
  struct stat st;
  if (::stat(log->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected("No hub log yet. The hub writes one when it runs at login.");
  }
  // The desktop's viewer for it, given the path as one argument; made absolute, a relative HOME
  // cannot give it a leading "-" that reads as an option.
  std::error_code ec;
  const fs::path absolute = fs::absolute(*log, ec);
  if (ec) return std::unexpected("can't open " + shown(*log) + ": " + text::os_error(ec.value()));
  auto opened = run(process::tool_program(process::Tool::xdg_open), {absolute.native()});
  if (!opened) return opened;
  return "Opened the hub log in Console";
}

std::expected<void, std::string> copy_to_clipboard(std::string_view content) {
  process::Command command(process::Tool::pbcopy);
  command.stdin_(process::Stdio::piped());
  auto child = command.spawn();
  if (!child) return std::unexpected("can't copy: " + text::os_error(child.error().value()));
  if (child->stdin_fd() < 0) return std::unexpected("can't copy");
  auto wrote = oculet::io::write_all(child->stdin_fd(), content);
  // Closed either way, so pbcopy sees the end of its input and ends; it is waited for, so it
  // leaves no zombie.
  child->close_stdin();
  auto ended = child->wait();
  if (!wrote)
    return std::unexpected("can't copy: " + text::os_error(wrote.error() ? wrote.error() : EIO));
  if (!ended) return std::unexpected("can't copy: " + text::os_error(ended.error().value()));
  return {};
}

}  // namespace oculet_mcp_gui::setup
