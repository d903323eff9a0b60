// The Settings window's view: the title band with the current tab's name and the tab strip, a
// hairline and the selected tab's page; its key handler and its segmented control.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "edit/keys.h"
#include "el/el.h"
#include "el/tx.h"
#include "runtime/state/app_state.h"
#include "settings/settings.h"
#include "settings/theme.h"

namespace oculet_mcp_gui::settings {

quarl::el::El view(Settings& state, const quarl::runtime::ViewContext& cx);

// The tab strip; a press selects its tab and clears the outcome line.
quarl::el::El toolbar(const Theme& theme, const Settings& state);

// Command-"w" closes the window; every other key travels on.
bool keys(Settings& state, const quarl::edit::keys::KeyEvent& key, quarl::el::tx::Tx& tx);

// The selected tab's page.
quarl::el::El page(const Theme& theme, Settings& state);

namespace segment {
// The track ("seg-" + key) and one segment ("seg-" + key + "-" + label) of a segmented control.
quarl::el::El track(const Theme& theme, std::string_view key);
quarl::el::El item(const Theme& theme, std::string_view key, std::string_view label, bool selected);
}  // namespace segment

// One equal segment per option, the one equal to `current` selected; a press calls
// `select(state, value)`.
template <class T, class F>
quarl::el::El segmented(const Theme& theme, std::string_view key,
                        std::span<const std::pair<T, std::string_view>> options, const T& current,
                        F select) {
  quarl::el::El row = segment::track(theme, key);
  for (const auto& [value, label] : options) {
    row = std::move(row).child(
        segment::item(theme, key, label, value == current)
            .on_press_tx([select, value](Settings& s, quarl::el::tx::Tx&) { select(s, value); }));
  }
  return row;
}

}  // namespace oculet_mcp_gui::settings
