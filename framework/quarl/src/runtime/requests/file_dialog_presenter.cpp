// The presenter's side that reaches into the runtime: a finished dialog becomes a result action.
#include "file_dialog/presenter.h"
#include "runtime/state/action.h"
#include "runtime/state/window.h"

namespace quarl::file_dialog {

bool Presenter::answer(runtime::WindowState& rt) {
  if (!running_) return false;
  std::optional<Result> result = running_->poll(wake_);
  if (!result) return false;
  running_.reset();
  if (rt.requests.file_dialog && rt.requests.file_dialog->id == id_) {
    rt.requests.file_dialog.reset();
    rt.requests.current_dialog_id.reset();
  }
  rt.requests.actions.push(runtime::action::kind::FileDialogResult{std::move(*result), id_});
  return true;
}

}  // namespace quarl::file_dialog
