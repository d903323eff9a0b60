// The runtime's side of the clipboard: its pending requests flushed to the window's client or,
// in headless runs, to the memory board, and the answers turned into actions.
#pragma once

#include <optional>
#include <string>

#include "clipboard/native.h"

namespace quarl::runtime {
struct WindowState;
}

namespace quarl::runtime::clipboard_link {

// A read's answer becomes the clipboard-read action, any other the paste action.
void push(WindowState& rt, clipboard::Reply reply);
// The headless flush: with a memory board everything pending is answered at once into actions.
void flush_memory(WindowState& rt);
// Sends what is pending to the worker (the memory board when the runtime has one).
void flush(WindowState& rt, clipboard::Client& client);
// Starts a paste into the focused input, as the paste key does.
void read(WindowState& rt, clipboard::Client& client);
// Turns the answers that arrived into actions; true when any did or something changed.
bool receive(WindowState& rt, clipboard::Client& client);

}  // namespace quarl::runtime::clipboard_link
