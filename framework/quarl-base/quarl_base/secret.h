// Text that may be secret: its bytes are overwritten with zeroes before any buffer that held them
// is released or reused, the inline buffer included.
#pragma once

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

  // Out of line, so that units holding one do not each compile the wiping string.
  SecretString() noexcept;
  explicit SecretString(std::string_view text);
  SecretString(const SecretString& other);
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(const SecretString& other);
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString();

  // Wipes the old bytes, then holds `text`.
  void assign(std::string_view text);
  void clear();
  // Wipes the old bytes, then holds `size` zero bytes to be written through mut_data().
  void resize_zeroed(std::size_t size);
  void append(std::string_view text);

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
  void wipe_all();

  Base text_;
};

}  // namespace quarl
