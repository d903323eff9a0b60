// Paste routing: who takes a paste, the forms its clipboard read fetches, the input a read is made
// for, and applying the clipboard's answer to the focused input.
#include "runtime/input/paste.h"

#include <optional>
#include <string>

#include "clipboard/clipboard.h"
#include "edit/text_edit.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/routing.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

bool accepts_paste(const InputState& input, const MotionState& motion, const LayoutState& layout,
                   const PlaygroundState& playground) {
  if (paste_target(input, motion, layout)) return true;
  return app_paste_handler(input, layout, playground).has_value();
}

bool with_focused_state(WindowState& w, const clipboard::content::ClipboardContent& content,
                        el::tx::Tx& sink) {
  const std::optional<FocusedInput> focused = focused_input(w.input, w.motion, w.layout);
  if (!focused) return false;
  const PasteHandler own = focused->input->on_paste;
  return focused_edit(
      w,
      [&](edit::TextEdit& model) -> edit::KeyOutcome {
        if (own) {
          states::States st = handler_states(w);
          if (own(st, content, sink)) return {};
        }
        if (content.html && model.rich && !model.secure) {
          return content.pills_trusted ? model.paste_html_with_pills(*content.html, content.text)
                                       : model.paste_html(*content.html, content.text);
        }
        // Other forms paste nothing; so does an empty clipboard, or a read that failed, which
        // must not delete the selection.
        if (!content.text.empty()) return model.paste(content.text);
        return {};
      },
      sink);
}

}  // namespace quarl::runtime
