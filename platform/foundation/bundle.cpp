#include "platform/foundation/bundle.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/foundation/process_info.h"
#include "platform/foundation/property_list.h"

namespace platform::foundation {
namespace {

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Value::Dictionary readInfo(const std::string& bundlePath) {
  std::ifstream in(bundlePath + "/Contents/Info.plist", std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  auto value = parseXmlPropertyList(text.str());
  if (!value || value->asDictionary() == nullptr) return {};
  return *value->asDictionary();
}

struct MainBundle {
  std::mutex mutex;
  std::optional<Value::Dictionary> override;
  Bundle* bundle = nullptr;
  std::unique_ptr<Bundle> overridden;
  // Earlier overrides stay alive: callers may still hold references to them.
  std::vector<std::unique_ptr<Bundle>> retired;
};

MainBundle& mainBundleState() {
  static auto* state = new MainBundle;
  return *state;
}

std::string mainBundlePath() {
  std::string executable = ProcessInfo::processInfo().executablePath();
  std::string macos = parentOf(executable);
  std::string contents = parentOf(macos);
  if (macos.ends_with("/Contents/MacOS") && parentOf(contents).ends_with(".app")) {
    return parentOf(contents);
  }
  return macos;
}

}  // namespace

std::shared_ptr<Bundle> Bundle::withPath(std::string path) {
  auto info = readInfo(path);
  return std::make_shared<Bundle>(std::move(path), std::move(info));
}

Bundle& Bundle::main() {
  auto& state = mainBundleState();
  std::lock_guard lock(state.mutex);
  if (state.bundle == nullptr) {
    // Never destroyed, like the process's main bundle.
    std::string path = mainBundlePath();
    auto info = readInfo(path);
    state.bundle = new Bundle(std::move(path), std::move(info));
  }
  if (state.override) {
    if (!state.overridden) {
      state.overridden = std::make_unique<Bundle>(state.bundle->bundlePath(), *state.override);
    }
    return *state.overridden;
  }
  return *state.bundle;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const Value* id = objectForInfoDictionaryKey("CFBundleIdentifier");
  if (id == nullptr || id->asString() == nullptr) return std::nullopt;
  return *id->asString();
}

const Value::Dictionary& Bundle::infoDictionary() const { return info_; }

const Value* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  auto it = info_.find(key);
  return it == info_.end() ? nullptr : &it->second;
}

}  // namespace platform::foundation

namespace platform::switches {

void setMainBundleInfo(std::optional<foundation::Value::Dictionary> info) {
  auto& state = foundation::mainBundleState();
  std::lock_guard lock(state.mutex);
  state.override = std::move(info);
  if (state.overridden) state.retired.push_back(std::move(state.overridden));
}

}  // namespace platform::switches
