/*
 * Turns observations of the physical modifier keys into key events that name the key and say
 * whether it went down or up. `held` has a bit for each held key in `kNames`. `changes` works out
 * which bits an observation presses or releases without touching state, `pending` asks only
 * whether there are any, and `apply` commits them and builds the events. The flags of the last
 * kModifiers report are kept, because a release there shows only as a flag going from on to off.
 */
#include "runtime/state/modifier_keys.h"

#include "shortcuts/physical.h"

namespace quarl::runtime::modifier_keys {
namespace {

using physical_dispatch::Flags;
using physical_dispatch::Observation;

// The two neighbouring bits of the keys that share one flag: pair 1 gives 3 << 2, or 0b1100.
constexpr std::uint16_t pair_bits(std::uint8_t pair) { return std::uint16_t(3u << (2 * pair)); }

// Whether the pair's flag is on: Shift, Control, Option, then Command by the logo flag (a report
// never consults `cmd`).
bool pair_flag(const Flags& f, std::uint8_t pair) {
  switch (pair) {
    case 0:
      return f.shift;
    case 1:
      return f.ctrl;
    case 2:
      return f.alt;
    default:
      return f.logo;
  }
}

}  // namespace

// A code at or past kCount stops before the cast, and a key whose name is not in `kNames` has no
// bit.
std::optional<std::uint8_t> bit_of(std::optional<std::uint32_t> code) {
  if (!code || *code >= shortcuts::physical::kCount) return std::nullopt;
  const std::optional<std::string_view> name =
      shortcuts::physical::debug_name(static_cast<shortcuts::physical::Code>(*code));
  for (std::uint8_t b = 0; name && b < kNames.size(); ++b)
    if (kNames[b] == *name) return b;
  return std::nullopt;
}

std::pair<std::uint16_t, std::uint16_t> ModifierKeys::changes(const Observation& o) const {
  if (!enabled) return {0, 0};
  switch (o.kind()) {
    case Observation::kPress:
    case Observation::kRelease: {
      const std::optional<std::uint8_t> bit = bit_of(o.code());
      if (!bit || o.repeat()) return {0, 0};
      const std::uint16_t mask = std::uint16_t(1u << *bit);
      const bool down = o.kind() == Observation::kPress;
      // Pressing a held key or releasing one not held changes nothing, so a suppressed press is
      // not followed by a stray release event.
      if (down == ((held & mask) != 0)) return {0, 0};
      return down ? std::pair<std::uint16_t, std::uint16_t>{mask, 0}
                  : std::pair<std::uint16_t, std::uint16_t>{0, mask};
    }
    // A report only releases: a flag turning on does not tell which key of the pair went down.
    case Observation::kModifiers: {
      std::uint16_t released = 0;
      for (std::uint8_t pair = 0; pair < 4; ++pair)
        if (pair_flag(flags, pair) && !pair_flag(o.flags(), pair))
          released |= std::uint16_t(held & pair_bits(pair));
      return {0, released};
    }
    case Observation::kReset:
      return {0, held};
    default:
      return {0, 0};
  }
}

bool ModifierKeys::pending(const Observation& o) const {
  const auto [pressed, released] = changes(o);
  return (pressed | released) != 0;
}

std::vector<edit::keys::KeyEvent> ModifierKeys::apply(const Observation& o, bool suppress) {
  // Must run before `flags` and `held` are overwritten, since it compares against both.
  const auto [pressed, released] = changes(o);
  Flags now = o.flags();
  if (o.kind() == Observation::kModifiers) flags = now;
  if (o.kind() == Observation::kReset) flags = now = Flags{};
  held = std::uint16_t((held | (suppress ? 0 : pressed)) & ~released);
  std::vector<edit::keys::KeyEvent> out;
  if (suppress) return out;
  for (std::uint8_t b = 0; b < kNames.size(); ++b) {
    const std::uint16_t mask = std::uint16_t(1u << b);
    const bool down = (pressed & mask) != 0;
    if (!down && !(released & mask)) continue;
    edit::keys::KeyEvent e;
    e.key = edit::keys::Key::modifier(kNames[b], down);
    e.shift = now.shift;
    e.cmd = now.cmd;
    e.alt = now.alt;
    e.ctrl = now.ctrl;
    e.logo = now.logo;
    if (b != kFn) {
      // The key's own pair is read from the updated `held`, so releasing one Shift while the other
      // is held still reports shift.
      const std::uint8_t pair = b / 2;
      const bool either = (held & pair_bits(pair)) != 0;
      switch (pair) {
        case 0:
          e.shift = either;
          break;
        case 1:
          e.ctrl = either;
          break;
        case 2:
          e.alt = either;
          break;
        default:
          e.cmd = e.logo = either;
          break;
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace quarl::runtime::modifier_keys
