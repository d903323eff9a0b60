#include "clipboard.h"

#ifdef __APPLE__
#include "setup/prefs.h"
#else
// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#endif

namespace oculet_mcp_gui {

#ifdef __APPLE__

std::expected<void, std::string> put_on_clipboard(quarl::el::tx::Tx&, std::string_view text) {
  return setup::copy_to_clipboard(text);
}

#else

namespace clipboard_detail {

// The worker opens its own connection only when the frame's write reaches it, and drops a write
// it has no board for; asking first keeps a copy that cannot land from reading as done.
bool x_server_reachable() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace clipboard_detail

std::expected<void, std::string> put_on_clipboard(quarl::el::tx::Tx& tx, std::string_view text) {
  if (!clipboard_detail::x_server_reachable()) {
    return std::unexpected("can't copy: there's no X server to hold the clipboard");
  }
  tx.copy(text);
  return {};
}

#endif

}  // namespace oculet_mcp_gui
