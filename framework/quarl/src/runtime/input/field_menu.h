// The record a text field's context menu carries until it is answered: the field, the spelling
// it offered and the settings its spelling commands change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/handler_set.h"
#include "runtime/state/window.h"

namespace quarl::runtime::field_menu {

struct FieldMenu {
  std::string key;                       // the field's key path
  std::vector<std::string> suggestions;  // in menu order
  // The current language codes when the menu was built, and who hears a new list.
  std::optional<std::pair<std::vector<std::string>, el::handler_set::LanguagesFn>> languages;
  std::array<std::uint32_t, 2> selection{};  // byte range after the press adjusted it
  std::optional<std::string> word;           // the misspelled word the selection covers
  std::optional<el::handler_set::Spellcheck> spellcheck;
};

}  // namespace quarl::runtime::field_menu

namespace quarl::runtime {

// Queues the context menu of a text input bound to the state, its spelling first; whether one
// was queued.
bool open_field_menu(WindowState& w, std::string_view key,
                     std::optional<std::array<float, 2>> local, std::array<float, 2> window,
                     el::tx::Tx& tx);

}  // namespace quarl::runtime
