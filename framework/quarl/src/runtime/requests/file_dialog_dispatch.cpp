// The runtime's side of its file dialogs going unanswered: refused while the window is hidden,
// cancelled when it goes away.
#include "runtime/requests/file_dialog_dispatch.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/routing.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

namespace {

// Callbacks that open a dialog again from their answer would keep a closing window's loop going.
constexpr int kMostCancelledAnswers = 64;

bool is_dialog_answer(const action::Queued& q) {
  return std::holds_alternative<action::kind::FileDialogResult>(q.action);
}

}  // namespace

void refuse_file_dialog(RequestState& requests, std::string_view message) {
  if (!requests.file_dialog) return;
  // The request is cleared as its id is taken, so it gets one answer; the id leads that answer to
  // its callback.
  const std::uint64_t id = std::exchange(requests.file_dialog, std::nullopt)->id;
  // The refusal is only queued here; the callback runs when the action is handled.
  requests.actions.push(action::kind::FileDialogResult{
      std::unexpected(file_dialog::FileDialogError{std::string(message)}), id});
}

void cancel_file_dialogs(WindowState& w) {
  // Each round cancels the open request, if there is one, and runs one queued answer. A callback
  // may ask for another dialog, so the loop goes on until no answer is left.
  for (int answered = 0;; ++answered) {
    if (w.requests.file_dialog) {
      const std::uint64_t id = std::exchange(w.requests.file_dialog, std::nullopt)->id;
      // An empty optional reports a cancelled dialog, where refuse_file_dialog sends an error.
      w.requests.actions.push(action::kind::FileDialogResult{std::optional<std::string>(), id});
    }
    const auto& queued = w.requests.actions.entries();
    // Answers queued before this call are delivered too, in queue order, and other actions stay
    // queued.
    const auto first = std::find_if(queued.begin(), queued.end(), is_dialog_answer);
    if (first == queued.end()) return;
    // Rounds 0 to 63 each run a callback, so the limit is met after 64 of them with another answer
    // still waiting.
    if (answered == kMostCancelledAnswers) {
      std::fprintf(stderr,
                   "quarl: file dialog callbacks kept asking for dialogs while their window went "
                   "away; dropping %zu\n",
                   w.requests.file_dialog_replies.size());
      w.requests.file_dialog.reset();
      w.requests.file_dialog_replies.clear();
      w.requests.actions.retain([](const action::Queued& q) { return !is_dialog_answer(q); });
      return;
    }
    // The answer leaves the queue before its callback runs, as new requests may change the queue
    // and `first` would no longer hold.
    auto answer = std::get<action::kind::FileDialogResult>(
        w.requests.actions.remove(static_cast<std::size_t>(first - queued.begin())));
    el::tx::Tx sink = begin_transaction(w.input, w.motion, w.tooling);
    run_file_dialog(w, answer.dialog_id, std::move(answer.result), sink);
    // A dialog the callback asked for is latched here, where the next round finds and cancels it.
    latch_requests(w, sink);
    action::merge(w.requests.tx, std::move(sink));
    w.dirty = true;
  }
}

}  // namespace quarl::runtime
