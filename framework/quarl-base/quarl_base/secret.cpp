#include "quarl_base/secret.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

namespace quarl {
namespace {

std::atomic<WipeObserver> observer{nullptr};

}  // namespace

void wipe(void* data, std::size_t size) {
  if (size == 0) return;
  explicit_bzero(data, size);
  if (const WipeObserver o = observer.load(std::memory_order_acquire)) o(data, size);
}

void set_wipe_observer(WipeObserver o) { observer.store(o, std::memory_order_release); }

SecretString::SecretString() noexcept = default;
SecretString::SecretString(std::string_view text) : text_(text) {}
SecretString::SecretString(const SecretString& other) : text_(other.text_) {}
SecretString::SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) {
  other.wipe_all();
}
SecretString& SecretString::operator=(const SecretString& other) {
  if (this != &other) assign(other.view());
  return *this;
}
SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    wipe_all();
    text_ = std::move(other.text_);
    other.wipe_all();
  }
  return *this;
}
SecretString::~SecretString() {
  // A heap buffer is wiped by the allocator as it goes; wiping it here too would double the cost
  // of dropping a long text.
  const char* bytes = text_.data();
  const auto* self = reinterpret_cast<const char*>(&text_);
  const std::less<const char*> before;
  if (!before(bytes, self) && before(bytes, self + sizeof(Base))) wipe_all();
}

void SecretString::assign(std::string_view text) {
  wipe_all();
  text_.assign(text);
}
void SecretString::clear() { wipe_all(); }
void SecretString::resize_zeroed(std::size_t size) {
  wipe_all();
  text_.resize(size, '\0');
}
void SecretString::append(std::string_view text) {
  if (text_.size() + text.size() > text_.capacity()) {
    // Growing moves the bytes to a new buffer; the old one is wiped by the allocator.
    text_.reserve(std::max(text_.size() + text.size(), 2 * text_.capacity()));
  }
  text_.append(text);
}

void SecretString::wipe_all() {
  wipe(text_.data(), text_.capacity());
  text_.clear();
}

}  // namespace quarl
