#include "backend.h"

#include "b64.h"

namespace oculet_mcp::backend {

Png Png::from_base64(std::string text, std::size_t size) {
  Png png;
  png.base64_ = std::move(text);
  png.size_ = size;
  return png;
}

std::vector<std::uint8_t> Png::bytes() const {
  if (!base64_) return bytes_;
  return b64::decode(*base64_).value_or(std::vector<std::uint8_t>{});
}

std::string Png::base64() const { return base64_ ? *base64_ : b64::encode(bytes_); }

}  // namespace oculet_mcp::backend
