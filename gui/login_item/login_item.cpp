#include "login_item/login_item.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/text.h"
#include "setup/files.h"

namespace oculet_mcp_gui::login_item {

namespace fs = std::filesystem;
namespace text = oculet::text;

namespace {

constexpr const char* kOn = "Oculet opens at login";
constexpr const char* kOff = "Oculet no longer opens at login";
constexpr const char* kApprove = "Allow Oculet in System Settings to finish";

// The answer to a successful change, from the status it left.
setup::Outcome answer(bool on, Status now) {
  if (!on) return kOff;
  return now == Status::needs_approval ? kApprove : kOn;
}

}  // namespace

std::optional<fs::path> autostart_entry() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path folder;
  if (config && *config == '/') {
    folder = config;
  } else if (auto h = setup::home(); h && h->is_absolute()) {
    folder = *h / ".config";
  } else {
    return std::nullopt;
  }
  return folder / "autostart" / kEntryName;
}

std::string exec_value(std::string_view program) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string arg;
  bool quote = program.find_first_of(kReserved) != std::string_view::npos;
  for (char c : program) {
    if (c == '%') {
      arg += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      arg += '\\';
      arg += c;
    } else {
      arg += c;
    }
  }
  if (quote) arg = "\"" + arg + "\"";
  // The string escapes of the file format apply on top of the quoting.
  std::string out;
  for (char c : arg) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

setup::Outcome Autostart::set(bool on) {
  auto entry = autostart_entry();
  if (!entry) return std::unexpected("HOME isn't set");
  if (!on) {
    if (::unlink(entry->c_str()) != 0 && errno != ENOENT) {
      return std::unexpected("can't remove " + setup::shown(*entry) + ": " + text::os_error(errno));
    }
    return answer(false, status());
  }
  auto exe = env_.executable();
  std::error_code ec;
  fs::path program = exe ? fs::canonical(*exe, ec) : fs::path();
  if (!exe || ec) return std::unexpected("can't find Oculet's own program");
  fs::create_directories(entry->parent_path(), ec);
  if (ec) {
    return std::unexpected("can't create " + setup::shown(entry->parent_path()) + ": " +
                           text::os_error(ec.value()));
  }
  std::string content = "[Desktop Entry]\nType=Application\nName=Oculet\nExec=" +
                        exec_value(text::lossy(program.native())) + "\n";
  if (auto wrote = setup::write_through_links(*entry, content, 0644); !wrote) {
    return std::unexpected("can't write " + setup::shown(*entry) + ": " +
                           text::os_error(wrote.error()));
  }
  return answer(true, status());
}

Status Autostart::status() {
  auto entry = autostart_entry();
  if (!entry) return Status::unavailable;
  auto read = setup::read_file(*entry);
  if (!read || !*read) return Status::off;
  // A user hides an autostart entry with Hidden=true instead of deleting it.
  std::string_view rest(**read);
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (text::trim(line.substr(0, eq)) == "Hidden" && text::trim(line.substr(eq + 1)) == "true") {
      return Status::off;
    }
  }
  return Status::on;
}

setup::Outcome Recording::set(bool on) {
  calls.push_back(on ? "set on" : "set off");
  if (failure) return std::unexpected(*failure);
  current = on ? on_status : Status::off;
  return answer(on, current);
}

setup::Outcome set(bool on) { return Autostart().set(on); }

Status status() { return Autostart().status(); }

void open_system_settings() {}

}  // namespace oculet_mcp_gui::login_item
