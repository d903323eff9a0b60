/*
 * Owns, behind one allocation, the parts of the input state whose types the header only
 * forward-declares, and binds the public reference members to them.
 */
#include "runtime/state/input.h"

#include "edit/history.h"
#include "el/input.h"
#include "el/tx.h"
#include "runtime/state/input_click.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/selection.h"

namespace quarl::runtime {

struct InputState::Parts {
  std::optional<physical_dispatch::HeldKey> held_key;
  input_click::InputClick input_click;
  selectable::Held held;
  selectable::Heard heard;
  std::optional<FocusFn> focus_fn;
};

// `parts_` is declared ahead of the references, so it exists when they bind.
InputState::InputState()
    : parts_(std::make_unique<Parts>()),
      held_key(parts_->held_key),
      input_click(parts_->input_click),
      held(parts_->held),
      heard(parts_->heard),
      focus_fn(parts_->focus_fn) {}

InputState::~InputState() = default;

}  // namespace quarl::runtime
