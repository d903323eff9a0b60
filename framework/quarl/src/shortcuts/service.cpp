#include "shortcuts/service.h"

#include <cstdio>
#include <limits>

#include "quarl_base/fatal.h"

namespace quarl::shortcuts::service {

std::atomic<ShortcutId> NEXT_ID{1};
std::atomic<std::uint64_t> NEXT_OWNER{1};

namespace {

struct EngineEntry {
  std::shared_ptr<Engine> engine;
  std::uint32_t guards = 0;
};

// This thread's engines by owner id.
thread_local std::map<std::uint64_t, EngineEntry> ENGINES;

std::mutex native_mutex;
std::vector<std::pair<ShortcutId, parse::Shortcut>> NATIVE;

std::shared_ptr<Engine> engine_here(std::uint64_t owner) {
  const auto it = ENGINES.find(owner);
  return it == ENGINES.end() ? nullptr : it->second.engine;
}

std::expected<void, ShortcutError> not_running() {
  return std::unexpected(ShortcutError{ShortcutError::Kind::AppNotRunning, {}});
}

}  // namespace

std::optional<ShortcutId> take_id() {
  ShortcutId current = NEXT_ID.load();
  do {
    if (current == std::numeric_limits<ShortcutId>::max()) return std::nullopt;
  } while (!NEXT_ID.compare_exchange_weak(current, current + 1));
  return current;
}

std::vector<std::pair<ShortcutId, parse::Shortcut>> native_registrations() {
  std::lock_guard lock(native_mutex);
  return NATIVE;
}

// ---- Handler map ----

void HandlerMap::put(ShortcutId id, Handler handler) {
  std::lock_guard lock(mutex_);
  map_[id] = std::move(handler);
}

void HandlerMap::remove(ShortcutId id) {
  std::lock_guard lock(mutex_);
  map_.erase(id);
}

Handler HandlerMap::find(ShortcutId id) const {
  std::lock_guard lock(mutex_);
  const auto it = map_.find(id);
  return it == map_.end() ? nullptr : it->second;
}

void HandlerMap::clear() {
  std::map<ShortcutId, Handler> gone;
  std::lock_guard lock(mutex_);
  gone.swap(map_);
}

std::size_t HandlerMap::size() const {
  std::lock_guard lock(mutex_);
  return map_.size();
}

std::vector<ShortcutId> HandlerMap::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<ShortcutId> out;
  for (const auto& [id, _] : map_) out.push_back(id);
  return out;
}

// ---- Engine ----

Engine::Engine(Fire fire, bool is_virtual) : fire_(std::move(fire)), virtual_(is_virtual) {}

Engine::~Engine() {
  backend_.reset();
  if (!virtual_) {
    std::lock_guard lock(native_mutex);
    std::erase_if(NATIVE, [&](const auto& entry) { return registered_.contains(entry.first); });
  }
  registered_.clear();
}

std::expected<void, ShortcutError> Engine::register_shortcut(ShortcutId id,
                                                             parse::Shortcut shortcut) {
  const ShortcutError taken{ShortcutError::Kind::AlreadyRegistered, {}};
  for (const auto& [_, s] : registered_) {
    if (s == shortcut) return std::unexpected(taken);
  }
  if (!virtual_) {
    {
      std::lock_guard lock(native_mutex);
      for (const auto& [_, s] : NATIVE) {
        if (s == shortcut) return std::unexpected(taken);
      }
    }
    if (!backend_) {
      auto made = backend(fire_);
      if (!made) return std::unexpected(made.error());
      backend_ = std::move(*made);
    }
    if (auto r = backend_->register_shortcut(id, shortcut); !r) {
      // A fresh backend for the next attempt when this one holds nothing.
      if (registered_.empty()) backend_.reset();
      return r;
    }
    std::lock_guard lock(native_mutex);
    NATIVE.emplace_back(id, shortcut);
  }
  registered_[id] = shortcut;
  return {};
}

std::expected<void, ShortcutError> Engine::fire_chord(parse::Shortcut chord) {
  for (const auto& [id, s] : registered_) {
    if (s == chord) {
      fire_(id, std::nullopt);
      return {};
    }
  }
  return std::unexpected(ShortcutError{ShortcutError::Kind::UnknownRegistration, {}});
}

// ---- Jobs and the control ----

Job::Job(Operation op, std::shared_ptr<Reply> reply)
    : op_(std::move(op)), reply_(std::move(reply)) {}

Job::~Job() {
  if (reply_) answer(not_running());
}

void Job::run(Engine& engine) {
  auto result = op_(engine);
  answer(std::move(result));
}

void Job::answer(std::expected<void, ShortcutError> value) {
  const std::shared_ptr<Reply> reply = std::exchange(reply_, nullptr);
  if (!reply) return;
  {
    std::lock_guard lock(reply->mutex);
    reply->value = std::move(value);
  }
  reply->ready.notify_all();
}

std::expected<void, ShortcutError> Control::invoke(Operation op) {
  std::unique_lock lock(mutex_);
  if (!routing_.thread) return not_running();
  const auto waker = routing_.waker;
  if (*routing_.thread == std::this_thread::get_id()) {
    lock.unlock();
    const std::shared_ptr<Engine> engine = engine_here(owner_);
    if (!engine) return not_running();
    if (engine->busy_) quarl::fatal("a shortcut engine operation re-entered the engine");
    engine->busy_ = true;
    auto result = op(*engine);
    engine->busy_ = false;
    if (waker) (*waker)();
    return result;
  }
  auto reply = std::make_shared<Job::Reply>();
  routing_.jobs.emplace_back(std::move(op), reply);
  lock.unlock();
  if (waker) (*waker)();
  std::unique_lock wait(reply->mutex);
  reply->ready.wait(wait, [&] { return reply->value.has_value(); });
  return std::move(*reply->value);
}

// ---- Hub ----

Hub::Hub()
    : control_(std::make_shared<Control>(NEXT_OWNER.fetch_add(1))),
      handlers_(std::make_shared<HandlerMap>()) {}

void Hub::declare(std::string_view text, Handler handler) {
  std::lock_guard lock(pending_mutex_);
  pending_.push_back({parse::Shortcut::from_str(text), std::move(handler)});
}

std::vector<ShortcutError> Hub::errors() const {
  std::lock_guard lock(errors_mutex_);
  return errors_;
}

std::expected<void, ShortcutError> Hub::fire(parse::Shortcut chord) const {
  return control_->invoke([chord](Engine& engine) { return engine.fire_chord(chord); });
}

// ---- Guard ----

Guard::Guard(Guard&& other) noexcept
    : control_(std::move(other.control_)), handlers_(std::move(other.handlers_)) {}

Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    control_ = std::move(other.control_);
    handlers_ = std::move(other.handlers_);
  }
  return *this;
}

Guard::~Guard() { release(); }

Guard Guard::attach_hub(Hub& hub, Fire fire, std::function<void()> waker, bool is_virtual) {
  const std::uint64_t owner = hub.control_->owner();
  EngineEntry& entry = ENGINES[owner];
  // A further window of the application on this thread shares the engine and its registrations.
  if (!entry.engine) entry.engine = std::make_shared<Engine>(std::move(fire), is_virtual);
  ++entry.guards;
  {
    std::lock_guard lock(hub.control_->mutex_);
    hub.control_->routing_.thread = std::this_thread::get_id();
    hub.control_->routing_.waker =
        waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
  }
  Guard guard;
  guard.control_ = hub.control_;
  guard.handlers_ = hub.handlers_;

  std::lock_guard pending_lock(hub.pending_mutex_);
  std::vector<Hub::Pending> pending = std::exchange(hub.pending_, {});
  for (Hub::Pending& p : pending) {
    const auto registered = [&]() -> std::expected<void, ShortcutError> {
      if (!p.shortcut) return std::unexpected(p.shortcut.error());
      const parse::Shortcut shortcut = *p.shortcut;
      if (!hub.allow_without_modifier_.load()) {
        if (auto r = shortcut.require_modifier(); !r) return r;
      }
      const std::optional<ShortcutId> id = take_id();
      if (!id) return std::unexpected(ShortcutError::backend("shortcut id space exhausted"));
      hub.handlers_->put(*id, std::move(p.handler));
      auto r = hub.control_->invoke(
          [&](Engine& engine) { return engine.register_shortcut(*id, shortcut); });
      if (!r) hub.handlers_->remove(*id);
      return r;
    }();
    if (!registered) {
      const std::string line = "quarl: " + registered.error().display() + "\n";
      std::fputs(line.c_str(), stderr);
      std::lock_guard lock(hub.errors_mutex_);
      hub.errors_.push_back(registered.error());
    }
  }
  return guard;
}

void Guard::drain() {
  if (!control_) return;
  std::vector<Job> jobs;
  {
    std::lock_guard lock(control_->mutex_);
    jobs.swap(control_->routing_.jobs);
  }
  const std::shared_ptr<Engine> engine = engine_here(control_->owner());
  if (!engine) return;  // the jobs answer AppNotRunning as they go
  for (Job& job : jobs) {
    if (engine->busy_) quarl::fatal("a shortcut engine operation re-entered the engine");
    engine->busy_ = true;
    job.run(*engine);
    engine->busy_ = false;
  }
}

void Guard::release() {
  if (!control_) return;
  const std::shared_ptr<Control> control = std::exchange(control_, nullptr);
  const std::shared_ptr<HandlerMap> handlers = std::exchange(handlers_, nullptr);
  const auto it = ENGINES.find(control->owner());
  if (it != ENGINES.end() && --it->second.guards > 0) return;
  std::vector<Job> dropped;
  {
    std::lock_guard lock(control->mutex_);
    if (control->routing_.thread == std::this_thread::get_id()) {
      dropped.swap(control->routing_.jobs);
      control->routing_ = Routing{};
    }
  }
  dropped.clear();
  if (it != ENGINES.end()) {
    const std::shared_ptr<Engine> engine = std::move(it->second.engine);
    ENGINES.erase(it);
  }
  handlers->clear();
}

}  // namespace quarl::shortcuts::service
