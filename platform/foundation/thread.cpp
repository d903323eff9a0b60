/*
 * Tells the process's initial thread from the others, reports UI calls made elsewhere, and keeps a
 * bounded text record shared by the whole process. Reports go into that record as well as to
 * standard error, and the functions in platform::switches read or clear it under the same mutex.
 */
#include "platform/foundation/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace platform::foundation {
namespace {

struct Journal {
  std::mutex mutex;
  std::deque<std::string> entries;
};

Journal& theJournal() {
  // Never destroyed: threads of the app may still record while the process exits.
  static auto* journal = new Journal;
  return *journal;
}

constexpr std::size_t journalLimit = 10000;

std::atomic<int> violations{0};

bool checkerFatalFromEnvironment() {
  const char* value = std::getenv("OCULET_PLATFORM_MAIN_THREAD_CHECKER");
  return value != nullptr && std::string_view(value) == "fatal";
}

// Read on first use, so that callers running before this library's initialisers see it too.
std::atomic<bool>& checkerFatal() {
  static std::atomic<bool> fatal{checkerFatalFromEnvironment()};
  return fatal;
}

}  // namespace

// On Linux the initial thread's kernel thread id equals the process id, so this needs no state set
// up at start.
bool isMainThread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

void checkMainThread(std::string_view api) {
  if (isMainThread()) return;
  violations.fetch_add(1);
  std::string line = "Main Thread Checker: UI API called on a background thread: ";
  line += api;
  // Recorded before the newline is added, so entries stay single lines without a terminator.
  record(line);
  line += '\n';
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  // The abort comes last, so the count, the record and standard error already hold the report.
  if (checkerFatal().load()) std::abort();
}

void crash(std::string_view message) {
  std::string line(message);
  line += '\n';
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

void record(std::string entry) {
  auto& journal = theJournal();
  std::lock_guard lock(journal.mutex);
  journal.entries.push_back(std::move(entry));
  // Each call adds one entry, so one removal keeps the bound: the 10001st entry pushes out the
  // first.
  if (journal.entries.size() > journalLimit) journal.entries.pop_front();
}

}  // namespace platform::foundation

namespace platform::switches {

std::vector<std::string> journal() {
  auto& j = foundation::theJournal();
  std::lock_guard lock(j.mutex);
  // Copies under the lock, so callers can walk the result while other threads record.
  return {j.entries.begin(), j.entries.end()};
}

void clearJournal() {
  auto& j = foundation::theJournal();
  std::lock_guard lock(j.mutex);
  j.entries.clear();
}

bool journalHas(std::string_view prefix) {
  for (const auto& entry : journal()) {
    if (entry.starts_with(prefix)) return true;
  }
  return false;
}

int mainThreadViolations() { return foundation::violations.load(); }

void setMainThreadCheckerFatal(bool fatal) { foundation::checkerFatal().store(fatal); }

}  // namespace platform::switches
