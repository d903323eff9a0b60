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
  friend bool operator==(const A11yMore& a, const A11yMore& b);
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
  // Copies are deep: the further record is never shared. Out of line, with the comparison, so
  // that a unit holding one does not compile the further record's members.
  A11y(const A11y& o);
  A11y& operator=(const A11y& o);

  // The further record, created on first write.
  A11yMore& more_mut();

  friend bool operator==(const A11y& a, const A11y& b);
};

}  // namespace quarl::el::a11y
