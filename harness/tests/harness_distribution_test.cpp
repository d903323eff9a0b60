/*
 * Runs a table of simulated signing facts through DistributionCheck::refusal(), which answers with
 * a message for a refused build and with nullopt for one that may run. The facts are shared state:
 * switches::setSigningFacts installs them, refusal() takes no argument, so each install must come
 * before its call. In the table a build is refused when its team can be read and is not empty and
 * its entitlement is not a boolean true.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/distribution_check.h"
#include "platform/switches.h"

namespace {

namespace switches = platform::switches;
using platform::foundation::Value;

class HarnessDistribution : public ::testing::Test {
 protected:
  // Without this reset the facts of the last case would stay installed for later tests in the same
  // process.
  void TearDown() override { switches::setSigningFacts(std::nullopt); }
};

TEST_F(HarnessDistribution, RefusesOnlyTeamBuildsWithoutTheDebuggingEntitlement) {
  const std::string refused =
      "this build is signed for distribution (team ABCDE12345, no get-task-allow); Oculet only "
      "runs in Debug builds";
  // Gives a signed team build, so that a case below can change one field and owe its outcome to
  // that field.
  auto team = [](Value::Dictionary entitlements) {
    switches::SigningFacts facts;
    facts.team = "ABCDE12345";
    facts.entitlements = std::move(entitlements);
    return facts;
  };
  struct Case {
    const char* what;
    std::optional<switches::SigningFacts> facts;
    std::optional<std::string> refusal;
  };
  // Only a boolean true lifts the refusal: the integer 1 and the string "true" are refused just as
  // false is.
  std::vector<Case> cases = {
      {"unsigned", switches::SigningFacts{}, std::nullopt},
      {"team with get-task-allow", team({{"com.apple.security.get-task-allow", true}}),
       std::nullopt},
      {"team without the entitlement", team({}), refused},
      {"entitlement false", team({{"com.apple.security.get-task-allow", false}}), refused},
      {"entitlement not a boolean", team({{"com.apple.security.get-task-allow", 1}}), refused},
      {"entitlement a string", team({{"com.apple.security.get-task-allow", "true"}}), refused},
  };
  {
    auto facts = team({});
    facts.team = "";
    cases.push_back({"empty team", facts, std::nullopt});
  }
  {
    auto facts = team({});
    // Losing the task object does not lift the refusal, unlike the failed status codes below.
    facts.task = false;
    cases.push_back({"no task object for a team build", facts, refused});
  }
  {
    auto facts = team({});
    facts.copySelfStatus = -67062;
    cases.push_back({"own code unreadable", facts, std::nullopt});
  }
  {
    auto facts = team({});
    facts.staticCodeStatus = -67068;
    cases.push_back({"static code unreadable", facts, std::nullopt});
  }
  {
    auto facts = team({});
    facts.signingInformationStatus = -1;
    cases.push_back({"signing information unreadable", facts, std::nullopt});
  }
  {
    auto facts = team({});
    // facts.team is still set here, yet nothing is refused: the explicit dictionary decides.
    facts.signingInformation = Value(Value::Dictionary{{"teamid", 12}});
    cases.push_back({"team entry not a string", facts, std::nullopt});
  }
  {
    auto facts = team({});
    facts.signingInformation = Value(Value::Dictionary{{"identifier", "com.example"}});
    cases.push_back({"team entry missing", facts, std::nullopt});
  }
  {
    auto facts = team({});
    facts.signingInformation = Value(Value::Array{});
    cases.push_back({"information not a dictionary", facts, std::nullopt});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    switches::setSigningFacts(c.facts);
    EXPECT_EQ(Oculet::DistributionCheck::refusal(), c.refusal);
  }
}

}  // namespace
