#include "proxy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using oculet_mcp::proxy::LineReader;

// The lines read from the chunks written one by one into a pipe, then its end; "!" marks a line
// that is not UTF-8.
std::vector<std::string> lines_of(const std::vector<std::string>& chunks) {
  int ends[2];
  if (::pipe(ends) != 0) return {"(no pipe)"};
  LineReader reader(ends[0]);
  std::vector<std::string> out;
  auto take = [&] {
    while (auto line = reader.next()) out.push_back(line->valid ? line->text : "!");
  };
  for (const std::string& chunk : chunks) {
    if (::write(ends[1], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
      return {"(short write)"};
    reader.read_some();
    take();
  }
  ::close(ends[1]);
  while (auto line = reader.wait_line()) out.push_back(line->valid ? line->text : "!");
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

}  // namespace
