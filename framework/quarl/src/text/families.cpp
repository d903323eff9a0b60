/*
 * Keeps one pair of family lists per thread, with a generation that lets holders notice a change
 * without comparing strings.
 */
#include "text/families.h"

namespace quarl::text::families {

Chosen& chosen() {
  thread_local Chosen value;
  return value;
}

void choose_families(std::string_view text, std::string_view mono) {
  Chosen& c = chosen();
  if (c.pair && c.pair->first == text && c.pair->second == mono) return;
  c.pair = slots(text, mono);
  ++c.generation;
}

Pair slots(std::string_view text, std::string_view mono) {
  return {std::string(text), std::string(mono)};
}

}  // namespace quarl::text::families
