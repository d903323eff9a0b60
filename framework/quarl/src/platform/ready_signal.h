// The ready file: tells whoever started the application, through a folder it names, that the
// first window is ready to be seen.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quarl::platform::ready_signal {

// Writes the ready file into QUARL_READY_DIR on the first call of the process; later calls do
// nothing. Main thread.
void ready();
// Removes the ready file when one was written. Any thread; does nothing while `ready` runs.
void clear();

// Marks when the event loop started, once per process: the clock `ready_ms` falls back to.
void mark_run();

// The file's name and content for an identifier and process id.
std::string file_name(const std::string& bundle_id, long pid);
std::string content(long pid, const std::string& bundle_id, std::uint64_t ready_ms);
// The executable's file name, else "quarl-app".
std::string bundle_id();
// Where the last `ready` put its file, while it is there.
std::optional<std::filesystem::path> written();

namespace on_exit {
void at_exit();
}  // namespace on_exit

}  // namespace quarl::platform::ready_signal
