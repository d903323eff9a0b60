/*
 * Computes the 32-byte BLAKE3 digest of input that may come in pieces. update gathers 64-byte
 * blocks, compress folds them into the chaining value of the current 1024-byte chunk, and
 * add_chunk joins closed chunks into a binary tree whose waiting left halves lie on stack_. The
 * latest block is held back uncompressed, because its flags depend on whether more input follows.
 * finish closes the tree on copies, so the object can take more input afterwards.
 */
#include "quarl_base/blake3.h"

#include <algorithm>
#include <cstring>

namespace quarl {

namespace {

constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::size_t kPermutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
// Separate bits, so that one compression can carry several, as a one-block message does with
// start, end and root.
constexpr std::uint32_t kChunkStart = 1, kChunkEnd = 2, kParent = 4, kRoot = 8;
constexpr std::size_t kChunkLen = 1024, kBlockLen = 64;

// `n` must lie between 1 and 31, since a shift by 32 is undefined; the calls use 16, 12, 8 and 7.
std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Each line feeds on the one before, so the order is part of the result. The additions are meant
// to wrap at 32 bits.
void g(std::uint32_t* s, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
  s[a] += s[b] + x;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] += s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] += s[b] + y;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] += s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

using Words = std::array<std::uint32_t, 8>;

// `block` must have 64 readable bytes, zero-filled past `len`. The first eight words of the result
// are the chaining value; the callers here use no others.
std::array<std::uint32_t, 16> compress(const Words& cv, const std::uint8_t* block,
                                       std::uint64_t counter, std::uint32_t len,
                                       std::uint32_t flags) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    // Put together low byte first, so the result does not depend on the machine's byte order: 01
    // 00 00 00 is 1.
    m[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
           std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
  }
  std::array<std::uint32_t, 16> s{cv[0],
                                  cv[1],
                                  cv[2],
                                  cv[3],
                                  cv[4],
                                  cv[5],
                                  cv[6],
                                  cv[7],
                                  kIv[0],
                                  kIv[1],
                                  kIv[2],
                                  kIv[3],
                                  static_cast<std::uint32_t>(counter),
                                  static_cast<std::uint32_t>(counter >> 32),
                                  len,
                                  flags};
  for (int round = 0; round < 7; ++round) {
    // Four calls mix the columns of the 4 by 4 state, the next four its diagonals.
    g(s.data(), 0, 4, 8, 12, m[0], m[1]);
    g(s.data(), 1, 5, 9, 13, m[2], m[3]);
    g(s.data(), 2, 6, 10, 14, m[4], m[5]);
    g(s.data(), 3, 7, 11, 15, m[6], m[7]);
    g(s.data(), 0, 5, 10, 15, m[8], m[9]);
    g(s.data(), 1, 6, 11, 12, m[10], m[11]);
    g(s.data(), 2, 7, 8, 13, m[12], m[13]);
    g(s.data(), 3, 4, 9, 14, m[14], m[15]);
    std::uint32_t next[16];
    // Goes through a second array, since permuting in place would overwrite words still to be
    // read.
    for (int i = 0; i < 16; ++i) next[i] = m[kPermutation[i]];
    std::memcpy(m, next, sizeof m);
  }
  for (int i = 0; i < 8; ++i) {
    // The lower word must take the upper one before the next line changes it.
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

Words first8(const std::array<std::uint32_t, 16>& s) {
  Words out;
  std::copy_n(s.begin(), 8, out.begin());
  return out;
}

Words iv() {
  Words out;
  std::copy_n(kIv, 8, out.begin());
  return out;
}

// The last block of a chunk or a parent, still to be compressed as a chaining value or as the root.
struct Output {
  Words cv;
  std::array<std::uint8_t, 64> block;
  std::uint64_t counter;
  std::uint32_t len;
  std::uint32_t flags;
  // Compresses without the root flag, which is right for inner nodes; finish adds that flag itself
  // for the last one.
  Words chaining() const { return first8(compress(cv, block.data(), counter, len, flags)); }
};

// The left value fills bytes 0 to 31 and the right one 32 to 63, so swapping the arguments changes
// the digest. Parents use counter 0.
Output parent(const Words& left, const Words& right) {
  Output out{iv(), {}, 0, kBlockLen, kParent};
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) {
      out.block[4 * i + b] = static_cast<std::uint8_t>(left[i] >> (8 * b));
      out.block[32 + 4 * i + b] = static_cast<std::uint8_t>(right[i] >> (8 * b));
    }
  }
  return out;
}

}  // namespace

Blake3::Blake3() : cv_(iv()) {}

void Blake3::add_chunk(Words cv) {
  // The number of closed chunks, this one included, so update must raise chunk_ before the call;
  // with 0 the loop would not end. Each trailing zero bit is a subtree now complete: the fourth
  // chunk (binary 100) joins the third, then that pair joins the pair of the first two.
  std::uint64_t total = chunk_;
  while ((total & 1) == 0) {
    cv = parent(stack_.back(), cv).chaining();
    stack_.pop_back();
    total >>= 1;
  }
  stack_.push_back(cv);
}

Blake3& Blake3::update(std::span<const std::byte> bytes) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    // A full chunk is closed only once more input shows it is not the last.
    if (blocks_done_ * kBlockLen + block_len_ == kChunkLen) {
      const std::uint32_t flags = kChunkEnd | (blocks_done_ == 0 ? kChunkStart : 0);
      // Uses chunk_ before it is raised, as a chunk's counter is its index from 0.
      Words cv = first8(compress(cv_, block_.data(), chunk_, kBlockLen, flags));
      ++chunk_;
      add_chunk(cv);
      cv_ = iv();
      block_len_ = 0;
      blocks_done_ = 0;
      // Clearing the block leaves a short last block zero-padded without further work.
      block_.fill(0);
    }
    // Input is still left at this point, so the full block is not the last of its chunk and gets
    // no end flag.
    if (block_len_ == kBlockLen) {
      const std::uint32_t flags = blocks_done_ == 0 ? kChunkStart : 0;
      cv_ = first8(compress(cv_, block_.data(), chunk_, kBlockLen, flags));
      ++blocks_done_;
      block_len_ = 0;
      block_.fill(0);
    }
    // Stops at the block's end: with 60 bytes held and 10 left it takes 4, and the next turn
    // compresses the block and takes the other 6.
    const std::size_t take = std::min(left, kBlockLen - block_len_);
    std::memcpy(block_.data() + block_len_, in, take);
    block_len_ += take;
    in += take;
    left -= take;
  }
  return *this;
}

std::array<std::uint8_t, 32> Blake3::finish() const {
  Output out{cv_, block_, chunk_, static_cast<std::uint32_t>(block_len_),
             kChunkEnd | (blocks_done_ == 0 ? kChunkStart : 0)};
  // From the top of the stack down, smallest and latest subtree first. With three chunks the stack
  // holds the pair of the first two, and the third becomes its right side.
  for (std::size_t i = stack_.size(); i > 0; --i) out = parent(stack_[i - 1], out.chaining());
  // The root flag goes into this compression alone, whether `out` is a single chunk or a parent.
  const auto s = compress(out.cv, out.block.data(), out.counter, out.len, out.flags | kRoot);
  std::array<std::uint8_t, 32> digest;
  for (int i = 0; i < 8; ++i) {
    // Low byte first, matching how compress reads its words.
    for (int b = 0; b < 4; ++b) digest[4 * i + b] = static_cast<std::uint8_t>(s[i] >> (8 * b));
  }
  return digest;
}

std::array<std::uint8_t, 32> blake3(std::span<const std::byte> bytes) {
  return Blake3().update(bytes).finish();
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    // High digit first, and two for each byte: 0x0A gives "0a".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace quarl
