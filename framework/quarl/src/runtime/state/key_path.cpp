/*
 * Keeps a key path either as short text in place or as the first bytes of a reference-counted
 * buffer that several paths can share. `size_` alone tells which form is in use. `extend` does the
 * sharing: it reuses the parent's bytes and continues the parent's hash, and equality then
 * compares size and hash before it looks at any text.
 */
#include "runtime/state/key_path.h"

#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <utility>

#include "quarl_base/fatal.h"

namespace quarl::runtime::types {

// The bytes of one or more paths. Bytes below `claimed` belong to some path and never change;
// a path may take the bytes above them for itself.
struct KeyPath::Buffer {
  // A plain integer, not an atomic one: paths that share a buffer must not be copied or released
  // on different threads at once.
  std::size_t refs = 1;
  std::uint32_t capacity = 0;
  std::uint32_t claimed = 0;

  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }

  static Buffer* make(std::string_view text, std::size_t capacity) {
    if (capacity > std::numeric_limits<std::uint32_t>::max())
      quarl::fatal("key path longer than 4 GiB");
    // Header and text sit in one block with no terminator after the text, so readers must go by
    // the size.
    void* raw = ::operator new(sizeof(Buffer) + capacity);
    Buffer* b = new (raw) Buffer;
    b->capacity = static_cast<std::uint32_t>(capacity);
    b->claimed = static_cast<std::uint32_t>(text.size());
    std::memcpy(b->bytes(), text.data(), text.size());
    return b;
  }
};

KeyPath::KeyPath(std::string_view text) : size_(0), hash_(hash_text(text)) {
  if (text.size() <= kSmall) {
    std::memcpy(small_, text.data(), text.size());
  } else {
    buffer_ = Buffer::make(text, text.size() + 32);
  }
  size_ = static_cast<std::uint32_t>(text.size());
}

KeyPath::KeyPath(const KeyPath& other) noexcept : size_(other.size_), hash_(other.hash_) {
  if (other.big()) {
    buffer_ = other.buffer_;
    ++buffer_->refs;
  } else {
    std::memcpy(small_, other.small_, kSmall);
  }
}

KeyPath::KeyPath(KeyPath&& other) noexcept : size_(other.size_), hash_(other.hash_) {
  std::memcpy(small_, other.small_, kSmall);  // the buffer pointer, when big
  // Makes the source count as in place, so its destructor does not drop the reference that moved
  // here.
  other.size_ = 0;
  other.hash_ = kHashStart;
}

KeyPath& KeyPath::operator=(const KeyPath& other) noexcept {
  if (this != &other) {
    KeyPath copy(other);
    *this = std::move(copy);
  }
  return *this;
}

KeyPath& KeyPath::operator=(KeyPath&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(small_, other.small_, kSmall);
    size_ = std::exchange(other.size_, 0);
    hash_ = std::exchange(other.hash_, kHashStart);
  }
  return *this;
}

// Leaves `size_` as it was, so a caller that keeps the object must set it next, or the reference
// would be dropped twice.
void KeyPath::release() noexcept {
  if (big() && --buffer_->refs == 0) {
    buffer_->~Buffer();
    ::operator delete(buffer_);
  }
}

void KeyPath::clear() noexcept {
  release();
  size_ = 0;
  hash_ = kHashStart;
}

const char* KeyPath::data() const noexcept { return big() ? buffer_->bytes() : small_; }

KeyPath KeyPath::extend(const KeyPath& parent, std::string_view path) {
  const std::size_t from = parent.size_;
  if (path.size() <= kSmall || !parent.big() || path.size() <= from) return KeyPath(path);
  KeyPath out;
  // Neither this nor the comparison below looks at the first `from` bytes: the caller must pass a
  // path that really begins with the parent's text.
  out.hash_ = hash_more(parent.hash_, path.substr(from));
  out.size_ = static_cast<std::uint32_t>(path.size());
  Buffer* b = parent.buffer_;
  const std::size_t more = path.size() - from;
  if (path.size() <= b->claimed) {
    if (std::memcmp(b->bytes() + from, path.data() + from, more) == 0) {
      out.buffer_ = b;
      ++b->refs;
      return out;
    }
  } else if (from == b->claimed && path.size() <= b->capacity) {
    // For example, a 20-byte path gets capacity 52; its first 30-byte child writes bytes 20 to 29
    // here and claims 30. A different 30-byte sibling then fails the comparison above and gets its
    // own buffer.
    std::memcpy(b->bytes() + from, path.data() + from, more);
    b->claimed = static_cast<std::uint32_t>(path.size());
    out.buffer_ = b;
    ++b->refs;
    return out;
  }
  // Another path holds the bytes after the parent's, or there is no room: a buffer of its own,
  // with room to grow when it continued its parent's.
  const bool continues = from == b->claimed;
  out.buffer_ = Buffer::make(path, continues ? 2 * path.size() : path.size() + 32);
  return out;
}

bool operator==(const KeyPath& a, const KeyPath& b) noexcept {
  if (a.size_ != b.size_ || a.hash_ != b.hash_) return false;
  // Every path starts at byte 0 of its buffer and claimed bytes stay fixed, so equal sizes in one
  // buffer mean equal text.
  if (a.big() && a.buffer_ == b.buffer_) return true;
  return std::memcmp(a.data(), b.data(), a.size_) == 0;
}

std::string operator+(const KeyPath& a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a.view()).append(b);
  return out;
}

std::string operator+(std::string_view a, const KeyPath& b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a).append(b.view());
  return out;
}

std::ostream& operator<<(std::ostream& out, const KeyPath& p) { return out << p.view(); }

// Whole segments are compared: scope `b` matches `a/b/c` but not `a/bc`, and a scope containing a
// slash matches nothing.
bool in_scope(std::string_view path, std::optional<std::string_view> scope) {
  if (!scope) return true;
  for (std::size_t from = 0;;) {
    const std::size_t slash = path.find('/', from);
    if (path.substr(from, slash == std::string_view::npos ? std::string_view::npos
                                                          : slash - from) == *scope) {
      return true;
    }
    if (slash == std::string_view::npos) return false;
    from = slash + 1;
  }
}

}  // namespace quarl::runtime::types
