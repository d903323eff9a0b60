// The pop-up presenter's side that reads and answers the runtime: which request shows next, and
// where its answer goes.
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "el/tx.h"
#include "popup_menu/popup_menu.h"
#include "popup_menu/presenter.h"
#include "runtime/requests/popup_dispatch.h"
#include "runtime/state/window.h"

namespace quarl::popup_menu {

namespace {
// Bounds the cancelling loop, since each cancelled menu's callback may queue another.
constexpr int kMostCancels = 64;
}  // namespace

// Keeps taking requests until one is on screen, one has to wait for its frame, or none can be
// taken. True means that something was taken or is waiting.
bool Presenter::open(runtime::WindowState& rt, bool window, bool may_show) {
  bool took = false;
  for (;;) {
    // A menu hanging from an element waits for the frame that lays the element out.
    if (window && may_show && !rt.requests.popup_open && !rt.requests.popup_requests.empty() &&
        std::holds_alternative<PopupAnchor>(rt.requests.popup_requests.front().anchor) && rt.dirty)
      return true;
    auto taken = take_popup(rt);
    if (std::holds_alternative<std::monostate>(taken)) return took;
    took = true;
    auto* show = std::get_if<Show>(&taken);
    // Without a window, permission to show or a tracker, or when the tracker fails, the request is
    // cancelled below and the next one is tried.
    if (show && window && may_show && tracker_) {
      auto session = std::make_shared<Session>();
      if (tracker_->show(*show, session, waker_)) {
        session_ = std::move(session);
        return true;
      }
    }
    (void)resolve_popup(rt, std::nullopt);
  }
}

bool Presenter::answer(runtime::WindowState& rt) {
  if (!session_) return false;
  if (tracker_) tracker_->collect();
  // The outer optional tells whether an answer has come, the inner one which item; an empty inner
  // one is a cancel.
  std::optional<std::optional<std::string>> answer = session_->take_answer();
  if (!answer) return false;
  session_.reset();
  // A failed pick leaves the request at the front, so it is cancelled; otherwise popup_open would
  // stay set and block the queue.
  if (auto done = resolve_popup(rt, *answer); !done) {
    const std::string line = "quarl: " + done.error().display() + "\n";
    std::fputs(line.c_str(), stderr);
    (void)resolve_popup(rt, std::nullopt);
  }
  return true;
}

void Presenter::cancel(runtime::WindowState& rt) {
  ++cancels_;
  stop();
  int answered = 0;
  while (answered < kMostCancels && resolve_popup(rt, std::nullopt)) ++answered;
  // At the limit the remaining requests are cleared without their callbacks being run.
  if (answered < kMostCancels) return;
  const std::string line =
      "quarl: pop-up menu callbacks kept asking for menus while their window went away; "
      "dropping " +
      std::to_string(rt.requests.popup_requests.size()) + "\n";
  std::fputs(line.c_str(), stderr);
  rt.requests.popup_requests.clear();
  rt.requests.popup_open = false;
}

}  // namespace quarl::popup_menu
