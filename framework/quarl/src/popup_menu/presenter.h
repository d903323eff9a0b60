// The presenter of a window's pop-up menus: it takes the runtime's front request, shows it through
// the platform's menu tracking and hands the answer back when the loop drains. Without a tracker
// each request is answered as dismissed; the scripted tracker answers as a script would.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "popup_menu/popup_menu.h"

namespace quarl::runtime {
struct WindowState;
class Runtime;
}  // namespace quarl::runtime

namespace quarl::popup_menu {

enum class Phase : std::uint8_t { Pending, Open, Answered, Taken };

// One shown menu: scheduled, tracking, closed with its answer, or collected (or stopped).
class Session {
 public:
  Phase phase() const { return phase_; }
  // Tracking begins; only a pending session opens.
  bool open();
  // The menu closed with a pick or nothing; only a pending or open session takes it.
  bool answer(std::optional<std::string> id);
  // The answer once the menu closed; the session is then collected.
  std::optional<std::optional<std::string>> take_answer();
  void stop() { phase_ = Phase::Taken; }

 private:
  Phase phase_ = Phase::Pending;
  std::optional<std::string> answer_;
};

using Waker = std::function<void()>;

// The platform's menu tracking.
class MenuTracker {
 public:
  virtual ~MenuTracker() = default;
  // Shows the menu; false when it cannot. The session hears the answer, then `wake` runs.
  virtual bool show(const Show& show, const std::shared_ptr<Session>& session, Waker wake) = 0;
  // Closes a menu still tracking, without a pick.
  virtual void cancel_tracking() = 0;
  // Hands an answer that tracking elsewhere reached to its session; on the window's thread,
  // before the answer is taken.
  virtual void collect() {}
};

// Answers each menu it shows with the next scripted answer (an id, or none to dismiss); without
// one the menu stays open until `pick` or a cancel.
class ScriptedTracker final : public MenuTracker {
 public:
  std::deque<std::optional<std::string>> answers;
  std::vector<Show> shown;

  bool show(const Show& show, const std::shared_ptr<Session>& session, Waker wake) override;
  void cancel_tracking() override;
  // Closes the menu tracking now with an answer.
  void pick(std::optional<std::string> id);

 private:
  std::shared_ptr<Session> tracking_;
  Waker wake_;
};

class Presenter {
 public:
  Presenter() = default;
  // `tracker` none: a screen without native menus.
  Presenter(Waker waker, MenuTracker* tracker) : waker_(std::move(waker)), tracker_(tracker) {}
  // Shows menus through `tracker` from now on, which outlives the presenter.
  void attach(Waker waker, MenuTracker* tracker) {
    waker_ = std::move(waker);
    tracker_ = tracker;
  }
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  ~Presenter() { stop(); }

  // Shows the runtime's next request, answering as dismissed those that cannot show; true when a
  // menu was shown or must wait for the coming frame.
  bool open(runtime::WindowState& rt, bool window, bool may_show);
  bool open(runtime::Runtime& rt, bool window, bool may_show);
  // Hands a closed menu's answer to the runtime; a refused pick becomes a dismissal.
  bool answer(runtime::WindowState& rt);
  bool answer(runtime::Runtime& rt);
  // Stops, then answers the open and queued requests as dismissed, 64 rounds at most.
  void cancel(runtime::WindowState& rt);
  void cancel(runtime::Runtime& rt);
  // Drops the current menu: its answer is never collected.
  void stop();
  // How many times `cancel` ran.
  std::uint32_t cancels() const { return cancels_; }
  const std::shared_ptr<Session>& session() const { return session_; }

 private:
  Waker waker_;
  MenuTracker* tracker_ = nullptr;
  std::shared_ptr<Session> session_;
  std::uint32_t cancels_ = 0;
};

}  // namespace quarl::popup_menu
