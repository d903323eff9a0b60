#include "core/distribution_check.h"

#include "platform/security/code_signing.h"

namespace Oculet::DistributionCheck {

namespace security = platform::security;

namespace {

// Any failing step reads as no team: an unreadable signature lets the harness run.
std::optional<std::string> teamIdentifier() {
  std::shared_ptr<security::Code> self;
  if (security::codeCopySelf(security::kSecCSDefaultFlags, self) != security::errSecSuccess ||
      !self) {
    return std::nullopt;
  }
  std::shared_ptr<security::StaticCode> staticCode;
  if (security::codeCopyStaticCode(*self, security::kSecCSDefaultFlags, staticCode) !=
          security::errSecSuccess ||
      !staticCode) {
    return std::nullopt;
  }
  std::optional<platform::foundation::Value> information;
  if (security::codeCopySigningInformation(*staticCode, security::kSecCSSigningInformation,
                                           information) != security::errSecSuccess ||
      !information) {
    return std::nullopt;
  }
  const auto* dictionary = information->asDictionary();
  if (!dictionary) return std::nullopt;
  auto it = dictionary->find(security::kSecCodeInfoTeamIdentifier);
  if (it == dictionary->end()) return std::nullopt;
  if (const std::string* team = it->second.asString()) return *team;
  return std::nullopt;
}

// Any failure reads as a missing entitlement.
bool debuggable() {
  std::shared_ptr<security::Task> task = security::taskCreateFromSelf();
  if (!task) return false;
  auto value = security::taskCopyValueForEntitlement(*task, "com.apple.security.get-task-allow");
  if (!value) return false;
  return value->asBool().value_or(false);
}

}  // namespace

std::optional<std::string> refusal() {
  const std::optional<std::string> team = teamIdentifier();
  if (!team || team->empty()) return std::nullopt;
  if (debuggable()) return std::nullopt;
  return "this build is signed for distribution (team " + *team +
         ", no get-task-allow); Oculet only runs in Debug builds";
}

}  // namespace Oculet::DistributionCheck
