/*
 * Records what a handler asks for in the sink's lists and fields and carries none of it out here.
 * Requests kept in lists pile up in call order, so asking twice queues two entries. The window
 * request and the clipboard write each hold one value: the first keeps the stronger request, the
 * second the latest.
 */
#include "el/tx.h"

#include "file_dialog/file_dialog.h"
#include "open_url/open_url.h"
#include "popup_menu/popup_menu.h"

namespace quarl::el::tx {

// Defaulted here because the sink holds vectors of types the header only forward-declares;
// building, moving and freeing them needs the complete types included above.
Tx::Tx() = default;
Tx::~Tx() = default;
Tx::Tx(Tx&&) noexcept = default;
Tx& Tx::operator=(Tx&&) noexcept = default;

void Tx::scroll_page(std::string_view key, std::int32_t pages) {
  page_scrolls.emplace_back(std::string(key), pages);
}

void Tx::scroll_into_view(std::string_view key) {
  reveals.push_back(reveal::ScrollReveal{std::string(key), std::nullopt, false, false});
}

void Tx::keep_in_place(std::string_view key) { keeps.push_back(hold::Keep{std::string(key)}); }

void Tx::scroll_to_bottom(std::string_view key) { scroll_bottoms.emplace_back(key); }

void Tx::scroll_to_instant(std::string_view key, float x, float y) {
  scrolls.push_back(scroll_request::ScrollRequest{std::string(key), x, y, std::nullopt, false});
}

void Tx::add_popup(popup_menu::PopupMenu menu, std::string_view anchor, PopupChoice choice) {
  popups.emplace_back(popup_menu::Request{std::move(menu), popup_menu::PopupAnchor(anchor),
                                          std::make_unique<popup_menu::Choice>(std::move(choice)),
                                          nullptr});
}

void Tx::add_pick_read(PickRead read) { pick_reads.push_back(std::move(read)); }

void Tx::open_playground_at(std::string story, std::optional<std::string> variant) {
  playground.emplace_back(playground::request::OpenAt{std::move(story), std::move(variant)});
}

void Tx::open_playground() { playground.emplace_back(playground::request::Open{}); }

void Tx::close_playground() { playground.emplace_back(playground::request::Close{}); }

void Tx::toggle_playground() { playground.emplace_back(playground::request::Toggle{}); }

void Tx::wake_after(std::chrono::nanoseconds delay) { wakes.push_back(Duration::from(delay)); }

// 1.5 queues one second and 500000000 nanoseconds. A negative delay still queues a wake, with a
// delay of zero.
void Tx::wake_after(double seconds) {
  if (auto d = Duration::checked(seconds)) wakes.push_back(*d);
}

// Goes through larger so that a Stronger request already held is not lowered to Close.
void Tx::close_window() { window = larger(window, WindowRequest::Close); }

void Tx::cancel_pointer() { pointer_cancel = true; }

void Tx::copy(std::string_view text) { copy_rich(clipboard::ClipboardContent::make(text)); }

void Tx::copy_rich(clipboard::ClipboardContent content) {
  clipboard_write = clipboard::ClipboardWrite{std::move(content), std::nullopt, nullptr};
}

std::shared_ptr<clipboard::Slot> Tx::copy_secret(std::string_view text,
                                                 std::chrono::nanoseconds expires_after) {
  // The write takes the single clipboard slot of the sink, so a later copy in the same transaction
  // replaces the secret.
  clipboard::SecretCopy secret = clipboard::secret_copy(text, expires_after);
  clipboard_write = std::move(secret.write);
  // A member of a local is not moved implicitly on return, hence the explicit move.
  return std::move(secret.slot);
}

void Tx::paste() { paste_into_focus = true; }

}  // namespace quarl::el::tx
