/*
 * Spells a set of commit reasons as text: bits 17 (1 + 16) give "poll, dirty".
 */
#include "tooling/commit_why.h"

namespace quarl::tooling::commit_why {

std::string CommitWhy::names() const {
  std::string out;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if ((bits & (1u << i)) == 0) continue;
    if (!out.empty()) out += ", ";
    out += kNames[i];
  }
  return out;
}

}  // namespace quarl::tooling::commit_why
