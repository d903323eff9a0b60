// An element's key path as a node keeps it. A child's path begins with its parent's, so a path
// longer than a few bytes points into a buffer it shares with its ancestors and descendants: a
// tree d levels deep holds its paths in O(d) bytes, not O(d^2). Reads see an ordinary text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quarl::runtime::types {

class KeyPath {
 public:
  KeyPath() noexcept { small_[0] = 0; }
  explicit KeyPath(std::string_view text);
  KeyPath(const KeyPath& other) noexcept;
  KeyPath(KeyPath&& other) noexcept;
  KeyPath& operator=(const KeyPath& other) noexcept;
  KeyPath& operator=(KeyPath&& other) noexcept;
  KeyPath& operator=(std::string_view text) { return *this = KeyPath(text); }
  ~KeyPath() { release(); }

  // `path` is `parent` followed by more bytes: the result shares the parent's buffer where the
  // bytes after the parent's are free or already equal.
  static KeyPath extend(const KeyPath& parent, std::string_view path);

  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }
  // A copy of the text, for the records that outlive the node (actions, requests, states).
  operator std::string() const { return str(); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept;
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  char operator[](std::size_t i) const noexcept { return data()[i]; }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  std::string_view substr(std::size_t from, std::size_t n = std::string_view::npos) const {
    return view().substr(from, n);
  }
  std::size_t find(char c, std::size_t from = 0) const noexcept { return view().find(c, from); }
  void clear() noexcept;

  // The same for equal texts, whichever way each was made: `hash_text` of the bytes.
  std::uint64_t hash() const noexcept { return hash_; }
  static constexpr std::uint64_t hash_text(std::string_view text) noexcept {
    return hash_more(kHashStart, text);
  }

  friend bool operator==(const KeyPath& a, const KeyPath& b) noexcept;
  friend bool operator==(const KeyPath& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::string operator+(const KeyPath& a, std::string_view b);
  friend std::string operator+(std::string_view a, const KeyPath& b);
  friend std::ostream& operator<<(std::ostream& out, const KeyPath& p);

 private:
  struct Buffer;
  static constexpr std::size_t kSmall = 16;  // held in place up to this length

  static constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
  // FNV-1a, byte by byte, so a child's hash continues from its parent's.
  static constexpr std::uint64_t hash_more(std::uint64_t h, std::string_view bytes) noexcept {
    for (const char c : bytes) {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3ull;
    }
    return h;
  }

  bool big() const noexcept { return size_ > kSmall; }
  void release() noexcept;

  union {
    char small_[kSmall];
    Buffer* buffer_;
  };
  std::uint32_t size_ = 0;
  std::uint64_t hash_ = kHashStart;
};

// Hashing and equality for maps keyed by key paths, looked up by a path or by any text.
struct KeyPathHash {
  using is_transparent = void;
  std::size_t operator()(const KeyPath& p) const noexcept { return p.hash(); }
  std::size_t operator()(std::string_view text) const noexcept { return KeyPath::hash_text(text); }
};
struct KeyPathEq {
  using is_transparent = void;
  bool operator()(const KeyPath& a, const KeyPath& b) const noexcept { return a == b; }
  bool operator()(const KeyPath& a, std::string_view b) const noexcept { return a == b; }
  bool operator()(std::string_view a, const KeyPath& b) const noexcept { return b == a; }
};
template <class V>
using KeyPathMap = std::unordered_map<KeyPath, V, KeyPathHash, KeyPathEq>;

// True when the scope is absent or one of the path's segments is the scope.
bool in_scope(std::string_view path, std::optional<std::string_view> scope);

}  // namespace quarl::runtime::types
