// The copy service behind every copy button of the panel and the Settings window.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "el/tx.h"

namespace oculet_mcp_gui {

// Puts `text` on the desktop's clipboard as plain text, unchanged: on X11 the app's clipboard
// worker takes the CLIPBOARD selection when the frame ends and holds it while the app runs. The
// error says why nothing was copied.
std::expected<void, std::string> put_on_clipboard(quarl::el::tx::Tx& tx, std::string_view text);

}  // namespace oculet_mcp_gui
