#include "proxy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using oculet_mcp::proxy::LineReader;

// The lines read from the chunks written one by one into a pipe, then its end; "!" marks a line
// that is not UTF-8, "-{n}" one of n bytes dropped past the limit.
std::vector<std::string> lines_of(const std::vector<std::string>& chunks,
                                  std::size_t limit = SIZE_MAX) {
  int ends[2];
  if (::pipe(ends) != 0) return {"(no pipe)"};
  LineReader reader(ends[0], limit);
  std::vector<std::string> out;
  auto shown = [](const LineReader::Line& line) {
    if (line.dropped > 0) return "-" + std::to_string(line.dropped);
    return line.valid ? line.text : "!";
  };
  auto take = [&] {
    while (auto line = reader.next()) out.push_back(shown(*line));
  };
  for (const std::string& chunk : chunks) {
    if (::write(ends[1], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
      return {"(short write)"};
    reader.read_some();
    take();
  }
  ::close(ends[1]);
  while (auto line = reader.wait_line()) out.push_back(shown(*line));
  EXPECT_TRUE(reader.done());
  ::close(ends[0]);
  return out;
}

TEST(LineReader, SplitsChunksIntoLines) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a", "b", "\nc\n"}, {"ab", "c"}},
      {{"crlf\r\n", "split\r", "\n"}, {"crlf", "split"}},
      // A carriage return is only taken before a line feed.
      {{"mid\rdle\n", "last\r"}, {"mid\rdle", "last\r"}},
      {{"no end"}, {"no end"}},
      {{"\n\n"}, {"", ""}},
      {{"ok\n\xff\xfe\nafter\n"}, {"ok", "!", "after"}},
      {{"caf\xc3", "\xa9\n"}, {"caf\xc3\xa9"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.chunks), c.lines);
}

TEST(LineReader, ALongLineAcrossManyReads) {
  std::string big(300'000, 'x');
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < big.size(); i += 4096) chunks.push_back(big.substr(i, 4096));
  chunks.push_back("\nnext\n");
  EXPECT_EQ(lines_of(chunks), (std::vector<std::string>{big, "next"}));
}

// A line that grows past the limit before its end is dropped as it comes; the lines around it
// are read as ever. One whose end arrives with the bytes that pass the limit is still whole.
TEST(LineReader, LinesPastTheLimitAreDroppedAsTheyCome) {
  EXPECT_EQ(lines_of({"short\n", "0123456789ab", "cdef", "gh\nafter\n", "no end, too long"}, 10),
            (std::vector<std::string>{"short", "-18", "after", "-16"}));
  EXPECT_EQ(lines_of({"0123456789abc\nok\n"}, 10),
            (std::vector<std::string>{"0123456789abc", "ok"}));
}

}  // namespace
