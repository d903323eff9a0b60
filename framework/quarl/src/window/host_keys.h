// The key routing's view of a host: its runtime's key entry points and its clipboard.
#pragma once

#include "window/keys/route.h"

namespace quarl::window {

class Host;

class HostKeys final : public keys::KeyTarget {
 public:
  explicit HostKeys(Host& host) : host_(host) {}
  bool releases_wanted() override;
  bool physical_then(const keys::Observation& observation, std::optional<edit::keys::KeyEvent> key,
                     std::optional<char32_t> base,
                     std::optional<native_menu::Unhandled> unhandled) override;
  bool physical_observation(const keys::Observation& observation) override;
  // Records the observation and queues it as a physical action, whatever the queue holds.
  void physical_input(const keys::Observation& observation);
  bool key_up(edit::keys::KeyEvent key) override;
  bool accepts_paste() override;
  void read_paste() override;
  void push_repeat(edit::keys::KeyEvent key) override;
  void queue_key(edit::keys::KeyEvent key) override;
  void push_ime(edit::ime::Ime ime) override;
  bool stale() override;
  std::optional<quarl::Rect> ime_area() override;
  bool focused_secure() override;

 private:
  Host& host_;
};

}  // namespace quarl::window
