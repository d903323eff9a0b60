// The window's per-phase state records and the runtime named without their definitions, for
// headers whose functions take them.
#pragma once

namespace quarl::runtime {

struct InputState;
struct LayoutState;
struct MotionState;
struct PaintState;
struct PlaygroundState;
struct RequestState;
struct ScrollingState;
struct ToolingState;
struct WindowState;

}  // namespace quarl::runtime
