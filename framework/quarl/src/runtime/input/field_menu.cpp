// The context menu of a text field: spelling suggestions for the misspelled word under the
// pointer, the editing commands and the spellcheck settings, queued as a pop-up request whose
// record the answer acts on.
#include "runtime/input/field_menu.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "edit/text_edit.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "popup_menu/popup_menu.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/targets.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/routing.h"
#include "runtime/state/hit.h"
#include "runtime/state/input_click.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "spell/spell.h"

namespace quarl::runtime {

bool open_field_menu(WindowState& w, std::string_view key,
                     std::optional<std::array<float, 2>> local, std::array<float, 2> window,
                     el::tx::Tx& sink) {
  const auto i = routing::node(w.layout, w.motion, key);
  if (!i || input_blocked(w.input, w.layout, *i) || !w.layout.nodes[*i].input ||
      !w.layout.nodes[*i].input->on_edit || !w.state.has_value())
    return false;
  const el::InputSpec& spec = *w.layout.nodes[*i].input;
  const auto accessor = spec.on_edit;
  const bool single = spec.single_line;
  const bool secure = spec.edit.secure;
  const bool spelling = spec.spell_check && !secure;
  const auto saved = w.input.offsets.find(key);
  const float offset = saved == w.input.offsets.end() ? 0.0f : saved->second;
  const Rc<text::engine::Layout> laid = w.layout.nodes[*i].text_layout;

  std::optional<el::handler_set::Spellcheck> spellcheck;
  el::handler_set::LanguagesFn on_languages;
  for (std::optional<std::uint32_t> at = i; at; at = w.layout.nodes[*at].parent) {
    if (!w.layout.nodes[*at].handlers.is_some()) continue;
    const el::handler_set::Handlers& h = *w.layout.nodes[*at].handlers;
    if (!spellcheck && h.spellcheck) spellcheck = h.spellcheck;
    if (!on_languages && h.on_spelling_languages) on_languages = h.on_spelling_languages;
  }

  const std::string path(key);
  if (w.input.focus != path) set_focus(w, path, false);
  states::States st = handler_states(w);
  edit::TextEdit& model = accessor(st);
  model.line_mode = single ? edit::model::LineMode::Single : edit::model::LineMode::Multi;
  const std::string_view content = model.text.view();
  if (laid && local && !model.preedit) {
    const std::uint32_t at =
        input_click::hit(model, *laid, (*local)[0] + offset, (*local)[1], w.layout.scale, single)
            .first;
    const auto [start, end] = model.range();
    if (start == end || at < start || at > end) {
      const auto word = spelling ? spell::misspelled_at(content, at) : std::nullopt;
      if (word)
        model.set_selection(static_cast<std::uint32_t>(word->first),
                            static_cast<std::uint32_t>(word->second));
      else
        model.set_caret(at);
    }
  }

  auto record = std::make_shared<field_menu::FieldMenu>();
  record->key = path;
  const auto [start, end] = model.range();
  record->selection = {start, end};
  popup_menu::PopupMenu menu;
  const auto add = [&](popup_menu::Entry entry) { menu.entries.push_back(std::move(entry)); };
  if (spelling) {
    const Rc<const spell::Ranges> words = spell::misspelled(content);
    if (std::ranges::find(*words, std::pair<std::size_t, std::size_t>(start, end)) !=
        words->end()) {
      record->word = std::string(content.substr(start, end - start));
      record->suggestions = spell::suggest(*record->word);
      for (std::size_t n = 0; n < record->suggestions.size(); ++n)
        add(popup_menu::PopupItem("suggestion-" + std::to_string(n), record->suggestions[n]));
      if (record->suggestions.empty()) {
        popup_menu::PopupItem none("no-guesses", "No Guesses Found");
        none.enabled = false;
        add(std::move(none));
      }
      add(popup_menu::Separator{});
      add(popup_menu::PopupItem("learn-spelling", "Learn Spelling"));
      add(popup_menu::Separator{});
    }
  }
  const bool can_copy = start != end && !secure;
  popup_menu::PopupItem cut("cut", "Cut"), copy("copy", "Copy");
  cut.enabled = copy.enabled = can_copy;
  add(std::move(cut));
  add(std::move(copy));
  add(popup_menu::PopupItem("paste", "Paste"));

  const std::vector<std::string> offered =
      on_languages ? spell::available_languages() : std::vector<std::string>{};
  if (spellcheck) {
    popup_menu::PopupItem toggle("spellcheck", "Spellcheck");
    toggle.checked = spellcheck->on;
    add(popup_menu::Separator{});
    add(std::move(toggle));
  }
  if (!offered.empty()) {
    std::vector<std::string> current = spell::languages();
    if (spellcheck) {
      popup_menu::PopupMenu languages;
      for (const std::string& code : offered) {
        popup_menu::PopupItem item("language-" + code, spell::language_name(code));
        item.checked = std::ranges::find(current, code) != current.end();
        item.enabled = !(current.size() == 1 && current[0] == code);
        languages.entries.emplace_back(std::move(item));
      }
      add(popup_menu::Submenu{"Spellcheck Languages",
                              make_rc<popup_menu::PopupMenu>(std::move(languages)),
                              spellcheck->on});
    }
    record->languages.emplace(std::move(current), on_languages);
  }
  record->spellcheck = std::move(spellcheck);

  sink.instant = true;
  sink.snap = true;
  log_input_line(w.tooling, "field menu " + path);
  sink.popups.emplace_back(
      popup_menu::Request{std::move(menu), popup_menu::Point{window[0], window[1]},
                          std::make_unique<popup_menu::Choice>(
                              [](states::States&, std::optional<std::string>, el::tx::Tx&) {}),
                          std::move(record)});
  return true;
}

}  // namespace quarl::runtime
