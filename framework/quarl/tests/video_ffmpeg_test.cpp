// The FFmpeg backend over clips ffmpeg makes in the test: metadata against ffprobe, stills against
// ffmpeg's own decode of each frame (read back by tests/support/png_peer.py), the failure texts,
// and URL sources served by a loopback python3 http.server.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "quarl_test/command.h"
#include "quarl_test/http_peer.h"
#include "quarl_test/media_clips.h"
#include "quarl_test/silent_server.h"
#include "video/ffmpeg/backend.h"
#include "video/media.h"
#include "video/video.h"

namespace video_ffmpeg_test {

namespace fs = std::filesystem;
using quarl::video::Path;
using quarl::video::Shared;
using quarl::video::State;
using quarl::video::Url;

// The file itself is never run. Its parent folder goes on Python's sys.path in reference_frames,
// which then imports the reader by its module name.
const fs::path kPngPeer = fs::path(OCULET_SOURCE_DIR) / "tests/support/png_peer.py";

int sh(const std::string& command) { return std::system(command.c_str()); }

class Clips : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test, so the tests share these files and write their own
  // under other names. An ASSERT here leaves only this function.
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/quarl-video-XXXXXX";
    ASSERT_TRUE(::mkdtemp(name));
    dir_ = name;
    const std::string d = dir_.string();
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    ASSERT_TRUE(quarl_test::media_clips::colours_mp4(dir_));
    ASSERT_TRUE(quarl_test::media_clips::colours_webm(dir_));
    ASSERT_TRUE(quarl_test::media_clips::rotated_mp4(dir_));
    // At 3840 by 200, a largest side of 1920 halves the clip exactly, to 1920 by 100, which
    // PostersFitWithinTheirLargestSide checks.
    ASSERT_EQ(sh(ff +
                 "-f lavfi -i color=c=teal:s=3840x200:r=10:d=0.3 -c:v libx264 -pix_fmt "
                 "yuv420p " +
                 d + "/wide.mp4"),
              0);
    ASSERT_EQ(sh(ff + "-f lavfi -i sine=d=0.5 " + d + "/tone.m4a"), 0);
    // A width of 16400 is 16 past the largest accepted side of 16384, while the height stays small
    // to keep the file cheap to make.
    ASSERT_EQ(sh(ff + "-f lavfi -i color=c=red:s=16400x16:d=0.1:r=10 -c:v ffv1 " + d + "/huge.mkv"),
              0);
    // The video is copied without encoding and -an drops any sound, so an audio element opened on
    // the result finds no track to play.
    ASSERT_EQ(sh(ff + "-i " + d + "/clip.mp4 -c copy -an " + d + "/silent.mp4"), 0);
  }
  // The reference PNGs and their raw files are written beside the clips, so removing the folder
  // takes them too.
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string at(const std::string& file) { return (dir_ / file).string(); }

  static fs::path dir_;
};
fs::path Clips::dir_;

// Only line ends at the back go. A newline inside the text stays, and the metadata test relies on
// that to split ffprobe's two values.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// ffmpeg's decode of frames `ns` (turned as they are shown), as rows of R, G, B bytes.
struct Reference {
  // Bytes per pixel in `pixels`: 3, or 4 when the PNG has an alpha channel.
  std::uint32_t width = 0, height = 0, channels = 3;
  std::vector<std::uint8_t> pixels;
};
// ffmpeg writes the selected frames in stream order, numbered from 1, so the list is sorted and
// freed of duplicates to make file i + 1 hold frame ns[i]. The result is keyed by frame number,
// which lets the caller look frames up in its own order.
std::map<int, Reference> reference_frames(const std::string& file, std::vector<int> ns) {
  std::sort(ns.begin(), ns.end());
  ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
  std::string select, reads;
  for (std::size_t i = 0; i < ns.size(); ++i) {
    // For frames 0 and 7 this builds eq(n,0)+eq(n,7), a sum that is nonzero for just those frames.
    // The single quotes put around it below keep its commas from ending the filter.
    select += (i ? "+" : "") + std::string("eq(n,") + std::to_string(ns[i]) + ")";
    const std::string png = file + ".ref" + std::to_string(i + 1) + ".png";
    reads += "png_peer.read('" + png + "', '" + png + ".raw')\n";
  }
  // One decode writes them all, numbered in frame order; one reader reads them all.
  EXPECT_EQ(sh("ffmpeg -nostdin -v error -y -i " + file + " -vf \"select='" + select +
               "'\" -vsync 0 " + file + ".ref%d.png"),
            0);
  std::istringstream lines(quarl_test::command_output(
      "python3 -c \"import sys; sys.path.insert(0, '" + kPngPeer.parent_path().string() +
      "'); import png_peer\n" + reads + "\""));
  std::map<int, Reference> out;
  std::string line;
  // Each read is expected to print one line of JSON, in the order of the calls. If the reader
  // stops early the loop stops with it, and the size check after the loop reports the loss.
  for (std::size_t i = 0; i < ns.size() && std::getline(lines, line); ++i) {
    const oculet::json::Value info = oculet::json::parse(line).value();
    Reference& r = out[ns[i]];
    r.width = static_cast<std::uint32_t>(info["width"].as_int().value_or(0));
    r.height = static_cast<std::uint32_t>(info["height"].as_int().value_or(0));
    // PNG colour type 6 is RGB with alpha, hence four bytes a pixel. The other files are taken as
    // plain RGB.
    r.channels = info["colorType"].as_int() == 6 ? 4 : 3;
    std::ifstream in(file + ".ref" + std::to_string(i + 1) + ".png.raw", std::ios::binary);
    r.pixels.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(out.size(), ns.size()) << file;
  return out;
}

// The largest difference of a channel between our still and the reference.
int largest_difference(const quarl::native_surface::ByteFrame& f, const Reference& r) {
  EXPECT_EQ(f.width, r.width);
  EXPECT_EQ(f.height, r.height);
  // Pixels are compared only when the sizes agree, since otherwise the index would run past the
  // smaller buffer. 255 is the largest difference two bytes can have, so the caller's limit fails
  // as well.
  if (f.width != r.width || f.height != r.height) return 255;
  int worst = 0;
  // The still's bytes lie as B, G, R and a fourth, the reference's as R, G, B. With c = 0 (red)
  // the still is read at offset 2, with c = 2 (blue) at offset 0. The fourth byte is not compared.
  for (std::size_t i = 0; i < std::size_t{r.width} * r.height; ++i)
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst,
                       std::abs(int(f.plane0[i * 4 + 2 - c]) - int(r.pixels[i * r.channels + c])));
  return worst;
}

// Each clip is opened once and all its frames are asked of the same frames object, so the order in
// the table also tests moving forward and back between requests.
TEST_F(Clips, MetadataAndStillsAgreeWithFFmpeg) {
  auto backend = quarl::video::ffmpeg::backend();
  struct Case {
    const char* file;
    quarl::video::Size size;
    std::vector<int> frames;  // in the order they are asked for
  };
  const Case cases[] = {
      {"clip.mp4", {160, 90}, {0, 1, 2, 7, 19, 3}},  // forward, past a gap, then back
      {"clip.webm", {160, 90}, {0, 12, 5}},
      {"rotated.mp4", {90, 160}, {0, 4}},
  };
  for (const Case& c : cases) {
    const std::string file = at(c.file);
    auto asset = backend->asset(Path{file}, {});
    ASSERT_TRUE(asset) << asset.error();
    const quarl::video::Meta meta = backend->meta(**asset, false).value();
    const std::string probed = trimmed(quarl_test::command_output(
        "ffprobe -v error -select_streams v:0 -show_entries format=duration:stream=r_frame_rate "
        "-of default=nw=1:nk=1 " +
        file));
    // r_frame_rate, then the duration.
    const std::size_t slash = probed.find('/'), line = probed.find('\n');
    // ffprobe gives the rate as a fraction. From "10/1" and a newline, slash is 2 and line is 4,
    // so the parts are "10" and "1", the rate is 10 and the expected interval 0.1 s.
    const double rate =
        std::stod(probed.substr(0, slash)) / std::stod(probed.substr(slash + 1, line - slash - 1));
    EXPECT_NEAR(meta.frame_interval, 1 / rate, 1e-12) << c.file;
    EXPECT_NEAR(meta.duration, std::stod(probed.substr(line + 1)), 1e-6) << c.file;
    EXPECT_EQ(meta.size, c.size) << c.file;
    // The asset is moved away here, so its metadata has to be read before this line.
    auto frames = backend->frames(std::move(*asset), std::nullopt);
    std::map<int, Reference> references = reference_frames(file, c.frames);
    for (const int n : c.frames) {
      const auto still =
          backend->image(*frames, quarl::video::image_time(n, meta.duration, meta.frame_interval));
      ASSERT_TRUE(still) << still.error();
      // Up to 4 of 255 levels may differ in a channel, which leaves room for the two conversions
      // from YUV to RGB to round differently.
      EXPECT_LE(largest_difference(*still, references[n]), 4) << c.file << " " << n;
    }
  }
}

TEST_F(Clips, PostersFitWithinTheirLargestSide) {
  auto backend = quarl::video::ffmpeg::backend();
  auto asset = backend->asset(Path{at("wide.mp4")}, {});
  ASSERT_TRUE(asset);
  auto frames = backend->frames(std::move(*asset), 1920);
  // At 10 frames a second the first frame lasts from 0 to 0.1 s, so 0.05 falls inside it.
  const auto still = backend->image(*frames, 0.05);
  ASSERT_TRUE(still) << still.error();
  EXPECT_EQ(still->width, 1920u);
  EXPECT_EQ(still->height, 100u);
  // Four bytes a pixel with no padding at the row ends: 768000 bytes.
  EXPECT_EQ(still->plane0.size(), std::size_t{1920} * 100 * 4);
}

// The message a video element's first frame in virtual time ends in.
std::string failure(const quarl::video::Source& source, bool audio,
                    quarl::video::Headers headers = {}) {
  // Pulling a frame at time 0 without a device drives the opening. The pull's own result is
  // dropped because the outcome is read from the snapshot, through the handle kept here. Any state
  // but Failed gives "opened", so a clip that opens by mistake can't match an expected message.
  auto video = Shared::create(source, std::move(headers), audio);
  quarl::native_surface::NativeSurface surface;
  surface.set_video(video);
  (void)surface.pull_video(0.0, nullptr);
  const quarl::video::Snapshot s = video->snapshot();
  return s.state == State::Failed ? s.error.value_or("") : "opened";
}

// What ffprobe says of a file it cannot open: the text after the file's name.
std::string ffprobe_failure(const std::string& file) {
  // ffprobe reports errors on standard error, so that is joined to the output which the command
  // helper reads.
  const std::string out = trimmed(quarl_test::command_output("ffprobe -v error " + file + " 2>&1"));
  // The cut is after the last colon and space: "x.mp4: Invalid data" leaves "Invalid data".
  return out.substr(out.rfind(": ") + 2);
}

TEST_F(Clips, FailuresSayWhatWentWrong) {
  const std::string truncated = at("truncated.mp4"), noise = at("noise.mp4");
  {
    std::ifstream in(at("clip.mp4"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // The fixed seed gives the same junk on every run, so a failure can be repeated.
    std::mt19937 random(138);
    std::string junk(64 * 1024, '\0');
    for (char& b : junk) b = static_cast<char>(random());
    std::ofstream(noise, std::ios::binary) << junk;
  }
  struct Case {
    quarl::video::Source source;
    bool audio;
    quarl::video::Headers headers;
    std::string message;
  };
  // The messages for the cut and the junk file come from ffprobe on those same files, so they
  // follow the installed library's wording. In the last three cases a header holds a line break or
  // a zero byte, and the URL is refused as invalid. The length of 3 given to std::string keeps the
  // zero byte, where a plain literal would end at "b".
  const std::vector<Case> cases = {
      {Path{at("missing.mp4")}, false, {}, "no such file: " + at("missing.mp4")},
      {Url{"http://exa mple.com/a.mp4"}, false, {}, "invalid URL: http://exa mple.com/a.mp4"},
      {Url{"no scheme"}, false, {}, "invalid URL: no scheme"},
      {Path{at("tone.m4a")}, false, {}, "no playable video track"},
      {Path{at("silent.mp4")},
       true,
       {},
       "no playable audio track (unreachable, or a format AVFoundation can't read)"},
      // An audio element named as Ogg goes to the foreign decoder.
      {Path{at("song.ogg")},
       true,
       {},
       "can't read " + at("song.ogg") + ": No such file or directory"},
      {Path{at("huge.mkv")}, false, {}, "video size must be 1..16384"},
      {Path{truncated}, false, {}, ffprobe_failure(truncated)},
      {Path{noise}, false, {}, ffprobe_failure(noise)},
      {Url{"http://127.0.0.1:9/a.mp4"},
       false,
       {{"X-A", "b\r\nHost: elsewhere"}},
       "invalid URL: http://127.0.0.1:9/a.mp4"},
      {Url{"http://127.0.0.1:9/a.mp4"},
       false,
       {{"X-A\n", "b"}},
       "invalid URL: http://127.0.0.1:9/a.mp4"},
      {Url{"http://127.0.0.1:9/a.mp4"},
       false,
       {{"X-A", std::string("b\0c", 3)}},
       "invalid URL: http://127.0.0.1:9/a.mp4"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.source, c.audio, c.headers), c.message);
  // A URL reaches only the network: no other protocol of the media library (standard input here)
  // is opened for it.
  EXPECT_EQ(failure(Url{"pipe:0"}, false), "Invalid argument");
  // Were ffprobe to say nothing, the noise case would compare with an empty text and prove little.
  EXPECT_NE(ffprobe_failure(noise), "");
  // The same .ogg name as a video goes to the media library, which finds no such file.
  EXPECT_EQ(failure(Path{at("song.ogg")}, false), "no such file: " + at("song.ogg"));
}

TEST(VideoSources, Extensions) {
  struct Case {
    quarl::video::Source source;
    std::optional<std::string> extension;
  };
  // The extension is what follows the last dot of the last path segment, in lower case, with query
  // and fragment cut off. A dot in the host or in a folder doesn't count, and an empty extension
  // is none. A name that is only a dot and letters does have one, unlike with std::filesystem.
  const Case cases[] = {
      {Url{"https://example.com/media/Intro.OGG?x=1#t=2"}, "ogg"},
      {Url{"https://example.com"}, std::nullopt},
      {Url{"https://example.com/media/"}, std::nullopt},
      {Url{"https://example.com/a.b/file"}, std::nullopt},
      {Path{"/music/music.tar.webm"}, "webm"},
      {Path{"/music/ends."}, std::nullopt},
      {Path{"/music/.OPUS"}, "opus"},
      {Path{"/music/"}, std::nullopt},
      {Path{"plain"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The lambda returns a copy of the text, and binding it to a const reference keeps that copy
    // alive for the failure message.
    const auto& text = std::visit([](const auto& s) { return s.text; }, c.source);
    EXPECT_EQ(quarl::video::macos::extension(c.source), c.extension) << text;
  }
  // Both conditions are needed: a foreign extension and an audio element.
  EXPECT_TRUE(quarl::video::macos::foreign_audio(Path{"a.ogg"}, true));
  EXPECT_FALSE(quarl::video::macos::foreign_audio(Path{"a.ogg"}, false));
  EXPECT_FALSE(quarl::video::macos::foreign_audio(Path{"a.mp3"}, true));
}

TEST_F(Clips, URLSourcesSendTheirHeaderPairs) {
  // With faststart the index comes before the media data, so a reader of the served file meets it
  // first.
  ASSERT_EQ(sh("ffmpeg -nostdin -v error -y -i " + at("clip.mp4") +
               " -c copy -movflags +faststart " + at("served.mp4")),
            0);
  const fs::path log = dir_ / "headers.log";
  quarl_test::HttpPeer peer(dir_, log);
  ASSERT_GT(peer.port, 0);
  const std::string address = "http://127.0.0.1:" + std::to_string(peer.port) + "/served.mp4";
  auto video =
      Shared::create(Url{address}, {{"X-Oculet-Probe", "pairs"}, {"Cookie", "a=b"}}, false);
  // Opening is complete when this returns: the snapshot is taken at once, with no waiting loop.
  video->open_now();
  const quarl::video::Snapshot s = video->snapshot();
  EXPECT_EQ(s.state, State::Ready) << s.error.value_or("");
  EXPECT_EQ(s.size, (quarl::video::Size{160, 90}));
  std::ifstream in(log);
  std::string first;
  // Only the first logged request is examined. The assert keeps an empty log from reaching the
  // parser.
  ASSERT_TRUE(std::getline(in, first));
  const oculet::json::Value seen = oculet::json::parse(first).value();
  ASSERT_TRUE(seen["X-Oculet-Probe"].as_string());
  EXPECT_EQ(*seen["X-Oculet-Probe"].as_string(), "pairs");
  ASSERT_TRUE(seen["Cookie"].as_string());
  EXPECT_EQ(*seen["Cookie"].as_string(), "a=b");
}

TEST(VideoNetwork, ASilentServerFailsWithinTheDeadline) {
  const quarl_test::SilentServer silent;
  ASSERT_GT(silent.port, 0);
  const std::string address = silent.url("never.mp4");
  quarl::video::ffmpeg::Limits limits;
  limits.deadline = std::chrono::milliseconds(300);
  // The short deadline belongs to a backend made for this test alone and handed to create, so the
  // other tests keep the default limits.
  auto video = Shared::create(Url{address}, {}, false, quarl::video::ffmpeg::backend(limits));
  const auto start = std::chrono::steady_clock::now();
  video->open_now();
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const quarl::video::Snapshot s = video->snapshot();
  EXPECT_EQ(s.state, State::Failed);
  // FFmpeg's text for an operation that its interrupt callback broke off, which tells this failure
  // from a refused connection.
  EXPECT_EQ(s.error, "Immediate exit requested");
  // Well before the read time-out of 15 s.
  EXPECT_LT(took, 5.0);
}

}  // namespace video_ffmpeg_test
