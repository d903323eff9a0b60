// The hooks and switches a host gives its window's runtime as it makes the window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "el/tx.h"
#include "runtime/state/app_state.h"

namespace quarl::frame::surface_stats {
struct Shared;
}
namespace quarl::clipboard {
struct Memory;
}

namespace quarl::runtime {

// The window's hooks and switches, given once as the host makes it; what is left empty stays.
struct Setup {
  // The window title the runtime starts from.
  std::optional<std::string> title;
  // The window fits its content: its height follows the content's.
  std::optional<bool> fits_content;
  // Run at each frame and timer wake; true when the view must be built again.
  std::optional<Poll> frame_poll;
  // The window gaining or losing key focus.
  std::optional<FocusFn> focus_hook;
  // The window's real waker, in place of the one that does nothing.
  std::optional<std::function<void()>> live_waker;
  std::shared_ptr<quarl::frame::surface_stats::Shared> surface_stats;
  // The in-memory clipboard of a headless window, in place of the system's.
  std::shared_ptr<quarl::clipboard::Memory> clipboard_memory;
  // The warnings of each frame are collected for the tree dump.
  bool collect_warnings = false;
  // The event log's names are recorded from now on.
  bool trace_events = false;
  // What the motion gate reads is recorded from now on: the icons drawn with a margin.
  bool gate_record = false;
};

}  // namespace quarl::runtime
