// Window specs with their application's state type erased, so that one list carries them all.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tooling/args/args.h"

// The host side sits above this module: only pointers and references to it pass here.
namespace quarl::window {
class AnyHost;
struct StartContext;
}  // namespace quarl::window
// So is the desktop's window.
namespace quarl::desktop::window {
class Member;
}  // namespace quarl::desktop::window

namespace quarl::windows {

class ErasedWindow;
using AnyWindowSpec = std::unique_ptr<ErasedWindow>;

class ErasedWindow {
 public:
  virtual ~ErasedWindow() = default;
  virtual std::string_view key() const = 0;
  // The application's child specs, moved out.
  virtual std::vector<AnyWindowSpec> take_windows() = 0;
  // The application's own developer arguments when it has them, else `args`.
  virtual tooling::args::Args resolve_args(tooling::args::Args args) = 0;
  // Runs the window headless through the tooling, its size in pixels made points at `scale`.
  // Consumes the spec.
  virtual void headless(tooling::args::Args args, float scale) = 0;
  // The window as a member of the headless virtual desktop: `selected` is the window --window
  // picked, `scale` the run's. Consumes the spec.
  virtual std::unique_ptr<desktop::window::Member> desktop(tooling::args::Args args, bool selected,
                                                           float scale) = 0;
  // Starts the window; none when it runs headless. Consumes the spec.
  virtual std::unique_ptr<window::AnyHost> start(tooling::args::Args args,
                                                 window::StartContext& context) = 0;
};

// Windows opened while the loop runs, on this thread; the loop starts them after each callback.
extern thread_local std::vector<AnyWindowSpec> OPENED;

// Every window once, each parent before its children, depth first.
std::vector<AnyWindowSpec> flatten(std::vector<AnyWindowSpec> specs);

// The first empty or repeated key fails.
std::expected<void, std::string> validate(const std::vector<AnyWindowSpec>& specs);

}  // namespace quarl::windows
