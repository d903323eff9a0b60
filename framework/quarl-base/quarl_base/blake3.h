// BLAKE3 hashing with its default 32-byte output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarl {

class Blake3 {
 public:
  Blake3();
  Blake3& update(std::span<const std::byte> bytes);
  Blake3& update(std::string_view text) { return update(std::as_bytes(std::span(text))); }
  std::array<std::uint8_t, 32> finish() const;

 private:
  using Words = std::array<std::uint32_t, 8>;
  void add_chunk(Words cv);

  std::vector<Words> stack_;
  Words cv_;
  std::uint64_t chunk_ = 0;  // the current chunk's index
  std::array<std::uint8_t, 64> block_{};
  std::size_t block_len_ = 0;
  std::size_t blocks_done_ = 0;  // compressed blocks of the current chunk
};

std::array<std::uint8_t, 32> blake3(std::span<const std::byte> bytes);
// Lower-case hexadecimal.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace quarl
