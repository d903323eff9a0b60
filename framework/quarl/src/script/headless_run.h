// The published record of the running headless run: the script's events in public form and the
// run's timing, for readers in the process that outlive nothing but the run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarl_base/geometry.h"
#include "script/published.h"

namespace quarl::tooling::headless_run {

// One window's frame on the virtual desktop at a time of the run.
struct WindowFrame {
  std::string key;
  double t = 0;
  Rect frame;  // in desktop points
  bool visible = false;
};

struct HeadlessRun {
  std::vector<TimedEvent> events;
  std::optional<std::string> script;
  std::optional<std::string> extra;  // only a desktop run fills it
  std::shared_ptr<std::mutex> windows_lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<WindowFrame>> windows = std::make_shared<std::vector<WindowFrame>>();
  double fps = 60;
  std::array<float, 2> size{};
  double start_s = 0;
  std::uint64_t frames = 0;
  double end_s = 0;
  float scale = 2;
};

// The current run, none until the first run publishes. Earlier records are never released, so a
// reader's pointer stays good.
extern std::atomic<const HeadlessRun*> RUN;

void publish(HeadlessRun run);

}  // namespace quarl::tooling::headless_run
