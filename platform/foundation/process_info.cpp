/*
 * Answers questions about the running process and keeps two pieces of shared state: the open
 * activities and the version a switch has set. ProcessInfo holds no data itself; its methods ask
 * the system, the environment or that state anew at each call. Each state has its own mutex, which
 * the functions in the switches namespace lock as well.
 */
#include "platform/foundation/process_info.h"

#include <errno.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/foundation/thread.h"

extern char** environ;

namespace platform::foundation {
namespace {

struct Activities {
  std::mutex mutex;
  std::vector<std::shared_ptr<Activity>> active;
};

Activities& activities() {
  // Never deleted, so that code running while the process exits can still use it; versionState
  // does the same.
  static auto* state = new Activities;
  return *state;
}

OperatingSystemVersion versionFromEnvironment() {
  OperatingSystemVersion version{14, 5, 0};
  const char* text = std::getenv("OCULET_PLATFORM_OS_VERSION");
  if (text == nullptr || *text == '\0') return version;
  long parts[3] = {0, 0, 0};
  int index = 0;
  for (const char* p = text; *p != '\0' && index < 3; ++index) {
    char* end = nullptr;
    parts[index] = std::strtol(p, &end, 10);
    if (end == p) break;
    // Steps over one dot. "13.6" gives 13, 6 and the untouched 0; in "13x6" the second round
    // starts at the x, reads no digits and stops with 13.0.0.
    p = *end == '.' ? end + 1 : end;
  }
  return {parts[0], parts[1], parts[2]};
}

struct VersionState {
  std::mutex mutex;
  std::optional<OperatingSystemVersion> set;
};

VersionState& versionState() {
  static auto* state = new VersionState;
  return *state;
}

}  // namespace

ProcessInfo& ProcessInfo::processInfo() {
  static ProcessInfo info;
  return info;
}

std::string ProcessInfo::processName() const { return program_invocation_short_name; }

pid_t ProcessInfo::processIdentifier() const { return ::getpid(); }

std::vector<std::string> ProcessInfo::arguments() const {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    // Covers a last argument without its NUL. An empty argument between two NULs is kept as an
    // empty string.
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::map<std::string, std::string> ProcessInfo::environment() const {
  std::map<std::string, std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // The split is at the first equals sign, so a value may contain more of them; emplace keeps
    // the first of two entries with the same name.
    out.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return out;
}

std::string ProcessInfo::executablePath() const {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  // readlink writes no terminating NUL and returns the length, so the string is cut to that.
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
  auto& state = versionState();
  std::lock_guard lock(state.mutex);
  // While no version is set the variable is parsed at each call, so a later change to it shows.
  return state.set ? *state.set : versionFromEnvironment();
}

bool ProcessInfo::isOperatingSystemAtLeastVersion(OperatingSystemVersion wanted) const {
  auto v = operatingSystemVersion();
  // The first part that differs decides: 14.5.0 against 13.6.0 is settled by 14 > 13, and the
  // smaller minor number does not count.
  if (v.majorVersion != wanted.majorVersion) return v.majorVersion > wanted.majorVersion;
  if (v.minorVersion != wanted.minorVersion) return v.minorVersion > wanted.minorVersion;
  return v.patchVersion >= wanted.patchVersion;
}

double ProcessInfo::systemUptime() const {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

std::shared_ptr<Activity> ProcessInfo::beginActivity(std::uint64_t options, std::string reason) {
  record(fmt::format("NSProcessInfo beginActivityWithOptions:reason: {:#x} {}", options, reason));
  auto activity = std::make_shared<Activity>(options, std::move(reason));
  auto& state = activities();
  std::lock_guard lock(state.mutex);
  // The list's own reference keeps the activity alive until endActivity, even if the caller drops
  // its token.
  state.active.push_back(activity);
  return activity;
}

void ProcessInfo::endActivity(const std::shared_ptr<Activity>& activity) {
  if (!activity) return;
  record(fmt::format("NSProcessInfo endActivity: {}", activity->reason()));
  auto& state = activities();
  std::lock_guard lock(state.mutex);
  // Compares pointers, so another activity with the same reason stays; ending one a second time
  // removes nothing.
  std::erase(state.active, activity);
}

}  // namespace platform::foundation

namespace platform::switches {

void setOperatingSystemVersion(std::optional<foundation::OperatingSystemVersion> version) {
  auto& state = foundation::versionState();
  std::lock_guard lock(state.mutex);
  state.set = version;
}

std::vector<std::shared_ptr<foundation::Activity>> activeActivities() {
  auto& state = foundation::activities();
  std::lock_guard lock(state.mutex);
  return state.active;
}

}  // namespace platform::switches
