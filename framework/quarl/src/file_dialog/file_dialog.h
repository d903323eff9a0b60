// File-dialog requests: the request a handler makes, shared until the runtime takes it. Included
// where the request sink is complete (el/tx.h exports it), as the callback's type needs it.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "erased_state/states.h"
#include "file_dialog/pending.h"
#include "quarl_base/rc.h"

// The elements' request sink, which sits above this module: only references to it pass here.
namespace quarl::el::tx {
class Tx;
}  // namespace quarl::el::tx

namespace quarl::file_dialog {

using Callback = std::move_only_function<void(states::States&, Result, el::tx::Tx&)>;

struct Request {
  FileDialogKind kind = FileDialogKind::Open;
  FileDialogOptions options;
  Callback callback;
};

// A request shared between the handler's transaction and the runtime.
class Call {
 public:
  explicit Call(Request request) : cell_(make_rc<std::optional<Request>>(std::move(request))) {}
  // The request, once; none when already taken.
  std::optional<Request> take() const { return std::exchange(*cell_, std::nullopt); }

 private:
  Rc<std::optional<Request>> cell_;
};

}  // namespace quarl::file_dialog
