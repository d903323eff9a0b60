/*
 * Runs the application's windows from one event loop: run_configured sets up the process's
 * services and hands the layer a Windows handler, which turns the factory's specs into hosts when
 * the loop first resumes. Window events then go to the host that owns the window, and wake events
 * to the host at the index they carry. That index is a slot in hosts_, so a finished host leaves
 * its slot empty instead of shifting the rest. Handling a wake or window event ends in cleanup,
 * which opens queued windows, drops finished hosts and ends the loop once no host keeps it.
 */
#include "window/event_loop.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "clipboard/native.h"
#include "common/text.h"
#include "input/time.h"
#include "open_url/incoming.h"
#include "platform/dock.h"
#include "platform/ready_signal.h"
#include "quarl_base/fatal.h"
#include "render/prewarm.h"
#include "tooling/interaction.h"

namespace quarl::window {
namespace {

// Counts from the steady clock's own epoch, so a result compares only with other readings of that
// clock.
double seconds(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// How the input clock takes a window event in, and the platform event it stands for; none for
// events that are no input.
std::optional<std::pair<input::time::WindowEvent, input::time::PlatformEvent::Kind>> input_kind(
    const layer::WindowEvent& event) {
  using Kind = layer::WindowEvent::Kind;
  using In = input::time::WindowEvent;
  using Platform = input::time::PlatformEvent::Kind;
  switch (event.kind) {
    case Kind::KeyboardInput:
      // Only a key that is present and not pressed gives KeyUp; an event without key data counts
      // as a press.
      return std::pair(In::Keyboard,
                       event.key && !event.key->pressed ? Platform::KeyUp : Platform::KeyDown);
    case Kind::TextInput:
    case Kind::Ime:
      return std::pair(In::Keyboard, Platform::KeyDown);
    case Kind::ModifiersChanged:
      return std::pair(In::Keyboard, Platform::FlagsChanged);
    case Kind::CursorMoved:
      return std::pair(In::Pointer, Platform::MouseMoved);
    case Kind::CursorLeft:
      return std::pair(In::Pointer, Platform::MouseExited);
    case Kind::MouseInput:
      return std::pair(In::Pointer, event.flag ? Platform::ButtonDown : Platform::ButtonUp);
    case Kind::MouseWheel:
      return std::pair(In::Wheel, Platform::ScrollWheel);
    case Kind::CursorEntered:
      return std::pair(In::PointerEntered, Platform::Other);
    // Touches and the layer's gestures move content as pans do.
    case Kind::Touch:
    case Kind::Gesture:
      return std::pair(In::Pan, Platform::Other);
    // Resizes, focus changes and redraws, for example, land here, and window_event delivers them
    // without setting an input time.
    default:
      return std::nullopt;
  }
}

}  // namespace

// No host exists until resumed consumes the factory; while factory_ is held, cleanup leaves queued
// windows in the queue.
Windows::Windows(tooling::args::Args args, layer::LoopProxy proxy, Factory factory)
    : args_(std::move(args)), proxy_(std::move(proxy)), factory_(std::move(factory)) {}

void Windows::new_events(layer::ActiveLoop& loop, layer::StartCause cause) {
  for (auto& host : hosts_)
    if (host) host->new_events(loop, cause);
}

// The index must be the slot the host will take in hosts_, since wakes are addressed by slot.
// Pending overlays collect in the caller's vector, to be passed to connect_overlays once the host
// has its slot. Callers allow for a null result.
std::unique_ptr<AnyHost> Windows::start(
    windows::AnyWindowSpec spec, tooling::args::Args args,
    std::vector<std::unique_ptr<overlay::PendingOverlay>>& overlays, std::size_t index,
    bool selected) {
  StartContext context{proxy_, gpu_slot_, overlays, index, false, selected};
  return spec->start(std::move(args), context);
}

void Windows::resumed(layer::ActiveLoop& loop) {
  // The factory is used once, so a later resume builds nothing.
  if (!factory_) return;
  Factory factory = std::move(*factory_);
  // Moving out of an optional leaves it engaged; the reset is what tells cleanup that the first
  // windows have been taken care of.
  factory_.reset();

  std::vector<windows::AnyWindowSpec> specs =
      windows::flatten(factory(windows::displays(loop.monitors(), loop.primary_monitor())));
  // Keys are checked before any host starts, because they pick the selected window below and
  // detect an already open one in cleanup.
  if (auto valid = windows::validate(specs); !valid)
    fatal("window keys: " + oculet::text::quoted(valid.error()));

  // An explicit window argument wins, else the first spec is selected. With keys "a" and "b" and
  // no argument that is "a"; an argument matching neither selects none.
  std::optional<std::string> selected = args_.window;
  if (!selected && !specs.empty()) selected = std::string(specs.front()->key());

  std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
  std::vector<std::unique_ptr<AnyHost>> started;
  started.reserve(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const bool is_selected = selected && specs[i]->key() == *selected;
    started.push_back(start(std::move(specs[i]), args_.clone(), overlays, i, is_selected));
  }
  for (auto& host : started)
    if (host) host->resumed(loop);
  // The hosts must be in place before overlays connect, as each overlay takes hosts_.size() for
  // its index: with three specs they hold 0 to 2 and the first overlay gets 3.
  hosts_ = std::move(started);
  connect_overlays(std::move(overlays), loop);

  // A reopen is sent through the proxy as a wake event, so user_event handles it in its turn on
  // the loop.
  platform::reopen::mac::install([proxy = proxy_] { return proxy->send(WakeEvent::reopen()); });
  platform::reopen::set_poster(
      platform::reopen::Handler([proxy = proxy_] { return proxy->send(WakeEvent::reopen()); }));
  open_url::incoming::settle();
  render::prewarm::discard();
  cleanup(loop);
}

void Windows::user_event(layer::ActiveLoop& loop, WakeEvent event) {
  if (event.kind == WakeEvent::Kind::Reopen) {
    reopen(loop);
  } else if (event.index < hosts_.size() && hosts_[event.index]) {
    hosts_[event.index]->user_event(loop, event);
  }
  cleanup(loop);
}

// An empty slot yields a default candidate rather than being skipped, so a position in the result
// is also an index into hosts_.
std::vector<platform::reopen::Candidate> Windows::candidates() {
  std::vector<platform::reopen::Candidate> out;
  out.reserve(hosts_.size());
  for (auto& host : hosts_)
    out.push_back(host ? host->reopen_candidate() : platform::reopen::Candidate{});
  return out;
}

void Windows::reopen(layer::ActiveLoop& loop) {
  bool has_visible = false;
  for (const auto& c : candidates()) has_visible = has_visible || (c.regular && c.shown);
  bool handled = false;
  // The hook is called on the left of the "or", so each host hears of the reopen even after
  // another has handled it.
  for (auto& host : hosts_)
    if (host) handled = host->reopen_hook(loop, has_visible) || handled;
  if (handled || loop.exiting() || !loop.regular_activation()) return;
  for (auto& host : hosts_)
    if (host) host->apply_pending(loop);
  if (loop.exiting()) return;
  loop.unhide();
  // Candidates are gathered afresh, since the hooks and pending changes above can alter which
  // windows are shown.
  const std::optional<std::size_t> target = reopen_target(candidates());
  if (target && *target < hosts_.size() && hosts_[*target]) hosts_[*target]->reopen(loop);
}

void Windows::window_event(layer::ActiveLoop& loop, layer::WindowId window,
                           const layer::WindowEvent& event) {
  AnyHost* owner = nullptr;
  for (auto& host : hosts_) {
    if (host && host->owns(window)) {
      owner = host.get();
      break;
    }
  }
  if (owner) {
    if (const auto kind = input_kind(event)) {
      // The event's arrival is the thread's input time while it is handled; the layer's stamp
      // is the platform's record of it, on the same clock.
      const auto now = std::chrono::steady_clock::now();
      std::optional<input::time::PlatformEvent> platform;
      if (event.stamp) platform = input::time::PlatformEvent{kind->second, seconds(*event.stamp)};
      // The scope needs a name: a temporary would end with this statement, before the owner
      // handles the event.
      const input::time::Scope restore(
          input::time::arrived(kind->first, platform, seconds(now), now));
      owner->window_event(loop, window, event);
    } else {
      owner->window_event(loop, window, event);
    }
  }
  cleanup(loop);
}

// Each host takes its turn before deadlines are read, even once one has asked to poll. Polling
// outranks deadlines; otherwise the earliest wins, so deadlines 40 ms and 15 ms away wait for the
// 15 ms one, and none at all waits for an event.
void Windows::about_to_wait(layer::ActiveLoop& loop) {
  bool poll = false;
  for (auto& host : hosts_)
    if (host) poll = host->about_to_wait(loop) || poll;
  std::optional<layer::Instant> earliest;
  for (auto& host : hosts_) {
    if (!host) continue;
    const std::optional<layer::Instant> at = host->wake_deadline();
    if (at && (!earliest || *at < *earliest)) earliest = at;
  }
  if (poll)
    loop.set_control_flow(layer::ControlFlow::poll());
  else if (earliest)
    loop.set_control_flow(layer::ControlFlow::wait_until(*earliest));
  else
    loop.set_control_flow(layer::ControlFlow::wait());
}

// When cleanup ended the loop it had already terminated the hosts, so they are terminated here
// only if no exit was requested. Menus are cancelled while their hosts still exist.
void Windows::exiting(layer::ActiveLoop& loop) {
  if (!loop.exiting()) {
    for (auto& host : hosts_)
      if (host) host->terminate();
  }
  for (auto& host : hosts_)
    if (host) host->cancel_menus();
  hosts_.clear();
  clipboard::native::shutdown();
}

void Windows::cleanup(layer::ActiveLoop& loop) {
  // Resuming a host can queue further windows, so passes repeat until one finds the queue empty.
  // The exchange takes the whole queue at once, leaving later additions for the next pass.
  while (!loop.exiting() && !factory_) {
    std::vector<windows::AnyWindowSpec> opened =
        windows::flatten(std::exchange(windows::OPENED, {}));
    if (opened.empty()) break;
    for (windows::AnyWindowSpec& spec : opened) {
      // Hosts are added within this loop, so a key repeated in one batch is caught as well as one
      // opened earlier.
      bool open = false;
      for (auto& host : hosts_) open = open || (host && host->key() == spec->key());
      if (open) {
        std::fputs(fmt::format("quarl: a window keyed {} is already open\n",
                               oculet::text::quoted(spec->key()))
                       .c_str(),
                   stderr);
        continue;
      }
      tooling::args::Args args = args_.clone();
      args.clear_tree();
      std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays;
      std::unique_ptr<AnyHost> host =
          start(std::move(spec), std::move(args), overlays, hosts_.size(), false);
      AnyHost* started = host.get();
      // A null host is stored too, keeping the index given to start equal to the slot. The raw
      // pointer stays valid after the move because the vector owns only the pointer, not the
      // host's storage.
      hosts_.push_back(std::move(host));
      if (started) started->resumed(loop);
      connect_overlays(std::move(overlays), loop);
    }
  }
  // Slots are emptied, not erased: if host 1 of 0, 1 and 2 finishes, wakes for index 2 still reach
  // the right host.
  for (auto& host : hosts_) {
    if (host && host->finished()) {
      host->cancel_menus();
      host.reset();
    }
  }
  if (loop.exiting()) {
    for (auto& host : hosts_)
      if (host) host->cancel_menus();
  }
  // One host that keeps the loop is enough to go on; otherwise those left are terminated before
  // the exit is requested.
  for (auto& host : hosts_)
    if (host && host->keeps_loop()) return;
  if (!loop.exiting()) {
    for (auto& host : hosts_)
      if (host) host->terminate();
  }
  loop.exit();
}

void Windows::connect_overlays(std::vector<std::unique_ptr<overlay::PendingOverlay>> overlays,
                               layer::ActiveLoop& loop) {
  for (auto& overlay : overlays) {
    const std::size_t index = hosts_.size();
    // The wakers capture the index by value, so it has to be the slot filled by the push_back
    // below. They are connected before the overlay resumes.
    overlay->connect([proxy = proxy_, index] { (void)proxy->send(WakeEvent::app(index)); },
                     [proxy = proxy_, index] { (void)proxy->send(WakeEvent::frame(index)); },
                     gpu_slot_);
    overlay->resumed(loop);
    hosts_.push_back(std::move(overlay));
  }
}

namespace event_loop {

// The static is set by the first call and returned unchanged after that; run_configured calls it
// first to fix the moment.
std::chrono::steady_clock::time_point run_start() {
  static const std::chrono::steady_clock::time_point first = std::chrono::steady_clock::now();
  return first;
}

std::expected<void, std::string> run_configured(layer::WindowLayer& layer, Factory factory,
                                                tooling::args::Args args, bool accessory) {
  (void)run_start();
  platform::ready_signal::mark_run();
  if (!layer.has_session()) {
    render::prewarm::discard();
    return std::unexpected(
        "event loop: no window server session (no one is logged in to this Mac)");
  }
  render::prewarm::Slot::start();
  if (auto created = layer.create_loop({.accessory = accessory}); !created) {
    render::prewarm::discard();
    return std::unexpected("event loop: " + created.error());
  }
  layer.set_control_flow(layer::ControlFlow::wait());
  // The poster holds a reference to layer, so it is replaced with an empty one before this
  // function returns.
  platform::main_queue::set_poster(
      [&layer](platform::main_queue::Work work) { layer.post_main(std::move(work)); });
  layer.post_main(platform::app_icon::apply);
  {
    Windows windows(std::move(args), layer.proxy(), std::move(factory));
    // Incoming URLs are prepared before the loop runs; resumed settles them once the first hosts
    // exist.
    open_url::incoming::prepare();
    open_url::incoming::receive_arguments(tooling::extra_args());
    layer.run(windows);

    // A gate already decided keeps its answer, and an undecided one is decided now; exports are
    // flushed only on true.
    const std::optional<bool> decided = tooling::interaction::gate::decided();
    if (decided ? *decided : tooling::interaction::gate::decide(false))
      tooling::interaction::exports::flush(std::chrono::seconds(1));
    // These also cover a loop that ends without reaching resumed or exiting, where the same
    // services are otherwise released.
    render::prewarm::discard();
    clipboard::native::shutdown();
    platform::ready_signal::clear();
  }
  platform::main_queue::set_poster({});
  return {};
}

}  // namespace event_loop

}  // namespace quarl::window
