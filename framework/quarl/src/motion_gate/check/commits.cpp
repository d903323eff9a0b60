/*
 * Walks the commits once, cuts them into unbroken runs of scrolling frames and reports a run when
 * enough of its frames carry a non-zero why. The finding names the union of their reasons and
 * points at the first such frame.
 */
#include "motion_gate/check/commits.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tooling/commit_why.h"

namespace quarl::motion_gate::check::commits {

void scroll_commits(const Recording& r, std::vector<Finding>& findings) {
  const double share = rule("scroll-commit");
  const std::vector<Commit>& frames = r.commits;
  for (std::size_t a = 0; a < frames.size();) {
    if (!frames[a].scrolling) {
      ++a;
      continue;
    }
    std::size_t e = a, n = 0;
    std::optional<std::size_t> first;
    std::uint16_t why = 0;
    for (; e < frames.size() && frames[e].scrolling; ++e) {
      if (frames[e].why == 0) continue;
      if (!first) first = e;
      ++n;
      why |= frames[e].why;
    }
    const std::size_t d = e - a;
    // The floor of six spares short scrolls and guarantees that first is set. At a share of 0.5, a
    // run of 20 frames needs 10.
    if (n >= 6 && static_cast<double>(n) >= static_cast<double>(d) * share)
      findings.push_back({"frame",
                          fmt::format("ran the view on {} of the {} frames of a scroll ({}): the "
                                      "debug build's `quarl:` warning names the site",
                                      n, d, tooling::commit_why::CommitWhy{why}.names()),
                          "scroll-commit", *first});
    a = e;
  }
}

}  // namespace quarl::motion_gate::check::commits
