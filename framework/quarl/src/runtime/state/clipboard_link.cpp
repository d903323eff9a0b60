/*
 * Moves clipboard work between the runtime's pending requests and either a window client or an
 * in-memory board. A flush takes the pending requests out of the runtime; the board's answers are
 * queued within that same call, while the client's are collected by receive. Both routes end in
 * push, which turns each reply into an action on the runtime's queue.
 */
#include "runtime/state/clipboard_link.h"

#include <utility>
#include <vector>

#include "el/handler_set.h"
#include "el/input.h"
#include "runtime/state/action.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

namespace clipboard_link {
namespace {

// The pending paste learns its forms at the flush, from the tree as it stands then.
clipboard::Pending take_pending(WindowState& rt) {
  // Leaves empty requests behind, so the next flush does not send these again.
  clipboard::Pending pending = std::exchange(rt.requests.clipboard_pending, {});
  if (pending.paste)
    pending.paste->forms =
        paste_forms(rt.input, rt.motion, rt.layout, rt.playground, pending.paste->target);
  return pending;
}

}  // namespace

void push(WindowState& rt, clipboard::Reply reply) {
  if (const auto* read = std::get_if<clipboard::purpose::Read>(&reply.purpose)) {
    rt.requests.actions.push(action::kind::ClipboardData{std::move(reply.content), read->id});
    return;
  }
  // A purpose that is not Read has to be Paste, or std::get throws.
  auto& paste = std::get<clipboard::purpose::Paste>(reply.purpose);
  rt.requests.actions.push(action::kind::Paste{std::move(reply.content), std::move(paste.target)});
}

void flush_memory(WindowState& rt) {
  // Returns before anything is taken, so without a board the requests stay pending.
  if (!rt.requests.clipboard_memory) return;
  clipboard::MemoryClipboard board(rt.requests.clipboard_memory);
  clipboard::Pending pending = take_pending(rt);
  for (clipboard::Reply& reply : clipboard::flush_memory(board, pending))
    push(rt, std::move(reply));
}

void flush(WindowState& rt, clipboard::Client& client) {
  if (rt.requests.clipboard_memory) return flush_memory(rt);
  clipboard::Pending pending = take_pending(rt);
  client.flush(pending);
}

void read(WindowState& rt, clipboard::Client& client) {
  std::optional<std::string> target = paste_target(rt.input, rt.motion, rt.layout);
  // Has to run before target is moved into the purpose below.
  const clipboard::Forms forms = paste_forms(rt.input, rt.motion, rt.layout, rt.playground, target);
  std::optional<clipboard::MemoryClipboard> memory;
  // Declared out here so the board outlives the read call, which gets only a pointer to it.
  if (rt.requests.clipboard_memory) memory.emplace(rt.requests.clipboard_memory);
  client.read(clipboard::purpose::Paste{std::move(target), forms}, memory ? &*memory : nullptr);
}

bool receive(WindowState& rt, clipboard::Client& client) {
  std::vector<clipboard::Reply> replies;
  const bool any = client.receive(replies);
  for (clipboard::Reply& reply : replies) push(rt, std::move(reply));
  return any;
}

}  // namespace clipboard_link
}  // namespace quarl::runtime
