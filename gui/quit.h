// Ending the process at once while other threads (the watcher, workers, the main loop) still run:
// what stdio holds is flushed, and no static destructor runs under them.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace oculet_mcp_gui {

[[noreturn]] inline void exit_now(int status = 0) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace oculet_mcp_gui
