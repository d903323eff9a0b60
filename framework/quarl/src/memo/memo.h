// Memoised subtrees shared between a view and the memo cache.
#pragma once

namespace quarl::memo {

// The memoised children of an element.
struct Shared {};
// The memo cache entry an element came from.
struct Built {};

}  // namespace quarl::memo
