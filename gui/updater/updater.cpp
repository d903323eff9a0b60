/*
 * Loads the update plugin and drives its controller from the main thread. start() resolves the
 * plugin's calls and keeps them with the created object in CONTROLLER, where the other functions
 * find them. Work whose turn comes before start() has done its own finds no controller and does
 * nothing, as when loading failed.
 */
#include "updater/updater.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "main_queue/main_queue.h"

namespace oculet_mcp_gui::updater {

namespace {

namespace fs = std::filesystem;

struct Controller {
  Plugin plugin;
  void* object = nullptr;
};

// Filled only by work the main queue runs, so only the main thread's slot ever holds one.
thread_local std::optional<Controller> CONTROLLER;

// On Linux the main thread is the one whose thread id equals the process id.
bool on_main_thread() { return ::gettid() == ::getpid(); }

template <class F>
bool find(void* library, const char* name, F*& out) {
  out = reinterpret_cast<F*>(::dlsym(library, name));
  return out != nullptr;
}

}  // namespace

std::optional<Plugin> load_framework(const setup::Env& env) {
  const std::optional<fs::path> exe = env.executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  const fs::path path = exe->parent_path() / kPluginPath;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  Plugin p;
  // All four or none: a plugin lacking one call is refused here, so no caller needs to test the
  // pointers.
  if (!find(library, "oculet_update_start", p.start) ||
      !find(library, "oculet_update_check_now", p.check_now) ||
      !find(library, "oculet_update_checks_automatically", p.checks_automatically) ||
      !find(library, "oculet_update_set_checks_automatically", p.set_checks_automatically)) {
    return std::nullopt;
  }
  return p;
}

void start(const setup::Env& env) {
  // Copies env, since the work may run after the caller's reference is gone.
  main_queue::post([env] {
    if (!on_main_thread()) return;
    const std::optional<Plugin> plugin = load_framework(env);
    if (!plugin) return;
    void* object = plugin->start();
    if (!object) return;
    CONTROLLER = Controller{*plugin, object};
  });
}

void check_now() {
  main_queue::post([] {
    if (CONTROLLER) CONTROLLER->plugin.check_now(CONTROLLER->object);
  });
}

void set_checks_automatically(bool on) {
  main_queue::post([on] {
    if (CONTROLLER) CONTROLLER->plugin.set_checks_automatically(CONTROLLER->object, on);
  });
}

std::optional<bool> checks_automatically() {
  // Read directly and not posted, so on another thread the slot is empty and the answer is none.
  if (!CONTROLLER) return std::nullopt;
  return CONTROLLER->plugin.checks_automatically(CONTROLLER->object);
}

}  // namespace oculet_mcp_gui::updater
