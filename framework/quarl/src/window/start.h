// Building a window's host from its spec, or handing a headless window to the tooling.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "app/frame_hook.h"
#include "app/window_parts.h"
#include "el/el.h"
#include "el/tx.h"
#include "headless/window.h"
#include "native_menu/standard.h"
#include "open_url/incoming.h"
#include "runtime/host_input.h"
#include "runtime/runtime_for.h"
#include "runtime/setup.h"
#include "tooling/headless.h"
#include "tooling/interaction/gate.h"
#include "video/video.h"
#include "window/host.h"
#include "window/start_args.h"
#include "window/window_def.h"

namespace quarl::window {

// Hands the window to the tooling's headless runner with its options and its size in points.
template <class S>
void hand_headless(windows::WindowSpec<S> spec, tooling::args::Args args, float scale) {
  // spec.app is moved out below, so the options and the size have to be written into it first.
  spec.app.window_options() = spec.options;
  // The requested size is divided by the scale: 1600 x 1200 at a scale of 2 gives a definition of
  // 800 x 600. Without a requested size the definition keeps the one it has.
  if (spec.options.size)
    spec.app.definition().size = {float((*spec.options.size)[0]) / scale,
                                  float((*spec.options.size)[1]) / scale};
  const bool transparent = spec.options.transparent;
  auto app = std::make_shared<app::App<S>>(std::move(spec.app));
  auto window = std::make_shared<tooling::headless::WindowOf<S>>(app);
  // The headless window was built from the shared app on the step before, because the pointer to
  // the app is given away here.
  tooling::headless::headless_configured(
      tooling::headless::Configured{std::move(spec.key), std::move(app), &typeid(S),
                                    std::move(args), transparent, std::move(window)});
}

// Starts a window's host; none when the arguments run it headless or no on-screen host exists.
template <class S>
std::unique_ptr<AnyHost> start(windows::WindowSpec<S> spec,
                               std::optional<handle::WindowHandle> given, bool keeps_loop,
                               tooling::args::Args args, StartContext& context) {
  start_args::keep_native_trace_for_selected(args, context.selected);
  // A list the application brings itself replaces the arguments whole, so what was trimmed above
  // does not carry over into it. The headless decision below already reads the replacement.
  if (std::optional<std::vector<std::string>> own = spec.app.take_args())
    args = tooling::args::Args::parse_from(*own);

  if (start_args::runs_headless(args)) {
    const float scale = args.scale.value_or(2.0f);
    hand_headless(std::move(spec), std::move(args), scale);
    // The headless path has no use for a handle passed in, so it is dropped and the null result
    // tells the caller that there is no host to keep.
    given.reset();
    return nullptr;
  }

  video::enable_playback();
  // The loop connects the application's overlays once this window has its slot.
  for (auto& pending : spec.app.take_overlays()) context.overlays.push_back(std::move(pending));
  auto host = std::make_unique<Host>();
  // spec.key is copied here, and only when no handle was given. The handle has to exist before the
  // frame reports below, which ask the host for its key.
  host->handle = given ? std::move(*given) : handle::WindowHandle(spec.key);
  if (auto hook = spec.app.url_hook()) {
    // The listener captures the application's handle rather than the host, and a URL reaches the
    // state through an update on that handle. When listening is not possible the host simply keeps
    // no listener.
    std::optional<open_url::incoming::Listening> listening =
        open_url::incoming::listen([hook, to = spec.app.handle()](const std::string& url) mutable {
          to.update([hook, url](S& state, el::tx::Tx& tx) { hook(state, url, tx); });
        });
    if (listening) host->url_listening.emplace(std::move(*listening));
  }
  host->frame_reports =
      quarl::frame::encoded::FrameReports(spec.app.take_report_sink(), host->key());
  host->frame_reports.on_present = spec.app.take_present_hook();
  const app::WindowFlags flags = spec.app.window_flags();
  native_menu::standard_macos::install(native_menu::default_macos::application(),
                                       flags.standard_menus);
  host->handle.bind(context.proxy, context.index);
  // The wakers carry the same proxy and index that the handle was just bound to, and are passed to
  // finish_start at the end.
  const Wakers wakers = make_wakers(context.proxy, context.index);
  if (args.trace) host->present_log = std::make_shared<quarl::frame::present_time::metal::Log>();

  // Callbacks, hooks, options and the playground all have to be read from spec.app before
  // into_parts consumes it.
  app::WindowCallbacks callbacks = spec.app.take_callbacks();
  // The host knows the state only as runtime::AppState, so the wrapper turns it back into S before
  // calling the application's typed hook.
  if (auto hook = spec.app.close_hook())
    host->on_close = [hook](runtime::AppState& s, el::tx::Tx& tx) { hook(s.as<S>(), tx); };
  if (auto hook = spec.app.reopen_hook())
    host->on_reopen = [hook](runtime::AppState& s, bool visible) {
      return hook(s.as<S>(), visible);
    };
  void (*hook_focus)(S&, bool, el::tx::Tx&) = spec.app.focus_hook();
  std::optional<runtime::Poll> frame_poll = app::frame_poll(spec.app.frame_hook());
  std::optional<playground::Attach> playground = spec.app.take_playground();
  host->options.window = spec.options;
  host->options.mac = spec.app.mac_options();
  host->options.title = spec.app.definition().name;
  host->options.size = spec.app.definition().size;
  host->options.fallback_min = spec.app.definition().fallback_min;
  host->options.chrome = spec.app.chrome_option();
  host->options.titlebar = spec.app.titlebar_request();
  host->shared = spec.app.shared();

  // From here on spec.app is spent. spec.on_created_once is a separate member and is still moved
  // out further down.
  app::Parts<S> parts = std::move(spec.app).into_parts(args.scene);
  // window_for reads the definition, so it runs before the view is moved out of that definition
  // for the runtime.
  const runtime::WindowFor window =
      app::window_for(parts.definition, args.theme, host->options.size, 1);
  host->runtime = runtime::runtime_for(std::move(parts.state), std::move(parts.definition.view),
                                       window, setup_waker(host->shared));
  if (tooling::interaction::gate::decide(false)) host->runtime->time_interactions();
  runtime::Setup setup{.fits_content = flags.fit_content, .frame_poll = std::move(frame_poll)};
  // The hook is a plain function pointer that may be null. Wrapping it regardless would leave a
  // callable that crashes on the first focus change.
  if (hook_focus)
    setup.focus_hook = [hook_focus](runtime::AppState& s, bool focused, el::tx::Tx& tx) {
      hook_focus(s.as<S>(), focused, tx);
    };
  host->runtime->set_up(std::move(setup));
  // The playground needs a runtime that is set up and arguments that have not yet moved into the
  // host.
  if (playground) (*playground)(*host->runtime, args, true);

  host->on_created_once = std::move(spec.on_created_once);
  host->on_created = std::move(callbacks.on_created);
  host->on_ready = std::move(callbacks.on_ready);
  host->args = std::move(args);
  host->gpu_slot = context.gpu_slot;
  host->keeps_loop_ = keeps_loop;
  host->panel = flags.panel;
  host->launcher = flags.launcher;
  host->hide_on_close = flags.hide_on_close;
  host->release_on_hide = flags.release_on_hide;
  host->open_at_start = flags.open_at_start;
  host->quiet_first_open = flags.quiet_first_open;
  host->start_maximized = flags.start_maximized;
  // Comes last, since it works on a host whose runtime, callbacks and flags are all in place.
  finish_start(*host, wakers);
  return host;
}

}  // namespace quarl::window
