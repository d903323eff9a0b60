// Opening the app at login. The Linux form is the XDG autostart entry; a recording stand-in serves
// the window tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/env.h"
#include "setup/run.h"

namespace oculet_mcp_gui::login_item {

enum class Status : std::uint8_t {
  off = 0,             // not registered
  on = 1,              // registered and enabled
  needs_approval = 2,  // waiting for the user's approval (never with the autostart form)
  unavailable = 3,     // no login-item service
};

class Service {
 public:
  virtual ~Service() = default;
  virtual setup::Outcome set(bool on) = 0;
  virtual Status status() = 0;
  virtual void open_system_settings() = 0;
};

inline constexpr std::string_view kEntryName = "com.velmora.oculet-mcp.desktop";

// $XDG_CONFIG_HOME/autostart/<entry> ($HOME/.config when the variable is unset or relative);
// none when neither gives an absolute folder.
std::optional<std::filesystem::path> autostart_entry();

// An Exec= value that runs `program` with no arguments, quoted by the Desktop Entry rules.
std::string exec_value(std::string_view program);

// The XDG autostart entry for the running executable.
class Autostart : public Service {
 public:
  explicit Autostart(const setup::Env& env = setup::Env::standard()) : env_(env) {}
  setup::Outcome set(bool on) override;
  Status status() override;
  // There is no settings pane to open for autostart entries.
  void open_system_settings() override {}

 private:
  setup::Env env_;
};

// Records every call; `failure` makes set() fail with that text.
class Recording : public Service {
 public:
  setup::Outcome set(bool on) override;
  Status status() override { return current; }
  void open_system_settings() override { calls.push_back("open_system_settings"); }

  std::vector<std::string> calls;
  std::optional<std::string> failure;
  Status current = Status::off;
  // What set(true) leaves the status at.
  Status on_status = Status::on;
};

// Through the autostart entry of the running executable.
setup::Outcome set(bool on);
Status status();
void open_system_settings();

}  // namespace oculet_mcp_gui::login_item
