// The app's update controls: the update plugin that ships inside the app bundle, loaded at run
// time and driven on the main thread only. A development build has none; its controls do nothing.
#pragma once

#include <optional>
#include <string_view>

#include "setup/env.h"

namespace oculet_mcp_gui::updater {

// Beside the running executable's folder (Contents/MacOS of the bundle).
inline constexpr std::string_view kPluginPath = "../Frameworks/liboculet-update.so";

// The plugin's four calls, by the names it exports.
struct Plugin {
  // Creates the controller and starts its updater; null when it could not.
  void* (*start)() = nullptr;
  void (*check_now)(void* controller) = nullptr;
  bool (*checks_automatically)(void* controller) = nullptr;
  void (*set_checks_automatically)(void* controller, bool on) = nullptr;
};

// The plugin beside `env`'s executable, loaded with immediate binding and never unloaded; none
// when the file is missing, no regular file, cannot be loaded or lacks one of the calls.
std::optional<Plugin> load_framework(const setup::Env& env = setup::Env::standard());

// Each posts its work to the main queue and returns at once.
void start(const setup::Env& env = setup::Env::standard());
void check_now();
void set_checks_automatically(bool on);

// The automatic-check flag; none before the controller exists. Call it on the main thread.
std::optional<bool> checks_automatically();

}  // namespace oculet_mcp_gui::updater
