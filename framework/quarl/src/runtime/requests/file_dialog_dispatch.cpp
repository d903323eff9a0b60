// The runtime's side of its file dialogs going unanswered: refused while the window is hidden,
// cancelled when it goes away.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "runtime/state/action.h"
#include "runtime/window_state.h"

namespace quarl::runtime {

namespace {

// Callbacks that open a dialog again from their answer would keep a closing window's loop going.
constexpr int kMostCancelledAnswers = 64;

bool is_dialog_answer(const action::Queued& q) {
  return std::holds_alternative<action::kind::FileDialogResult>(q.action);
}

}  // namespace

void WindowState::refuse_file_dialog(std::string_view message) {
  if (!requests.file_dialog) return;
  const std::uint64_t id = std::exchange(requests.file_dialog, std::nullopt)->id;
  requests.actions.push(action::kind::FileDialogResult{
      std::unexpected(file_dialog::FileDialogError{std::string(message)}), id});
}

void WindowState::cancel_file_dialogs() {
  for (int answered = 0;; ++answered) {
    if (requests.file_dialog) {
      const std::uint64_t id = std::exchange(requests.file_dialog, std::nullopt)->id;
      requests.actions.push(action::kind::FileDialogResult{std::optional<std::string>(), id});
    }
    const auto& queued = requests.actions.entries();
    const auto first = std::find_if(queued.begin(), queued.end(), is_dialog_answer);
    if (first == queued.end()) return;
    if (answered == kMostCancelledAnswers) {
      std::fprintf(stderr,
                   "quarl: file dialog callbacks kept asking for dialogs while their window went "
                   "away; dropping %zu\n",
                   requests.file_dialog_replies.size());
      requests.file_dialog.reset();
      requests.file_dialog_replies.clear();
      requests.actions.retain([](const action::Queued& q) { return !is_dialog_answer(q); });
      return;
    }
    auto answer = std::get<action::kind::FileDialogResult>(
        requests.actions.remove(static_cast<std::size_t>(first - queued.begin())));
    el::tx::Tx sink = transaction();
    run_file_dialog(answer.dialog_id, std::move(answer.result), sink);
    latch_requests(sink);
    action::merge(requests.tx, std::move(sink));
    dirty = true;
  }
}

}  // namespace quarl::runtime
