/*
 * Keeps the application's menu items behind the hub's lock and carries a chosen item to its
 * handler on the loop. set_items replaces the list under a new generation and posts empty work. A
 * guard's drain compares that generation with the one it applied last and, when they differ,
 * validates the list and hands copies of the descriptions to the platform's menus. A pick goes
 * through enqueue, which resolves the item under the lock and posts work that resolves it again
 * before the handler runs. Key equivalents and the per-thread left-over key are separate helpers
 * that don't touch the hub.
 */
#include "native_menu/native_menu.h"

#include <array>
#include <cstdio>
#include <set>
#include <utility>

#include "common/text.h"
#include "native_menu/macos.h"
#include "quarl_base/fatal.h"

namespace quarl::native_menu {

namespace {
// One slot per thread: a second leave_unhandled replaces the first, and a value left on one thread
// can't be taken on another.
thread_local std::optional<Unhandled> waiting;
}  // namespace

std::optional<Unhandled> take_unhandled(const edit::keys::KeyEvent* key) {
  if (!key) return std::nullopt;
  // The slot is emptied before the key is compared, so a press that doesn't match discards the
  // left-over and no later press can trigger it.
  std::optional<Unhandled> left = std::exchange(waiting, std::nullopt);
  if (!left) return std::nullopt;
  if (left->character.empty()) return left;
  // The window layer delivers a Command chord as a Command key.
  const bool chord = key->key.kind == edit::keys::Key::Kind::Command &&
                     key->key.text.view() == left->character && !key->alt && !key->ctrl;
  // With "w" waiting, a Command key with text "w" gets it back; the same key with Option held gets
  // nothing. Shift isn't looked at.
  if (chord) return left;
  return std::nullopt;
}

void leave_unhandled(Unhandled key) { waiting = std::move(key); }

std::optional<Unhandled> take_waiting() { return std::exchange(waiting, std::nullopt); }

std::string MenuError::display() const {
  switch (kind) {
    case Kind::Unsupported:
      return "native menus are unsupported on this platform";
    case Kind::NotRunning:
      return "the menu's app is not running";
    case Kind::Owned:
      return "another Quarl app owns the native menu";
    case Kind::Invalid:
      return "invalid menu: " + text;
    case Kind::NotFound:
      return "unknown menu item: " + text;
    case Kind::Ambiguous:
      return "ambiguous menu title: " + text + "; use its id";
    case Kind::Disabled:
      return "menu item is disabled: " + text;
    case Kind::Native:
      return "native menu: " + text;
  }
  return {};
}

std::expected<void, MenuError> validate(const std::vector<MenuItem>& items) {
  const auto invalid = [](std::string text) {
    return std::unexpected(MenuError{MenuError::Kind::Invalid, std::move(text)});
  };
  // The views point at the ids inside items, which stays unchanged for the whole loop.
  std::set<std::string_view> seen;
  for (const MenuItem& item : items) {
    const Description& d = item.description;
    // Checked ahead of the separator test because a separator still needs a menu to go into; its
    // id and title may be empty.
    if (d.location.kind == Location::Kind::Menu && oculet::text::trim(d.location.title).empty())
      return invalid("empty menu title");
    if (d.separator) continue;
    if (oculet::text::trim(d.id).empty() || oculet::text::trim(d.title).empty())
      return invalid("empty id or title");
    if (!seen.insert(d.id).second) return invalid("duplicate id " + d.id);
  }
  return {};
}

// Ids are searched through the whole list before titles, so an item whose id is the key wins over
// an earlier one with that title. With ids "a" and "b" both titled "Open", "b" gives index 1 and
// "Open" is ambiguous.
std::expected<std::size_t, MenuError> lookup(const State& state, std::string_view key) {
  using Kind = MenuError::Kind;
  if (!state.running) return std::unexpected(MenuError{Kind::NotRunning, {}});
  const auto& items = state.items;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < items.size() && !found; ++i) {
    if (!items[i].description.separator && items[i].description.id == key) found = i;
  }
  for (std::size_t i = 0; i < items.size() && !found; ++i) {
    if (items[i].description.separator || items[i].description.title != key) continue;
    // Looks only past i, since an earlier match would have ended the search. Disabled items count
    // too, so a title shared by an enabled and a disabled item is still ambiguous.
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (!items[j].description.separator && items[j].description.title == key)
        return std::unexpected(MenuError{Kind::Ambiguous, std::string(key)});
    }
    found = i;
  }
  if (!found) return std::unexpected(MenuError{Kind::NotFound, std::string(key)});
  if (!items[*found].description.enabled)
    return std::unexpected(MenuError{Kind::Disabled, std::string(key)});
  return *found;
}

void Hub::set_items(std::vector<MenuItem> items) {
  {
    std::lock_guard lock(mutex_);
    state_.items = std::move(items);
    // Raised under the same lock as the list, so a reader never pairs a new list with an old
    // generation.
    ++state_.generation;
  }
  // An empty piece of work wakes the loop, whose drain applies the new list.
  if (post_) post_([](states::States&, el::tx::Tx&) {});
}

std::expected<void, MenuError> enqueue(const std::shared_ptr<Hub>& hub, std::string_view key,
                                       std::optional<std::uint64_t> generation) {
  std::string id;
  std::uint64_t now = 0;
  {
    std::lock_guard lock(hub->mutex_);
    if (generation && *generation != hub->state_.generation) return {};
    const auto found = lookup(hub->state_, key);
    if (!found) return std::unexpected(found.error());
    // The key may be a title and is only a view, so the posted work carries its own copy of the
    // id.
    id = hub->state_.items[*found].description.id;
    now = hub->state_.generation;
  }
  if (!hub->post_) return std::unexpected(MenuError{MenuError::Kind::NotRunning, {}});
  // The work holds the hub weakly and remembers the generation seen here: if the list is replaced
  // before the loop runs it, the pick is dropped without an error.
  hub->post_([weak = std::weak_ptr<Hub>(hub), id = std::move(id), now](states::States& state,
                                                                       el::tx::Tx& tx) {
    const std::shared_ptr<Hub> alive = weak.lock();
    if (!alive) return;
    Handler handler;
    {
      std::lock_guard lock(alive->mutex_);
      if (!alive->state_.running || alive->state_.generation != now) return;
      const auto found = lookup(alive->state_, id);
      if (!found) return;
      // The handler is copied out, so it stays valid even if it replaces the list it came from.
      handler = alive->state_.items[*found].handler;
    }
    // Outside the lock: the handler may change the menu or invoke another item.
    if (!handler) return;
    // Only Panic is stopped here; other exceptions pass on to the loop.
    try {
      handler(state, tx);
    } catch (const Panic&) {
      std::fputs("quarl: native menu callback panicked\n", stderr);
    }
  });
  return {};
}

Guard::Guard() = default;
Guard::Guard(Guard&& other) noexcept { *this = std::move(other); }
Guard::~Guard() { release(); }

// The inner scope must end before drain, which locks the same non-recursive mutex. An invalid list
// is emptied before drain sees it, so its error is printed once and the empty list is what gets
// applied.
Guard Guard::attach(std::shared_ptr<Hub> hub, bool headless) {
  Guard guard;
  {
    Hub::Locked state = hub->lock();
    state->running = true;
    state->headless = headless;
    ++state->guards;
    if (auto valid = validate(state->items); !valid) {
      // The application starts without its items: say why, once.
      std::fprintf(stderr, "quarl: %s\n", valid.error().display().c_str());
      state->items.clear();
    }
  }
  guard.hub_ = hub;
  guard.drain();
  return guard;
}

// Gives back this guard's own hold first, then takes over the other's. The hub's count stays as it
// is for the moved hold, because the emptied source releases nothing later.
Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    hub_ = std::exchange(other.hub_, {});
    applied_ = std::exchange(other.applied_, std::nullopt);
    native_ = std::move(other.native_);
  }
  return *this;
}

void Guard::release() {
  const std::shared_ptr<Hub> hub = std::exchange(hub_, {}).lock();
  if (hub) {
    Hub::Locked state = hub->lock();
    // With two guards the count falls to 1 and the items stay; the next release brings it to 0 and
    // clears them. On the early return native_ is left to the destructor or to the assignment in
    // progress.
    if (state->guards > 0 && --state->guards > 0) return;
    state->running = false;
    state->items.clear();
  }
  native_.reset();
}

void Guard::drain() {
  const std::shared_ptr<Hub> hub = hub_.lock();
  if (!hub) return;
  std::vector<Description> items;
  std::uint64_t generation = 0;
  bool headless = false;
  std::expected<void, MenuError> valid;
  {
    Hub::Locked state = hub->lock();
    if (applied_ == state->generation) return;
    // Recorded before the menus are built, so a failing list is reported once and not tried again
    // until the generation changes.
    applied_ = generation = state->generation;
    headless = state->headless;
    valid = validate(state->items);
    for (const MenuItem& item : state->items) items.push_back(item.description);
  }
  // The kit's menus are built without the lock, so a pick arriving meanwhile can take it.
  std::optional<MenuError> failed;
  if (!valid) {
    failed = valid.error();
  } else if (headless) {
  } else if (items.empty()) {
    // An empty list destroys the platform object; a later list with items makes a new one.
    native_.reset();
  } else {
    if (!native_) {
      if (auto made = macos::Native::make()) {
        native_ = std::make_unique<macos::Native>(std::move(*made));
      } else {
        failed = made.error();
      }
    }
    if (native_) {
      // Each applied list gets an action bound to its generation, so a pick from a menu since
      // replaced is ignored by enqueue.
      auto shown = native_->set(items, [weak = hub_, generation](const std::string& id) {
        const std::shared_ptr<Hub> alive = weak.lock();
        if (!alive) return;
        if (auto queued = enqueue(alive, id, generation); !queued)
          std::fprintf(stderr, "quarl: %s\n", queued.error().display().c_str());
      });
      if (!shown) failed = shown.error();
    }
  }
  if (failed) std::fprintf(stderr, "quarl: %s\n", failed->display().c_str());
}

namespace key_equivalent {

void set_key_equivalent(KeyEquivalent& item, const std::optional<shortcuts::parse::Shortcut>& key) {
  // Starts from empty, so an item whose shortcut was removed loses its old key and mask.
  item = {};
  if (!key) return;
  struct Named {
    std::string_view name;
    char32_t character;
  };
  static constexpr std::array<Named, 15> kNamed{{
      {"backspace", 0x08},
      {"enter", 0x0D},
      {"space", 0x20},
      {"tab", 0x09},
      {"escape", 0x1B},
      {"up", 0xF700},
      {"down", 0xF701},
      {"left", 0xF702},
      {"right", 0xF703},
      {"insert", 0xF727},
      {"delete", 0xF728},
      {"home", 0xF729},
      {"end", 0xF72B},
      {"pageup", 0xF72C},
      {"pagedown", 0xF72D},
  }};
  const std::string_view name = key->key_name();
  std::optional<char32_t> character;
  for (const Named& n : kNamed) {
    if (n.name == name) character = n.character;
  }
  // "f1" gives 0xF704 and "f12" gives 0xF70F. The plain letter "f" is too short for this branch,
  // and "f25" is out of range; both go on to the keycaps.
  if (!character && name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    if (const auto number = oculet::text::parse_u64(name.substr(1));
        number && *number >= 1 && *number <= 24)
      character = static_cast<char32_t>(0xF704 + *number - 1);
  }
  if (character) {
    oculet::text::append_utf8(item.key, *character);
  } else if (const std::vector<std::string> caps = key->menu_keycaps(); !caps.empty()) {
    // The last keycap is the key itself. Only ASCII capitals are lowered, so the bytes of other
    // UTF-8 characters pass unchanged; Shift is carried by the mask.
    for (const char c : caps.back())
      item.key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // The bits add up independently: Shift with Super gives 0x20000 + 0x100000 = 0x120000.
  const std::uint8_t bits = key->modifiers;
  if (bits & shortcuts::parse::kShift) item.mask |= kShiftMask;
  if (bits & shortcuts::parse::kCtrl) item.mask |= kControlMask;
  if (bits & shortcuts::parse::kAlt) item.mask |= kOptionMask;
  if (bits & shortcuts::parse::kSuper) item.mask |= kCommandMask;
}

}  // namespace key_equivalent

}  // namespace quarl::native_menu
