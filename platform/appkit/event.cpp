#include "platform/appkit/event.h"

#include <chrono>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/foundation/thread.h"

namespace platform::appkit {
namespace {

class Monitor : public foundation::Object {
 public:
  Monitor(EventMask mask, Event::MonitorHandler handler)
      : mask(mask), handler(std::move(handler)) {}
  std::string_view className() const override { return "_NSLocalEventObserver"; }
  EventMask mask;
  Event::MonitorHandler handler;
};

// Touched on the main thread only.
std::vector<std::shared_ptr<Monitor>>& monitors() {
  static auto* list = new std::vector<std::shared_ptr<Monitor>>;
  return *list;
}

}  // namespace

std::shared_ptr<Event> Event::otherEvent(EventType type, cg::Point location,
                                         std::uint64_t modifierFlags, double timestamp,
                                         std::int64_t windowNumber, std::int16_t subtype,
                                         std::int64_t data1, std::int64_t data2) {
  return std::make_shared<Event>(type, location, modifierFlags, timestamp, windowNumber, subtype,
                                 data1, data2);
}

std::shared_ptr<Window> Event::window() const {
  auto* app = Application::shared();
  if (app == nullptr || windowNumber_ <= 0) return nullptr;
  return app->windowWithWindowNumber(windowNumber_);
}

double Event::systemUptime() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

std::shared_ptr<foundation::Object> Event::addLocalMonitorForEvents(EventMask mask,
                                                                    MonitorHandler handler) {
  foundation::checkMainThread("+[NSEvent addLocalMonitorForEventsMatchingMask:handler:]");
  auto monitor = std::make_shared<Monitor>(mask, std::move(handler));
  monitors().push_back(monitor);
  return monitor;
}

void Event::removeMonitor(const std::shared_ptr<foundation::Object>& monitor) {
  foundation::checkMainThread("+[NSEvent removeMonitor:]");
  std::erase_if(monitors(), [&](const auto& m) { return m == monitor; });
}

namespace detail {

std::shared_ptr<Event> runLocalMonitors(std::shared_ptr<Event> event) {
  auto list = monitors();
  for (const auto& monitor : list) {
    if (!event) break;
    if ((monitor->mask & eventMaskFromType(event->type())) == 0) continue;
    event = monitor->handler(event);
  }
  return event;
}

void removeAllMonitors() {
  monitors().clear();
}

}  // namespace detail
}  // namespace platform::appkit
