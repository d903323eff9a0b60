// The messages between the windows and the clipboard worker, the result slot of secret copies,
// and the in-memory board that answers inside the frame in headless runs (the payload is in
// clipboard/content.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "clipboard/content.h"
#include "common/chan.h"
#include "image/tiff.h"
#include "quarl_base/secret.h"
#include "quarl_base/siphash.h"

namespace quarl::clipboard {

// The largest PNG accepted, and the most pixels an image may declare.
inline constexpr std::size_t MAX_IMAGE_BYTES = image::MAX_IMAGE_BYTES;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = image::MAX_IMAGE_PIXELS;

using image::MAX_TIFF_BYTES;
using image::tiff_claimed_size;
// The TIFF decoded and written as PNG, when its header passes image::tiff_claimed_size first.
std::optional<content::ClipboardImage> tiff_to_png(std::span<const std::uint8_t> tiff);
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The forms a read asks of the board: the plain text alone, the text forms (plain, HTML, RTF), or
// every form.
enum class Forms : std::uint8_t { Plain, Text, Every };

namespace purpose {
// A paste into the focused input (`target` its key) of the forms asked.
struct Paste {
  std::optional<std::string> target;
  Forms forms = Forms::Plain;
  friend bool operator==(const Paste&, const Paste&) = default;
};
// An application read whose callback the runtime keeps under `id`.
struct Read {
  std::uint64_t id = 0;
  friend bool operator==(const Read&, const Read&) = default;
};
}  // namespace purpose
using Purpose = std::variant<purpose::Paste, purpose::Read>;
// The forms a purpose reads: every form for an application read.
Forms forms_of(const Purpose& purpose);

struct Reply {
  ClipboardContent content;
  Purpose purpose;
};

// How the worker tells a window that something it waits for changed.
struct Notify {
  std::shared_ptr<std::atomic<bool>> changed;
  std::function<void()> wake;  // callable from any thread
  void fire() const;
};

using Wake = std::function<void()>;

namespace request {
struct Shutdown {};
struct Write {
  ClipboardWrite write;
  std::optional<Notify> notify;
};
// Clears the held secret; with a slot only when the secret is that slot's.
struct Clear {
  std::shared_ptr<Slot> slot;
};
struct Read {
  oculet::chan::Sender<Reply> reply_to;
  Purpose purpose;
  Wake wake;
};
}  // namespace request
using Request = std::variant<request::Shutdown, request::Write, request::Clear, request::Read>;

struct Memory;

// Where a write was sent, so that a later withdrawal reaches the same place. The memory board
// is not kept alive by it: a secret it holds holds the route back.
struct ClipboardWrite::Route {
  std::variant<oculet::chan::Sender<Request>, std::weak_ptr<Memory>> to;
};
using Route = ClipboardWrite::Route;

struct SecretState {
  enum class Kind : std::uint8_t { Pending, Held, Cleared, Replaced, Failed };
  Kind kind = Kind::Pending;
  std::string message;  // of a failure
  friend bool operator==(const SecretState&, const SecretState&) = default;
};

// The result slot of a secret write, shared between the waiting party and the worker.
struct Slot {
  void set(SecretState next);
  SecretState state() const;
  // The route stored at the first bind; none before.
  std::optional<Route> route() const;
  bool set_route(const Route& route);  // false when one was stored already
  // Sets `outcome` only while the state is still Pending.
  void settle(SecretState outcome);

  std::atomic<bool> cancelled{false};

 private:
  mutable std::mutex mutex_;
  SecretState state_;
  std::optional<Route> route_;
};

// The guard a secret write carries: when its last holder lets go while the slot is still Pending,
// the write never reached the board: Cleared when it was withdrawn, else Replaced.
class Unwritten {
 public:
  explicit Unwritten(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  Unwritten(const Unwritten&) = delete;
  Unwritten& operator=(const Unwritten&) = delete;
  ~Unwritten();
  const std::shared_ptr<Slot>& slot() const { return slot_; }

 private:
  std::shared_ptr<Slot> slot_;
};

// ---- The worker's memory ----

// SipHash-1-3 under two random words chosen when made.
class Hasher {
 public:
  Hasher();
  Hasher(std::uint64_t k0, std::uint64_t k1) : key_{k0, k1} {}
  std::uint64_t hash(std::string_view bytes) const;

 private:
  siphash::Key key_;
};

struct Held {
  std::uint64_t change_count = 0;
  std::optional<std::chrono::steady_clock::time_point> expires;
  std::shared_ptr<Slot> slot;
  std::optional<Notify> notify;
  std::uint64_t text_hash = 0;
};

struct OwnPills {
  std::uint64_t change_count = 0;
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::string>> pills;
  std::uint64_t text_hash = 0;
};

// What Core touches of the board it watches.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::uint64_t change_count() = 0;
  // The plain text; none when it cannot be read.
  virtual std::optional<SecretString> plain_text() = 0;
  virtual void clear() = 0;
  // A failure's message, or nothing.
  virtual std::optional<std::string> write(const ClipboardWrite& write) = 0;
  // What the board holds in the forms asked; none when nothing is readable.
  virtual std::optional<ClipboardContent> read(Forms forms) = 0;
  // A descriptor the worker waits on beside its requests (-1: none), and the work to do when it
  // is readable or the worker wakes.
  virtual int event_fd() { return -1; }
  virtual void pump() {}
};

class Core {
 public:
  Core() = default;
  explicit Core(Clock clock) : clock_(std::move(clock)) {}

  void tick(Backend& board);
  void clear(Backend& board, const std::shared_ptr<Slot>& slot);
  void handle(Backend& board, Request request);
  std::optional<Reply> answer(Backend& board, const Purpose& purpose);
  bool unchanged(Backend& board);
  void release(SecretState outcome);

  std::optional<std::chrono::steady_clock::time_point> now_plus(std::chrono::nanoseconds d) const;
  std::chrono::steady_clock::time_point now() const;
  const std::optional<Held>& held() const { return held_; }
  const std::optional<OwnPills>& own_pills() const { return own_pills_; }

 private:
  void write(Backend& board, request::Write request);

  std::optional<Held> held_;
  std::optional<OwnPills> own_pills_;
  Hasher hasher_;
  Clock clock_;
};

// The board of headless runs.
struct Board {
  std::optional<ClipboardContent> content;
  std::optional<std::string> fail;  // every write fails with this
  std::uint64_t changes = 0;
};

struct Memory {
  std::mutex mutex;
  Core core;
  Board board;
};

// A thread-safe shared handle to a memory board.
class MemoryClipboard {
 public:
  MemoryClipboard() : memory_(std::make_shared<Memory>()) {}
  explicit MemoryClipboard(std::shared_ptr<Memory> memory) : memory_(std::move(memory)) {}
  void handle(Request request);
  std::optional<Reply> answer(const Purpose& purpose);
  const std::shared_ptr<Memory>& memory() const { return memory_; }

 private:
  std::shared_ptr<Memory> memory_;
};

// What the runtime holds for the clipboard between flushes, consumed by each flush.
struct Pending {
  bool clear = false;
  std::optional<ClipboardWrite> write;
  std::optional<purpose::Paste> paste;
  std::vector<std::uint64_t> read_ids;
};

// The headless flush: clear, write, then the paste and the reads in order, all answered at once.
std::vector<Reply> flush_memory(MemoryClipboard& board, Pending& pending);

}  // namespace quarl::clipboard
