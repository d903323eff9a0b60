// The harness's public interface for an app that links it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Oculet {

struct Options {
  // A hub address: "unix:" followed by a path, or an absolute path.
  std::optional<std::string> hub;
  // A hub directory whose hub.sock is used.
  std::optional<std::string> directory;
};

// Starts the harness when it may run; returns without waiting for the hub. Does nothing while it
// is already started.
void start();
void start(const Options& options);
// Takes the hub link and the change monitor down; returns at once.
void stop();

// Runs `action` on the app's main thread when an agent asks for `name`. Allowed at any time,
// before or after the harness starts; registering a name again replaces its action.
void registerHook(std::string name, std::function<void()> action);

// "unix:" and the hub socket path while the harness is started.
std::optional<std::string> endpoint();

}  // namespace Oculet

// The library's exported entry: starts the harness on the main thread.
extern "C" __attribute__((visibility("default"))) void OculetStart();
