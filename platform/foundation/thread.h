// The main thread, the main-thread checker, and the record of what the platform was asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// True on the process's initial thread, the one the platform treats as its main thread.
bool isMainThread();

// Called at the top of user-interface operations that the platform documents as main-thread
// only. Off the main thread it reports "Main Thread Checker: UI API called on a background
// thread: " and the operation on standard error and in the record, and aborts when the checker is
// fatal (the switch, or OCULET_PLATFORM_MAIN_THREAD_CHECKER=fatal in the environment).
void checkMainThread(std::string_view api);

// Writes one line to standard error and aborts, for misuse that the platform documents as a
// crash (a synchronous dispatch onto the queue the caller is running on).
[[noreturn]] void crash(std::string_view message);

// Appends one entry to the record (bounded; the oldest entries fall off).
void record(std::string entry);

}  // namespace platform::foundation

namespace platform::switches {

std::vector<std::string> journal();
void clearJournal();
// True when some entry of the record begins with `prefix`.
bool journalHas(std::string_view prefix);
int mainThreadViolations();
void setMainThreadCheckerFatal(bool fatal);

}  // namespace platform::switches
