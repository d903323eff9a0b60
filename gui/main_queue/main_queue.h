// Work for the main thread, posted from any thread. Until the window loop runs, the platform's
// main queue would run it at once on the poster's thread; this holds it instead, and hands it on
// in order once the loop can take it.
#pragma once

#include <functional>

namespace oculet_mcp_gui::main_queue {

using Work = std::function<void()>;

// Queues `work` for the main thread and returns at once.
void post(Work work);

// Hands what was held, then everything posted later, to the loop's queue; called once the loop
// runs (from the window-spec factory). Runs the held work at once when there is no loop.
void open();

// Hands everything posted from now on to `poster` instead (tests drain it themselves); an empty
// one puts the loop's queue back.
void set_poster(std::function<void(Work)> poster);

}  // namespace oculet_mcp_gui::main_queue
