// Accessibility facts of an element, read by the accessibility tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "el/closure.h"
#include "el/tx.h"
#include "erased_state/states.h"

namespace quarl::el::a11y {

struct Range {
  double value = 0;
  double min = 0;
  double max = 0;
  std::optional<double> step;
  friend bool operator==(const Range&, const Range&) = default;
};

// The rarely set facts, allocated only when one is set.
struct A11yMore {
  std::optional<std::pair<std::size_t, std::size_t>> position;  // (one-based position, set size)
  std::optional<Range> range;
  std::optional<std::string> description;
  std::optional<std::string> value_text;
  std::optional<std::string> shortcut;
  std::optional<std::string> active_descendant;
  bool invalid = false;
  bool read_only = false;
  std::optional<bool> sort;  // true ascending
  std::optional<std::string> extra;
  friend bool operator==(const A11yMore&, const A11yMore&) = default;
};

enum class Toggled : std::uint8_t { Off, On, Mixed };
enum class Live : std::uint8_t { Off, Polite, Assertive };

struct A11y {
  std::optional<std::uint32_t> level;  // one-based
  std::unique_ptr<A11yMore> more;
  bool secret = false;  // the content must not be exposed
  bool disabled = false;
  bool hidden = false;
  std::optional<bool> expanded;
  std::optional<Toggled> toggled;
  std::optional<Live> live;
  // Increment (+1) and decrement (-1) from assistive technologies.
  Closure<void(states::States&, std::int32_t, tx::Tx&)> on_step;

  A11y() = default;
  A11y(A11y&&) noexcept = default;
  A11y& operator=(A11y&&) noexcept = default;
  // Copies are deep: the further record is never shared.
  A11y(const A11y& o)
      : level(o.level),
        more(o.more ? std::make_unique<A11yMore>(*o.more) : nullptr),
        secret(o.secret),
        disabled(o.disabled),
        hidden(o.hidden),
        expanded(o.expanded),
        toggled(o.toggled),
        live(o.live),
        on_step(o.on_step) {}
  A11y& operator=(const A11y& o) {
    if (this != &o) *this = A11y(o);
    return *this;
  }

  // The further record, created on first write.
  A11yMore& more_mut() {
    if (!more) more = std::make_unique<A11yMore>();
    return *more;
  }

  friend bool operator==(const A11y& a, const A11y& b) {
    const bool more_eq = a.more ? (b.more && *a.more == *b.more) : !b.more;
    return a.secret == b.secret && a.disabled == b.disabled && a.hidden == b.hidden &&
           a.level == b.level && a.toggled == b.toggled && a.expanded == b.expanded &&
           a.live == b.live && a.on_step == b.on_step && more_eq;
  }
};

}  // namespace quarl::el::a11y
