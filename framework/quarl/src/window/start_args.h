// What a window's start decides from the developer arguments before it builds a host.
#pragma once

#include <array>
#include <optional>

#include "tooling/args/args.h"
#include "windows/options.h"

namespace quarl::window::start_args {

// Only the selected window traces its native submissions: under --native the others lose
// --trace and --frames.
void keep_native_trace_for_selected(tooling::args::Args& args, bool selected);

// The window runs headless: an offscreen output is asked for, or, without --native, a script,
// trace, frame count, duration or output folder.
bool runs_headless(const tooling::args::Args& args);

// Dark until the platform window tells: dark unless the theme is exactly "light".
bool dark(const tooling::args::Args& args);

// The viewport of a playground opened at launch: the laid-out width and the content height, each
// kept between the window's minimum (420 x 400 points when none is set) and its maximum.
std::array<float, 2> playground_viewport(std::array<float, 2> content,
                                         const windows::WindowOptions& options,
                                         std::optional<std::array<float, 2>> fallback_min);

}  // namespace quarl::window::start_args
