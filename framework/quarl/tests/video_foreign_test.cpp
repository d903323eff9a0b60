// Foreign audio over fixtures ffmpeg makes in the test: WAV files read back by python3's wave
// module and soxi, samples against opusdec and oggdec (compared by numpy), the failure texts with
// no file left, the private folder against planted links, and URLs served by loopback python3
// http.servers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "quarl_test/command.h"
#include "quarl_test/env_scope.h"
#include "quarl_test/http_peer.h"
#include "quarl_test/silent_server.h"
#include "video/ffmpeg/backend.h"
#include "video/foreign/decoder.h"
#include "video/foreign/fetch.h"
#include "video/foreign/wav.h"
#include "video/video.h"

namespace video_foreign_test {

namespace fs = std::filesystem;
using quarl::video::Headers;
using quarl::video::Path;
using quarl::video::Source;
using quarl::video::Url;
using quarl::video::foreign::Limits;
using quarl::video::foreign::NEXT;
using quarl::video::foreign::Wav;
using quarl::video::macos::decode_foreign;
using quarl::video::macos::Decoded;

// Gives 0 only when the command ran and exited with 0, which is what the callers assert.
int sh(const std::string& command) { return std::system(command.c_str()); }

// A file that can't be opened reads as an empty string, not as an error. The tests that compare
// decoded files therefore first assert that there is a WAV.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What python3's wave module and the header's own fields say of a WAV, and what soxi says.
struct Facts {
  // These stay 0 if the Python script fails and prints nothing, so the comparisons with real
  // values then fail.
  int channels = 0, rate = 0, frames = 0, width = 0, byte_rate = 0, block_align = 0;
  std::string soxi;  // "channels rate samples bits"
};
Facts facts(const std::string& wav, bool soxi = true) {
  // The wave module doesn't tell the byte rate or the block alignment, so the 44-byte header is
  // unpacked as well. Fields 8 and 9, counted from 0, are those two.
  std::istringstream line(quarl_test::command_output(
      "/usr/bin/python3 -c \"import sys, wave, struct\n"
      "w = wave.open(sys.argv[1])\n"
      "h = struct.unpack('<4sI4s4sIHHIIHH4sI', open(sys.argv[1], 'rb').read(44))\n"
      "print(w.getnchannels(), w.getframerate(), w.getnframes(), w.getsampwidth(), h[8], h[9])\" " +
      wav));
  Facts f;
  line >> f.channels >> f.rate >> f.frames >> f.width >> f.byte_rate >> f.block_align;
  // Callers that need only the frame count pass false and spare the four soxi processes.
  if (!soxi) return f;
  // The unquoted substitutions inside echo join the four answers with single spaces, giving for
  // example "1 48000 48000 16".
  f.soxi = quarl_test::command_output("echo $(soxi -c " + wav + ") $(soxi -r " + wav +
                                      ") $(soxi -s " + wav + ") $(soxi -b " + wav + ")");
  while (!f.soxi.empty() && f.soxi.back() == '\n') f.soxi.pop_back();
  return f;
}

// numpy's comparison of two WAVs' samples over the shorter length: the largest difference, and
// both lengths in samples.
struct Comparison {
  // -1 means that nothing was compared, because a file held no samples or the script failed.
  // Callers check for at least 0 before they trust a small value.
  int worst = -1;
  long ours = 0, theirs = 0;
};
// Samples are widened to 32 bits before subtracting, since 32767 less -32768 doesn't fit in 16.
// The lengths count the samples of all channels together, so a second of stereo at 44100 Hz is
// 88200.
Comparison compare(const std::string& ours, const std::string& theirs) {
  std::istringstream line(quarl_test::command_output(
      "/usr/bin/python3 -c \"import sys, wave, numpy as np\n"
      "def pcm(p):\n"
      "    w = wave.open(p)\n"
      "    return np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(np.int32)\n"
      "a, b = pcm(sys.argv[1]), pcm(sys.argv[2])\n"
      "n = min(len(a), len(b))\n"
      "print(int(np.abs(a[:n] - b[:n]).max()) if n else -1, len(a), len(b))\" " +
      ours + " " + theirs));
  Comparison c;
  line >> c.worst >> c.ours >> c.theirs;
  return c;
}

// The pointer leads into the Decoded it was given, so that object must outlive it. It is null for
// an error text and for an empty result.
const Wav* wav_of(const Decoded& d) { return std::get_if<Wav>(&d); }
std::string text_of(const Decoded& d) {
  // Turns each of the three outcomes into text, so one comparison can check an error message, "a
  // WAV", or the "nothing" that sniffing gives.
  if (const auto* s = std::get_if<std::string>(&d)) return *s;
  return std::holds_alternative<Wav>(d) ? "a WAV" : "nothing";
}

class ForeignFetch : public ::testing::Test {
 protected:
  // A folder of the suite's own holding a second of a 440 Hz tone in Ogg Opus, mono.
  static void SetUpTestSuite() {
    char name[] = "/tmp/quarl-foreign-XXXXXX";
    ASSERT_TRUE(::mkdtemp(name));
    dir_ = name;
    ASSERT_EQ(sh(ff + tone + "-ac 1 -c:a libopus " + at("tone.ogg")), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Each test gets a temporary folder named after it, and TMPDIR points there before anything is
  // decoded. The decoder's private folder thus starts out absent, and ours() can't see files of
  // another test.
  void SetUp() override {
    temp_ = dir_ /
            ("tmp-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(temp_);
    env_.set("TMPDIR", temp_.string());
  }

  static std::string at(const std::string& file) { return (dir_ / file).string(); }
  // Repeats the decoder's own rule for the folder's name, TMPDIR plus the user's number, so the
  // tests can plant files there before the first decode.
  fs::path folder() const { return temp_ / ("quarl-audio-" + std::to_string(::getuid())); }
  // The folder's files of this process.
  std::vector<std::string> ours() const {
    std::vector<std::string> out;
    std::error_code ec;
    // The dash belongs to the prefix: without it process 12 would also claim the files of process
    // 123.
    const std::string prefix = std::to_string(::getpid()) + "-";
    // The error code makes a folder that doesn't exist yet an empty list. The overload without it
    // would throw.
    for (const auto& e : fs::directory_iterator(folder(), ec))
      if (e.path().filename().string().starts_with(prefix))
        out.push_back(e.path().filename().string());
    return out;
  }
  // With `sniff` set, the content decides whether the file is foreign, and a file that isn't gives
  // an empty result in place of an error.
  Decoded decode(const std::string& file, bool sniff = false) {
    return decode_foreign(Path{at(file)}, {}, sniff);
  }

  static inline const std::string ff = "ffmpeg -nostdin -v error -y ";
  static inline const std::string tone = "-f lavfi -i sine=f=440:d=1:r=48000 ";
  static fs::path dir_;
  fs::path temp_;
  quarl_test::EnvScope env_;
};
fs::path ForeignFetch::dir_;

// The tone in other containers, the peers' decodes, and files that fail.
class ForeignAudio : public ForeignFetch {
 protected:
  // Hides the base's function of the same name, so the base has to be called by hand. It goes
  // first because the commands below need its folder and tone.ogg.
  static void SetUpTestSuite() {
    ForeignFetch::SetUpTestSuite();
    // A failed ASSERT in the base returns only from the base. This check keeps the commands from
    // running without a folder.
    if (HasFatalFailure()) return;
    // The order matters: stereo.ogg must exist before the files copied from it and before oggdec's
    // reference.
    const std::string made[] = {
        // The same packets in WebM, and in a file named as nothing foreign.
        ff + "-i " + at("tone.ogg") + " -c copy " + at("tone.webm"),
        "cp " + at("tone.ogg") + " " + at("tone.dat"),
        ff + "-f lavfi -i sine=f=330:d=1:r=44100 -ac 2 -c:a libvorbis " + at("stereo.ogg"),
        ff + "-i " + at("stereo.ogg") + " -c copy " + at("stereo.webm"),
        // Video first, so the audio is not the first track.
        ff + "-f lavfi -i color=c=teal:s=32x32:r=10:d=1 -i " + at("stereo.ogg") +
            " -map 0:v -map 1:a -c:v ffv1 -c:a copy " + at("with-video.mkv"),
        ff + tone + "-af pan='3.0|c0=c0|c1=c0|c2=c0' -c:a libopus -mapping_family 1 " +
            at("three.ogg"),
        ff + "-f lavfi -i color=c=red:s=32x32:r=10:d=0.3 -c:v libvpx " + at("video.webm"),
        // Past the 256 MiB limit without taking the disk.
        "truncate -s 268435457 " + at("huge.ogg"),
        // No writer ever comes: reading it would wait for one.
        "mkfifo " + at("pipe.ogg"),
        "opusdec --quiet --rate 48000 --no-dither " + at("tone.ogg") + " " + at("tone.opusdec.wav"),
        "oggdec --quiet -o " + at("stereo.oggdec.wav") + " " + at("stereo.ogg"),
        // Another container under a foreign name.
        ff + "-f lavfi -i sine=d=0.1 -f wav " + at("wave.ogg"),
    };
    for (const std::string& command : made) ASSERT_EQ(sh(command), 0) << command;
    std::string webm = read_all(at("tone.webm"));
    const std::size_t head = webm.find("OpusHead");
    ASSERT_NE(head, std::string::npos);
    // Turns the H of "Head" into X. The length stays the same, so the container still parses and
    // only the codec's header is wrong.
    webm[head + 4] = 'X';
    std::ofstream(at("no-head.webm"), std::ios::binary) << webm;
    // A Vorbis identification header stating 2^31 - 1 samples a second.
    std::string fast = read_all(at("stereo.webm"));
    const std::size_t id = fast.find("\x01vorbis");
    ASSERT_NE(id, std::string::npos);
    // The rate follows the type byte (1), "vorbis" (6), the version (4) and the channel count (1),
    // hence offset 12. It is stored with its lowest byte first, so these four bytes read as
    // 0x7fffffff.
    fast.replace(id + 12, 4, "\xff\xff\xff\x7f");
    std::ofstream(at("fast.webm"), std::ios::binary) << fast;
    std::ofstream(at("text.ogg")) << "not audio at all\n";
    // The first 100 bytes still begin with the Ogg signature, so the file is recognised and then
    // ends too soon.
    std::ofstream(at("cut.ogg"), std::ios::binary) << read_all(at("tone.ogg")).substr(0, 100);
  }
};

TEST_F(ForeignAudio, OggOpusEndsAtItsLastGranuleAndMatchesOpusdec) {
  // The result is kept in a variable because the WAV file is deleted with its last owner, and the
  // outside tools still have to read it.
  const Decoded d = decode("tone.ogg");
  const Wav* wav = wav_of(d);
  ASSERT_TRUE(wav) << text_of(d);
  EXPECT_EQ(fs::path(wav->path()).parent_path(), folder());
  // 44 bytes of header and 48000 samples of two bytes each.
  EXPECT_EQ(fs::file_size(wav->path()), 96044u);
  // The file may be read and written by its owner only, and its folder entered by its owner only.
  EXPECT_EQ(fs::status(wav->path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  const Facts f = facts(wav->path());
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.rate, 48000);
  EXPECT_EQ(f.frames, 48000);
  EXPECT_EQ(f.width, 2);
  EXPECT_EQ(f.byte_rate, 96000);
  EXPECT_EQ(f.block_align, 2);
  EXPECT_EQ(f.soxi, "1 48000 48000 16");
  const Comparison c = compare(wav->path(), at("tone.opusdec.wav"));
  // Equal lengths show that both decoders drop the pre-skip and cut at the last granule. The
  // samples may differ by 1, as the two needn't round alike.
  EXPECT_EQ(c.ours, c.theirs);
  EXPECT_GE(c.worst, 0);
  EXPECT_LE(c.worst, 1);
}

TEST_F(ForeignAudio, WebMOpusDropsItsPreSkipButIsNotCutAtTheEnd) {
  const Decoded ogg = decode("tone.ogg");
  const Decoded webm = decode("tone.webm");
  ASSERT_TRUE(wav_of(ogg)) << text_of(ogg);
  ASSERT_TRUE(wav_of(webm)) << text_of(webm);
  // The expected length comes from the packets really in the file, so it doesn't depend on how
  // many the encoder wrote. With 51 packets it would be 51 * 960 - 312 = 48648 frames, 648 more
  // than the Ogg file's 48000.
  const std::string packets = quarl_test::command_output(
      "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
      at("tone.webm"));
  // 20 ms packets of 960 samples, less the pre-skip of 312.
  const int frames = std::stoi(packets) * 960 - 312;
  const Facts f = facts(wav_of(webm)->path());
  EXPECT_EQ(f.frames, frames);
  EXPECT_EQ(f.soxi, "1 48000 " + std::to_string(frames) + " 16");
  // The same packets: the Ogg file's samples are the WebM file's first ones.
  const std::string a = read_all(wav_of(ogg)->path()), b = read_all(wav_of(webm)->path());
  // The headers are left out because their sizes differ. Taking from `b` just as many bytes as `a`
  // has also fails if the WebM result is the shorter one.
  EXPECT_EQ(a.substr(44), b.substr(44, a.size() - 44));
}

TEST_F(ForeignAudio, StereoVorbisInOggWebMAndMatroskaWithVideo) {
  const Decoded ogg = decode("stereo.ogg");
  ASSERT_TRUE(wav_of(ogg)) << text_of(ogg);
  // The whole file serves as the reference, header included, so the other containers must give the
  // same length as well as the same samples.
  const std::string reference = read_all(wav_of(ogg)->path());
  for (const char* file : {"stereo.ogg", "stereo.webm", "with-video.mkv"}) {
    SCOPED_TRACE(file);
    const Decoded d = decode(file);
    ASSERT_TRUE(wav_of(d)) << text_of(d);
    const Facts f = facts(wav_of(d)->path());
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.rate, 44100);
    // 44100 frames of two channels and two bytes. The block alignment is the 4 bytes of one frame.
    EXPECT_EQ(f.byte_rate, 176400);
    EXPECT_EQ(f.block_align, 4);
    EXPECT_EQ(f.soxi, "2 44100 " + std::to_string(f.frames) + " 16");
    // One set of packets: the video track's are skipped.
    EXPECT_EQ(read_all(wav_of(d)->path()), reference);
  }
  const Comparison c = compare(wav_of(ogg)->path(), at("stereo.oggdec.wav"));
  EXPECT_GE(c.ours, c.theirs);  // oggdec cuts at the last granule, we do not
  // A second of stereo is 88200 samples, so the reference must hold more than 84104. That rules
  // out agreeing with a peer that decoded only a little.
  EXPECT_GT(c.theirs, 2 * 44100 - 4096);
  EXPECT_GE(c.worst, 0);
  EXPECT_LE(c.worst, 1);
}

TEST_F(ForeignAudio, FailuresAreTheirTextsAndLeaveNoFile) {
  struct Case {
    const char* file;
    std::string text;
  };
  // The empty name stands for the test folder itself, as joining a path with "" only adds a slash.
  const Case cases[] = {
      {"three.ogg", "Opus with 3 channels isn't supported (mono and stereo are)"},
      {"no-head.webm", "Opus track without an OpusHead header"},
      {"video.webm", "no Vorbis or Opus audio track"},
      {"wave.ogg", "no Vorbis or Opus audio track"},
      {"cut.ogg", "can't decode this audio: End of file"},
      {"fast.webm", "sample rate too high"},
      {"text.ogg", "can't decode this audio: Invalid data found when processing input"},
      {"missing.ogg", "can't read " + at("missing.ogg") + ": No such file or directory"},
      {"huge.ogg", "can't read " + at("huge.ogg") + ": File too large"},
      {"", "can't read " + at("") + ": Is a directory"},
      {"pipe.ogg", "can't read " + at("pipe.ogg") + ": Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(text_of(decode(c.file)), c.text);
    // The results are gone by now, so a file left here would be one that a failed decode didn't
    // clean up.
    EXPECT_EQ(ours(), std::vector<std::string>{});
  }
  // Sniffing: what cannot be read, or is neither Ogg nor EBML, gives nothing; Ogg is decoded.
  EXPECT_EQ(text_of(decode("missing.ogg", true)), "nothing");
  EXPECT_EQ(text_of(decode("huge.ogg", true)), "nothing");
  EXPECT_EQ(text_of(decode("text.ogg", true)), "nothing");
  // Sniffing hides only what isn't recognised as Ogg or EBML. Once a file is, a failure to decode
  // it is reported as usual.
  EXPECT_EQ(text_of(decode("three.ogg", true)), cases[0].text);
  // The name ends in .dat, so the content alone leads to the decoder.
  EXPECT_EQ(text_of(decode("tone.dat", true)), "a WAV");
  EXPECT_EQ(ours(), std::vector<std::string>{});
}

// The frame of the `n`th block (from 0) of the first cluster of a one-track WebM file, or none.
char* block_frame(std::string& webm, int n) {
  // The search starts at the cluster's ID, so that bytes of the headers before it aren't taken for
  // blocks.
  std::size_t at = webm.find("\x1f\x43\xb6\x75");
  for (int seen = 0; at != std::string::npos;) {
    // 0xa3 is the ID of a simple block, but the byte can also turn up by chance. A hit counts only
    // if a valid size and track number 1 follow, and otherwise the search goes on one byte
    // further.
    at = webm.find('\xa3', at + 1);
    if (at == std::string::npos || at + 2 >= webm.size()) return nullptr;
    // The size, an EBML number whose first byte's leading zeros count its further bytes.
    const auto first = static_cast<unsigned char>(webm[at + 1]);
    // For a first byte of 0x41 the top bit is clear and the next is set, so the length is 2. A
    // first byte of 0 runs to 9 and is rejected below.
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8 || at + 1 + length >= webm.size() ||
        static_cast<unsigned char>(webm[at + 1 + length]) != 0x81)
      continue;
    // The marker bit is masked off and the further bytes are appended. For 0x41 0x2c the mask 0x3f
    // leaves 1, and 1 * 256 + 0x2c gives a size of 300.
    std::uint64_t size = first & (0xff >> length);
    for (int i = 1; i < length; ++i)
      size = size << 8 | static_cast<unsigned char>(webm[at + 1 + i]);
    // Track number, a 16-bit time and the flags come before the frame.
    if (seen++ == n) return &webm[at + 1 + length + 4];
    // Moves to the block's last byte, so the next search begins right behind it and a 0xa3 within
    // the audio data isn't taken for a block.
    at += length + size;
  }
  return nullptr;
}

TEST_F(ForeignAudio, CorruptPacketsAreSkipped) {
  // A Vorbis packet whose first bit says it is not audio is skipped by the decoder; an Opus
  // packet of code 3 holding no frames already by libavformat's parser (the decoder's own skip is
  // shown in ForeignDecoders). Either way only that packet's samples are missing.
  std::string opus = read_all(at("tone.webm")), vorbis = read_all(at("stereo.webm"));
  // The pointers lead into the two strings, so the bytes are changed in place and the strings
  // mustn't be resized before that is done.
  char* opus_frame = block_frame(opus, 5);
  char* vorbis_frame = block_frame(vorbis, 5);
  ASSERT_TRUE(opus_frame && vorbis_frame);
  // The two lowest bits of an Opus packet's first byte are its code. Code 3 puts a frame count
  // into the second byte, which the next line sets to 0.
  opus_frame[0] = static_cast<char>(opus_frame[0] | 3);
  opus_frame[1] = 0;
  vorbis_frame[0] = static_cast<char>(vorbis_frame[0] | 1);
  std::ofstream(temp_ / "opus.webm", std::ios::binary) << opus;
  std::ofstream(temp_ / "vorbis.webm", std::ios::binary) << vorbis;
  const Decoded whole_opus = decode("tone.webm"), whole_vorbis = decode("stereo.webm");
  const Decoded lost_opus = decode_foreign(Path{(temp_ / "opus.webm").string()}, {}, false);
  const Decoded lost_vorbis = decode_foreign(Path{(temp_ / "vorbis.webm").string()}, {}, false);
  ASSERT_TRUE(wav_of(whole_opus) && wav_of(whole_vorbis));
  ASSERT_TRUE(wav_of(lost_opus)) << text_of(lost_opus);
  ASSERT_TRUE(wav_of(lost_vorbis)) << text_of(lost_vorbis);
  const auto frames = [](const Decoded& d) { return facts(wav_of(d)->path(), false).frames; };
  // One 20 ms packet at 48 kHz is 960 frames.
  EXPECT_EQ(frames(lost_opus), frames(whole_opus) - 960);
  // Vorbis mixes two block sizes, so how much one lost packet takes away isn't fixed. The test
  // asks only for fewer frames.
  EXPECT_LT(frames(lost_vorbis), frames(whole_vorbis));
}

TEST_F(ForeignAudio, TheLastCopyOfAWavRemovesItsFile) {
  std::string path;
  {
    const Decoded d = decode("tone.ogg");
    ASSERT_TRUE(wav_of(d)) << text_of(d);
    path = wav_of(d)->path();
    {
      // Destroying this inner copy must leave the file alone, because `d` still owns it. The file
      // goes when `d` does.
      const Wav copy = *wav_of(d);
      EXPECT_EQ(copy.path(), path);
    }
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(ForeignAudio, OnlyTheFirstDecodeSweepsAndOnlyTheUsersOldDecodedFiles) {
  // The folder is made ahead of the decoder, with the owner-only permissions that the decoder
  // gives it too, so files can be planted in it.
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  const auto plant_old = [&](const std::string& name) {
    // Both the access and the modification time go two days back. AT_SYMLINK_NOFOLLOW dates a link
    // itself and not its target.
    const timespec times[2] = {{std::time(nullptr) - 2 * 86400, 0},
                               {std::time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder() / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  const auto file = [&](const std::string& name) { std::ofstream(folder() / name) << "x"; };
  file("1-0.wav");
  plant_old("1-0.wav");
  // NEXT numbers the decoded files, and a decode that finds it at 0 counts as the process's first.
  // Setting it makes the test independent of the tests that ran before.
  NEXT = 1;
  EXPECT_TRUE(wav_of(decode("tone.ogg")));
  EXPECT_TRUE(fs::exists(folder() / "1-0.wav"));  // not the first decode

  file("2-0.wav");  // new
  file("notes.wav");
  plant_old("notes.wav");
  file("1-x.wav");
  plant_old("1-x.wav");
  // A folder with a fitting name and an old date, to show that the sweep removes files only.
  fs::create_directory(folder() / "4-0.wav");
  plant_old("4-0.wav");
  std::ofstream(dir_ / "kept.txt") << "kept";
  fs::create_symlink(dir_ / "kept.txt", folder() / "3-0.wav");
  plant_old("3-0.wav");
  NEXT = 0;
  EXPECT_TRUE(wav_of(decode("tone.ogg")));
  // The only one that meets every condition: two numbers in its name, old, and a regular file. Of
  // the others, one is too new, two have other names, one is a folder and one a link.
  EXPECT_FALSE(fs::exists(folder() / "1-0.wav"));
  for (const char* kept : {"2-0.wav", "notes.wav", "1-x.wav", "4-0.wav"})
    EXPECT_TRUE(fs::exists(folder() / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(folder() / "3-0.wav"));
  EXPECT_EQ(read_all(dir_ / "kept.txt"), "kept");
}

TEST_F(ForeignAudio, PlantedLinksLeaveTheirTargetsAlone) {
  // At the next name: the file takes the number after it.
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  // Fixing the counter tells the test which name the next decode will try, so the link can be
  // planted at exactly that name.
  const std::uint64_t next = NEXT + 1000;
  NEXT = next;
  const fs::path target = temp_ / "target.txt";
  std::ofstream(target) << "kept";
  fs::create_symlink(target,
                     folder() / (std::to_string(::getpid()) + "-" + std::to_string(next) + ".wav"));
  const Decoded d = decode("tone.ogg");
  ASSERT_TRUE(wav_of(d)) << text_of(d);
  // A name already taken, even by a link, is passed over and not opened, so the WAV lands at the
  // next number.
  EXPECT_EQ(fs::path(wav_of(d)->path()).filename().string(),
            std::to_string(::getpid()) + "-" + std::to_string(next + 1) + ".wav");
  EXPECT_EQ(read_all(target), "kept");

  // As the folder: refused.
  const fs::path elsewhere = temp_ / "elsewhere";
  const fs::path planted = temp_ / "planted";
  fs::create_directories(elsewhere);
  fs::create_directories(planted);
  fs::create_directory_symlink(elsewhere, planted / ("quarl-audio-" + std::to_string(::getuid())));
  // From here folder() no longer names the folder in use, as it is built from temp_. The expected
  // path is therefore spelled out below.
  env_.set("TMPDIR", planted.string());
  EXPECT_EQ(text_of(decode("tone.ogg")),
            "can't write decoded audio: " +
                (planted / ("quarl-audio-" + std::to_string(::getuid()))).string() +
                " exists but is not a directory");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ForeignAudio, AudioElementsOpenTheDecodedWav) {
  auto audio = quarl::video::Shared::create(Path{at("tone.ogg")}, {}, true);
  audio->open_now();
  const quarl::video::Snapshot s = audio->snapshot();
  EXPECT_EQ(s.state, quarl::video::State::Ready) << s.error.value_or("");
  ASSERT_TRUE(s.duration);
  // 48000 frames at 48 kHz are exactly one second.
  EXPECT_NEAR(*s.duration, 1.0, 0.001);
  auto failing = quarl::video::Shared::create(Path{at("three.ogg")}, {}, true);
  failing->open_now();
  EXPECT_EQ(failing->snapshot().error,
            "Opus with 3 channels isn't supported (mono and stereo are)");
}

// The log holds one JSON object for each request. A log that was never written gives an empty
// list, which the size checks then catch.
std::vector<oculet::json::Value> requests(const fs::path& log) {
  std::vector<oculet::json::Value> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) out.push_back(oculet::json::parse(line).value());
  return out;
}
// A missing header is an empty optional and counts as no probe.
bool has_probe(const oculet::json::Value& seen) {
  const auto probe = seen["X-Oculet-Probe"].as_string();
  return probe && *probe == "pairs";
}

TEST_F(ForeignFetch, HeaderPairsGoOnlyToTheURLsOwnOrigin) {
  quarl_test::HttpPeer home(dir_, temp_ / "home.log");
  quarl_test::HttpPeer away(dir_, temp_ / "away.log");
  ASSERT_GT(home.port, 0);
  ASSERT_GT(away.port, 0);
  const Headers pairs = {{"X-Oculet-Probe", "pairs"}};
  // The address under "to/" makes the peer redirect to the URL that follows it. This fetch stays
  // with the first peer, so it adds two requests to its log.
  const Decoded near = decode_foreign(Url{home.url("to/" + home.url("tone.ogg"))}, pairs, false);
  ASSERT_TRUE(wav_of(near)) << text_of(near);
  EXPECT_EQ(fs::file_size(wav_of(near)->path()), 96044u);
  const Decoded far = decode_foreign(Url{home.url("to/" + away.url("tone.ogg"))}, pairs, false);
  ASSERT_TRUE(wav_of(far)) << text_of(far);
  const auto at_home = requests(temp_ / "home.log");
  const auto at_away = requests(temp_ / "away.log");
  // Two requests come from the first fetch and one from the redirect that leads away. The fourth
  // reaches the other peer, another origin by its port, and must come without the pairs.
  ASSERT_EQ(at_home.size(), 3u);
  for (const auto& seen : at_home) EXPECT_TRUE(has_probe(seen));
  ASSERT_EQ(at_away.size(), 1u);
  EXPECT_FALSE(has_probe(at_away[0]));
}

TEST_F(ForeignFetch, URLFailuresAreTheirTexts) {
  quarl_test::HttpPeer peer(dir_, temp_ / "peer.log");
  ASSERT_GT(peer.port, 0);
  EXPECT_EQ(text_of(decode_foreign(Url{peer.url("missing.ogg")}, {}, false)), "HTTP 404");
  // When sniffing, a URL that can't be fetched gives nothing, just like a file that can't be read.
  EXPECT_EQ(text_of(decode_foreign(Url{peer.url("missing.ogg")}, {}, true)), "nothing");
  // An audio element fails with it.
  auto audio = quarl::video::Shared::create(Url{peer.url("missing.ogg")}, {}, true);
  audio->open_now();
  EXPECT_EQ(audio->snapshot().error, "HTTP 404");
  Limits small;
  // 1000 bytes are fewer than the tone's file has, so the same URL that decodes elsewhere in the
  // suite now fails on size alone.
  small.most_bytes = 1000;
  EXPECT_EQ(text_of(decode_foreign(Url{peer.url("tone.ogg")}, {}, false, small)),
            "Maximum file size exceeded");
  // Without a stated length, the body stops at the limit too.
  small.most_bytes = 1 << 20;
  EXPECT_EQ(text_of(decode_foreign(Url{peer.url("endless")}, {}, false, small)),
            "Maximum file size exceeded");
  const std::string address = peer.url("tone.ogg");
  // The line break in the value would start a second header, so the request is refused before it
  // is sent.
  EXPECT_EQ(text_of(decode_foreign(Url{address}, {{"X-A", "b\r\nX-B: c"}}, false)),
            "invalid URL: " + address);
  // The file exists and could be decoded by its path. The URL fails because the fetch doesn't
  // allow the file protocol.
  EXPECT_EQ(text_of(decode_foreign(Url{"file://" + at("tone.ogg")}, {}, false)),
            "Protocol \"file\" not supported or disabled in libcurl");
  EXPECT_EQ(ours(), std::vector<std::string>{});
}

TEST_F(ForeignFetch, ASilentServerFailsWithinTheLimit) {
  const quarl_test::SilentServer silent;
  ASSERT_GT(silent.port, 0);
  Limits limits;
  limits.total = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  const std::string failed =
      text_of(decode_foreign(Url{silent.url("tone.ogg")}, {}, false, limits));
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Only the start is compared, since the text goes on with the time measured.
  EXPECT_TRUE(failed.starts_with("Operation timed out after ")) << failed;
  EXPECT_LT(took, 5.0);
}

TEST(ForeignDecoders, OpusSamplesAreScaledLimitedAndCutTowardZero) {
  struct Case {
    float sample, gain;
    int written;
  };
  // Samples are scaled by 32767 and lose their fraction: 0.5 gives 16383.5 and so 16383, and
  // -0.00004 gives -1.31 and so -1. The gain comes before the limit, and the limits are symmetric,
  // so -3 gives -32767 and not -32768. NaN becomes silence.
  const Case cases[] = {
      {0.5f, 1, 16383}, {-0.5f, 1, -16383}, {1.5f, 1, 32767}, {-3.0f, 1, -32767},
      {1.0f, 1, 32767}, {0.25f, 2, 16383},  {0.00002f, 1, 0}, {-0.00004f, 1, -1},
      {NAN, 1, 0},      {0.5f, 0.5f, 8191},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarl::video::foreign::opus_sample(c.sample, c.gain), c.written)
        << c.sample << " x " << c.gain;
}

// An OpusHead header: version 1, the channel count, pre-skip, 48 kHz, the gain, the family.
std::vector<std::uint8_t> opus_head(std::uint8_t channels, std::uint16_t pre_skip,
                                    std::uint8_t family) {
  // The whole header is 19 bytes. Numbers are stored with the low byte first, so a pre-skip of
  // 1000 is 0xe8, 0x03.
  std::vector<std::uint8_t> h = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels};
  h.push_back(static_cast<std::uint8_t>(pre_skip & 0xff));
  h.push_back(static_cast<std::uint8_t>(pre_skip >> 8));
  for (const std::uint8_t b : {0x80, 0xbb, 0x00, 0x00, 0x00, 0x00}) h.push_back(b);
  h.push_back(family);
  return h;
}

TEST(ForeignDecoders, HeadersPreSkipAndCorruptPackets) {
  using quarl::video::foreign::Opus;
  using quarl::video::foreign::Vorbis;
  std::vector<std::uint8_t> short_head = opus_head(1, 0, 0);
  // Without its family byte the header has 18 bytes, one too few, although it still begins with
  // OpusHead.
  short_head.pop_back();
  EXPECT_EQ(Opus::open(short_head).error(), "Opus track without an OpusHead header");
  // Two channels are refused here because of mapping family 1. The same count with family 0 opens
  // further down.
  EXPECT_EQ(Opus::open(opus_head(2, 0, 1)).error(),
            "Opus with 2 channels isn't supported (mono and stereo are)");
  EXPECT_EQ(Opus::open(opus_head(0, 0, 0)).error(),
            "Opus with 0 channels isn't supported (mono and stereo are)");
  // The first byte is the number of packets less one, then come the sizes of all but the last.
  // This is three well-formed packets of one byte each, none of them a Vorbis header.
  EXPECT_EQ(Vorbis::open(std::vector<std::uint8_t>{2, 1, 1, 'x', 'y', 'z'}).error(),
            "can't decode this audio: not Vorbis data");
  // The sizes promise 200 bytes and 1 byte, but the data ends right after them.
  EXPECT_EQ(Vorbis::open(std::vector<std::uint8_t>{2, 200, 1}).error(),
            "can't decode this audio: invalid Vorbis header");

  auto opus = Opus::open(opus_head(2, 1000, 0));
  ASSERT_TRUE(opus) << opus.error();
  // The leftover value shows that decode empties the buffer even when it skips the packet.
  std::vector<std::int16_t> out = {1};
  // A code 3 packet of no frames is corrupt: skipped.
  ASSERT_TRUE(opus->decode(std::vector<std::uint8_t>{0x03, 0x00}, out));
  EXPECT_TRUE(out.empty());
  // 20 ms frames with nothing in them: 960 samples a channel, the first 1000 dropped.
  const std::vector<std::uint8_t> empty_frame = {0xfc};
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(opus->decode(empty_frame, out));
    sizes.push_back(out.size());
  }
  // The first 960 frames all fall into the pre-skip, leaving 40 to drop from the second packet:
  // 920 frames, or 1840 samples in stereo. The third comes through whole. The corrupt packet
  // before them used up none of the pre-skip.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 2 * (1920 - 1000), 2 * 960}));
}

}  // namespace video_foreign_test
