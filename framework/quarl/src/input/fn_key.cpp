#include "input/fn_key.h"

namespace quarl::input::fn_key {

namespace appkit = platform::appkit;

std::optional<FnKey> FnKey::create(const appkit::Id& view) {
  if (!view) return std::nullopt;
  FnKey fn;
  std::weak_ptr<std::vector<bool>> states = fn.states_;
  std::weak_ptr<appkit::Object> watched = view;
  fn.monitor_ =
      appkit::add_monitor(false, kFlagsChangedMask, [states, watched](const appkit::Id& e) {
        const appkit::Id v = watched.lock();
        const auto list = states.lock();
        if (v && list && appkit::as_int(e->get("keyCode")) == kFnKeyCode &&
            appkit::as_id(e->get("window")) == appkit::as_id(appkit::send(v, "window")))
          list->push_back((appkit::as_int(e->get("modifierFlags")) & kFnFlag) != 0);
        return e;
      });
  if (!fn.monitor_) return std::nullopt;
  return fn;
}

FnKey& FnKey::operator=(FnKey&& other) noexcept {
  if (this != &other) {
    if (monitor_) appkit::remove_monitor(monitor_);
    states_ = std::move(other.states_);
    monitor_ = std::move(other.monitor_);
  }
  return *this;
}

FnKey::~FnKey() {
  if (monitor_) appkit::remove_monitor(monitor_);
}

}  // namespace quarl::input::fn_key
