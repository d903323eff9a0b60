// Bundles. An app bundle is a folder "Name.app" holding "Contents/Info.plist" (XML form) and its
// executable in "Contents/MacOS/"; an executable outside such a folder has its own folder as
// main bundle and an empty information dictionary, as a command-line tool does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

namespace platform::foundation {

class Bundle : public Object {
 public:
  static Bundle& main();
  // The bundle at `path`, reading its information dictionary from there.
  static std::shared_ptr<Bundle> withPath(std::string path);

  const std::string& bundlePath() const { return path_; }
  // The CFBundleIdentifier entry when it is a string.
  std::optional<std::string> bundleIdentifier() const;
  const Value::Dictionary& infoDictionary() const;
  // The entry under `key`, whatever its type; nullptr when absent.
  const Value* objectForInfoDictionaryKey(std::string_view key) const;
  std::string_view className() const override { return "NSBundle"; }

  Bundle(std::string path, Value::Dictionary info)
      : path_(std::move(path)), info_(std::move(info)) {}

 private:
  std::string path_;
  Value::Dictionary info_;
};

}  // namespace platform::foundation

namespace platform::switches {
// Replaces the main bundle's information dictionary; none puts the real one back.
void setMainBundleInfo(std::optional<foundation::Value::Dictionary> info);
}  // namespace platform::switches
