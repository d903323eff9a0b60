/*
 * Allocates one block for the members bound to the header's public references, so types that are
 * only forward-declared there need be complete only here.
 */
#include "runtime/state/requests.h"

#include "clipboard/clipboard.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "popup_menu/popup_menu.h"
#include "runtime/state/action.h"

namespace quarl::runtime {

struct RequestState::Parts {
  action::ActionQueue actions;
  el::tx::Tx tx;
  Wakes pending_wakes;
  Deferred deferred_actions;
  std::optional<Poll> poll;
  clipboard::Pending clipboard_pending;
  std::deque<popup_menu::Request> popup_requests;
  std::optional<file_dialog::Pending> file_dialog;
};

// parts_ is declared before the references, so it is built first; moved below them, they would be
// bound through a pointer not yet constructed.
RequestState::RequestState()
    : parts_(std::make_unique<Parts>()),
      actions(parts_->actions),
      tx(parts_->tx),
      pending_wakes(parts_->pending_wakes),
      deferred_actions(parts_->deferred_actions),
      poll(parts_->poll),
      clipboard_pending(parts_->clipboard_pending),
      popup_requests(parts_->popup_requests),
      file_dialog(parts_->file_dialog) {}

RequestState::~RequestState() = default;

}  // namespace quarl::runtime
