// The tooling entry every Quarl application starts through: it parses the developer command line,
// then runs the application's windows on screen or headless in virtual time, lists their keys and
// picks the one --window names. It sits above the window host and the desktop, which the
// tooling's own modules may not reach.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tooling/args/args.h"
#include "window/event_loop.h"
#include "windows/erased.h"
#include "windows/options.h"

namespace quarl::tooling {

using RunResult = std::expected<void, std::string>;
// A one-shot function from the displays to the application's declared windows.
using WindowFactory = window::Factory;

// Where the entry hands a run it does not do itself.
struct Hosts {
  // The window host's on-screen loop: the factory, the arguments and the accessory flag.
  std::function<RunResult(WindowFactory, args::Args, bool)> on_screen;
  // The virtual-desktop run: every window, the index of the selected one, the arguments and the
  // accessory flag.
  std::function<RunResult(std::vector<windows::AnyWindowSpec>, std::size_t, args::Args, bool)>
      desktop;
};

// The platform's window layer and the desktop runner.
Hosts default_hosts();

// The application's own function as the entry's factory.
template <class F>
WindowFactory erase(F factory) {
  return WindowFactory([f = std::move(factory)](std::vector<windows::Display> displays) mutable
                       -> std::vector<windows::AnyWindowSpec> { return f(std::move(displays)); });
}

// Parses `list` (the process's arguments without the program name) and runs the factory.
RunResult try_run_windows_with_args(bool accessory, const std::vector<std::string>& list,
                                    WindowFactory factory, const Hosts& hosts = default_hosts());

// On screen, or headless when the arguments ask for an offscreen output (see runs_headless).
RunResult run_window_factory(bool accessory, args::Args args, WindowFactory factory,
                             const Hosts& hosts = default_hosts());

// Flattens, validates and selects the window, then lists the keys or runs it. Selection faults
// end the process.
RunResult headless_window(std::vector<windows::AnyWindowSpec> specs,
                          const std::vector<windows::Display>& displays, args::Args args,
                          bool accessory, const Hosts& hosts = default_hosts());

// Ends the process with a failure status on an error, after writing it on standard error.
void started(const RunResult& result);

}  // namespace quarl::tooling
