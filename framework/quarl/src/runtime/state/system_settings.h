// The system settings a window reads: its scroll-bar host, an identity and three switches.
#pragma once

#include <cstdint>

namespace quarl::runtime::system_settings {

struct ScrollBarHost {
  std::uint64_t id = 0;
  bool overlay = true;
  bool paging = false;
  bool automatic = true;
};

// The next id of the process-wide counter; the first is 1. Safe from any thread.
std::uint64_t next_scroll_bar_host_id();

}  // namespace quarl::runtime::system_settings
