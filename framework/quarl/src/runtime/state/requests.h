// Requests: the actions queued for handlers, the transaction they write into, and what handlers
// asked of the window and the platform (wakes, clipboard, menus, dialogs, drags, window changes).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drag_out/drag_out.h"
#include "el/tx_fwd.h"
#include "file_dialog/pending.h"
#include "open_url/open_url.h"
#include "quarl_base/rc.h"
#include "quarl_motion/value.h"
#include "runtime/state/app_state.h"
#include "runtime/state/timer_wake.h"
#include "runtime/state/titlebar.h"
#include "runtime/state/window_requests.h"
#include "titlebar/chrome.h"
#include "titlebar/titlebar_set.h"
#include "tooling/chrome.h"

namespace quarl::clipboard {
struct Memory;
struct Pending;
namespace content {
struct ClipboardContent;
}
}  // namespace quarl::clipboard
namespace quarl::popup_menu {
struct Request;
}
namespace quarl::el::tx {
class Tx;
enum class WindowRequest : std::uint8_t;
}  // namespace quarl::el::tx
namespace quarl::runtime {
class Wakes;
}
namespace quarl::runtime::action {
class ActionQueue;
struct Deferred;
}  // namespace quarl::runtime::action

namespace quarl::runtime {

struct RequestState {
  RequestState();
  ~RequestState();
  RequestState(const RequestState&) = delete;
  RequestState& operator=(const RequestState&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;

 public:
  action::ActionQueue& actions;
  el::tx::Tx& tx;
  Wakes& pending_wakes;
  using Deferred = action::Deferred;
  Deferred& deferred_actions;
  std::optional<Poll>& poll;
  timer_wake::TimerWake timer_wake;
  std::optional<double> timer_frame_due;
  // The clear flag, the pending write, paste and read ids, emptied by each flush.
  clipboard::Pending& clipboard_pending;
  std::vector<std::pair<std::uint64_t,
                        std::move_only_function<void(
                            states::States&, clipboard::content::ClipboardContent, el::tx::Tx&)>>>
      clipboard_reads;
  // The copied text and its (byte range, text) pieces.
  std::optional<
      std::pair<std::string, std::vector<std::pair<std::array<std::uint32_t, 2>, std::string>>>>
      pending_copy;
  // The memory board of headless runs, answering inside the frame.
  std::shared_ptr<clipboard::Memory> clipboard_memory;
  std::uint64_t next_clipboard_read = 1;
  std::vector<std::string> copy_pills;
  std::deque<popup_menu::Request>& popup_requests;
  bool popup_open = false;  // the front request is shown (or counted as shown headless)
  std::optional<file_dialog::Pending>& file_dialog;
  // The callbacks (file_dialog::Callback) of the dialogs not answered yet.
  std::vector<std::pair<std::uint64_t, std::move_only_function<void(
                                           states::States&, file_dialog::Result, el::tx::Tx&)>>>
      file_dialog_replies;
  std::uint64_t next_file_dialog = 1;
  std::optional<std::uint64_t> current_dialog_id;  // the id of `file_dialog`
  bool dialog_answered = false;
  bool overlay = false;  // an overlay window: it opens no file dialogs
  // Links requested during frames open only when set, which nothing here does; else they are
  // recorded, oldest first.
  bool opens_links = false;
  std::vector<std::string> recorded_links;
  open_url::Opener link_opener = open_url::Opener::standard();
  std::optional<drag_out::Pending> drag_out;
  Rc<std::vector<std::pair<std::string, drag_out::DragOutcome>>> drag_outcomes;
  std::uint32_t open_drags = 0;  // drag starts whose end is not queued yet

  // The window: what the host is asked to do with it.
  std::optional<el::tx::WindowRequest> window_request;
  bool minimize = false;
  bool toggle_maximized = false;
  bool toggle_full_screen = false;
  window_requests::Title title;
  titlebar::Titlebar titlebar;  // presses on the title bar
  // The view's own title-bar setting, laid over the window's.
  quarl::titlebar::TitlebarSet titlebar_set;
  // A headless window's chrome and the window setting it was built from (`headless_chrome`).
  std::optional<tooling::Chrome> chrome;
  std::optional<quarl::titlebar::TitleBar> window_titlebar;
  // The width the title-bar buttons take from the left, and (that width, 0, the reserved
  // title-bar height); both feed the memo environment.
  float titlebar_inset = 0;
  quarl::titlebar::ChromeInsets chrome_insets;
  // The window frame the host moves the window to.
  struct WindowFrameRequest {
    el::tx::FrameRequestKind kind = el::tx::FrameRequestKind::Absent;
    quarl_motion::value::Rect frame{};
    bool animate = false;
    std::optional<double> animation{};  // seconds, when animated
    bool second_flag = false;
  };
  std::optional<WindowFrameRequest> window_frame;
};

}  // namespace quarl::runtime
