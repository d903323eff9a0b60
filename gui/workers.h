// The process's one-off worker threads: each is reaped once done and joined before `main`
// returns, never inside a frame.
#pragma once

#include <functional>

namespace oculet_mcp_gui::workers {

// Starts `work` on a thread of its own; a thread that cannot start ends the program with
// "failed to spawn thread".
void spawn(std::function<void()> work);

// Waits for every worker still running.
void join_all();

}  // namespace oculet_mcp_gui::workers
