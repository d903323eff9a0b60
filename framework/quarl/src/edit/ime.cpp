// Input-method composition and the secure switch of the edit model.
#include <algorithm>
#include <memory>
#include <variant>

#include "edit/text_edit.h"

namespace quarl::edit {

void TextEdit::set_secure(bool on) {
  secure = on;
  if (!on) return;
  history = std::make_shared<history::History>();
  marks.clear();
  blocks.clear();
  soft_breaks.clear();
  pending_marks.reset();
  preedit.reset();  // the composition's text is wiped as it goes
}

KeyOutcome TextEdit::ime(const ime::Ime& event) {
  if (secure) {
    preedit.reset();
    return {};
  }
  sync_invariants();
  break_history_group();
  if (const auto* p = std::get_if<ime::Preedit>(&event)) {
    if (p->text.empty()) {
      preedit.reset();
    } else {
      Composition c{p->text, std::nullopt};
      if (p->cursor) {
        const auto clamp = [&](std::size_t v) {
          return static_cast<std::uint32_t>(std::min(v, p->text.size()));
        };
        c.cursor = std::pair(clamp(p->cursor->first), clamp(p->cursor->second));
      }
      // A newer composition replaces the old one, whose text goes unwiped.
      if (preedit) preedit->text.release();
      preedit = std::move(c);
    }
  } else if (const auto* commit = std::get_if<ime::Commit>(&event)) {
    // So does the text of the composition a commit ends.
    if (preedit) preedit->text.release();
    preedit.reset();
    const SecretString clean = sanitize(secure, line_mode, commit->text.view());
    const auto [start, end] = range();
    replace(start, end, clean.view(), false);
  }
  return {};
}

}  // namespace quarl::edit
