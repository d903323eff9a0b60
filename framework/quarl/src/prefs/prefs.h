// An application's own small settings: one JSON object in prefs.json inside its folder under the
// user's config base, read leniently and rewritten whole.
#pragma once

#include <cmath>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/json.h"

namespace quarl::prefs {

// Why a save failed: the system's error of a step, or the encoder's text.
struct Error {
  std::error_code io;
  std::string text;
  std::string message() const { return io ? io.message() : text; }
  friend bool operator==(const Error&, const Error&) = default;
};

// The preferences, in byte order of their keys, which is the order the file is written in.
using Values = oculet::json::Object;

// How a value type reads from and writes to JSON.
template <class T>
struct Convert;

template <>
struct Convert<float> {
  // Any number, to the nearest float; nothing for other kinds.
  static std::optional<float> from(const oculet::json::Value& value) {
    const std::optional<double> d = value.as_number();
    if (!d || std::isnan(*d)) return std::nullopt;
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::abs(*d) > kMax) return std::copysign(std::numeric_limits<float>::infinity(), *d);
    return static_cast<float>(*d);
  }
  // A float that is not finite is stored as null.
  static std::expected<oculet::json::Value, std::string> to(float value) {
    if (!std::isfinite(value)) return oculet::json::Value(nullptr);
    return oculet::json::Value(value);
  }
};

class Prefs {
 public:
  // The preferences of the application `name`: in QUARL_PREFS_DIR when set, else in the config
  // base; with neither, none are read and none are ever written. Never fails.
  static Prefs open(std::string_view name);

  // The file, or none when there is no base folder.
  const std::optional<std::filesystem::path>& path() const { return path_; }
  const Values& values() const { return values_; }

  // The stored value as a T; nothing when it is absent or does not convert.
  template <class T>
  std::optional<T> get(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return Convert<T>::from(found->second);
  }

  // Stores `value` under `key` and saves. A value that does not convert changes nothing.
  template <class T>
  std::expected<void, Error> set(std::string_view key, const T& value) {
    std::expected<oculet::json::Value, std::string> converted = Convert<T>::to(value);
    if (!converted) return std::unexpected(Error{{}, std::move(converted.error())});
    values_.insert_or_assign(std::string(key), std::move(*converted));
    return save();
  }

  // Removes `key` and saves; an absent key writes nothing.
  std::expected<void, Error> remove(std::string_view key);

  // Writes the file whole through a new file renamed over it; the folders are made as needed.
  // Without a path nothing is written. On failure the earlier file stays as it was.
  std::expected<void, Error> save() const;

 private:
  Prefs(std::optional<std::filesystem::path> path, Values values)
      : path_(std::move(path)), values_(std::move(values)) {}

  std::optional<std::filesystem::path> path_;
  Values values_;
};

// The folder name for an application name: trimmed, the characters a file name cannot hold as
// "_", trailing dots and white space removed; "app" when nothing is left.
std::string sanitize(std::string_view name);

// The preferences in the file at `path`. A file that is not one JSON object, or is larger than
// 1 MiB, is set aside as `path`.bad and gives none, as does one that cannot be read; what is not
// a regular file is not opened.
Values load(const std::filesystem::path& path);

}  // namespace quarl::prefs
