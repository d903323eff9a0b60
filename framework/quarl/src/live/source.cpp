/*
 * Carries values from publishing threads to window readers. publish swaps the value in, bumps the
 * version and then wakes subscribers, and snapshot relies on that order. Subscription links are
 * only added at the head and are freed only with the source, so notify can walk them without a
 * lock. LiveText keeps its own text and version and uses its source just for waking.
 */
#include "live/source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quarl::live {

namespace {

using Bits = unsigned __int128;

Bits to_bits(const Lanes& lanes) {
  Bits b;
  std::memcpy(&b, lanes.data(), sizeof b);
  return b;
}

Lanes from_bits(Bits b) {
  Lanes lanes;
  std::memcpy(lanes.data(), &b, sizeof b);
  return lanes;
}

std::atomic<std::uint64_t> next_source_id{1};

// Compares control blocks, so it also works on an expired wake without locking it.
bool same_owner(const std::weak_ptr<Wake>& a, const std::shared_ptr<Wake>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

Lanes Cell::load() const { return from_bits(__atomic_load_n(&bits_, __ATOMIC_SEQ_CST)); }

void Cell::store(const Lanes& value) { __atomic_store_n(&bits_, to_bits(value), __ATOMIC_SEQ_CST); }

Lanes Cell::exchange(const Lanes& value) {
  const Bits next = to_bits(value);
  Bits old = __atomic_load_n(&bits_, __ATOMIC_SEQ_CST);
  // A failed exchange reloads old, so the value returned is exactly the one replaced.
  while (
      !__atomic_compare_exchange_n(&bits_, &old, next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
  return from_bits(old);
}

std::optional<Lanes> encode(const Lanes& lanes) {
  constexpr float kMax = std::numeric_limits<float>::max();
  Lanes out;
  for (std::size_t i = 0; i < 4; ++i) {
    const float v = lanes[i];
    if (std::isnan(v)) return std::nullopt;
    // -0 compares equal to 0 and becomes +0; otherwise publish, which compares bits, would take 0
    // to -0 for a change.
    out[i] = v == 0.0f ? 0.0f : std::clamp(v, -kMax, kMax);
  }
  return out;
}

// ---- Wake ----

std::shared_ptr<Wake> Wake::create(std::function<void()> callback) {
  return std::make_shared<Wake>(std::move(callback));
}

bool Wake::visible(bool visible) {
  const bool was = visible_.exchange(visible ? 1 : 0) != 0;
  // The flag is set before pending_ is read, while wake sets pending_ before reading the flag, so
  // at least one of the two sees the other and no update is lost.
  if (visible && !was && pending_.load() != 0) callback_();
  return was;
}

void Wake::wake() {
  // Several wakes before take_pending cause one callback; while hidden, they only leave the flag
  // set.
  if (pending_.exchange(1) == 0 && visible_.load() != 0) callback_();
}

// ---- Linear ----

double Linear::start(const Reader& reader, double now) {
  std::lock_guard lock(mutex_);
  std::erase_if(readers_, [](const auto& r) { return r.first.expired(); });
  // A reader first seen at 5.0 gets 5.0 again when it asks at 7.0, so its blend does not restart.
  for (const auto& [weak, time] : readers_) {
    if (!weak.owner_before(reader) && !reader.owner_before(weak)) return time;
  }
  readers_.emplace_back(reader, now);
  return now;
}

// ---- Source ----

std::shared_ptr<Source> Source::create(std::optional<Linear> blend) {
  return std::make_shared<Source>(std::move(blend));
}

Source::Source(std::optional<Linear> blend)
    : blend_(std::move(blend)), id_(next_source_id.fetch_add(1)) {}

Source::~Source() {
  Link* link = subscriptions_.load();
  while (link) {
    Link* next = link->next;
    delete link;
    link = next;
  }
}

std::uint64_t Source::bump_seq(std::uint64_t kind) {
  std::uint64_t old = version_.load();
  // From 9 with kind 0 the new word is 12: the low two bits are replaced and the count above them
  // steps by 4. kind must fit in two bits.
  while (!version_.compare_exchange_weak(old, kind | ((old & ~std::uint64_t{3}) + 4))) {
  }
  return old;
}

bool Source::publish(const Lanes& encoded) {
  const std::uint64_t version = version_.load();
  const Lanes old = value_.exchange(encoded);
  const bool changed = to_bits(old) != to_bits(encoded);
  const std::uint64_t kind = version & 3;
  // After an update of kind 2 or 3, even an equal value is published, since the kind changes.
  if (!changed && (kind == 0 || kind == 1)) return false;
  bump_seq(0);
  notify();
  return true;
}

void Source::notify() const {
  for (Link* link = subscriptions_.load(); link; link = link->next) {
    const Subscription& s = *link->subscription;
    if (s.active.load() == 0) continue;
    if (const auto wake = s.wake.lock()) wake->wake();
  }
}

std::shared_ptr<Subscription> Source::subscribe(const std::shared_ptr<Wake>& wake) {
  for (Link* link = subscriptions_.load(); link; link = link->next) {
    if (same_owner(link->subscription->wake, wake)) {
      link->subscription->active.store(1);
      return link->subscription;
    }
  }
  auto subscription = std::make_shared<Subscription>();
  subscription->wake = wake;
  subscription->source_id = id_;
  auto* link = new Link{subscription, subscriptions_.load()};
  // On failure the current head is written into link->next, so the link never cuts off one added
  // meanwhile.
  while (!subscriptions_.compare_exchange_weak(link->next, link)) {
  }
  return subscription;
}

Snapshot Source::snapshot() const {
  const std::uint64_t before = version_.load();
  Lanes value = value_.load();
  const std::uint64_t after = version_.load();
  // Reloading after the version moved means the value may be newer than the version returned, but
  // not older.
  if (before != after) value = value_.load();
  return {value, after};
}

// ---- LiveText ----

std::shared_ptr<LiveText> LiveText::create(std::string text) {
  return std::make_shared<LiveText>(std::move(text));
}

LiveText::LiveText(std::string text)
    : text_(std::make_shared<const std::string>(std::move(text))) {}

void LiveText::set(std::string text) {
  {
    std::lock_guard lock(mutex_);
    text_ = std::make_shared<const std::string>(std::move(text));
    version_.fetch_add(1);
  }
  // Called after the lock is released, so a wake callback may read the text without deadlock.
  source_->notify();
}

std::optional<std::shared_ptr<const std::string>> LiveText::read(std::uint64_t& last) const {
  // version_ starts at 0, so a caller must start with another number to receive the initial text.
  if (version_.load() == last) return std::nullopt;
  std::lock_guard lock(mutex_);
  last = version_.load();
  return text_;
}

}  // namespace quarl::live
