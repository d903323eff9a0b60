// The presenter of a window's pop-up menus. No native menu opens here: it only keeps count of the
// cancels the window host asks for.
#pragma once

#include <cstdint>

namespace quarl::popup_menu {

class Presenter {
 public:
  // Cancels the open menu and drops the queued requests.
  void cancel() { ++cancels_; }
  std::uint32_t cancels() const { return cancels_; }

 private:
  std::uint32_t cancels_ = 0;
};

}  // namespace quarl::popup_menu
