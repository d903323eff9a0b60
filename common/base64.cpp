/*
 * Turns bytes into padded base64 text and back, and measures text without decoding it. decode and
 * canonical_size share one table, built at compile time, that maps each character to its six bits
 * or to a negative mark; decode tells the two marks apart, while canonical_size refuses both.
 */
#include "common/base64.h"

#include <array>

namespace oculet::base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t kSkip = -2;
constexpr std::int8_t kBad = -1;

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(kBad);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  for (unsigned char c : {'\t', '\n', '\r', ' '}) table[c] = kSkip;
  return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut into four indexes: "Man" is 0x4D616E, giving 19, 22, 5, 46 and
    // so "TWFu". The top index needs no mask.
    std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    if (c == '=') break;
    std::int8_t v = kTable[static_cast<unsigned char>(c)];
    if (v == kSkip) continue;
    if (v == kBad) return std::nullopt;
    // At most 12 bits are pending here, so the 24-bit mask loses none of them. For "TQ==", 19 and
    // 16 give 1232 with 12 pending; shifting by 4 yields 77, "M", and four bits stay unused.
    bits = (bits << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> pending));
    }
  }
  return out;
}

std::optional<std::size_t> canonical_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);
  for (char c : body) {
    if (kTable[static_cast<unsigned char>(c)] < 0) return std::nullopt;
  }
  // The bits of the last character that no byte takes must be zero.
  if (padding > 0) {
    // Padding implies at least four characters, so the body is not empty, and the loop has ruled
    // out negative entries.
    const auto last = static_cast<unsigned char>(kTable[static_cast<unsigned char>(body.back())]);
    // Two "=" leave four spare bits in the last character, one leaves two: "TQ==" passes as 16 &
    // 15 is 0, "TR==" fails as 17 & 15 is 1.
    if ((last & (padding == 2 ? 0xFu : 0x3u)) != 0) return std::nullopt;
  }
  return text.size() / 4 * 3 - padding;
}

}  // namespace oculet::base64
