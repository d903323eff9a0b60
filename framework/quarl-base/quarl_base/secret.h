// Text that may be secret: its bytes are overwritten with zeroes before any buffer that held them
// is released or reused, the inline buffer included.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quarl {

// Zeroes `size` bytes at `data` in a way the compiler keeps.
void wipe(void* data, std::size_t size);

// Observes every wipe just after it zeroed the bytes and before they are released or reused.
using WipeObserver = void (*)(const void* data, std::size_t size);
void set_wipe_observer(WipeObserver observer);

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) {
    return true;
  }
};

class SecretString {
 public:
  using Base = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

  SecretString() = default;
  explicit SecretString(std::string_view text) : text_(text) {}
  SecretString(const SecretString& other) : text_(other.text_) {}
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.wipe_all(); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe_all();
      text_ = std::move(other.text_);
      other.wipe_all();
    }
    return *this;
  }
  ~SecretString() { wipe_all(); }

  // Wipes the old bytes, then holds `text`.
  void assign(std::string_view text) {
    wipe_all();
    text_.assign(text);
  }
  void clear() { wipe_all(); }
  // Wipes the old bytes, then holds `size` zero bytes to be written through mut_data().
  void resize_zeroed(std::size_t size) {
    wipe_all();
    text_.resize(size, '\0');
  }
  void append(std::string_view text) {
    if (text_.size() + text.size() > text_.capacity()) {
      // Growing moves the bytes to a new buffer; the old one is wiped by the allocator.
      text_.reserve(std::max(text_.size() + text.size(), 2 * text_.capacity()));
    }
    text_.append(text);
  }

  std::string_view view() const { return {text_.data(), text_.size()}; }
  const char* data() const { return text_.data(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char* mut_data() { return text_.data(); }

  friend bool operator==(const SecretString& a, const SecretString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const SecretString& a, std::string_view b) { return a.view() == b; }

 private:
  // Zeroes the whole buffer (inline or not) and empties the text.
  void wipe_all() {
    wipe(text_.data(), text_.capacity());
    text_.clear();
  }

  Base text_;
};

}  // namespace quarl
