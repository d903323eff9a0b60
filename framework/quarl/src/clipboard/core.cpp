// The clipboard worker's logic over any board: secret copies watched until they expire or are
// replaced, and the pills of this process's own last rich copy.
#include "clipboard/clipboard.h"
#include "edit/html/html.h"
#include "edit/text_edit.h"

namespace quarl::clipboard {

namespace core_detail {

using Kind = SecretState::Kind;
constexpr std::string_view kPillSpan = "<span data-pill=";

std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::string>> pills_of(
    std::string_view html) {
  return edit::html::parse_html(html).pills();
}

}  // namespace core_detail
using namespace core_detail;

std::chrono::steady_clock::time_point Core::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::optional<std::chrono::steady_clock::time_point> Core::now_plus(
    std::chrono::nanoseconds d) const {
  using Tp = std::chrono::steady_clock::time_point;
  const Tp at = now();
  // A negative duration expires at once: the next tick finds now() at or past this time.
  if (d.count() < 0) return at;
  // Compares with the room left instead of adding first, which could overflow. The empty result
  // means the secret has no expiry.
  if (d > Tp::max() - at) return std::nullopt;
  return at + std::chrono::duration_cast<Tp::duration>(d);
}

bool Core::unchanged(Backend& board) {
  // The cheap counter comes first; the text is read and hashed only when the count still matches.
  // Text that cannot be read counts as changed.
  if (!held_ || board.change_count() != held_->change_count) return false;
  const std::optional<SecretString> text = board.plain_text();
  return text && hasher_.hash(text->view()) == held_->text_hash;
}

void Core::release(SecretState outcome) {
  // held_ is emptied before anyone is told, so the outcome is reported once and a second release
  // does nothing.
  std::optional<Held> held = std::exchange(held_, std::nullopt);
  if (!held) return;
  if (held->slot) held->slot->set(std::move(outcome));
  if (held->notify) held->notify->fire();
}

void Core::tick(Backend& board) {
  if (own_pills_ && board.change_count() != own_pills_->change_count) own_pills_.reset();
  if (!held_) return;
  if (held_->expires && now() >= *held_->expires) {
    // Expiry goes through clear, which leaves the board alone if its content is no longer the
    // secret.
    clear(board, nullptr);
    return;
  }
  if (board.change_count() != held_->change_count) release({Kind::Replaced, {}});
}

void Core::clear(Backend& board, const std::shared_ptr<Slot>& slot) {
  if (!held_) return;
  // A late withdrawal of an older copy must not clear the secret that followed it.
  if (slot && held_->slot != slot) return;
  if (unchanged(board)) {
    board.clear();
    own_pills_.reset();
    release({Kind::Cleared, {}});
  } else {
    release({Kind::Replaced, {}});
  }
}

std::optional<Reply> Core::answer(Backend& board, const Purpose& purpose) {
  const bool read = std::holds_alternative<purpose::Read>(purpose);
  std::optional<ClipboardContent> got = board.read(forms_of(purpose));
  if (!got) {
    if (!read) return std::nullopt;
    // An application read gets a reply even when the board has nothing readable, with empty
    // content, so its callback is not left waiting. A paste gets none.
    got.emplace();
  }
  ClipboardContent content = std::move(*got).untrusted();
  content.pills_trusted = false;
  // Pills are trusted only if count, text hash and pill list all match this process's last rich
  // copy. Copied at count 7 and read at count 8, the same HTML stays untrusted.
  if (own_pills_ && board.change_count() == own_pills_->change_count && content.html &&
      hasher_.hash(content.text) == own_pills_->text_hash) {
    content.pills_trusted = pills_of(*content.html) == own_pills_->pills;
  }
  return Reply{std::move(content), purpose};
}

void Core::handle(Backend& board, Request request) {
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::Clear>) {
          clear(board, r.slot);
        } else if constexpr (std::is_same_v<R, request::Read>) {
          if (std::optional<Reply> reply = answer(board, r.purpose)) {
            // The wake follows a successful send, so the receiver finds the reply when it runs.
            if (r.reply_to.send(std::move(*reply)) && r.wake) r.wake();
          }
        } else if constexpr (std::is_same_v<R, request::Write>) {
          write(board, std::move(r));
        }
      },
      request);
}

void Core::write(Backend& board, request::Write request) {
  const ClipboardWrite& w = request.write;
  const std::shared_ptr<Slot> slot = w.slot();
  const std::optional<Notify> notify = slot ? std::move(request.notify) : std::nullopt;
  // The slot stays Pending here; the write's guard turns it into Cleared once its last holder lets
  // go.
  if (slot && slot->cancelled.load()) return;

  if (std::optional<std::string> failure = board.write(w)) {
    if (slot) slot->set({Kind::Failed, std::move(*failure)});
    if (notify) notify->fire();
    return;
  }
  // Runs only after a successful write, so a failed one leaves the earlier secret held and
  // watched.
  release({Kind::Replaced, {}});
  const std::uint64_t count = board.change_count();

  const bool secret = w.expires_after.has_value();
  own_pills_.reset();
  // The substring search spares most HTML a full parse. Secret writes never record pills.
  if (!secret && w.content.html && w.content.html->find(kPillSpan) != std::string::npos) {
    auto pills = pills_of(*w.content.html);
    if (!pills.empty())
      own_pills_ = OwnPills{count, std::move(pills), hasher_.hash(w.content.text)};
  }
  if (!secret) return;

  if (slot) slot->set({Kind::Held, {}});
  held_ = Held{count, now_plus(*w.expires_after), slot, notify, hasher_.hash(w.content.text)};
  if (notify) notify->fire();
  // Catches a withdrawal that arrived after the check at the top. Its Clear request may have run
  // before held_ was set and found nothing to do.
  if (slot && slot->cancelled.load()) clear(board, slot);
}

}  // namespace quarl::clipboard
