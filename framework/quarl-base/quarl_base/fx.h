// The framework's fast 64-bit hasher for maps keyed by integers and texts. Not for anything an
// adversary chooses: it is a multiply-rotate step with no seed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace quarl {

class Fx {
 public:
  static constexpr std::uint64_t kSeed = 0x517CC1B727220A95ull;

  // Each integer is widened to 64 bits, then: state = (rotl(state, 5) ^ value) * kSeed.
  constexpr void write(std::uint64_t value) {
    state_ = ((state_ << 5) | (state_ >> 59)) ^ value;
    state_ *= kSeed;
  }
  template <class I>
    requires std::is_integral_v<I> || std::is_enum_v<I>
  constexpr void write_int(I value) {
    if constexpr (std::is_enum_v<I>) {
      write_int(static_cast<std::underlying_type_t<I>>(value));
    } else {
      write(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<I>>(value)));
    }
  }
  // Raw bytes in 8-byte little-endian words, then a 4-, 2- and 1-byte tail.
  void write_bytes(std::string_view bytes);
  // A text: its bytes, then 0xFF, so "ab"+"c" and "a"+"bc" differ.
  void write_str(std::string_view text) {
    write_bytes(text);
    write(0xFF);
  }

  constexpr std::uint64_t finish() const { return state_; }

 private:
  std::uint64_t state_ = 0;
};

// A hash functor for std::unordered_map and friends: integers, enums and texts.
struct FxHash {
  using is_transparent = void;
  template <class I>
    requires std::is_integral_v<I> || std::is_enum_v<I>
  std::size_t operator()(I value) const {
    Fx fx;
    fx.write_int(value);
    return fx.finish();
  }
  std::size_t operator()(std::string_view text) const {
    Fx fx;
    fx.write_str(text);
    return fx.finish();
  }
};

}  // namespace quarl
