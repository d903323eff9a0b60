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

std::optional<std::uint32_t> paste_root(const InputState& input, const LayoutState& layout,
                                        const PlaygroundState& playground) {
  if (input.modal_index) {
    if (*input.modal_index < layout.nodes.size()) return input.modal_index;
    return std::nullopt;
  }
  if (playground.browser && playground.browser->stage_root) {
    if (*playground.browser->stage_root < layout.nodes.size())
      return playground.browser->stage_root;
    return std::nullopt;
  }
  return app_root(layout);
}

std::optional<AppPaste> app_paste_handler(const InputState& input, const LayoutState& layout,
                                          const PlaygroundState& playground) {
  const std::optional<std::uint32_t> root = paste_root(input, layout, playground);
  if (!root || !layout.nodes[*root].handlers->on_paste) return std::nullopt;
  return AppPaste{layout.nodes[*root].handlers->on_paste,
                  layout.nodes[*root].handlers->paste_every_form};
}

std::optional<std::string> paste_target(const InputState& input, const MotionState& motion,
                                        const LayoutState& layout) {
  const std::optional<FocusedInput> focused = focused_input(input, motion, layout);
  if (focused && focused->input->on_edit) return input.focus;
  return std::nullopt;
}

bool accepts_paste(const InputState& input, const MotionState& motion, const LayoutState& layout,
                   const PlaygroundState& playground) {
  if (paste_target(input, motion, layout)) return true;
  return app_paste_handler(input, layout, playground).has_value();
}

clipboard::Forms paste_forms(const InputState& input, const MotionState& motion,
                             const LayoutState& layout, const PlaygroundState& playground,
                             const std::optional<std::string>& target) {
  using clipboard::Forms;
  if (!target) {
    const std::optional<AppPaste> app = app_paste_handler(input, layout, playground);
    return app && app->every_form ? Forms::Every : Forms::Plain;
  }
  const el::InputSpec* spec = nullptr;
  if (const std::optional<std::uint32_t> i = routing::node(layout, motion, *target);
      i && layout.nodes[*i].input) {
    spec = layout.nodes[*i].input.get();
  } else if (const auto registered = input.inputs.find(*target); registered != input.inputs.end()) {
    spec = registered->second.get();
  }
  if (!spec) return Forms::Plain;
  if (spec->on_paste) return Forms::Every;
  return spec->edit.rich && !spec->edit.secure ? Forms::Text : Forms::Plain;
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
