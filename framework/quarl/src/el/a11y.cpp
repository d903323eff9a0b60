/*
 * Gives the accessibility record value semantics: the boxed further record is cloned on copy and
 * compared by content, not by address.
 */
#include "el/a11y.h"

namespace quarl::el::a11y {

bool operator==(const A11yMore& a, const A11yMore& b) = default;

A11y::A11y(const A11y& o)
    : level(o.level),
      more(o.more ? std::make_unique<A11yMore>(*o.more) : nullptr),
      secret(o.secret),
      disabled(o.disabled),
      hidden(o.hidden),
      expanded(o.expanded),
      toggled(o.toggled),
      live(o.live),
      on_step(o.on_step) {}

A11y& A11y::operator=(const A11y& o) {
  // The copy is finished in a temporary and then moved in, so an allocation that throws leaves the
  // target unchanged.
  if (this != &o) *this = A11y(o);
  return *this;
}

A11yMore& A11y::more_mut() {
  if (!more) more = std::make_unique<A11yMore>();
  return *more;
}

bool operator==(const A11y& a, const A11y& b) {
  // An allocated record of defaults differs from an absent one, so calling more_mut() without
  // writing anything already breaks equality.
  const bool more_eq = a.more ? (b.more && *a.more == *b.more) : !b.more;
  return a.secret == b.secret && a.disabled == b.disabled && a.hidden == b.hidden &&
         a.level == b.level && a.toggled == b.toggled && a.expanded == b.expanded &&
         a.live == b.live && a.on_step == b.on_step && more_eq;
}

}  // namespace quarl::el::a11y
