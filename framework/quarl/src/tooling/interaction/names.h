// The names of interactions: normalised paths, interned so that records share their texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quarl::tooling::interaction {

// A shared immutable text and its hash; texts with equal hashes are one name.
struct Interned {
  std::shared_ptr<const std::string> text;
  std::uint64_t hash = 0;

  // The text; empty for a name never interned.
  const std::string& operator*() const;
  const std::string* operator->() const { return &**this; }
  friend bool operator==(const Interned& a, const Interned& b) { return a.text == b.text; }
};

// The one hash of names and action texts.
std::uint64_t name_hash(std::string_view text);

}  // namespace quarl::tooling::interaction

namespace quarl::tooling::interaction::names {

// Appends the normalised form of a '/'-separated path: at most its last `keep` segments that are
// neither empty nor positional ("#..."), identifiers with digits masked and each segment cut to
// 32 bytes.
void normalize(std::string_view text, std::size_t keep, std::string& out);

class Names {
 public:
  // A text as it is.
  Interned fixed(std::string_view text);
  // A route from the route node's key path and the open modal's, "root" without a route.
  Interned route(std::optional<std::string_view> route, std::optional<std::string_view> modal);
  // A control from its key path.
  Interned control(std::string_view path);

 private:
  Interned intern();
  std::string scratch_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const std::string>> table_;
};

}  // namespace quarl::tooling::interaction::names
