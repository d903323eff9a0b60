/*
 * Checks the line reported for a commit that ran over its time budget, and how that budget is read
 * from QUARL_COMMIT_BUDGET_MS. The report cases are a table of phase times, reasons and counts
 * compared with the whole expected line, so spacing and rounding count too. The second test parses
 * texts directly, then shows that the value in use stays fixed once the process has read it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "tooling/commit_why.h"
#include "tooling/perf_warn.h"

namespace {

namespace budget = quarl::tooling::perf_warn::budget;
using quarl::tooling::commit_why::CommitWhy;

TEST(CommitBudget, ReportLines) {
  const std::string head = "quarl: commit took 10.0 ms, over QUARL_COMMIT_BUDGET_MS=5: ";
  const struct {
    const char* name;
    // Milliseconds. The 9 given to commit in many rows is larger than the other phases yet is
    // neither printed nor chosen, so commit takes no part in "most in". Layout competes without
    // its text: 3.0 with text 1.0 counts as 2.0, which is 20% of the 10 ms elapsed.
    std::array<double, 6> phases;  // view, commit, layout, text, paint, apply
    // Bits of CommitWhy; 0 leaves out the "committed for" part.
    std::uint16_t reasons;
    std::uint64_t suppressed;
    double elapsed, budget_ms;
    std::string line;
  } cases[] = {
      {"layout without text wins",
       {1, 9, 3, 1, 0, 0.5},
       0,
       0,
       10,
       5,
       head + "view 1.0, layout 3.0 (text 1.0), apply 0.5 ms; most in layout (20%)"},
      {"view equal to layout: layout",
       {2, 9, 3, 1, 0, 0},
       0,
       0,
       10,
       5,
       head + "view 2.0, layout 3.0 (text 1.0), apply 0.0 ms; most in layout (20%)"},
      {"view strictly larger",
       {4, 9, 3, 1, 0, 0},
       0,
       0,
       10,
       5,
       head + "view 4.0, layout 3.0 (text 1.0), apply 0.0 ms; most in the view (40%)"},
      {"text equal to the winner: text",
       {2, 9, 4, 2, 0, 0},
       0,
       0,
       10,
       5,
       head + "view 2.0, layout 4.0 (text 2.0), apply 0.0 ms; most in text (20%)"},
      {"apply equal to the winner: apply",
       {3, 9, 0, 0, 0, 3},
       0,
       0,
       10,
       5,
       head + "view 3.0, layout 0.0 (text 0.0), apply 3.0 ms; most in apply (30%)"},
      {"text above layout leaves layout at 0",
       {0, 9, 1, 2, 0, 0},
       0,
       0,
       10,
       5,
       head + "view 0.0, layout 1.0 (text 2.0), apply 0.0 ms; most in text (20%)"},
      {"all 0: no most in",
       {0, 0, 0, 0, 0, 0},
       0,
       0,
       10,
       5,
       head + "view 0.0, layout 0.0 (text 0.0), apply 0.0 ms"},
      {"reasons lowest bit first",
       {0, 0, 0, 0, 0, 0},
       CommitWhy::kInstant | CommitWhy::kDirty | CommitWhy::kPoll,
       0,
       10,
       5,
       head + "view 0.0, layout 0.0 (text 0.0), apply 0.0 ms; committed for poll, dirty, instant"},
      {"suppressed suffix",
       {0, 0, 0, 0, 0, 1},
       CommitWhy::kInput,
       3,
       10,
       5,
       head + "view 0.0, layout 0.0 (text 0.0), apply 1.0 ms; most in apply (10%); committed for "
              "input (3 more over "
              "budget since the last line)"},
      {"fractional budget and rounding",
       {0.04, 0, 0, 0, 0, 0},
       0,
       0,
       12.34,
       2.5,
       "quarl: commit took 12.3 ms, over QUARL_COMMIT_BUDGET_MS=2.5: view 0.0, layout 0.0 (text "
       "0.0), apply 0.0 ms; "
       "most in the view (0%)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(budget::report(c.phases, CommitWhy{c.reasons}, c.suppressed, c.elapsed, c.budget_ms),
              c.line)
        << c.name;
  }
}

TEST(CommitBudget, VariableParsedOnceAndKept) {
  const struct {
    const char* text;
    std::optional<double> ms;
  } cases[] = {{" 5 ", 5},           {"2.5", 2.5},          {"0", std::nullopt},
               {"-1", std::nullopt}, {"abc", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(budget::parse(c.text), c.ms) << (c.text ? c.text : "unset");

  // Read before the variable changes, so the first value is already kept. The new text would parse
  // the other way ("abc" to no budget if there was one, "7" to 7 if there was none), so a second
  // read of the environment would show.
  const std::optional<double> first = budget::budget();
  ::setenv("QUARL_COMMIT_BUDGET_MS", first ? "abc" : "7", 1);
  EXPECT_EQ(budget::budget(), first);
  ::unsetenv("QUARL_COMMIT_BUDGET_MS");
}

}  // namespace
