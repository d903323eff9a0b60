// The platform's video pixel buffers where the platform has none: a retained buffer with its
// four-character pixel format, size, plane count and the colour attachments a producer set, and a
// count of every retain and release made on it and on the attachments copied from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarl::platform::corevideo {

constexpr std::uint32_t fourcc(std::string_view code) {
  return (std::uint32_t{static_cast<unsigned char>(code[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(code[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(code[2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(code[3])};
}
inline constexpr std::uint32_t kFormatBGRA = fourcc("BGRA");
inline constexpr std::uint32_t kFormat420v = fourcc("420v");  // NV12, video range
inline constexpr std::uint32_t kFormat420f = fourcc("420f");  // NV12, full range

// The attachment values a buffer may carry.
inline constexpr std::string_view kMatrix601 = "ITU_R_601_4";
inline constexpr std::string_view kMatrix709 = "ITU_R_709_2";
inline constexpr std::string_view kTransferSrgb = "sRGB";
inline constexpr std::string_view kTransfer709 = "ITU_R_709_2";

enum class Key : std::uint8_t { YCbCrMatrix, TransferFunction };

struct PixelBufferObject {
  std::uint32_t format = kFormatBGRA;
  std::uint32_t width = 0, height = 0;
  std::uint32_t planes = 0;
  std::optional<std::string> matrix, transfer;
  // The creator holds one retain.
  std::atomic<int> retains{1}, releases{0};
  std::atomic<int> attachments_copied{0}, attachments_released{0};
  bool alive() const { return retains.load() > releases.load(); }
};
using PixelBufferRef = PixelBufferObject*;

inline PixelBufferRef retain(PixelBufferRef buffer) {
  buffer->retains.fetch_add(1);
  return buffer;
}
inline void release(PixelBufferRef buffer) { buffer->releases.fetch_add(1); }

// A copied attachment; released when dropped.
class Attachment {
 public:
  Attachment(PixelBufferRef owner, std::string value) : owner_(owner), value_(std::move(value)) {
    owner_->attachments_copied.fetch_add(1);
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  ~Attachment() { owner_->attachments_released.fetch_add(1); }
  const std::string& value() const { return value_; }

 private:
  PixelBufferRef owner_;
  std::string value_;
};

inline std::optional<Attachment> copy_attachment(PixelBufferRef buffer, Key key) {
  const std::optional<std::string>& v = key == Key::YCbCrMatrix ? buffer->matrix : buffer->transfer;
  if (!v) return std::nullopt;
  return std::optional<Attachment>(std::in_place, buffer, *v);
}

}  // namespace quarl::platform::corevideo
