// Values that other threads publish into an element without a commit: the shared source with
// its version word, the per-window wake, subscriptions and the per-reader linear blend.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarl::live {

// Four f32 lanes: the 16 bytes a source carries.
using Lanes = std::array<float, 4>;

// A 16-byte cell read and written only by 128-bit atomic operations.
class Cell {
 public:
  Lanes load() const;
  void store(const Lanes& value);
  // Puts `value` in and gives the previous contents.
  Lanes exchange(const Lanes& value);

 private:
  alignas(16) mutable unsigned __int128 bits_ = 0;
};

// The encoding of a value into a source: NaN anywhere is rejected, -0 becomes +0, infinities
// become the largest finite float, so equal values always have equal bytes.
std::optional<Lanes> encode(const Lanes& lanes);
inline std::optional<Lanes> encode(float value) { return encode(Lanes{value, 0, 0, 0}); }

// The identity of one reader (a window runtime); sources hold it only weakly.
struct ReaderToken {};
using Reader = std::shared_ptr<const ReaderToken>;

// One window's wake: its callback may run on any thread and must only wake the window's loop.
class Wake {
 public:
  static std::shared_ptr<Wake> create(std::function<void()> callback);
  explicit Wake(std::function<void()> callback) : callback_(std::move(callback)) {}

  // Exchanges the visible flag; becoming visible with updates pending calls the callback.
  bool visible(bool visible);
  bool is_visible() const { return visible_.load() != 0; }
  // Takes the pending flag (exchanges it with 0) and tells whether it was set.
  bool take_pending() { return pending_.exchange(0) != 0; }
  bool pending() const { return pending_.load() != 0; }
  // Marks an update; calls the callback when the flag was clear and the window is visible.
  void wake();

 private:
  std::function<void()> callback_;
  std::atomic<std::uint8_t> pending_{0};
  std::atomic<std::uint8_t> visible_{1};
};

struct Subscription {
  std::weak_ptr<Wake> wake;
  std::uint64_t source_id = 0;
  std::atomic<std::uint8_t> active{1};
};

// A source's blend: each reader moves from `from` to the value over `duration` seconds, from
// the moment it first saw the source.
class Linear {
 public:
  Linear(Lanes from, double duration) : from_(from), duration_(duration) {}
  Linear(const Linear& other) : from_(other.from_), duration_(other.duration_) {}

  const Lanes& from() const { return from_; }
  double duration() const { return duration_; }
  // The reader's start time; a reader not seen before starts now.
  double start(const Reader& reader, double now);

 private:
  Lanes from_;
  double duration_;
  std::mutex mutex_;
  std::vector<std::pair<std::weak_ptr<const ReaderToken>, double>> readers_;
};

// What a reader sees of a source at one moment.
struct Snapshot {
  Lanes value{};
  std::uint64_t version = 0;
};

class Source {
 public:
  // A new source takes the next id of a process-wide counter starting at 1.
  static std::shared_ptr<Source> create(std::optional<Linear> blend = std::nullopt);
  explicit Source(std::optional<Linear> blend);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  std::uint64_t id() const { return id_; }
  const std::optional<Linear>& blend() const { return blend_; }
  std::optional<Linear>& blend() { return blend_; }

  // Swaps an encoded value in; when it changed, or the last update was of another kind, bumps the
  // version to kind 0 and wakes the subscribers. Returns whether anything was published.
  bool publish(const Lanes& encoded);
  // version = kind | ((version & ~3) + 4); returns the old version.
  std::uint64_t bump_seq(std::uint64_t kind);
  // Wakes every active subscription's window that is still there.
  void notify() const;
  std::shared_ptr<Subscription> subscribe(const std::shared_ptr<Wake>& wake);

  // Seqlock read of the value against the version word.
  Snapshot snapshot() const;
  Lanes second() const { return second_.load(); }
  std::uint64_t stamp() const { return stamp_.load(); }
  std::uint64_t version() const { return version_.load(); }

 private:
  struct Link {
    std::shared_ptr<Subscription> subscription;
    Link* next = nullptr;
  };

  std::optional<Linear> blend_;
  Cell value_;
  Cell second_;
  std::uint64_t id_;
  std::atomic<std::uint64_t> stamp_{0};
  std::atomic<std::uint64_t> version_{0};
  std::atomic<Link*> subscriptions_{nullptr};
};

// A typed handle to one shared source: f32 or four f32. Copies share the source.
template <class T>
class Live {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, Lanes>);

 public:
  Live() : source_(Source::create()) {}
  // A source whose readers blend from `from` over `duration` seconds.
  Live(const T& from, double duration)
      : source_(Source::create(Linear(lanes_of(from), duration))) {}

  // From any thread; whether anything was published.
  bool set(const T& value) const {
    const auto encoded = encode(lanes_of(value));
    return encoded && source_->publish(*encoded);
  }
  const std::shared_ptr<Source>& source() const { return source_; }

 private:
  static Lanes lanes_of(const T& v) {
    if constexpr (std::is_same_v<T, float>) {
      return {v, 0, 0, 0};
    } else {
      return v;
    }
  }
  std::shared_ptr<Source> source_;
};

// A text published from any thread.
class LiveText {
 public:
  static std::shared_ptr<LiveText> create(std::string text = {});
  explicit LiveText(std::string text);

  // Replaces the text and wakes the windows that show it.
  void set(std::string text);
  // The text when its version differs from `last` (then remembered there); none when unchanged.
  std::optional<std::shared_ptr<const std::string>> read(std::uint64_t& last) const;
  const std::shared_ptr<Source>& source() const { return source_; }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> text_;
  std::atomic<std::uint64_t> version_{0};
  std::shared_ptr<Source> source_ = Source::create();
};

}  // namespace quarl::live
