// The harness's public interface for an app that links it.
#pragma once

#include <functional>
#include <string>

namespace Oculet {

// Runs `action` on the app's main thread when an agent asks for `name`. Allowed at any time,
// before or after the harness starts; registering a name again replaces its action.
void registerHook(std::string name, std::function<void()> action);

// Starts the harness (when it may run) on the calling thread.
void start();

}  // namespace Oculet

// The library's exported entry: starts the harness on the main thread.
extern "C" __attribute__((visibility("default"))) void OculetStart();
