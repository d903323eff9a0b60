/*
 * Exercises request-head parsing, plain responses, both sides of the WebSocket handshake and the
 * frame decoder. Stream tests hold both ends of a connected socket pair: raw bytes go in at
 * `peer`, the code under test runs on `ours`, and results are read back as bytes or through a
 * second decoder with the opposite role. Decoder tests need no socket and feed byte strings
 * straight in. The `Connect` tests use a real listening socket in a temporary folder, usually with
 * a thread that answers one connection and is joined before its results are checked. Frames from
 * the client side must be masked and frames from the server must not, so the role chosen for a
 * decoder decides which bytes it accepts.
 */
#include "ws.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <future>
#include <thread>

#include "b64.h"
#include "ws_support.h"

namespace {

using namespace std::chrono_literals;
using namespace oculet_mcp::ws;
using ws_support::read_exactly;
using ws_support::read_to_end;
using ws_support::stream_pair;
using ws_support::write_bytes;

using Headers = std::vector<std::pair<std::string, std::string>>;

// One fixed masking key keeps the test frames reproducible. The key travels inside the frame, so a
// decoder needs no knowledge of this constant; its four bytes are the `+ 4` in the frame sizes
// worked out below.
constexpr std::array<std::uint8_t, 4> kMask = {0x37, 0xfa, 0x21, 0x3d};

// ---- request heads ----

struct HeadCase {
  // Printed with a failed check, to tell the table rows apart.
  std::string name;
  std::string bytes;
  std::string method;
  std::string path;
  // Compared as a whole list, so order, letter case and repeated names all count.
  Headers headers;
};

// The head is cut at CRLF pairs, the request line at runs of white space, and each header at its
// first colon. So "  X-Name  :  a:b: c  " gives the name "X-Name" and the value "a:b: c". Missing
// words become empty strings and not errors, and a broken UTF-8 sequence becomes one replacement
// character: the two bytes E2 82 of an unfinished character yield a single EF BF BD.
TEST(ReadHead, ParsesRequestLineAndHeaders) {
  const HeadCase cases[] = {
      {"query kept",
       "GET /v2/apps?x=1 HTTP/1.1\r\nHost: a\r\n\r\n",
       "GET",
       "/v2/apps?x=1",
       {{"Host", "a"}}},
      {"one word", "GET\r\n\r\n", "GET", "", {}},
      {"empty line", "\r\n\r\n", "", "", {}},
      {"runs of white space, extra words", " GET \t /p  HTTP/1.1 more\r\n\r\n", "GET", "/p", {}},
      {"unicode space separates", "GET\xC2\xA0/p\xE3\x80\x80HTTP/1.1\r\n\r\n", "GET", "/p", {}},
      {"value keeps later colons, both trimmed",
       "GET / HTTP/1.1\r\n  X-Name  :  a:b: c  \r\n\r\n",
       "GET",
       "/",
       {{"X-Name", "a:b: c"}}},
      {"line without colon skipped",
       "GET / HTTP/1.1\r\nnocolon\r\nA: 1\r\n\r\n",
       "GET",
       "/",
       {{"A", "1"}}},
      {"lone LF stays inside the piece",
       "GET / HTTP/1.1\r\nA: b\nC: d\r\n\r\n",
       "GET",
       "/",
       {{"A", "b\nC: d"}}},
      {"order and case kept, empty value",
       "GET / HTTP/1.1\r\nB:2\r\na: 1\r\nB:\r\n\r\n",
       "GET",
       "/",
       {{"B", "2"}, {"a", "1"}, {"B", ""}}},
      {"invalid UTF-8 replaced",
       "GET /\xFF HTTP/1.1\r\nX: \xE2\x82\r\n\r\n",
       "GET",
       "/\xEF\xBF\xBD",
       {{"X", "\xEF\xBF\xBD"}}},
      {"unicode white space trimmed",
       "GET / HTTP/1.1\r\n\xC2\xA0Key\xE2\x80\x83: v\xC2\x85\r\n\r\n",
       "GET",
       "/",
       {{"Key", "v"}}},
  };
  for (const auto& c : cases) {
    auto [ours, peer] = stream_pair();
    // The peer stays open after this write, so `read_head` has to stop at the empty line; it gets
    // no end of stream to stop it.
    write_bytes(peer, c.bytes);
    auto head = read_head(ours);
    ASSERT_TRUE(head) << c.name << ": " << head.error().message;
    EXPECT_EQ(head->method, c.method) << c.name;
    EXPECT_EQ(head->path, c.path) << c.name;
    EXPECT_EQ(head->headers, c.headers) << c.name;
  }
}

// Whatever follows the head belongs to the next reader of the socket. If `read_head` took bytes
// past the empty line, they would be lost, since it returns only the head.
TEST(ReadHead, TakesNothingAfterTheHead) {
  auto [ours, peer] = stream_pair();
  write_bytes(peer, "GET / HTTP/1.1\r\n\r\nrest");
  ASSERT_TRUE(read_head(ours));
  EXPECT_EQ(read_exactly(ours, 4), "rest");
}

// Heads read in blocks still end exactly at their closing empty line when it arrives split
// across reads: each piece is taken in before the next is written.
TEST(ReadHead, AHeadInPiecesEndsAtItsClosingLine) {
  // The cuts fall inside the closing CRLF CRLF, between its two halves, and after the first letter
  // with body bytes already attached. In each row the bytes after the head add up to "rest".
  const std::vector<std::vector<std::string>> cases = {
      {"GET / HTTP/1.1\r\n\r", "\nrest"},
      {"GET / HTTP/1.1\r", "\n\r\nrest"},
      {"GET / HTTP/1.1\r\n", "\r\n", "rest"},
      {"G", "ET / HTTP/1.1\r\nA: b\r\n\r\nre", "st"},
  };
  for (const auto& pieces : cases) {
    auto [ours, peer] = stream_pair();
    // Bounds the whole test: if the reader misses the closing line, its read times out, the future
    // becomes ready and the polling loop below ends.
    ASSERT_TRUE(ours.set_read_timeout(10s));
    // The reader needs its own thread because it blocks between pieces, while this thread decides
    // when the next piece arrives.
    auto reading = std::async(std::launch::async, [&ours] { return read_head(ours); });
    for (const std::string& piece : pieces) {
      // Every piece is written, even once the head is complete: the bytes after it must be there.
      write_bytes(peer, piece);
      // Taken in, or the head is complete.
      int pending = 1;
      // FIONREAD gives the bytes still unread on the reader's socket. Zero means the piece was
      // consumed, so the next one will need a separate read. Once the head is complete, bytes such
      // as "re" stay unread for good, which is why a finished future also ends the wait.
      while (reading.wait_for(0s) != std::future_status::ready &&
             ::ioctl(ours.fd(), FIONREAD, &pending) == 0 && pending > 0)
        std::this_thread::yield();
    }
    auto head = reading.get();
    ASSERT_TRUE(head) << pieces[0] << ": " << head.error().message;
    EXPECT_EQ(head->path, "/");
    EXPECT_EQ(read_exactly(ours, 4), "rest") << pieces[0];
  }
}

std::string head_of_size(std::size_t size, bool terminated) {
  std::string head = "GET / HTTP/1.1\r\nX: ";
  std::string end = terminated ? "\r\n\r\n" : "";
  head.append(size - head.size() - end.size(), 'a');
  return head + end;
}

TEST(ReadHead, LimitIs16385BytesWithTheClosingLine) {
  {
    auto [ours, peer] = stream_pair();
    write_bytes(peer, head_of_size(16385, true));
    auto head = read_head(ours);
    ASSERT_TRUE(head) << head.error().message;
    // The 23 bytes that are not padding are the 19-byte start and the 4-byte end, which leaves a
    // value of 16,362 bytes.
    EXPECT_EQ(head->headers.at(0).second.size(), 16385u - 23);
  }
  // Fails as soon as the 16,385th byte is not the end, without waiting for more.
  for (std::size_t size : {16385u, 16386u}) {
    auto [ours, peer] = stream_pair();
    ASSERT_TRUE(ours.set_read_timeout(10s));
    // The 16,385-byte head has no closing line at all. The 16,386-byte one has it, but one byte
    // too late: its first 16,385 bytes stop at "\r\n\r". Both must give the same error.
    write_bytes(peer, head_of_size(size, size == 16386));
    auto head = read_head(ours);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message, "request head too large");
  }
}

// The two ways a head can stay unfinished are told apart: a closed peer gives a fixed message,
// while a silent but open peer gives the timeout kind along with the system's error code.
TEST(ReadHead, EndOfStreamAndTimeOut) {
  {
    auto [ours, peer] = stream_pair();
    write_bytes(peer, "GET / HTTP/1.1\r\n");
    peer.close();
    auto head = read_head(ours);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message, "closed before the request head");
  }
  {
    auto [ours, peer] = stream_pair();
    // `peer` stays open to the end of this block, so the read can only end by running out of time.
    ASSERT_TRUE(ours.set_read_timeout(50ms));
    auto head = read_head(ours);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().kind, ErrorKind::timeout);
    EXPECT_TRUE(head.error().code == EAGAIN || head.error().code == EWOULDBLOCK);
  }
}

Head head_with(Headers headers) { return Head{"GET", "/", std::move(headers)}; }

// The last two lookups are one letter longer and one letter shorter than the stored name, so a
// comparison by prefix would fail here.
TEST(Head, HeaderLookupIsCaseInsensitiveAndFirstWins) {
  Head head = head_with({{"Sec-WebSocket-Key", "one"}, {"SEC-WEBSOCKET-KEY", "two"}});
  EXPECT_EQ(head.header("sec-websocket-key"), "one");
  EXPECT_EQ(head.header("Sec-Websocket-Key"), "one");
  EXPECT_FALSE(head.header("sec-websocket-key2"));
  EXPECT_FALSE(head.header("sec-websocket-ke"));
}

// The value must equal "websocket" as a whole, apart from case and surrounding white space; a list
// such as "websocket, h2c" does not count. Only the first Upgrade header is looked at, so "h2c"
// followed by "websocket" is no upgrade.
TEST(Head, IsUpgrade) {
  const std::pair<Headers, bool> cases[] = {
      {{{"Upgrade", "websocket"}}, true},
      {{{"UPGRADE", "WebSocket"}}, true},
      {{{"upgrade", " websocket "}}, true},
      {{{"Upgrade", "websocket, h2c"}}, false},
      {{{"Upgrade", "h2c"}, {"Upgrade", "websocket"}}, false},
      {{{"Connection", "Upgrade"}}, false},
      {{}, false},
  };
  for (const auto& [headers, want] : cases) EXPECT_EQ(head_with(headers).is_upgrade(), want);
  // Neither the method nor Connection counts.
  EXPECT_TRUE((Head{"POST", "/", {{"Upgrade", "websocket"}}}.is_upgrade()));
}

// ---- plain responses ----

TEST(Respond, WritesExactBytesAndCloses) {
  // Content-Length counts bytes, not characters: the two-byte UTF-8 letter gives 2. Both 500 and
  // 418 carry the reason phrase "Error".
  const std::tuple<std::uint16_t, std::string, std::string> cases[] = {
      {200, "{\"a\":1}",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n"
       "Connection: close\r\n\r\n{\"a\":1}"},
      {400, "",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
       "Connection: close\r\n\r\n"},
      {404, "x",
       "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 1\r\n"
       "Connection: close\r\n\r\nx"},
      {500, "\xC3\xA9",
       "HTTP/1.1 500 Error\r\nContent-Type: application/json\r\nContent-Length: "
       "2\r\nConnection: close\r\n\r\n\xC3\xA9"},
      {418, "",
       "HTTP/1.1 418 Error\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
       "Connection: close\r\n\r\n"},
  };
  for (const auto& [status, body, want] : cases) {
    auto [ours, peer] = stream_pair();
    respond(std::move(ours), status, body, "application/json");
    // `read_to_end` returns only at end of stream, so this line also proves that `respond` closed
    // the stream it was given.
    EXPECT_EQ(read_to_end(peer), want);
  }
}

// There is nothing to assert: the test passes when the call returns. Writing to a closed socket
// must neither throw nor end the process with SIGPIPE.
TEST(Respond, IgnoresAGonePeer) {
  auto [ours, peer] = stream_pair();
  peer.close();
  respond(std::move(ours), 200, std::string(1 << 20, 'x'), "application/json");
}

// ---- server handshake ----

TEST(Accept, AnswersTheRfcSampleKey) {
  // The pair of strings is the worked example from RFC 6455, so the key computation is checked
  // against a value from outside this code.
  EXPECT_EQ(accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  auto [ours, peer] = stream_pair();
  auto socket = accept(
      std::move(ours),
      head_with({{"Upgrade", "websocket"}, {"sec-WEBSOCKET-key", "dGhlIHNhbXBsZSBub25jZQ=="}}));
  ASSERT_TRUE(socket) << socket.error().message;
  const std::string want =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  // Reads an exact count because `socket` still holds the connection open; waiting for end of
  // stream here would block.
  EXPECT_EQ(read_exactly(peer, want.size()), want);
  EXPECT_EQ(socket->role(), Role::server);
}

// The stream is moved into `accept`, so a refusal has to close it there. An empty result from
// `read_to_end` shows both that the end arrived and that no response bytes were sent before it.
TEST(Accept, MissingKeyClosesTheStream) {
  auto [ours, peer] = stream_pair();
  auto socket = accept(std::move(ours), head_with({{"Upgrade", "websocket"}}));
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().message, "missing Sec-WebSocket-Key");
  EXPECT_EQ(read_to_end(peer), "");
}

// Head and first frame arrive in a single write. `accept` receives just the stream and the parsed
// head, so the frame survives only if `read_head` left it in the socket. The key "k" is enough
// because `accept` does not insist on a decoded length.
TEST(Accept, AFrameRightBehindTheHeadReachesTheLayer) {
  auto [ours, peer] = stream_pair();
  write_bytes(peer, "GET /v2/app HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n" +
                        encode_frame(Opcode::text, true, "hello", kMask));
  auto head = read_head(ours);
  ASSERT_TRUE(head);
  ASSERT_TRUE(head->is_upgrade());
  auto socket = accept(std::move(ours), *head);
  ASSERT_TRUE(socket);
  auto message = socket->read();
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->kind, MessageKind::text);
  EXPECT_EQ(message->payload, "hello");
}

// ---- frame layer ----

// One expected outcome of decoding: a message or an error holding `error` in its text.
struct Want {
  MessageKind kind = MessageKind::text;
  std::string payload;
  // Stays empty unless a close frame carried a code; a close without one differs from a close with
  // any number.
  std::optional<std::uint16_t> code;
  // When this is not empty, `expect_decodes` compares only the error text and ignores the other
  // fields.
  std::string error;
};

Want text(std::string s) { return {MessageKind::text, std::move(s), {}, {}}; }
Want fault(std::string s) { return {MessageKind::text, {}, {}, std::move(s)}; }

std::string masked(Opcode op, bool fin, std::string_view payload) {
  return encode_frame(op, fin, payload, kMask);
}

// Feeds `bytes` in chunks of `step` and collects every outcome in order; a `step` of 0 means all
// at once. After each chunk the decoder is emptied before more is fed. The first fault is recorded
// as the last entry and ends the run, so bytes behind a fault never show up in the result.
std::vector<Want> decode_all(Role role, std::string_view bytes, Limits limits = {},
                             std::size_t step = 0) {
  Decoder decoder(role, limits);
  std::vector<Want> out;
  auto drain = [&] {
    for (;;) {
      // Three outcomes are possible: an error, an empty optional meaning that more bytes are
      // needed, or a complete message. One chunk may hold several messages, hence the loop.
      auto next = decoder.next();
      if (!next) {
        out.push_back(fault(next.error().message));
        return false;
      }
      if (!*next) return true;
      out.push_back({(*next)->kind, (*next)->payload, (*next)->close_code, {}});
    }
  };
  if (step == 0) step = bytes.size() ? bytes.size() : 1;
  for (std::size_t i = 0; i < bytes.size(); i += step) {
    decoder.feed(bytes.substr(i, step));
    if (!drain()) break;
  }
  return out;
}

// Compares the outcomes one by one. An expected error needs only to occur within the reported
// text, so the tests do not depend on the full wording.
void expect_decodes(const std::string& name, const std::vector<Want>& got,
                    const std::vector<Want>& want) {
  // Leaves this helper when the counts differ, which keeps the indexing below within both lists.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!want[i].error.empty()) {
      EXPECT_NE(got[i].error.find(want[i].error), std::string::npos)
          << name << ": got \"" << got[i].error << "\"";
      continue;
    }
    EXPECT_EQ(got[i].error, "") << name;
    EXPECT_EQ(got[i].kind, want[i].kind) << name;
    EXPECT_EQ(got[i].payload, want[i].payload) << name;
    EXPECT_EQ(got[i].code, want[i].code) << name;
  }
}

// Overwrites the byte that holds the final-fragment bit, the three reserved bits and the opcode,
// to build frames with values the tests cannot pass as an `Opcode`. 0xC1 is a final text frame
// with one reserved bit set; 0x83 is a final frame with opcode 3.
std::string with_first_byte(std::string frame, std::uint8_t first) {
  frame[0] = static_cast<char>(first);
  return frame;
}

TEST(Decoder, ServerRules) {
  // A close payload starts with its code in two bytes, high byte first: 0x03E8 is 1000 and 0x03ED
  // is 1005. The reason is appended separately because a hex escape takes in every hex digit after
  // it, so "\xe8bye" would swallow the "b".
  std::string close_1000 = std::string("\x03\xe8", 2) + "bye";
  std::string close_1005 = std::string("\x03\xed", 2);
  const std::tuple<std::string, std::string, std::vector<Want>> cases[] = {
      {"masked text", masked(Opcode::text, true, "hi"), {text("hi")}},
      {"unmasked text refused", encode_frame(Opcode::text, true, "hi"), {fault("unmasked")}},
      {"binary, ping, pong",
       masked(Opcode::binary, true, std::string("\0\xff", 2)) + masked(Opcode::ping, true, "p") +
           masked(Opcode::pong, true, ""),
       {{MessageKind::binary, std::string("\0\xff", 2), {}, {}},
        {MessageKind::ping, "p", {}, {}},
        {MessageKind::pong, "", {}, {}}}},
      {"fragments with a ping between",
       masked(Opcode::text, false, "ab") + masked(Opcode::ping, true, "x") +
           masked(Opcode::continuation, false, "") + masked(Opcode::continuation, true, "cd"),
       {{MessageKind::ping, "x", {}, {}}, text("abcd")}},
      {"character split across fragments",
       masked(Opcode::text, false, "\xE2\x82") + masked(Opcode::continuation, true, "\xAC"),
       {text("\xE2\x82\xAC")}},
      {"binary fragments",
       masked(Opcode::binary, false, "a") + masked(Opcode::continuation, true, "b"),
       {{MessageKind::binary, "ab", {}, {}}}},
      {"continuation without a start",
       masked(Opcode::continuation, true, "x"),
       {fault("continuation")}},
      {"new message inside a fragmented one",
       masked(Opcode::text, false, "a") + masked(Opcode::text, true, "b"),
       {fault("unfinished")}},
      {"fragmented control frame", masked(Opcode::ping, false, ""), {fault("fragmented control")}},
      {"control payload over 125",
       masked(Opcode::ping, true, std::string(126, 'x')),
       {fault("control frame too long")}},
      {"control payload of 125",
       masked(Opcode::pong, true, std::string(125, 'x')),
       {{MessageKind::pong, std::string(125, 'x'), {}, {}}}},
      {"reserved bits",
       with_first_byte(masked(Opcode::text, true, "x"), 0xC1),
       {fault("reserved")}},
      {"unknown opcode",
       with_first_byte(masked(Opcode::text, true, "x"), 0x83),
       {fault("opcode 3")}},
      {"invalid UTF-8 text", masked(Opcode::text, true, "\xC0\xAF"), {fault("UTF-8")}},
      {"surrogate in text", masked(Opcode::text, true, "\xED\xA0\x80"), {fault("UTF-8")}},
      {"close without code", masked(Opcode::close, true, ""), {{MessageKind::close, "", {}, {}}}},
      {"close with code and reason",
       masked(Opcode::close, true, close_1000),
       {{MessageKind::close, "bye", 1000, {}}}},
      {"close of one byte", masked(Opcode::close, true, "x"), {fault("1-byte")}},
      {"close with a reserved code", masked(Opcode::close, true, close_1005), {fault("code 1005")}},
      {"close with a bad reason",
       masked(Opcode::close, true, close_1000 + "\xFF"),
       {fault("UTF-8")}},
      {"length with its top bit",
       std::string("\x81\xFF\x80\0\0\0\0\0\0\x01", 10) + std::string(4, '\0'),
       {fault("top bit")}},
      {"fault ends the stream",
       encode_frame(Opcode::text, true, "a") + masked(Opcode::text, true, "b"),
       {fault("unmasked")}},
  };
  for (const auto& [name, bytes, want] : cases) {
    expect_decodes(name, decode_all(Role::server, bytes), want);
    // The same outcomes must come out when each header, length and mask is split at every possible
    // place, so the decoder may not rely on chunk borders.
    expect_decodes(name + " (byte by byte)", decode_all(Role::server, bytes, {}, 1), want);
  }
}

TEST(Decoder, ClientRules) {
  expect_decodes("unmasked text", decode_all(Role::client, encode_frame(Opcode::text, true, "hi")),
                 {text("hi")});
  expect_decodes("masked refused", decode_all(Role::client, masked(Opcode::text, true, "hi")),
                 {fault("masked frame from the server")});
}

TEST(Decoder, LengthEncodings) {
  // The sizes sit on both sides of each change in the length field: up to 125 it fits in the
  // second byte, up to 65,535 it takes two more bytes, and beyond that eight more.
  for (std::size_t size : {0u, 125u, 126u, 65535u, 65536u, 300000u}) {
    std::string payload(size, 'z');
    std::string frame = masked(Opcode::binary, true, payload);
    // With the 4-byte mask, a payload of 126 gives 126 + 4 + 4 = 134 bytes, and one of 65,536
    // gives 65,536 + 4 + 10 = 65,550.
    EXPECT_EQ(frame.size(), size + 4 + (size < 126 ? 2 : size <= 65535 ? 4 : 10));
    expect_decodes(std::to_string(size), decode_all(Role::server, frame, {}, 4096),
                   {{MessageKind::binary, payload, {}, {}}});
  }
}

TEST(Decoder, FrameLimitIs16MiB) {
  constexpr std::size_t kFrame = std::size_t{16} << 20;
  std::string payload(kFrame, 'a');
  expect_decodes("exactly 16 MiB", decode_all(Role::server, masked(Opcode::text, true, payload)),
                 {text(payload)});
  // One byte more is refused from the header alone.
  payload += 'a';
  std::string frame = masked(Opcode::text, true, payload);
  // The first 14 bytes are the whole header: 2 fixed bytes, 8 of length and 4 of mask. No payload
  // is fed, so the refusal rests on the announced length, 16 × 1,048,576 + 1 = 16,777,217.
  expect_decodes("16 MiB + 1", decode_all(Role::server, frame.substr(0, 14)),
                 {fault("frame of 16777217")});
}

// The limit covers the sum of all fragments, though each of them is within the frame limit. The
// first frame and three continuations make 4 × 16 MiB, and an empty result after each shows that
// the message is still open.
TEST(Decoder, MessageLimitIs64MiB) {
  constexpr std::size_t kFrame = std::size_t{16} << 20;
  std::string piece(kFrame, 'a');
  Decoder decoder(Role::server);
  decoder.feed(masked(Opcode::binary, false, piece));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(decoder.next(), std::nullopt);
    decoder.feed(masked(Opcode::continuation, false, piece));
  }
  ASSERT_EQ(decoder.next(), std::nullopt);
  // 64 MiB are collected; the header of one more byte is refused before its payload arrives.
  decoder.feed(masked(Opcode::continuation, true, "b").substr(0, 6));
  auto next = decoder.next();
  ASSERT_FALSE(next);
  // Going over the size limit has its own kind, distinct from the protocol fault of a malformed
  // frame.
  EXPECT_EQ(next.error().kind, ErrorKind::capacity);

  // Small limits, 16 bytes a frame and 64 a message, show that the message limit is inclusive:
  // four fragments of 16 bytes make exactly 64 and are accepted. All four are fed before the first
  // call to `next`, so one call must work through several buffered frames.
  Decoder exact(Role::server, Limits{16, 64});
  for (int i = 0; i < 3; ++i)
    exact.feed(masked(i ? Opcode::continuation : Opcode::text, false, std::string(16, 'x')));
  exact.feed(masked(Opcode::continuation, true, std::string(16, 'x')));
  auto whole = exact.next();
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ((*whole)->payload.size(), 64u);
}

// ---- WebSocket over a stream ----

struct Pair {
  WebSocket server;
  Stream peer;  // the raw client side
};

// Only one side is wrapped. The other stays a plain stream, so a test can send cut-off or
// forbidden frames and see the exact bytes the server writes.
Pair server_pair() {
  auto [ours, peer] = stream_pair();
  return {WebSocket(std::move(ours), Role::server), std::move(peer)};
}

// Reads one frame the server wrote, through a client-role decoder.
Message next_from(const Stream& peer, Decoder& decoder) {
  // The decoder belongs to the caller and is asked before the socket is read, so frames left over
  // from an earlier read come out first. The read has no time-out: the server must have written a
  // frame before this is called, or it blocks. On an error or end of stream the test is marked as
  // failed and an empty message is returned.
  for (;;) {
    auto next = decoder.next();
    if (!next) ADD_FAILURE() << next.error().message;
    if (!next || *next) return next ? **next : Message{};
    char buf[4096];
    ssize_t n = ::read(peer.fd(), buf, sizeof buf);
    if (n <= 0) {
      ADD_FAILURE() << "stream ended";
      return {};
    }
    decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

TEST(WebSocket, AnswersPingsAndReportsThem) {
  auto [server, peer] = server_pair();
  write_bytes(peer, masked(Opcode::ping, true, "are you there"));
  // No other thread runs here, so the pong has to be written by `read` itself, before it hands the
  // ping to the caller.
  auto message = server.read();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, MessageKind::ping);
  Decoder decoder(Role::client);
  Message pong = next_from(peer, decoder);
  EXPECT_EQ(pong.kind, MessageKind::pong);
  EXPECT_EQ(pong.payload, "are you there");
}

TEST(WebSocket, AnswersCloseThenReportsClosed) {
  auto [server, peer] = server_pair();
  // 0x03E9 is the close code 1001, which the reply must repeat. After this exchange both reading
  // and sending have to fail, although the peer's socket is still open.
  write_bytes(peer, masked(Opcode::close, true, std::string("\x03\xe9", 2) + "away"));
  auto message = server.read();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, MessageKind::close);
  EXPECT_EQ(message->close_code, 1001);
  Decoder decoder(Role::client);
  Message reply = next_from(peer, decoder);
  EXPECT_EQ(reply.kind, MessageKind::close);
  EXPECT_EQ(reply.close_code, 1001);
  auto after = server.read();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, ErrorKind::closed);
  EXPECT_FALSE(server.send_text("late"));
}

TEST(WebSocket, TimeOutKeepsAPartFrame) {
  auto [server, peer] = server_pair();
  ASSERT_TRUE(server.set_read_timeout(30ms));
  std::string frame = masked(Opcode::text, true, std::string(1000, 'q'));
  // The frame has 1,008 bytes: 2 fixed, 2 of length, 4 of mask and 1,000 of payload. Three bytes
  // end in the middle of the length, and the next cut, at 503, falls in the payload. Each time-out
  // must leave the bytes received so far in place, or the last read could not complete the
  // message.
  write_bytes(peer, frame.substr(0, 3));
  auto first = server.read();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, ErrorKind::timeout);
  write_bytes(peer, frame.substr(3, 500));
  EXPECT_FALSE(server.read());
  write_bytes(peer, frame.substr(503));
  auto message = server.read();
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->payload, std::string(1000, 'q'));
}

TEST(WebSocket, ServerDoesNotMaskClientDoes) {
  auto [server, peer] = server_pair();
  ASSERT_TRUE(server.send_text("plain"));
  // Two header bytes and five of payload. The comparison with a frame encoded without a mask shows
  // that none was added.
  std::string raw = read_exactly(peer, 7);
  EXPECT_EQ(raw, encode_frame(Opcode::text, true, "plain"));

  auto [a, b] = stream_pair();
  WebSocket client(std::move(a), Role::client);
  ASSERT_TRUE(client.send_text("masked"));
  ASSERT_TRUE(client.send_close());
  // The text frame takes 2 + 4 + 6 = 12 bytes and the empty close frame 2 + 4 = 6. The mask itself
  // is not known to the test, so the top bit of the second byte is checked, and the rest is
  // decoded in the server role, which refuses unmasked frames.
  std::string bytes = read_exactly(b, 12 + 6);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]) & 0x80, 0x80);
  expect_decodes("client frames", decode_all(Role::server, bytes),
                 {text("masked"), {MessageKind::close, "", {}, {}}});
}

TEST(WebSocket, PeerVanishing) {
  auto [server, peer] = server_pair();
  peer.close();
  auto message = server.read();
  ASSERT_FALSE(message);
  // An end of stream without a close frame is reported as a reset, unlike the closed kind that
  // follows a proper closing exchange.
  EXPECT_EQ(message.error().kind, ErrorKind::reset);
  auto sent = server.send_text("x");
  ASSERT_FALSE(sent);
  // Getting the error code back also means that the write did not raise SIGPIPE, which by default
  // would end the test process.
  EXPECT_EQ(sent.error().code, EPIPE);
}

TEST(WebSocket, ProtocolFaultIsReported) {
  auto [server, peer] = server_pair();
  write_bytes(peer, encode_frame(Opcode::text, true, "unmasked"));
  auto message = server.read();
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().kind, ErrorKind::protocol);
}

// ---- client handshake ----

class Connect : public ::testing::Test {
 protected:
  ws_support::TempDir dir;
  // Built from `dir`, so it must be declared after it: members are initialised in order of
  // declaration.
  std::string socket_path = (dir.path() / "hub.sock").string();
};

TEST_F(Connect, NoSocketGivesTheSystemError) {
  auto socket = connect(socket_path, "/v2/mcp");
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().kind, ErrorKind::os);
  EXPECT_EQ(socket.error().code, ENOENT);
  EXPECT_EQ(socket.error().message, std::strerror(ENOENT));
}

TEST_F(Connect, NobodyListeningIsRefused) {
  { ws_support::listen_at(socket_path); }
  // The listener is gone by now but its socket file remains, since closing a Unix socket does not
  // remove its path. That is why the error is a refusal and not ENOENT.
  auto socket = connect(socket_path, "/v2/mcp");
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().code, ECONNREFUSED);
}

TEST_F(Connect, SilentServerTimesOut) {
  static_assert(ConnectOptions{}.read_timeout == 10s);
  Stream listener = ws_support::listen_at(socket_path);
  // Nobody calls accept, yet the connection succeeds because the kernel queues it for the
  // listener. The time-out therefore strikes while waiting for the answer to the upgrade request;
  // 200 ms replaces the default of 10 s to keep the test short.
  auto socket =
      connect(socket_path, "/v2/mcp", ConnectOptions{.read_timeout = 200ms, .peer_uid = {}});
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().message, "WebSocket upgrade failed: Interrupted handshake (WouldBlock)");
}

// Serves one connection with `answer` given the request head.
template <typename Answer>
std::thread serve_once(const Stream& listener, Answer answer) {
  // The listener is captured by reference and must outlive the thread, so callers join before it
  // goes out of scope. `answer` is copied in. It is not called when the head cannot be read; the
  // connection is then just dropped.
  return std::thread([&listener, answer] {
    Stream conn = ws_support::accept_one(listener);
    auto head = read_head(conn);
    if (head) answer(std::move(conn), *head);
  });
}

TEST_F(Connect, SendsTheStandardRequest) {
  Stream listener = ws_support::listen_at(socket_path);
  Head seen;
  std::thread server = serve_once(listener, [&seen](Stream conn, const Head& head) {
    seen = head;
    auto socket = accept(std::move(conn), head);
    if (!socket) return;
    auto message = socket->read();
    if (message) (void)socket->send_text("echo: " + message->payload);
    (void)socket->read();
  });
  auto socket = connect(socket_path, "/v2/control?x=1");
  ASSERT_TRUE(socket) << socket.error().message;
  ASSERT_TRUE(socket->send_text("status"));
  auto reply = socket->read();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->payload, "echo: status");
  ASSERT_TRUE(socket->send_close());
  // The join makes `seen` ready to read here, as the server thread writes it. The close frame has
  // to be sent first, because the server's second read waits for it.
  server.join();

  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, "/v2/control?x=1");
  EXPECT_EQ(seen.header("host"), "localhost");
  EXPECT_EQ(seen.header("connection"), "Upgrade");
  EXPECT_EQ(seen.header("upgrade"), "websocket");
  EXPECT_EQ(seen.header("sec-websocket-version"), "13");
  auto key = oculet_mcp::b64::decode(std::string(seen.header("sec-websocket-key").value_or("")));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 16u);
  // The five headers checked above are the whole set, so the client offers no extensions or
  // subprotocols.
  EXPECT_EQ(seen.headers.size(), 5u);

  timeval tv{};
  socklen_t len = sizeof tv;
  ASSERT_EQ(::getsockopt(socket->stream().fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  // The default read time-out stays set on the socket after the handshake and so applies to later
  // message reads too.
  EXPECT_EQ(tv.tv_sec, 10);
}

// Each row breaks the handshake in a different way: a refusing status, an accept value computed
// for some other key, a missing Upgrade header, and a connection closed without a single byte. The
// messages share a prefix, and `why` picks out the cause.
TEST_F(Connect, BadAnswersFail) {
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "403"},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
       "key mismatch"},
      {"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n\r\n", "Upgrade"},
      {"", "closed the connection"},
  };
  for (const auto& [answer, why] : cases) {
    Stream listener = ws_support::listen_at(socket_path);
    std::thread server =
        serve_once(listener, [answer](Stream conn, const Head&) { write_bytes(conn, answer); });
    auto socket = connect(socket_path, "/v2/mcp");
    // Joined before the checks, because leaving the test with a thread still joinable would end
    // the whole process.
    server.join();
    ASSERT_FALSE(socket) << why;
    EXPECT_TRUE(socket.error().message.starts_with("WebSocket upgrade failed: "))
        << socket.error().message;
    EXPECT_NE(socket.error().message.find(why), std::string::npos) << socket.error().message;
    // The socket file outlives its listener, and binding to a path that exists fails, so the next
    // round needs it gone.
    std::filesystem::remove(socket_path);
  }
}

TEST_F(Connect, ExtensionsNotOfferedAreRefused) {
  Stream listener = ws_support::listen_at(socket_path);
  std::thread server = serve_once(listener, [](Stream conn, const Head& head) {
    // The accept value is computed from the key the client really sent, which leaves the extension
    // as the reason for refusal.
    std::string key(head.header("sec-websocket-key").value_or(""));
    write_bytes(conn,
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                    accept_key(key) + "\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n");
  });
  auto socket = connect(socket_path, "/v2/mcp");
  server.join();
  ASSERT_FALSE(socket);
  EXPECT_NE(socket.error().message.find("extension"), std::string::npos);
}

TEST_F(Connect, UnusableRequestPathFails) {
  Stream listener = ws_support::listen_at(socket_path);
  // A space or CR LF would break up the request line, "v2/mcp" lacks the leading slash, and the
  // last path is empty. No thread answers here: the listener only ensures that a missing socket is
  // not the cause, and a path let through would end in a time-out with another message.
  for (std::string_view path : {"/a b", "v2/mcp", "/x\r\nEvil: 1", ""}) {
    auto socket = connect(socket_path, path);
    ASSERT_FALSE(socket);
    EXPECT_TRUE(socket.error().message.starts_with("WebSocket upgrade failed: URL error"))
        << socket.error().message;
  }
}

}  // namespace
