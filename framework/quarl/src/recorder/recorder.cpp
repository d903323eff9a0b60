/*
 * Moves recordings along with the clock each one follows, either a window's virtual time or the
 * steady wall clock. Starting clears the session, frame steps then advance its time and meter a
 * synthesised source, and a device loss or the destructor writes a fake take to disk. State
 * changes are counted under the state lock and announced by settle once that lock is released.
 * Recorders are listed weakly per thread, so a frame reaches only those created on its own thread.
 */
#include "recorder/recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace quarl::recorder {

namespace {

// Session times within this of a mark count as having reached it.
constexpr double kEpsilon = 0.000000001;

thread_local std::vector<std::weak_ptr<Shared>> HEADLESS;
// Set per thread, so it affects only recorders destroyed on the thread that set it.
thread_local bool skip_stop = false;

double wall_seconds() {
  static const auto origin = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

// The live recorders of this thread; the dead ones leave the list.
std::vector<std::shared_ptr<Shared>> live_recorders() {
  // The strong references keep each recorder alive through the caller's loop, and a listener that
  // creates another one there doesn't disturb it.
  std::vector<std::shared_ptr<Shared>> out;
  std::erase_if(HEADLESS, [&](const std::weak_ptr<Shared>& weak) {
    std::shared_ptr<Shared> r = weak.lock();
    if (!r) return true;
    out.push_back(std::move(r));
    return false;
  });
  return out;
}

std::uint64_t samples_until(double seconds, std::uint32_t rate) {
  // The small allowance makes up for rounding: 0.29 s at a rate of 100 multiplies to just under 29
  // and would otherwise floor to 28.
  return static_cast<std::uint64_t>(std::max(0.0, std::floor(rate * (seconds + kEpsilon))));
}

float level_db(double mean_square) {
  const double db = mean_square > 0 ? 10 * std::log10(mean_square) : -160.0;
  return static_cast<float>(std::clamp(db, -160.0, 0.0));
}

bool same(const std::weak_ptr<const ClockFace>& a, const std::shared_ptr<const ClockFace>& b) {
  // Comparing owners needs no lock on the weak pointer and still tells two clocks apart after one
  // has gone.
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::shared_ptr<Shared> Shared::create() {
  std::shared_ptr<Shared> made(new Shared());
  HEADLESS.push_back(made);
  return made;
}

void skip_native_stop_on_drop(bool skip) { skip_stop = skip; }

// Call with the state lock held. The anchor pairs a clock reading with the session time at that
// moment: from {12, 3}, a clock of 14 gives 5. If the clock then falls back to 1, the anchor
// becomes {1, 5}, so session time holds still instead of running backwards.
void Shared::advance(Inner& in) {
  if (in.state.kind != State::Kind::Recording) return;
  double clock = 0;
  if (in.virtual_clock) {
    const std::shared_ptr<const ClockFace> face = in.runtime.lock();
    if (!face) return;
    clock = face->now.load();
  } else {
    clock = wall_seconds();
  }
  if (in.anchor && clock >= in.anchor->first) {
    in.session_time = clock - in.anchor->first + in.anchor->second;
  } else {
    in.anchor = {clock, in.session_time};
  }
}

std::expected<void, std::string> Shared::start(Inner& in, Follow follow) {
  if (in.state.active()) return std::unexpected("the recorder is already recording");
  in.state = {State::Kind::Recording, {}};
  // The count carries on across sessions, because settle ignores any number it has already seen.
  ++in.changes;
  in.anchor.reset();
  in.session_time = 0;
  in.virtual_clock = follow == Follow::VirtualClock;
  // An empty pointer counts as expired, which is how the next window frame comes to adopt this
  // recording.
  in.runtime.reset();
  in.meter = {};
  in.fed = 0;
  in.levels = {};
  return {};
}

std::expected<void, std::string> Shared::start_fake(const FakeSession& session, Follow follow) {
  {
    std::lock_guard lock(state_mutex_);
    if (auto started = start(inner_, follow); !started) return started;
    inner_.fake = session;
    inner_.native.reset();
  }
  // settle takes the state lock itself, so it has to come after the scope above.
  settle();
  return {};
}

std::expected<void, std::string> Shared::start_native(macos::Sender capture, Follow follow) {
  {
    std::lock_guard lock(state_mutex_);
    if (auto started = start(inner_, follow); !started) return started;
    inner_.fake.reset();
    inner_.native = std::move(capture);
  }
  settle();
  return {};
}

void Shared::meter_fake(Inner& in) {
  const std::uint32_t rate = in.fake->rate;
  // Blocks last 10 ms, and at least one sample so that rates under 100 don't divide by zero. At
  // 8000 a block is 80 samples: at position 8100 with 8000 fed, one block is metered and the last
  // 20 samples wait.
  const std::uint64_t block = std::max<std::uint64_t>(rate / 100, 1);
  const auto position = static_cast<std::uint64_t>(std::floor(in.session_time * rate));
  // A long frame meters only its last ten seconds, from a block boundary.
  const std::uint64_t back = position > 10ull * rate ? position - 10ull * rate : 0;
  std::uint64_t at = std::max(in.fed, back / block * block);
  std::vector<float> samples;
  for (; at + block <= position; at += block) {
    samples.resize(block);
    for (std::uint64_t i = 0; i < block; ++i)
      samples[i] = fake::sample(in.fake->source, at + i, rate);
    in.meter.push_samples(samples, rate);
  }
  in.fed = std::max(in.fed, at);
}

void Shared::follow() {
  std::optional<float> input;
  {
    std::lock_guard lock(state_mutex_);
    Inner& in = inner_;
    if (in.state.kind != State::Kind::Recording) return;
    advance(in);
    if (in.fake && in.fake->goes_away && in.session_time + kEpsilon >= *in.fake->goes_away) {
      const FakeSession& f = *in.fake;
      // The take ends at the moment of loss, not at the frame that notices it. A loss at 1.5 s
      // seen at 2 s still saves 12000 samples at a rate of 8000.
      const std::uint64_t samples = samples_until(*f.goes_away, f.rate);
      if (auto wrote = fake::write_wav(f.path, f.source, samples, f.rate)) {
        in.take = Take{f.path, f.rate == 0 ? 0.0 : static_cast<double>(samples) / f.rate};
        const State lost{State::Kind::DeviceFailed, "the microphone went away"};
        if (in.state != lost) in.state = lost;
      } else {
        in.state = {State::Kind::Failed, std::move(wrote.error())};
      }
      ++in.changes;
      in.levels = {};
      input = 0.0f;
    } else if (in.fake && in.fake->rate > 0) {
      meter_fake(in);
      in.levels = {level_db(in.meter.mean_square()),
                   std::clamp(in.meter.held_peak(), -160.0f, 0.0f)};
      // Maps -60 dB to 0, -30 dB to 0.5 and 0 dB to 1.
      input = std::clamp((in.levels.rms + 60) / 60, 0.0f, 1.0f);
    }
  }
  if (input) input_level_.set(*input);
  settle();
}

void Shared::settle() {
  std::uint64_t changes;
  {
    std::lock_guard lock(state_mutex_);
    changes = inner_.changes;
  }
  std::shared_ptr<const std::function<void(std::uint64_t)>> call;
  {
    std::lock_guard lock(listener_mutex_);
    // Counts only grow: one that settled later but read earlier is no news.
    if (changes <= listener_.seen) return;
    // Recorded even with no listener set, so one added later hears only of newer changes.
    listener_.seen = changes;
    call = listener_.call;
  }
  // Called with neither lock held, so the listener may query the recorder or replace itself; the
  // shared pointer keeps the running function alive.
  if (call && *call) (*call)(changes);
}

void Shared::set_listener(std::function<void(std::uint64_t)> listener) {
  auto call = std::make_shared<const std::function<void(std::uint64_t)>>(std::move(listener));
  std::lock_guard lock(listener_mutex_);
  listener_.call = std::move(call);
}

Status Shared::status() const {
  std::lock_guard lock(state_mutex_);
  const Inner& in = inner_;
  return {in.state, in.changes, in.session_time, in.levels, in.take, in.fed, in.meter.blocks()};
}

Shared::~Shared() {
  std::optional<FakeSession> fake;
  std::optional<macos::Sender> native;
  double until = 0;
  bool active = false;
  {
    std::lock_guard lock(state_mutex_);
    // Counts the time since the last frame, provided the clock followed still exists.
    advance(inner_);
    active = inner_.state.active();
    fake = std::move(inner_.fake);
    native = std::move(inner_.native);
    until = inner_.session_time;
    if (fake && fake->goes_away && *fake->goes_away <= until + kEpsilon) until = *fake->goes_away;
  }
  if (fake && active)
    (void)fake::write_wav(fake->path, fake->source, samples_until(until, fake->rate), fake->rate);
  // This can block for up to kStopWait, and there is no caller left to give the outcome to.
  if (native && !skip_stop) (void)macos::stop(*native);
}

void headless_reset(const std::shared_ptr<const ClockFace>& face, double at) {
  for (const std::shared_ptr<Shared>& r : live_recorders()) {
    std::lock_guard lock(r->state_mutex_);
    Shared::Inner& in = r->inner_;
    if (!in.virtual_clock || !in.runtime.expired()) continue;
    // Its last window is gone: its time stands where that window's last frame left it.
    in.runtime = face;
    // Anchoring at the clock before the step makes that step count: a recording started at 2.0 s
    // shows 0.1 s after a frame at 2.1 s.
    if (in.state.kind == State::Kind::Recording || in.anchor) in.anchor = {at, in.session_time};
  }
}

void headless_frame(const std::shared_ptr<const ClockFace>& face) {
  for (const std::shared_ptr<Shared>& r : live_recorders()) {
    bool ours = true;
    {
      std::lock_guard lock(r->state_mutex_);
      // Wall-clock recordings move on any frame, virtual ones only on their own window's. The lock
      // ends before follow, which takes it again.
      ours = r->inner_.virtual_clock ? face && same(r->inner_.runtime, face) : true;
    }
    if (ours) r->follow();
  }
}

void HeadlessClock::wall_frame() { headless_frame(nullptr); }

void HeadlessClock::frame(double clock) {
  const double before = clock_;
  clock_ = clock;
  // The new time must be published before the recordings are moved, since they read it from here.
  face_->now = clock;
  headless_reset(face_, before);
  headless_frame(face_);
}

}  // namespace quarl::recorder
