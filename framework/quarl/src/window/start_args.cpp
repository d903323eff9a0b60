/*
 * Settles from the developer arguments whether a window keeps its trace, runs headless or begins
 * dark, and limits a playground's viewport to the window's size range. The functions share no
 * state.
 */
#include "window/start_args.h"

#include <algorithm>

namespace quarl::window::start_args {

void keep_native_trace_for_selected(tooling::args::Args& args, bool selected) {
  if (!args.native || selected) return;
  args.trace.reset();
  args.frames.reset();
}

bool runs_headless(const tooling::args::Args& a) {
  if (a.snap || a.tree || a.html || a.video || a.strip || a.list_scenes || a.first_pixels ||
      a.list_windows || a.desktop)
    return true;
  // Under --native these arguments apply to the on-screen window instead.
  return !a.native && (a.script || a.trace || a.frames || a.duration || a.out);
}

bool dark(const tooling::args::Args& args) { return args.theme != "light"; }

std::array<float, 2> playground_viewport(std::array<float, 2> content,
                                         const windows::WindowOptions& options,
                                         std::optional<std::array<float, 2>> fallback_min) {
  // The same limits the platform window is created with.
  const windows::Attributes limits = windows::attributes(options, {}, fallback_min, true, 0, 0);
  std::array<float, 2> out = content;
  for (std::size_t i = 0; i < 2; ++i) {
    // The maximum comes after the minimum and wins a conflict: 300 with a minimum of 420 becomes
    // 420, and a maximum of 400 then lowers it to 400.
    if (limits.min_size) out[i] = std::max(out[i], float((*limits.min_size)[i]));
    // A side of the maximum that is not a number sets no limit.
    if (limits.max_size && (*limits.max_size)[i] < out[i]) out[i] = float((*limits.max_size)[i]);
  }
  return out;
}

}  // namespace quarl::window::start_args
