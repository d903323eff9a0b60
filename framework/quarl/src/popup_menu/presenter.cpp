#include "popup_menu/presenter.h"

#include <cstdio>
#include <utility>

#include "quarl_base/fatal.h"

namespace quarl::popup_menu {

bool Session::open() {
  if (phase_ != Phase::Pending) return false;
  phase_ = Phase::Open;
  return true;
}

bool Session::answer(std::optional<std::string> id) {
  if (phase_ != Phase::Pending && phase_ != Phase::Open) return false;
  phase_ = Phase::Answered;
  answer_ = std::move(id);
  return true;
}

std::optional<std::optional<std::string>> Session::take_answer() {
  if (phase_ != Phase::Answered) return std::nullopt;
  phase_ = Phase::Taken;
  return std::exchange(answer_, std::nullopt);
}

bool ScriptedTracker::show(const Show& menu, const std::shared_ptr<Session>& session, Waker wake) {
  // A session stopped before its turn came does not open.
  if (!session->open()) return true;
  shown.push_back(menu);
  tracking_ = session;
  wake_ = std::move(wake);
  if (!answers.empty()) {
    std::optional<std::string> next = std::move(answers.front());
    answers.pop_front();
    pick(std::move(next));
  }
  return true;
}

void ScriptedTracker::cancel_tracking() { pick(std::nullopt); }

void ScriptedTracker::pick(std::optional<std::string> id) {
  const std::shared_ptr<Session> session = std::exchange(tracking_, nullptr);
  if (!session) return;
  // What runs once the tracking ended stays on this side of the platform's menu loop.
  try {
    // A stopped session drops the pick; only a live one wakes the loop.
    if (session->answer(std::move(id)) && wake_) wake_();
  } catch (const Panic&) {
    std::fputs("quarl: pop-up menu panicked\n", stderr);
  }
}

void Presenter::stop() {
  const std::shared_ptr<Session> session = std::exchange(session_, nullptr);
  if (!session) return;
  const bool tracking = session->phase() == Phase::Open;
  session->stop();
  if (tracking && tracker_) tracker_->cancel_tracking();
}

}  // namespace quarl::popup_menu
