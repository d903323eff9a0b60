// The one event loop of an on-screen application and the set of windows it drives.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/reopen.h"
#include "tooling/args/args.h"
#include "window/any_host.h"
#include "window/layer/layer.h"
#include "windows/erased.h"
#include "windows/options.h"

namespace quarl::window {

using Factory =
    std::move_only_function<std::vector<windows::AnyWindowSpec>(std::vector<windows::Display>)>;

// Picks the window a reopen brings back, among the candidates in window order.
using ReopenTarget =
    std::function<std::optional<std::size_t>(const std::vector<platform::reopen::Candidate>&)>;

class Windows final : public layer::Handler {
 public:
  Windows(tooling::args::Args args, layer::LoopProxy proxy, Factory factory);

  void new_events(layer::ActiveLoop& loop, layer::StartCause cause) override;
  void resumed(layer::ActiveLoop& loop) override;
  void user_event(layer::ActiveLoop& loop, WakeEvent event) override;
  void window_event(layer::ActiveLoop& loop, layer::WindowId window,
                    const layer::WindowEvent& event) override;
  void about_to_wait(layer::ActiveLoop& loop) override;
  void exiting(layer::ActiveLoop& loop) override;

  void cleanup(layer::ActiveLoop& loop);
  void connect_overlays(std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays,
                        layer::ActiveLoop& loop);

  const std::vector<std::unique_ptr<AnyHost>>& hosts() const { return hosts_; }
  ReopenTarget reopen_target = platform::reopen::target;

 private:
  void reopen(layer::ActiveLoop& loop);
  std::vector<platform::reopen::Candidate> candidates();
  std::unique_ptr<AnyHost> start(windows::AnyWindowSpec spec, tooling::args::Args args,
                                 std::vector<std::unique_ptr<overlay::PendingOverlay>>& overlays,
                                 std::size_t index, bool selected);

  tooling::args::Args args_;
  layer::LoopProxy proxy_;
  std::vector<std::unique_ptr<AnyHost>> hosts_;
  GpuSlot gpu_slot_ = std::make_shared<std::weak_ptr<render::Gpu>>();
  std::optional<Factory> factory_;
};

namespace event_loop {

// Runs the application's windows on this (the main) thread until the loop ends; the process's
// services are torn down after it. Errors begin "event loop: ".
std::expected<void, std::string> run_configured(layer::WindowLayer& layer, Factory factory,
                                                tooling::args::Args args, bool accessory);

// When the process's first run began.
std::chrono::steady_clock::time_point run_start();

}  // namespace event_loop

}  // namespace quarl::window
