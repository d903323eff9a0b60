// Attaching the story browser to a window's runtime: whether a start gets one, the widths it
// keeps, the story the developer arguments ask for.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "el/el.h"
#include "playground/live.h"
#include "playground/playground.h"
#include "playground_base/request.h"
#include "playground_base/widths.h"
#include "runtime/state/app_state.h"
#include "tooling/args/args.h"

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::playground {

// What a window host runs once it has the runtime; `interactive` for a window on screen.
using Attach = std::function<void(runtime::Runtime&, const tooling::args::Args&, bool interactive)>;

// QUARL_PLAYGROUND is exactly "0".
bool hidden_by_env();
// Whether a start attaches a registered browser: always when the developer asked for one, else
// only on screen and not hidden.
bool attaches(bool on, bool asked, bool interactive);
// The widths a browser on screen keeps in the application's preference file, when it keeps
// them nowhere of its own.
void keep_widths(widths::Widths& widths, std::string_view app_name);
// Puts the browser into the runtime.
void put(runtime::Runtime& rt, std::unique_ptr<runtime::playground_host::Playground> live);

// What the browser takes of the window's application.
template <class A>
struct Host {
  Spec<A> spec;
  std::string name;
  std::function<el::El(A&, const runtime::ViewContext&)> view;
};

template <class A>
void attach(runtime::Runtime& rt, std::optional<Playground<A>> playground, Host<A> host,
            const std::optional<tooling::args::Playground>& asked,
            const std::optional<std::string>& variant, bool interactive) {
  if (!playground || !attaches(playground->on, asked.has_value(), interactive)) return;
  if (interactive) keep_widths(playground->widths, host.name);
  std::unique_ptr<live::Live<A>> live =
      live::Live<A>::create(std::move(*playground), std::move(host.spec), interactive);
  // No menu fires the toggle here, so the key routing serves its shortcut on screen too.
  live->no_toggle_key = false;
  live->app_view = std::move(host.view);
  if (asked) {
    if (const std::optional<std::string> error = live->open_at(asked->story, variant))
      tooling::args::die(*error);
    live->requests().push_back(request::Open{asked->story});
  }
  put(rt, std::move(live));
}

}  // namespace quarl::playground
