/*
 * Answers the code-signing calls from one set of signing facts held for the whole process, taken
 * from a JSON object in the environment or from an override that a test installs. Each call
 * records its name, takes its own copy of the facts under a lock and derives a status or result
 * from that copy. The code, static code and task objects carry no data: the answer depends on the
 * facts and flags, never on the object passed in.
 */
#include "platform/security/code_signing.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

#include "common/json.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/thread.h"

namespace platform::security {
namespace {

using foundation::record;
using foundation::Value;
using switches::SigningFacts;

// Recursive, so nested arrays and objects convert to any depth. Each dereference relies on the
// kind just matched.
Value fromJson(const oculet::json::Value& json) {
  using oculet::json::Kind;
  switch (json.kind()) {
    case Kind::null:
      return Value(Value::Other{"NSNull"});
    case Kind::boolean:
      return Value(*json.as_bool());
    case Kind::integer:
      return Value(*json.as_int());
    case Kind::unsigned_integer:
    case Kind::floating:
    case Kind::big_integer:
      return Value(*json.as_number());
    case Kind::string:
      return Value(*json.as_string());
    case Kind::array: {
      Value::Array out;
      for (const auto& element : *json.as_array()) out.push_back(fromJson(element));
      return Value(std::move(out));
    }
    case Kind::object: {
      Value::Dictionary out;
      for (const auto& [key, member] : *json.as_object()) out.emplace(key, fromJson(member));
      return Value(std::move(out));
    }
  }
  // Every case above returns, so only a kind outside the listed ones gets here.
  return Value(Value::Other{"NSNull"});
}

// The mutex guards all the other fields. An override wins over the environment's facts but leaves
// them cached underneath.
struct Facts {
  std::mutex mutex;
  bool loaded = false;
  SigningFacts fromEnvironment;
  std::optional<SigningFacts> override;
};

// Allocated once and never deleted, so calls made during static destruction still find a live
// mutex.
Facts& factsState() {
  static auto* facts = new Facts;
  return *facts;
}

// Returns a copy, so callers read the facts without holding the lock. The environment is first
// read when a call finds no override.
SigningFacts currentFacts() {
  auto& state = factsState();
  std::lock_guard lock(state.mutex);
  if (state.override) return *state.override;
  if (!state.loaded) {
    // Set before parsing, so an absent or malformed variable is not tried again; the default facts
    // then stand: no team, statuses 0, a task.
    state.loaded = true;
    if (const char* text = std::getenv("OCULET_PLATFORM_CODESIGN")) {
      if (auto facts = switches::signingFactsFromJson(text)) state.fromEnvironment = *facts;
    }
  }
  return state.fromEnvironment;
}

}  // namespace

OSStatus codeCopySelf(SecCSFlags flags, std::shared_ptr<Code>& self) {
  record(fmt::format("SecCodeCopySelf {}", flags));
  auto facts = currentFacts();
  // Cleared before the status check, so a failing call leaves null rather than the caller's
  // earlier object.
  self.reset();
  if (facts.copySelfStatus != errSecSuccess) return facts.copySelfStatus;
  self = std::make_shared<Code>();
  return errSecSuccess;
}

OSStatus codeCopyStaticCode(const Code& /*code*/, SecCSFlags flags,
                            std::shared_ptr<StaticCode>& staticCode) {
  record(fmt::format("SecCodeCopyStaticCode {}", flags));
  auto facts = currentFacts();
  staticCode.reset();
  if (facts.staticCodeStatus != errSecSuccess) return facts.staticCodeStatus;
  staticCode = std::make_shared<StaticCode>();
  return errSecSuccess;
}

OSStatus codeCopySigningInformation(const StaticCode& /*code*/, SecCSFlags flags,
                                    std::optional<Value>& information) {
  record(fmt::format("SecCodeCopySigningInformation {}", flags));
  auto facts = currentFacts();
  information.reset();
  if (facts.signingInformationStatus != errSecSuccess) return facts.signingInformationStatus;
  // Tested after the status, so a non-zero status wins; the replacement ignores the flags and the
  // team.
  if (facts.signingInformation) {
    information = facts.signingInformation;
    return errSecSuccess;
  }
  Value::Dictionary dictionary;
  dictionary.emplace(std::string(kSecCodeInfoIdentifier),
                     foundation::ProcessInfo::processInfo().processName());
  // The team needs both the flag bit and a team. With flags 2 and a team the dictionary has two
  // entries; with flags 0 it has the identifier alone.
  if ((flags & kSecCSSigningInformation) != 0 && facts.team) {
    dictionary.emplace(std::string(kSecCodeInfoTeamIdentifier), *facts.team);
  }
  information = Value(std::move(dictionary));
  return errSecSuccess;
}

std::shared_ptr<Task> taskCreateFromSelf() {
  record("SecTaskCreateFromSelf");
  if (!currentFacts().task) return nullptr;
  return std::make_shared<Task>();
}

std::optional<Value> taskCopyValueForEntitlement(const Task& /*task*/,
                                                 std::string_view entitlement) {
  record(fmt::format("SecTaskCopyValueForEntitlement {}", entitlement));
  auto facts = currentFacts();
  auto it = facts.entitlements.find(entitlement);
  if (it == facts.entitlements.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform::security

namespace platform::switches {

void setSigningFacts(std::optional<SigningFacts> facts) {
  auto& state = security::factsState();
  std::lock_guard lock(state.mutex);
  // With none, currentFacts goes back to the cached environment facts; the variable is not read
  // again.
  state.override = std::move(facts);
}

std::optional<SigningFacts> signingFactsFromJson(std::string_view text) {
  auto parsed = oculet::json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& json = *parsed;
  SigningFacts facts;
  if (const auto* team = json["team"].as_string()) facts.team = *team;
  if (const auto* entitlements = json["entitlements"].as_object()) {
    for (const auto& [key, value] : *entitlements) {
      facts.entitlements.emplace(key, security::fromJson(value));
    }
  }
  auto status = [&](std::string_view key) {
    // A status that is missing or not an integer becomes 0, which is success.
    return static_cast<security::OSStatus>(json[key].as_int().value_or(0));
  };
  facts.copySelfStatus = status("copySelfStatus");
  facts.staticCodeStatus = status("staticCodeStatus");
  facts.signingInformationStatus = status("signingInformationStatus");
  if (const auto* info = json.find("signingInformation")) {
    facts.signingInformation = security::fromJson(*info);
  }
  if (auto task = json["task"].as_bool()) facts.task = *task;
  return facts;
}

}  // namespace platform::switches
