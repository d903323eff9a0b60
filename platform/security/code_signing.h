// The code-signing interface: the running process's code object, its static code and signing
// information, and its task's entitlements. What the process is signed with comes from the
// environment variable OCULET_PLATFORM_CODESIGN (read once) or from the testing switch, as a JSON
// object:
//   "team"                       the signing team identifier (absent: unsigned or ad hoc)
//   "entitlements"               object of entitlement values
//   "copySelfStatus", "staticCodeStatus", "signingInformationStatus"
//                                a non-zero status makes that call fail
//   "signingInformation"         replaces the whole signing-information result
//   "task"                       false: no task object can be made
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

namespace platform::security {

using OSStatus = std::int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecCSUnsigned = -67062;
inline constexpr OSStatus errSecCSStaticCodeNotFound = -67068;

using SecCSFlags = std::uint32_t;
inline constexpr SecCSFlags kSecCSDefaultFlags = 0;
inline constexpr SecCSFlags kSecCSSigningInformation = 1u << 1;
inline constexpr SecCSFlags kSecCSRequirementInformation = 1u << 2;
inline constexpr SecCSFlags kSecCSInternalInformation = 1u << 0;

inline constexpr std::string_view kSecCodeInfoTeamIdentifier = "teamid";
inline constexpr std::string_view kSecCodeInfoIdentifier = "identifier";
inline constexpr std::string_view kSecCodeInfoEntitlementsDict = "entitlements-dict";

class Code : public foundation::Object {
 public:
  std::string_view className() const override { return "SecCode"; }
};
class StaticCode : public foundation::Object {
 public:
  std::string_view className() const override { return "SecStaticCode"; }
};
class Task : public foundation::Object {
 public:
  std::string_view className() const override { return "SecTask"; }
};

// SecCodeCopySelf.
OSStatus codeCopySelf(SecCSFlags flags, std::shared_ptr<Code>& self);
// SecCodeCopyStaticCode.
OSStatus codeCopyStaticCode(const Code& code, SecCSFlags flags,
                            std::shared_ptr<StaticCode>& staticCode);
// SecCodeCopySigningInformation: with kSecCSSigningInformation the result holds the team
// identifier of a team-signed process.
OSStatus codeCopySigningInformation(const StaticCode& code, SecCSFlags flags,
                                    std::optional<foundation::Value>& information);
// SecTaskCreateFromSelf; null when no task object can be made.
std::shared_ptr<Task> taskCreateFromSelf();
// SecTaskCopyValueForEntitlement; none when the entitlement is absent.
std::optional<foundation::Value> taskCopyValueForEntitlement(const Task& task,
                                                             std::string_view entitlement);

}  // namespace platform::security

namespace platform::switches {

struct SigningFacts {
  std::optional<std::string> team;
  foundation::Value::Dictionary entitlements;
  security::OSStatus copySelfStatus = 0;
  security::OSStatus staticCodeStatus = 0;
  security::OSStatus signingInformationStatus = 0;
  // When set, the signing-information result instead of the dictionary made from the facts.
  std::optional<foundation::Value> signingInformation;
  bool task = true;
};

// Replaces the process's signing facts; none goes back to the environment's.
void setSigningFacts(std::optional<SigningFacts> facts);
// The facts that the JSON text describes (the environment variable's form); none when the text
// is not such an object.
std::optional<SigningFacts> signingFactsFromJson(std::string_view text);

}  // namespace platform::switches
