/*
 * Checks WebSocketFrame's encoder and decoder against the protocol's sample frames, then against
 * each other at the edges of the length forms. Decoding has three outcomes: an error, no frame yet
 * because bytes are missing, or a frame with the number of bytes it took up. The helpers
 * decodeWhole and incomplete pick out the last two, and the size limit test looks at the error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/websocket_frame.h"

namespace {

using Oculet::WebSocketFrame;
using Opcode = WebSocketFrame::Opcode;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Unwraps both layers of the result: the outer one is empty on an error, the inner one while bytes
// are missing. Pass only input that holds a complete frame, since both layers are dereferenced.
WebSocketFrame::Decoded decodeWhole(const Bytes& input) {
  auto decoded = WebSocketFrame::decode(input);
  EXPECT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->has_value());
  return **decoded;
}

// True only for missing bytes; a decoding error gives false, so the two cannot be confused.
bool incomplete(const Bytes& input) {
  auto decoded = WebSocketFrame::decode(input);
  return decoded.has_value() && !decoded->has_value();
}

// RFC 6455, section 1.3.
TEST(HarnessFrame, AcceptValueOfTheSampleKey) {
  EXPECT_EQ(oculet::websocket::accept_value("dGhlIHNhbXBsZSBub25jZQ=="),
            "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// RFC 6455, section 5.7.
TEST(HarnessFrame, RfcExamplesDecode) {
  struct Case {
    const char* name;
    Bytes wire;
    bool fin;
    std::uint8_t opcode;
    std::string payload;
  };
  const std::vector<Case> cases = {
      {"unmasked text", {0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}, true, 1, "Hello"},
      {"masked text",
       {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58},
       true,
       1,
       "Hello"},
      {"first fragment", {0x01, 0x03, 0x48, 0x65, 0x6c}, false, 1, "Hel"},
      {"last fragment", {0x80, 0x02, 0x6c, 0x6f}, true, 0, "lo"},
      {"unmasked ping", {0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}, true, 9, "Hello"},
      {"masked pong",
       {0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58},
       true,
       10,
       "Hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = decodeWhole(c.wire);
    EXPECT_EQ(frame.fin, c.fin);
    EXPECT_EQ(frame.opcode, c.opcode);
    EXPECT_EQ(frame.payload, bytes(c.payload));
    // The length counts the whole frame, header and key included: the masked "Hello" takes 2 + 4 +
    // 5 = 11 bytes.
    EXPECT_EQ(frame.length, static_cast<std::int64_t>(c.wire.size()));
  }
}

TEST(HarnessFrame, RfcExamplesEncode) {
  EXPECT_EQ(WebSocketFrame::encode(Opcode::text, bytes("Hello"), false),
            (Bytes{0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}));
  EXPECT_EQ(WebSocketFrame::encode(Opcode::ping, bytes("Hello"), false),
            (Bytes{0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}));

  // 256 bytes in one unmasked binary frame: the 16-bit length form.
  Bytes payload256(256, 0xAB);
  Bytes frame = WebSocketFrame::encode(Opcode::binary, payload256, false);
  ASSERT_EQ(frame.size(), 4u + 256u);
  // 0x7E announces a two-byte length, high byte first: 0x01 0x00 is 256.
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x82, 0x7E, 0x01, 0x00}));
  EXPECT_EQ(decodeWhole(frame).payload, payload256);

  // 64 KiB in one unmasked binary frame: the 64-bit length form.
  Bytes payload64k(65536, 0xCD);
  frame = WebSocketFrame::encode(Opcode::binary, payload64k, false);
  ASSERT_EQ(frame.size(), 10u + 65536u);
  // 65536 is one more than 16 bits can hold, so 0x7F announces an eight-byte length and the header
  // grows to 10 bytes.
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 10),
            (Bytes{0x82, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(decodeWhole(frame).payload, payload64k);
}

TEST(HarnessFrame, MaskedEncodingUsesItsKey) {
  Bytes frame = WebSocketFrame::encode(Opcode::text, bytes("abc"), true);
  // Two header bytes, four key bytes and three of payload.
  ASSERT_EQ(frame.size(), 9u);
  EXPECT_EQ(frame[0], 0x81);
  EXPECT_EQ(frame[1], 0x83);
  // The key is read from the frame itself, at bytes 2 to 5, because it differs between calls. With
  // three payload bytes the key does not have to repeat, so the index needs no modulo 4.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frame[6 + i], "abc"[i] ^ frame[2 + i]);
  EXPECT_EQ(WebSocketFrame::encode(Opcode::text, bytes("abc"), false),
            (Bytes{0x81, 0x03, 0x61, 0x62, 0x63}));
  EXPECT_EQ(decodeWhole(frame).payload, bytes("abc"));
}

TEST(HarnessFrame, LengthBoundaries) {
  struct Case {
    std::size_t size;
    Bytes unmaskedHeader;
  };
  // Sizes on both sides of each switch of form: 125 is the largest that fits the second byte,
  // since 126 and 127 there announce the longer forms, and 65535 is the largest for two bytes.
  const std::vector<Case> cases = {
      {0, {0x81, 0x00}},
      {125, {0x81, 0x7D}},
      {126, {0x81, 0x7E, 0x00, 0x7E}},
      {65535, {0x81, 0x7E, 0xFF, 0xFF}},
      {65536, {0x81, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes payload(c.size, 'x');
    Bytes plain = WebSocketFrame::encode(Opcode::text, payload, false);
    ASSERT_EQ(plain.size(), c.unmaskedHeader.size() + c.size);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + c.unmaskedHeader.size()), c.unmaskedHeader);

    Bytes masked = WebSocketFrame::encode(Opcode::text, payload, true);
    ASSERT_EQ(masked.size(), c.unmaskedHeader.size() + 4 + c.size);
    Bytes maskedHeader = c.unmaskedHeader;
    // Masking sets the top bit of the second byte and leaves the length alone: 0x7D becomes 0xFD.
    // The key follows the complete header, after any extended length.
    maskedHeader[1] |= 0x80;
    EXPECT_EQ(Bytes(masked.begin(), masked.begin() + maskedHeader.size()), maskedHeader);

    for (const Bytes* wire : {&plain, &masked}) {
      auto frame = decodeWhole(*wire);
      EXPECT_EQ(frame.payload, payload);
      EXPECT_EQ(frame.length, static_cast<std::int64_t>(wire->size()));
      // One byte short must read as incomplete, whether the lost byte is payload or, in the empty
      // masked frame, the end of the key.
      EXPECT_TRUE(incomplete(Bytes(wire->begin(), wire->end() - 1)) || wire->size() == 2);
    }
  }
}

TEST(HarnessFrame, EveryFrameHasItsOwnKey) {
  Bytes a = WebSocketFrame::encode(Opcode::text, bytes("same"), true);
  Bytes b = WebSocketFrame::encode(Opcode::text, bytes("same"), true);
  EXPECT_NE(Bytes(a.begin() + 2, a.begin() + 6), Bytes(b.begin() + 2, b.begin() + 6));
}

TEST(HarnessFrame, IncompleteInputIsAbsent) {
  EXPECT_TRUE(incomplete({}));
  EXPECT_TRUE(incomplete({0x81}));
  EXPECT_TRUE(incomplete({0x81, 0x7E, 0x01}));              // 16-bit length cut
  EXPECT_TRUE(incomplete({0x81, 0x7F, 0, 0, 0, 0, 0, 1}));  // 64-bit length cut
  EXPECT_TRUE(incomplete({0x81, 0x85, 0x37, 0xfa, 0x21}));  // masking key cut
  EXPECT_TRUE(incomplete({0x81, 0x05, 0x48, 0x65}));        // payload cut
  EXPECT_TRUE(incomplete({0x81, 0x7E, 0x00, 0x7E, 'x', 'y'}));
}

TEST(HarnessFrame, OnlyTheFirstFrameIsTaken) {
  // The second frame promises five bytes and has one, which must not disturb the first. The length
  // of 4 tells a caller where the next frame starts.
  Bytes input = {0x81, 0x02, 'h', 'i', 0x81, 0x05, 'n'};
  auto frame = decodeWhole(input);
  EXPECT_EQ(frame.payload, bytes("hi"));
  EXPECT_EQ(frame.length, 4);
}

TEST(HarnessFrame, ReservedBitsAndUnknownOpcodesPassThrough) {
  // 0xF1 is the final bit, all three reserved bits and opcode 1; the reserved bits neither cause
  // an error nor leak into the opcode.
  auto frame = decodeWhole({0xF1, 0x01, 'a'});
  EXPECT_TRUE(frame.fin);
  EXPECT_EQ(frame.opcode, 1);
  // decode hands over the raw number, and opcode() is the step that tells known from unknown
  // values.
  frame = decodeWhole({0x83, 0x00});
  EXPECT_EQ(frame.opcode, 3);
  EXPECT_FALSE(WebSocketFrame::opcode(3).has_value());
  EXPECT_FALSE(WebSocketFrame::opcode(11).has_value());
  EXPECT_EQ(WebSocketFrame::opcode(10), Opcode::pong);
}

// Builds just the header of a binary frame in the 64-bit form, high byte first. With no payload
// behind it, a length within the limit decodes as incomplete.
Bytes header64(std::uint64_t length) {
  Bytes h = {0x82, 0x7F};
  for (int shift = 56; shift >= 0; shift -= 8)
    h.push_back(static_cast<std::uint8_t>(length >> shift));
  return h;
}

TEST(HarnessFrame, SizeLimitOfThe64BitForm) {
  // The announced length alone must bring the error, before any payload arrives. The last two
  // values would be negative in a signed 64-bit integer, so they also catch a comparison made
  // after such a conversion.
  for (std::uint64_t length :
       {std::uint64_t{67'108'864}, std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    SCOPED_TRACE(length);
    auto decoded = WebSocketFrame::decode(header64(length));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), Oculet::HarnessError::invalid("WebSocket frame too large"));
    EXPECT_EQ(decoded.error().code, -32602);
  }

  // One below the refused 67'108'864, so the largest payload accepted. The input grows from a bare
  // header to one byte short and then to complete, and only the last step may yield a frame.
  const std::uint64_t largest = 67'108'863;
  Bytes input = header64(largest);
  EXPECT_TRUE(incomplete(input));
  input.resize(input.size() + largest - 1, 'z');
  EXPECT_TRUE(incomplete(input));
  input.push_back('z');
  auto frame = decodeWhole(input);
  EXPECT_EQ(frame.payload.size(), largest);
  EXPECT_EQ(frame.length, static_cast<std::int64_t>(10 + largest));
}

}  // namespace
