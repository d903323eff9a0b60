// The running process: its name, id, arguments and environment, and activities that tell the
// system not to nap the process while it serves someone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/object.h"

namespace platform::foundation {

enum ActivityOptions : std::uint64_t {
  activityIdleDisplaySleepDisabled = 1ull << 40,
  activityIdleSystemSleepDisabled = 1ull << 20,
  activitySuddenTerminationDisabled = 1ull << 14,
  activityAutomaticTerminationDisabled = 1ull << 15,
  activityUserInitiated = 0x00FFFFFFull | activityIdleSystemSleepDisabled,
  activityUserInitiatedAllowingIdleSystemSleep =
      activityUserInitiated & ~activityIdleSystemSleepDisabled,
  activityBackground = 0x000000FFull,
  activityLatencyCritical = 0xFF00000000ull,
};

// The token of one activity; ending it is up to the caller.
class Activity : public Object {
 public:
  Activity(std::uint64_t options, std::string reason)
      : options_(options), reason_(std::move(reason)) {}
  std::uint64_t options() const { return options_; }
  const std::string& reason() const { return reason_; }
  std::string_view className() const override { return "_NSActivityAssertion"; }

 private:
  std::uint64_t options_;
  std::string reason_;
};

struct OperatingSystemVersion {
  long majorVersion = 0;
  long minorVersion = 0;
  long patchVersion = 0;
};

class ProcessInfo {
 public:
  static ProcessInfo& processInfo();

  // The name of the program as it was started (the last component of its first argument).
  std::string processName() const;
  pid_t processIdentifier() const;
  std::vector<std::string> arguments() const;
  // A copy of the environment as it is now.
  std::map<std::string, std::string> environment() const;
  // The running executable's path, symbolic links resolved.
  std::string executablePath() const;

  // 14.5.0 unless OCULET_PLATFORM_OS_VERSION ("13.6", "14.3.1") or the switch says otherwise.
  OperatingSystemVersion operatingSystemVersion() const;
  bool isOperatingSystemAtLeastVersion(OperatingSystemVersion version) const;
  // Seconds since the system started, the clock of event timestamps.
  double systemUptime() const;

  std::shared_ptr<Activity> beginActivity(std::uint64_t options, std::string reason);
  void endActivity(const std::shared_ptr<Activity>& activity);
};

}  // namespace platform::foundation

namespace platform::switches {
// The activities begun and not yet ended, oldest first.
std::vector<std::shared_ptr<foundation::Activity>> activeActivities();
// The system version the process sees; none goes back to the environment's (or 14.5.0).
void setOperatingSystemVersion(std::optional<foundation::OperatingSystemVersion> version);
}  // namespace platform::switches
