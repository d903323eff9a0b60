// Typing into a rich document (one line in fifty, one mark in five hundred characters, lists and
// quotes, the undo history on): one character typed through TextEdit::key in mid-document,
// against std::string::insert of that character at the same offset of a string of the same
// length, at 10,000 and 100,000 characters. The summary gives each per key and the ratios: the
// key's cost over the insert's (goal <= 25) and how much that ratio grows from the smaller text
// to the larger (goal <= 2). And one character typed into a plain field of 1,000,000 characters
// on one line, against the insert into a string of that length (goal <= 50), and into a field of
// 4,194,304 characters on lines, longer than the undo history keeps.
#include <benchmark/benchmark.h>

#include "quarl_summary.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "edit/keys.h"
#include "edit/text_edit.h"

namespace {

using quarl::edit::TextEdit;
using quarl::edit::model::Block;
using quarl::edit::model::LineMode;
using quarl::edit::model::Mark;

// Characters typed before the document is put back, so that its length stays near its size.
constexpr int kBurst = 1000;

std::string plain_text(std::size_t chars) {
  std::string s;
  s.reserve(chars);
  const std::string_view words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do ";
  while (s.size() < chars) {
    // Lines of fifty characters, the line feed included.
    const std::size_t in_line = s.size() % 50;
    s += in_line == 49 ? '\n' : words[(s.size() * 7 + in_line) % words.size()];
  }
  return s;
}

TextEdit document(std::size_t chars) {
  TextEdit e(plain_text(chars));
  e.rich = true;
  e.line_mode = LineMode::Multi;
  e.sync_invariants();
  for (std::size_t line = 0; line < e.blocks.size(); ++line) {
    const std::uint8_t kinds[] = {Block::kParagraph, Block::kParagraph, Block::kBullet,
                                  Block::kNumbered, Block::kQuote};
    e.blocks[line] = Block{kinds[line % 5], static_cast<std::uint8_t>(line % 3)};
  }
  const Mark::Kind marks[] = {Mark::Kind::Bold, Mark::Kind::Italic, Mark::Kind::Link,
                              Mark::Kind::Underline};
  for (std::uint32_t at = 10; at + 20 < chars; at += 500) {
    const Mark::Kind kind = marks[(at / 500) % 4];
    e.marks.push_back(
        {Mark{kind, kind == Mark::Kind::Link ? "https://example.com" : ""}, at, at + 20});
  }
  e.sync_invariants();
  return e;
}

// Types into a copy of `start` at `at`, put back every kBurst keys.
void type_keys(benchmark::State& state, const TextEdit& start, std::uint32_t at) {
  quarl::edit::keys::KeyEvent typed{quarl::edit::keys::Key::typed("x")};
  TextEdit e;
  int left = 0;
  for (auto _ : state) {
    if (left-- == 0) {
      state.PauseTiming();
      e = start;
      e.history = std::make_shared<quarl::edit::history::History>();
      e.set_caret(at);
      left = kBurst - 1;
      state.ResumeTiming();
    }
    e.key(typed);
    benchmark::DoNotOptimize(e.text.data());
  }
  quarl_bench::per_unit(state, "per_key", 1);
}

void BM_KeyTypedMidDocument(benchmark::State& state) {
  const auto chars = static_cast<std::size_t>(state.range(0));
  // Inside a line, outside marks.
  type_keys(state, document(chars), static_cast<std::uint32_t>(chars / 2 + 5));
}
BENCHMARK(BM_KeyTypedMidDocument)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_KeyTypedInField(benchmark::State& state) {
  const auto chars = static_cast<std::size_t>(state.range(0));
  std::string line = plain_text(chars);
  std::ranges::replace(line, '\n', ' ');
  type_keys(state, TextEdit(line), static_cast<std::uint32_t>(chars / 2 + 5));
}
BENCHMARK(BM_KeyTypedInField)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A multi-line field of lines of fifty characters, longer than the undo history keeps.
void BM_KeyTypedInLines(benchmark::State& state) {
  const auto chars = static_cast<std::size_t>(state.range(0));
  TextEdit e(plain_text(chars));
  e.line_mode = LineMode::Multi;
  e.sync_invariants();
  type_keys(state, e, static_cast<std::uint32_t>(chars / 2 + 5));
}
BENCHMARK(BM_KeyTypedInLines)->Arg(4194304)->Unit(benchmark::kMicrosecond);

void BM_BaselineStringInsert(benchmark::State& state) {
  const auto chars = static_cast<std::size_t>(state.range(0));
  const std::string start = plain_text(chars);
  const std::size_t middle = chars / 2 + 5;
  std::string s;
  std::size_t at = 0;
  int left = 0;
  for (auto _ : state) {
    if (left-- == 0) {
      state.PauseTiming();
      s = start;
      at = middle;
      left = kBurst - 1;
      state.ResumeTiming();
    }
    s.insert(at++, 1, 'x');
    benchmark::DoNotOptimize(s.data());
  }
  quarl_bench::per_unit(state, "per_key", 1);
}
BENCHMARK(BM_BaselineStringInsert)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(4194304)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return quarl_bench::run(argc, argv, 1, [](const quarl_bench::Times& ns) {
    double ratios[2] = {0, 0};
    int i = 0;
    for (const char* size : {"10000", "100000"}) {
      const auto key = ns.find(std::string("BM_KeyTypedMidDocument/") + size);
      const auto base = ns.find(std::string("BM_BaselineStringInsert/") + size);
      if (key == ns.end() || base == ns.end() || base->second <= 0) {
        ++i;
        continue;
      }
      ratios[i++] = key->second / base->second;
      std::printf(
          "%s characters, per key: TextEdit::key %.0f ns, string insert %.0f ns, ratio %.1f "
          "(goal <= 25)\n",
          size, key->second, base->second, key->second / base->second);
    }
    if (ratios[0] > 0 && ratios[1] > 0) {
      std::printf("ratio growth from 10,000 to 100,000 characters: %.2f (goal <= 2)\n",
                  ratios[1] / ratios[0]);
    }
    const auto field = ns.find("BM_KeyTypedInField/1000000");
    const auto base = ns.find("BM_BaselineStringInsert/1000000");
    if (field != ns.end() && base != ns.end() && base->second > 0) {
      std::printf(
          "1,000,000 characters in a field, per key: TextEdit::key %.0f ns, string insert %.0f "
          "ns, ratio %.1f (goal <= 50)\n",
          field->second, base->second, field->second / base->second);
    }
    const auto lines = ns.find("BM_KeyTypedInLines/4194304");
    const auto lines_base = ns.find("BM_BaselineStringInsert/4194304");
    if (lines != ns.end() && lines_base != ns.end() && lines_base->second > 0) {
      std::printf(
          "4,194,304 characters on lines in a field, per key: TextEdit::key %.0f ns, string "
          "insert %.0f ns, ratio %.1f\n",
          lines->second, lines_base->second, lines->second / lines_base->second);
    }
  });
}
