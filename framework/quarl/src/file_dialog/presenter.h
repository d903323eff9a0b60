// The presenter of a window's file dialogs: it holds the window's waker and is stopped when the
// window's menus are cancelled. Native dialogs are not part of this build.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace quarl::file_dialog {

// What a dialog shown over a window answers at once in this build.
inline constexpr std::string_view NO_DIALOGS =
    "file dialogs need Quarl's native-file-dialog feature";

class Presenter {
 public:
  Presenter() = default;
  explicit Presenter(std::function<void()> waker) : waker_(std::move(waker)) {}
  // Runs the stop callback: a dialog in flight is abandoned.
  void stop() { ++stops_; }
  std::uint32_t stops() const { return stops_; }
  bool connected() const { return bool(waker_); }

 private:
  std::function<void()> waker_;
  std::uint32_t stops_ = 0;
};

}  // namespace quarl::file_dialog
