// The Settings window's form widgets: a titled card of rows, form and icon rows, paragraphs,
// captions, a copyable code block and the outcome line of the last action.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "text/icon.h"

namespace oculet_mcp_gui::settings {

// How long a code block shows "Copied", and when the window is woken to take it back.
inline constexpr std::chrono::milliseconds kCopiedFor{1500};
inline constexpr std::chrono::milliseconds kCopiedWake{1550};

quarl::el::El section(const Theme& theme, std::optional<std::string_view> title,
                      std::vector<quarl::el::El> rows, std::optional<quarl::el::El> footer);
quarl::el::El form_row(const Theme& theme, std::string_view label,
                       std::optional<std::string_view> detail, quarl::el::El control);
quarl::el::El label_row(const Theme& theme, const quarl::text::icon::IconSource& glyph,
                        std::string_view text);
quarl::el::El prose(const Theme& theme, std::string_view text);
quarl::el::El caption(const Theme& theme, std::string_view text);
// `key` names the block, and the copy while it shows.
quarl::el::El code(const Theme& theme, const Settings& state, std::string_view key,
                   std::string_view text);
// None without a message.
std::optional<quarl::el::El> note(const Theme& theme, const Settings& state);

// The code block's Copy: the text to the clipboard, "Copied" for a while, or the error as the
// outcome line.
void copy(Settings& state, quarl::el::tx::Tx& tx, std::string_view key, std::string_view text);

}  // namespace oculet_mcp_gui::settings
