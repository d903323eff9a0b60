// The text-input record of a text input element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/content.h"
#include "color/color.h"
#include "edit/model.h"
#include "edit/text_edit.h"
#include "el/closure.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "text/span.h"

namespace quarl::el {

struct InputSpec {
  // Out of line: the members' code is generated once, not in every file that copies one.
  InputSpec();
  InputSpec(const InputSpec&);
  InputSpec(InputSpec&&) noexcept;
  InputSpec& operator=(const InputSpec&);
  InputSpec& operator=(InputSpec&&) noexcept;
  ~InputSpec();

  edit::TextEdit edit;
  std::string placeholder;
  std::vector<text::span::Span> extra_spans;  // in model offsets
  edit::model::RichStyle rich_style;
  color::Color placeholder_color{1, 1, 1, 0.4f};
  bool placeholder_color_set = false;
  color::Color caret_color{1, 1, 1, 1};
  bool caret_color_set = false;
  color::Color selection_color{1, 1, 1, 0.2f};
  // Makes the chip of a pill id, or none.
  Closure<std::optional<text::span::PillChip>(std::string_view)> chip_handler;
  // Makes what the chip of a pill id shows.
  Closure<text::span::PillContent(std::string_view)> chip_content_handler;
  // The application's model for this input.
  Closure<edit::TextEdit&(states::States&)> on_edit;
  // Hears the keys that reach the focused input before its edit does; true when it took one.
  Closure<bool(states::States&, const edit::keys::KeyEvent&, tx::Tx&)> on_key;
  // Called after an edit changed the model's text.
  Closure<void(states::States&, tx::Tx&)> on_change;
  // Further handlers the runtime reads.
  Closure<void(states::States&, tx::Tx&)> on_submit;
  Closure<void(states::States&, tx::Tx&)> on_cancel;
  Closure<void(states::States&, tx::Tx&)> on_focus_change;
  // Sees a paste first; true when it took it.
  Closure<bool(states::States&, const clipboard::content::ClipboardContent&, tx::Tx&)> on_paste;
  bool single_line = false;
  // Its edits may animate the window; otherwise an edit's transaction is instant.
  bool animates = false;
  // Misspelled words are marked with red dots (never in secure text).
  bool spell_check = false;
  std::uint8_t setting_a = 0;
  std::uint8_t setting_b = 2;
};

}  // namespace quarl::el
