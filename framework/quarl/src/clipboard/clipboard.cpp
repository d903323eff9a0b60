/*
 * Carries clipboard writes and reads from a window to a board and tracks what becomes of a secret
 * copy. secret_copy pairs a write with a Slot; flush_memory binds the write to its route and hands
 * it to MemoryClipboard, which locks the memory, wraps its Board as a Backend and lets Core act on
 * it. Core reports outcomes through the Slot, and an Unwritten guard settles a slot still Pending
 * when the write is dropped. withdraw sets the cancelled flag first and then follows the stored
 * route, so binding has to come before sending.
 */
#include "clipboard/clipboard.h"

#include <cstring>

#include "clipboard/html/sanitize.h"

namespace quarl::clipboard {

namespace content_detail {

// Covers the capacity rather than the size, since bytes of an earlier, longer value can remain
// past the current end.
void wipe_string(std::string& s) { wipe(s.data(), s.capacity()); }
void wipe_string(std::optional<std::string>& s) {
  if (s) wipe_string(*s);
}

std::uint32_t big_endian32(const std::uint8_t* p) {
  // Each byte is widened before its shift, as a plain int could not hold 0x80 << 24. The bytes 00
  // 00 01 00 give 256.
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

}  // namespace content_detail
using namespace content_detail;

namespace content {

std::optional<ClipboardImage> ClipboardImage::from_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of chunk length, 4 of
  // "IHDR", then 4 each for width and height. The reads below rely on it.
  if (bytes.size() < 24 || bytes.size() > MAX_IMAGE_BYTES) return std::nullopt;
  if (std::memcmp(bytes.data(), kSignature, 8) != 0) return std::nullopt;
  if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  const std::uint32_t width = big_endian32(bytes.data() + 16);
  const std::uint32_t height = big_endian32(bytes.data() + 20);
  if (width == 0 || height == 0) return std::nullopt;
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 and pass the limit.
  if (std::uint64_t(width) * height > MAX_IMAGE_PIXELS) return std::nullopt;
  return ClipboardImage{
      std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), width, height};
}

void ClipboardContent::wipe_forms() {
  wipe_string(text);
  wipe_string(html);
  wipe_string(rtf);
}

ClipboardContent& ClipboardContent::operator=(const ClipboardContent& other) {
  // Without this check a self-assignment would wipe the source before copying it.
  if (this == &other) return *this;
  wipe_forms();
  text = other.text;
  html = other.html;
  rtf = other.rtf;
  image = other.image;
  files = other.files;
  pills_trusted = other.pills_trusted;
  return *this;
}

ClipboardContent& ClipboardContent::operator=(ClipboardContent&& other) noexcept {
  if (this == &other) return *this;
  wipe_forms();
  text = std::move(other.text);
  html = std::move(other.html);
  rtf = std::move(other.rtf);
  image = std::move(other.image);
  files = std::move(other.files);
  pills_trusted = other.pills_trusted;
  return *this;
}

ClipboardContent ClipboardContent::make(std::string_view plain) {
  return ClipboardContent(std::string(plain));
}

ClipboardContent ClipboardContent::with_html(std::string form) && {
  wipe_string(html);
  html = std::move(form);
  return std::move(*this);
}

ClipboardContent ClipboardContent::with_rtf(std::string form) && {
  wipe_string(rtf);
  rtf = std::move(form);
  return std::move(*this);
}

std::optional<ClipboardContent> ClipboardContent::text_forms() && {
  // Tells a payload that was empty from the start, which is returned as it is, from one emptied by
  // the two removals below, which gives nothing.
  const bool had_any = !empty();
  image.reset();
  files.clear();
  if (had_any && empty()) return std::nullopt;
  return std::move(*this);
}

ClipboardContent ClipboardContent::untrusted() && {
  if (html) {
    std::string clean = html::sanitize_html(*html);
    wipe_string(html);
    html = std::move(clean);
  }
  return std::move(*this);
}

}  // namespace content

Forms forms_of(const Purpose& purpose) {
  if (const auto* paste = std::get_if<purpose::Paste>(&purpose)) return paste->forms;
  return Forms::Every;
}

void Notify::fire() const {
  // The flag is stored before the wake, so a woken thread that checks it finds it set.
  if (changed) changed->store(true);
  if (wake) wake();
}

std::shared_ptr<Slot> ClipboardWrite::slot() const {
  return unwritten ? unwritten->slot() : nullptr;
}

void ClipboardWrite::bind(const Route& route) const {
  // A write without a guard has no slot and is left alone. A second bind changes nothing, because
  // set_route keeps the first route.
  if (const std::shared_ptr<Slot> s = slot()) s->set_route(route);
}

void Slot::set(SecretState next) {
  // Declared outside the locked block so that the former state is destroyed after the mutex is
  // released.
  SecretState old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(state_, std::move(next));
  }
}

void Slot::settle(SecretState outcome) {
  std::lock_guard lock(mutex_);
  if (state_.kind == SecretState::Kind::Pending) state_ = std::move(outcome);
}

SecretState Slot::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<Route> Slot::route() const {
  std::lock_guard lock(mutex_);
  return route_;
}

bool Slot::set_route(const Route& route) {
  std::lock_guard lock(mutex_);
  if (route_) return false;
  route_ = route;
  return true;
}

Unwritten::~Unwritten() {
  if (!slot_) return;
  const bool withdrawn = slot_->cancelled.load();
  // Goes through settle, not set, so a Held or Failed that Core already recorded survives the
  // guard's end.
  slot_->settle({withdrawn ? SecretState::Kind::Cleared : SecretState::Kind::Replaced, {}});
}

SecretCopy secret_copy(std::string_view text, std::chrono::nanoseconds expires_after) {
  auto slot = std::make_shared<Slot>();
  // Copies of the write share one guard, so the slot is settled when the last of them goes. The
  // caller's own pointer keeps the slot readable after that.
  return {ClipboardWrite{ClipboardContent::make(text), expires_after,
                         std::make_shared<Unwritten>(slot)},
          slot};
}

// ---- Change tags ----

Hasher::Hasher() : key_(siphash::random_key()) {}

std::uint64_t Hasher::hash(std::string_view bytes) const {
  return siphash::hash(key_, bytes, siphash::kFast);
}

// ---- The memory board ----

namespace content_detail {

class BoardBackend final : public Backend {
 public:
  explicit BoardBackend(Board& board) : board_(board) {}

  std::uint64_t change_count() override { return board_.changes; }

  // Readable when the board has content and either its text or no other form.
  std::optional<SecretString> plain_text() override {
    const auto& c = board_.content;
    if (!c) return std::nullopt;
    if (c->text.empty() && !c->empty()) return std::nullopt;
    return SecretString(c->text);
  }

  void clear() override {
    board_.content.reset();
    ++board_.changes;
  }

  std::optional<std::string> write(const ClipboardWrite& w) override {
    // A failed write leaves both the content and the counter alone, so a secret already on the
    // board still counts as unchanged.
    if (board_.fail) return *board_.fail;
    board_.content = w.content;
    board_.content->pills_trusted = false;
    // Counts even when the same text is written again; Core recognises a replacement by this
    // number.
    ++board_.changes;
    return std::nullopt;
  }

  std::optional<ClipboardContent> read(Forms forms) override {
    const auto& c = board_.content;
    if (!c) return std::nullopt;
    if (forms == Forms::Plain) {
      if (c->text.empty() && !c->empty()) return std::nullopt;
      return ClipboardContent(c->text);
    }
    // Works on a copy because text_forms consumes its object, while the board must keep its
    // content for later reads.
    ClipboardContent copy = *c;
    if (forms == Forms::Text) return std::move(copy).text_forms();
    return copy;
  }

 private:
  Board& board_;
};

}  // namespace content_detail
using namespace content_detail;

void MemoryClipboard::handle(Request request) {
  std::lock_guard lock(memory_->mutex);
  BoardBackend board(memory_->board);
  // Ticking first lets an expired secret be cleared before the request sees the board. Core's
  // notifications run with this mutex held, so a wake callback must not call back into the same
  // memory.
  memory_->core.tick(board);
  memory_->core.handle(board, std::move(request));
}

std::optional<Reply> MemoryClipboard::answer(const Purpose& purpose) {
  std::lock_guard lock(memory_->mutex);
  BoardBackend board(memory_->board);
  memory_->core.tick(board);
  return memory_->core.answer(board, purpose);
}

void withdraw(const std::shared_ptr<Slot>& slot) {
  if (!slot) return;
  // Set before the route is looked up: a write that has no route yet is then stopped by
  // Core::write, which checks this flag.
  slot->cancelled.store(true);
  const std::optional<Route> route = slot->route();
  if (!route) return;
  if (const auto* worker = std::get_if<oculet::chan::Sender<Request>>(&route->to)) {
    worker->send(request::Clear{slot});
  } else if (const auto* memory = std::get_if<std::weak_ptr<Memory>>(&route->to)) {
    // If the memory board is already gone there is nothing left to clear.
    if (std::shared_ptr<Memory> board = memory->lock()) {
      MemoryClipboard(std::move(board)).handle(request::Clear{slot});
    }
  }
}

std::vector<Reply> flush_memory(MemoryClipboard& board, Pending& pending) {
  if (std::exchange(pending.clear, false)) board.handle(request::Clear{});
  if (pending.write) {
    ClipboardWrite write = std::move(*pending.write);
    // Moving out of an optional leaves it engaged, so it is reset here to keep the next flush from
    // writing again.
    pending.write.reset();
    // Bound before it is handled, so that a withdrawal made once the secret is on the board finds
    // its way there.
    write.bind(Route{std::weak_ptr<Memory>(board.memory())});
    board.handle(request::Write{std::move(write), std::nullopt});
  }
  std::vector<Purpose> purposes;
  if (pending.paste) purposes.emplace_back(std::move(*pending.paste));
  pending.paste.reset();
  for (std::uint64_t id : std::exchange(pending.read_ids, {})) {
    purposes.emplace_back(purpose::Read{id});
  }
  std::vector<Reply> replies;
  for (const Purpose& p : purposes) {
    // A paste that finds nothing readable adds no reply, so there can be fewer replies than
    // purposes.
    if (std::optional<Reply> reply = board.answer(p)) replies.push_back(std::move(*reply));
  }
  return replies;
}

}  // namespace quarl::clipboard
