// A paste of tens of megabytes into quarl-testapp's field, headless from a script: it must finish
// in a bounded time and memory, and the whole text must land, as python3's json reads the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace e2e_long_paste_test {

// What a run of the app cost: the processor time its threads took and the high-water mark of its
// resident set, the kernel's VmHWM, both as wait4 reports them once the process is gone. Processor
// time, not wall time, so that a machine busy with other work does not fail the bound.
struct Cost {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
};

Cost run_app(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<char*> argv;
  std::string program = QUARL_TESTAPP;
  argv.push_back(program.data());
  std::vector<std::string> owned = args;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Cost cost;
  if (spawned != 0) return cost;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return cost;
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  cost.seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  cost.peak_kib = usage.ru_maxrss;
  return cost;
}

// The bounds a paste of this size keeps to on the unoptimised, sanitised build CI runs; the
// test sets them, the product has no such limit of its own.
struct Bounds {
  std::size_t bytes;
  double seconds;
  long peak_kib;
};

// Taps `scene`'s field "field" and pastes the clipboard of `members` (the JSON object's members,
// as `"text": "..."`) there, then writes the tree to t.json in `dir`.
Cost paste_members_into(const oculet_test::TempDir& dir, const std::string& scene,
                        const std::string& members) {
  {
    std::ofstream script(dir / "s.json");
    script << R"([{"t": 0.05, "type": "tap", "key": "field"},)"
           << R"({"t": 0.2, "type": "paste", )" << members << "}]";
  }
  return run_app(
      {"--scene", scene, "--script", "s.json", "--tree", "t.json", "--at", "1", "--fps", "10"},
      dir.path().string());
}

// Pastes `text` (as the script's JSON string holds it) into `scene`'s field, as above.
Cost paste_into(const oculet_test::TempDir& dir, const std::string& scene,
                const std::string& text) {
  return paste_members_into(dir, scene, R"("text": ")" + text + "\"");
}

// What python3 prints of the field's text `t` in the tree (and `script`, the script's events),
// by `expression`; none when it fails.
std::optional<std::string> field_text_read(const oculet_test::TempDir& dir,
                                           const std::string& expression) {
  const auto read = oculet::process::Command("python3")
                        .args({"-c",
                               "import json, sys\n"
                               "doc = json.load(open(sys.argv[1]))\n"
                               "script = json.load(open(sys.argv[2]))\n"
                               "t = next(e for e in doc['elements'] if e.get('key') == "
                               "'field')['text']\n"
                               "links = [e for e in doc['elements'] if "
                               "e.get('path', '').startswith('root/view/field#link-')]\n"
                               "print(" +
                                   expression + ")\n",
                               (dir / "t.json").string(), (dir / "s.json").string()})
                        .output();
  if (!read || !read->status.success()) return std::nullopt;
  return read->out;
}

// The point is that the paste finishes at all (it hung before, and grew past 12 GB), within the
// bounds set here.
TEST(LongPaste, FiftyMebibytesLandInAFieldInRealTime) {
  const Bounds bounds{std::size_t{50} << 20, 10.0, 2L << 20};
  const oculet_test::TempDir dir;
  std::string text;
  text.reserve(bounds.bytes);
  const std::string words = "lorem ipsum dolor sit amet ";
  while (text.size() < bounds.bytes) text += words;
  text.resize(bounds.bytes - 3);
  text += "END";
  const Cost cost = paste_into(dir, "full", text);
  ASSERT_TRUE(cost.ok);
  EXPECT_LT(cost.seconds, bounds.seconds);
  EXPECT_LT(cost.peak_kib, bounds.peak_kib);
  EXPECT_EQ(field_text_read(dir, "len(t), t[:12], t[-8:]"),
            std::to_string(bounds.bytes) + " " + text.substr(0, 12) + " " +
                text.substr(text.size() - 8) + "\n");
}

// Lines of one to forty times a few words, `bytes` long as a JSON string, its line feeds
// escaped; "END" at its end.
std::string escaped_lines(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    for (std::size_t w = 0; w < 1 + (i * 7) % 40; ++w) text += "lorem ipsum dolor sit amet ";
    text += "\\n";
  }
  text.resize(bytes - 3);
  while (text.back() == '\\') text.pop_back();
  return text + "END";
}

// As above: lines of a few words to a few hundred characters, into the "notes" scene's field,
// which wraps them (it took 41 s and 1.8 GB before).
TEST(LongPaste, FiveMebibytesOfLinesLandInAWrappingFieldInRealTime) {
  const Bounds bounds{std::size_t{5} << 20, 12.0, 1L << 20};
  const oculet_test::TempDir dir;
  const std::string text = escaped_lines(bounds.bytes);
  const Cost cost = paste_into(dir, "notes", text);
  ASSERT_TRUE(cost.ok);
  EXPECT_LT(cost.seconds, bounds.seconds);
  EXPECT_LT(cost.peak_kib, bounds.peak_kib);
  EXPECT_EQ(field_text_read(dir, "t == script[1]['text'], t.count('\\n') > 5000"), "True True\n");
}

// Keys typed into the "notes" field after a 5 MiB paste of lines cost the lines around the caret,
// not the whole text: twenty keys, one a frame, take the app a bounded processor time more than
// the paste alone (11 s before the lines left out were copied without allocating and paragraphs
// kept shaped; about 3 s now, 4.5 s on a machine at load 15), and land after the pasted text.
TEST(LongPaste, KeysTypedAfterFiveMebibytesOfLinesCostTheirWindowInRealTime) {
  constexpr double kKeysSeconds = 8.0;
  const std::string typed = "abcdefghijklmnopqrst";
  const std::string text = escaped_lines(std::size_t{5} << 20);
  const oculet_test::TempDir pasted_dir, typed_dir;
  auto run = [&](const oculet_test::TempDir& dir, const std::string& keys) {
    {
      std::ofstream script(dir / "s.json");
      script << R"([{"t": 0.05, "type": "tap", "key": "field"},)"
             << R"({"t": 0.2, "type": "paste", "text": ")" << text << R"("},)"
             << R"({"t": 1.0, "type": "type", "every": 0.1, "text": ")" << keys << R"("}])";
    }
    return run_app({"--scene", "notes", "--script", "s.json", "--tree", "t.json", "--at", "3.2",
                    "--fps", "10"},
                   dir.path().string());
  };
  auto pasted_run = std::async(std::launch::async, [&] { return run(pasted_dir, ""); });
  const Cost with_keys = run(typed_dir, typed);
  const Cost pasted = pasted_run.get();
  ASSERT_TRUE(with_keys.ok && pasted.ok);
  EXPECT_LT(with_keys.seconds - pasted.seconds, kKeysSeconds);
  EXPECT_EQ(field_text_read(typed_dir, "t == script[1]['text'] + script[2]['text']"), "True\n");
}

// Numbered short lines, each narrower than the "notes" field, from `first` up to `bytes` long,
// its line feeds escaped as a JSON string holds them.
std::string escaped_numbered_lines(std::size_t first, std::size_t bytes) {
  std::string text;
  for (std::size_t i = first; text.size() < bytes; ++i)
    text += "line " + std::to_string(i) + (i % 3 == 0 ? " caf\u00e9" : " lorem") + "\\n";
  return text;
}

// Numbered paragraphs of HTML, each with a bold word and a link and narrower than the "rich"
// field, from `first` up to `bytes` long, escaped as a JSON string holds them.
std::string escaped_rich_paragraphs(std::size_t first, std::size_t bytes) {
  std::string html;
  for (std::size_t i = first; html.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    html += "<p>line " + n + " <b>bold</b> <a href=\\\"https://ok.test/" + n + "\\\">link</a>" +
            (i % 3 == 0 ? " caf\u00e9" : " lorem") + "</p>";
  }
  return html;
}

// An RGBA PNG's pixels as png_peer reads them, row by row; none when it cannot.
std::optional<std::string> pixels_of(const std::filesystem::path& png) {
  const std::filesystem::path out = png.string() + ".rgba";
  const auto read = oculet::process::Command("python3")
                        .args({std::string(OCULET_SOURCE_DIR) + "/tests/support/png_peer.py",
                               "read", png.string(), out.string()})
                        .output();
  if (!read || !read->status.success()) return std::nullopt;
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The "notes" view (280 x 200 at 16, 16 in a 320 x 240 window, at scale 1), at rest and in the
// frame of the wheel that scrolled it.
struct Views {
  std::string at_rest, scrolling;
};
constexpr std::size_t kViewW = 280, kViewH = 200, kWindowW = 320, kViewAt = 16;

// A paste of `members` (the JSON object's members, as `"text": "..."`) into `scene`'s field, the
// view scrolled to its top by one wheel and down `down` points by another.
std::optional<Views> scrolled_view(const oculet_test::TempDir& dir, const std::string& scene,
                                   const std::string& members, int down) {
  {
    std::ofstream script(dir / "s.json");
    script << R"([{"t": 0.05, "type": "tap", "key": "field"},)"
           << R"({"t": 0.2, "type": "paste", )" << members << "},"
           << R"({"t": 0.6, "type": "move", "x": 100, "y": 100},)"
           << R"({"t": 0.7, "type": "wheel", "dy": 10000000},)"
           << R"({"t": 1.2, "type": "wheel", "dy": -)" << down << "}]";
  }
  const Cost cost =
      run_app({"--scene", scene, "--script", "s.json", "--size",  "320x240", "--scale", "1",
               "--fps",   "10",  "--frames", "1",      "--start", "1.2",     "--out",   "frames",
               "--at",    "2",   "--crop",   "view",   "--snap",  "s.png"},
              dir.path().string());
  if (!cost.ok) return std::nullopt;
  const std::optional<std::string> rest = pixels_of(dir / "s.png");
  const std::optional<std::string> frame = pixels_of(dir / "frames" / "frame_0000.png");
  if (!rest || !frame || frame->size() < kWindowW * (kViewAt + kViewH) * 4) return std::nullopt;
  Views views{*rest, {}};
  for (std::size_t row = kViewAt; row < kViewAt + kViewH; ++row)
    views.scrolling += frame->substr((row * kWindowW + kViewAt) * 4, kViewW * 4);
  return views;
}

// The rows of the view's pixels that hold more than one colour.
std::size_t inked_rows(std::string_view pixels) {
  std::size_t inked = 0;
  for (std::size_t row = 0; row < kViewH; ++row) {
    const std::string_view r = pixels.substr(row * kViewW * 4, kViewW * 4);
    inked += r.find_first_not_of(r.substr(0, 4)) != std::string_view::npos;
  }
  return inked;
}

// `text` pasted as plain text into the "notes" field, scrolled as above.
std::optional<Views> scrolled_view(const oculet_test::TempDir& dir, const std::string& text,
                                   int down) {
  return scrolled_view(dir, "notes", R"("text": ")" + text + "\"", down);
}

// `view` of a text short enough to be laid out whole and of a long one that begins with it, run
// side by side: the long one's lines far from its caret draw, at rest and in the wheel's own
// frame, as the short one's at rest, which are not blank.
template <class View>
void expect_drawn_as_whole(View view, const std::string& shown, const std::string& longer) {
  const oculet_test::TempDir short_dir, long_dir;
  auto whole_run = std::async(std::launch::async, [&] { return view(short_dir, shown); });
  const std::optional<Views> windowed = view(long_dir, longer);
  const std::optional<Views> whole = whole_run.get();
  ASSERT_TRUE(whole && windowed);
  ASSERT_EQ(whole->at_rest.size(), kViewW * kViewH * 4);
  // Not blank: a line's ink in most rows of pixels.
  EXPECT_GT(inked_rows(whole->at_rest), kViewH / 2);
  EXPECT_TRUE(windowed->at_rest == whole->at_rest);
  EXPECT_TRUE(windowed->scrolling == whole->at_rest);
}

// Lines scrolled into view far from the caret of a long text are drawn as those of a text short
// enough to be laid out whole, in the wheel's own frame: the long text is the short one with more
// lines after it, where its caret stays.
TEST(LongPaste, LinesScrolledFarFromTheCaretDrawAsInAShortText) {
  const std::string shown = escaped_numbered_lines(0, 40 << 10);
  const std::string more = escaped_numbered_lines(100000, 100 << 10);
  expect_drawn_as_whole([](const oculet_test::TempDir& dir,
                           const std::string& text) { return scrolled_view(dir, text, 12000); },
                        shown, shown + more);
}

// A rich paste of a few mebibytes of paragraphs with bold words and links into the "rich"
// scene's editor: every link lands, and the paste costs what its size does (its links' boxes were
// searched through every line of the text, and 1 MiB took 19 s).
TEST(LongPaste, AFewMebibytesOfHtmlLandInARichEditorInRealTime) {
  const Bounds bounds{std::size_t{2} << 20, 12.0, 1L << 20};
  const oculet_test::TempDir dir;
  const std::string html = escaped_rich_paragraphs(0, bounds.bytes);
  const Cost cost = paste_members_into(dir, "rich", R"("text": "", "html": ")" + html + "\"");
  ASSERT_TRUE(cost.ok);
  EXPECT_LT(cost.seconds, bounds.seconds);
  EXPECT_LT(cost.peak_kib, bounds.peak_kib);
  std::size_t paragraphs = 0;
  for (std::size_t at = html.find("<p>"); at != std::string::npos; at = html.find("<p>", at + 1))
    ++paragraphs;
  const std::size_t last = paragraphs - 1;
  EXPECT_EQ(field_text_read(dir,
                            "len(links) == t.count('\\n') + 1 == script[1]['html'].count('<a '), "
                            "t.split('\\n')[-1], links[-1]['text']"),
            "True line " + std::to_string(last) + " bold link" +
                (last % 3 == 0 ? " caf\u00e9" : " lorem") + " link\n");
}

// Paragraphs of bold words and links scrolled into view far from the caret of a long rich text
// draw as those of a rich text short enough to be laid out whole, at rest and in the wheel's own
// frame: the styles reach the lines shown, in and between the windows.
TEST(LongPaste, RichParagraphsScrolledFarFromTheCaretDrawAsInAShortRichText) {
  const std::string shown = escaped_rich_paragraphs(0, 60 << 10);
  const std::string more = escaped_rich_paragraphs(100000, 200 << 10);
  expect_drawn_as_whole(
      [](const oculet_test::TempDir& dir, const std::string& html) {
        return scrolled_view(dir, "rich", R"("text": "", "html": ")" + html + "\"", 12000);
      },
      shown, shown + more);
}

}  // namespace e2e_long_paste_test
