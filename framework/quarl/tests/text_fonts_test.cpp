// Fonts on Linux: the font tables read against fontTools' ttx and fontconfig's fc-query, system
// font discovery over a renamed fixture tree and over the installed packages, CJK and script
// fallbacks, routes, tracking, hidden axes and the text system's families across windows.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "common/process.h"
#include "fonts/fixture_fonts.h"
#include "frame/profile.h"
#include "text/fallback.h"
#include "text/hidden_axes.h"
#include "text/inter.h"
#include "text/language.h"
#include "text/platform/collection.h"
#include "text/platform/css.h"
#include "text/platform/fontconfig.h"
#include "text/platform/icu.h"
#include "text/system_fonts.h"
#include "text/text_system.h"
#include "text/trak.h"
#include "tooling/interaction.h"
#include "tooling/perf_warn.h"
#include "window/text_hooks.h"

namespace {

namespace fs = std::filesystem;
using namespace quarl::text;
using platform::Collection;
using platform::FamilyName;
using platform::FontData;
using platform::FontRef;

using quarl_test::fonts::bytes_of;
using quarl_test::fonts::fixture;
using quarl_test::fonts::fixtures;
using quarl_test::fonts::kPython;
using quarl_test::fonts::run;

// Splits at newlines. A final newline adds no empty last entry, and empty text gives an empty
// vector, which ttx_trak relies on to notice a program that printed nothing.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// ---------------------------------------------------------------- font tables and the collection

TEST(FontTables, EachPackagedFaceJoinsTheFamilyFcQueryNamesFirst) {
  const auto& t = system_fonts::table();
  std::vector<std::string> stems;
  // Every stem list of the table goes into one query, so a face reached only as a script or symbol
  // fallback is compared too. The symbol stem is a single string and is added by itself.
  for (const auto* list : {&t.fixed_stems, &t.mono_stems, &t.cjk_stems}) {
    stems.insert(stems.end(), list->begin(), list->end());
  }
  for (const auto& row : t.scripts) stems.insert(stems.end(), row.stems.begin(), row.stems.end());
  stems.push_back(t.symbol_stem);
  const auto paths = system_fonts::system_font_files(stems);
  // Without this floor a machine that lacks the font packages would run the loop over nothing and
  // pass.
  ASSERT_GE(paths.size(), 15u);
  for (const std::string& path : paths) {
    Collection collection;
    auto data = FontData::map_file(path);
    ASSERT_TRUE(data) << path;
    // A collection file holds several faces, so each index goes both to fc-query's -i and to
    // FontRef; otherwise the two sides could describe different faces of one file.
    const auto count = platform::face_count(data->bytes());
    ASSERT_GE(count, 1u) << path;
    for (std::uint32_t i = 0; i < count; ++i) {
      // The [0] asks for the first family name alone. A face may carry several, and the comparison
      // below is with one string.
      const std::string want =
          run("fc-query", {"-i", std::to_string(i), "-f", "%{family[0]}", path});
      auto info = platform::face_info(FontRef{*data, i});
      ASSERT_TRUE(info) << path;
      EXPECT_EQ(info->family, want) << path << " face " << i;
    }
  }
}

TEST(FontTables, TypographicFamilyAndStyleFacts) {
  Collection collection;
  // The face has to be filed under "Fixture Wide" with its boldness kept as weight 700. A family
  // called "Fixture Wide Bold" would mean that the style had stayed in the name and split the
  // family. The lookup in lower case shows that family names match regardless of case.
  auto ids = collection.register_data(fixture("typographic.ttf"));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(collection.family_name(ids[0]), "Fixture Wide");
  EXPECT_EQ(collection.family_id("fixture wide"), ids[0]);
  EXPECT_EQ(collection.family(ids[0])->fonts[0].info.weight, 700);
  EXPECT_FALSE(collection.family_id("Fixture Wide Bold"));
}

TEST(FontTables, CssQueryPicksByStyleThenWeight) {
  Collection collection;
  for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                           "DejaVuSans-ExtraLight.ttf", "DejaVuSansCondensed.ttf"}) {
    collection.load_file(std::string("/usr/share/fonts/truetype/dejavu/") + name);
  }
  // The unknown family stands first, so each query below also has to pass over a name that the
  // collection lacks and go on to the next.
  const FamilyName family[] = {{"Unknown Family", false}, {"DejaVu Sans", false}};
  struct Case {
    platform::Style style;
    float weight;
    const char* file;
  };
  // CSS weight matching with the loaded faces: 450 finds nothing between 450 and 500 and goes down
  // to the regular; 600 looks heavier first and takes the bold; 300 looks lighter first and takes
  // the extra light; 100 has nothing lighter and goes up to that same face. The italic case at 700
  // gets the oblique although an upright bold is loaded, because style is settled before weight.
  for (const Case& c : {Case{platform::Style::Normal, 400, "DejaVuSans.ttf"},
                        Case{platform::Style::Normal, 450, "DejaVuSans.ttf"},
                        Case{platform::Style::Normal, 600, "DejaVuSans-Bold.ttf"},
                        Case{platform::Style::Normal, 300, "DejaVuSans-ExtraLight.ttf"},
                        Case{platform::Style::Normal, 100, "DejaVuSans-ExtraLight.ttf"},
                        Case{platform::Style::Italic, 700, "DejaVuSans-Oblique.ttf"}}) {
    auto font = collection.query(family, 1.0f, c.style, c.weight);
    ASSERT_TRUE(font);
    const platform::Font* found = nullptr;
    // The file behind the answer is recovered by matching both data and face index against the
    // family's fonts. The index matters because faces of one collection file share their data.
    for (const auto& f : collection.family("DejaVu Sans")->fonts) {
      if (collection.font_ref(f)->data == font->data && f.index == font->index) found = &f;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::path(found->source.path).filename(), c.file) << c.weight;
  }
  // The true flag marks a generic name. No family loaded above is called "sans-serif", so the
  // query has to resolve it to a real one.
  const FamilyName generic[] = {{"sans-serif", true}};
  EXPECT_TRUE(collection.query(generic, 1.0f, platform::Style::Normal, 400));
}

TEST(FontTables, FileDataUnusedFor128PassesIsDropped) {
  Collection collection;
  auto ids = collection.load_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_EQ(ids.size(), 1u);
  // The count runs from the last use. After 127 passes the file is still held, and font_ref then
  // starts the count again, so another 127 passes leave it in place and the next one, the 128th
  // since that use, drops it. Had font_ref not counted as a use, the file would be gone after the
  // first pass of the second loop.
  for (int i = 0; i < 127; ++i) collection.maintain();
  EXPECT_EQ(collection.cached_files(), 1u);
  ASSERT_TRUE(collection.font_ref(collection.family(ids[0])->fonts[0]));  // used again
  for (int i = 0; i < 127; ++i) collection.maintain();
  EXPECT_EQ(collection.cached_files(), 1u);
  collection.maintain();
  EXPECT_EQ(collection.cached_files(), 0u);
  // Still usable: the file is mapped again.
  EXPECT_TRUE(collection.font_ref(collection.family(ids[0])->fonts[0]));
}

TEST(FontTables, BrokenFilesGiveNoFamiliesAndNoTracking) {
  const auto good = bytes_of(fixture("trak-three.ttf"));
  // The intact file has to give tracking first; otherwise the checks that damaged copies give none
  // would prove nothing.
  ASSERT_TRUE(trak::read(FontRef{FontData::copy(good), 0}));
  std::mt19937 rng(7);
  // Feeds one damaged file to registration, tracking and hidden axes. The hidden axes result is
  // discarded, since that call only has to return. With expect_nothing false the other two results
  // are free as well, and the run tests nothing but survival.
  auto check = [](const std::vector<std::uint8_t>& bytes, bool expect_nothing, const char* what) {
    Collection collection;
    const auto data = FontData::copy(bytes);
    const auto ids = collection.register_data(data);
    const auto trak = trak::read(FontRef{data, 0});
    (void)hidden_axes::hidden_axes(FontRef{data, 0}, 500);
    if (expect_nothing) {
      EXPECT_TRUE(ids.empty()) << what;
      EXPECT_FALSE(trak) << what;
    }
  };
  // The cuts fall at the edges of the file's structure: no bytes, inside the four-byte version,
  // right after the 12-byte header, inside the second 16-byte table record (bytes 28 to 43),
  // halfway, and one byte short of complete. Even the last has to be refused.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{12}, std::size_t{40},
                          good.size() / 2, good.size() - 1}) {
    check({good.begin(), good.begin() + static_cast<long>(cut)}, true, "truncated");
  }
  // Lengths run from 0 to 1999 bytes. The generator has a fixed seed, so a failing input comes
  // back on the next run, as long as the draws before it keep their number and order.
  for (int i = 0; i < 50; ++i) {
    std::vector<std::uint8_t> noise(rng() % 2000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    check(noise, true, "random");
  }
  // A table record that points past the end of the file.
  auto out_of_range = good;
  // Table records start after the 12-byte header, and each holds tag, checksum, offset and length,
  // four bytes apiece. Byte 12 + 8 is therefore the high byte of the first table's big-endian
  // offset, and 0x7F moves that table to 0x7F000000 or beyond, about 2 GB into a small file.
  out_of_range[12 + 8] = 0x7F;
  check(out_of_range, true, "out of range");
  // Flipped bytes anywhere: whatever is read, nothing crashes.
  for (int i = 0; i < 300; ++i) {
    auto flipped = good;
    // The XOR value lies between 1 and 255, never 0, so each step really changes the byte it hits.
    // Two steps may still land on the same byte.
    for (int k = 0; k < 4; ++k)
      flipped[rng() % flipped.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    check(flipped, false, "flipped");
  }
}

// ---------------------------------------------------------------- tracking and hidden axes

struct TtxFacts {
  // Whether the dump has a 'STAT' table. It stays false when the program prints nothing.
  bool stat = false;
  std::vector<std::pair<float, float>> expected;  // the tracks around 0, per size
};

// Reads 'trak' and 'STAT' from a ttx dump and applies the choice of tracks around value 0.
TtxFacts ttx_trak(const std::string& file) {
  // Prints "stat" or "nostat" and then one "size value" line per size. A track at value 0 is used
  // as it stands. Failing that, the nearest tracks on both sides are blended: with tracks at -1
  // and 3, w is 1 / 4, so a size with values 10 and 30 gives 15. With tracks on one side only, the
  // one nearest 0 is taken. The blend pairs rows by position, so both tracks need the same sizes
  // in the same order.
  const std::string program = R"(
import subprocess, sys, xml.etree.ElementTree as ET
xml = subprocess.run([sys.executable, "-m", "fontTools.ttx", "-q", "-t", "trak", "-t", "STAT",
                      "-o", "-", sys.argv[1]], capture_output=True, check=True).stdout
root = ET.fromstring(xml)
print("stat" if root.find("STAT") is not None else "nostat")
tracks = [(float(e.get("value")), [(float(t.get("size")), float(t.get("value"))) for t in e.findall("track")])
          for e in root.find("trak/horizData").findall("trackEntry")]
tracks.sort(key=lambda t: t[0])
zero = [t for t in tracks if t[0] == 0]
below = [t for t in tracks if t[0] < 0]
above = [t for t in tracks if t[0] > 0]
if zero:
    rows = zero[0][1]
elif below and above:
    lo, hi = below[-1], above[0]
    w = -lo[0] / (hi[0] - lo[0])
    rows = [(s, v + (hv - v) * w) for (s, v), (_, hv) in zip(lo[1], hi[1])]
else:
    rows = (above[0] if above else below[-1])[1]
for s, v in rows:
    print(s, v)
)";
  TtxFacts facts;
  auto out = lines(run(kPython, {"-c", program, (fixtures() / file).string()}));
  if (out.empty()) return facts;
  facts.stat = out[0] == "stat";
  for (std::size_t i = 1; i < out.size(); ++i) {
    std::istringstream in(out[i]);
    float s, v;
    in >> s >> v;
    facts.expected.emplace_back(s, v);
  }
  return facts;
}

TEST(Tracking, TablesAgreeWithTtx) {
  for (const char* file :
       {"trak-three.ttf", "trak-pair.ttf", "trak-positive.ttf", "trak-nostat.ttf"}) {
    const TtxFacts facts = ttx_trak(file);
    auto trak = trak::read(FontRef{fixture(file), 0});
    // Tracking depends on 'STAT' being there: without it read() has to give nothing, whatever rows
    // the ttx side worked out from 'trak'.
    if (!facts.stat) {
      EXPECT_FALSE(trak) << file << ": no tracking without 'STAT'";
      continue;
    }
    ASSERT_TRUE(trak) << file;
    EXPECT_EQ(trak->units_per_em, 1000);
    EXPECT_EQ(trak->table, facts.expected) << file;
  }
}

TEST(Tracking, Spacing) {
  auto three = *trak::read(FontRef{fixture("trak-three.ttf"), 0});  // track 0: 40 12 -3 -25
  auto pair = *trak::read(FontRef{fixture("trak-pair.ttf"), 0});    // mean: 40 30 0 -10
  // The fixture has no track at 0, so this table is already the blend of two. The Spacing cases
  // for pair below build on these four rows.
  EXPECT_EQ(pair.table,
            (std::vector<std::pair<float, float>>{{9, 40}, {12, 30}, {17, 0}, {24, -10}}));
  struct Case {
    const trak::Trak* trak;
    bool on;
    float size, tracking_size, spacing;
  };
  // With the flag off the spacing is -size * value(size) / 1000. With it on, it is size *
  // (value(tracking_size) - value(size)) / 1000, which is 0 when both sizes agree; 24 tracked as
  // 12 gives 24 * (12 + 25) / 1000 = 0.888. Sizes outside the table take the value at its nearest
  // end. Between rows values are linear: 10.5 lies halfway from 9 to 12, so 40 and 12 give 26, and
  // 14.5 halfway from 12 to 17, so 30 and 0 give 15.
  for (const Case& c : {
           Case{&three, true, 12, 12, 0},                     // a = b
           Case{&three, false, 12, 12, -12 * 12 / 1000.0f},   // off: -size * round(value) / upem
           Case{&three, false, 4, 4, -4 * 40 / 1000.0f},      // below the first size
           Case{&three, false, 30, 30, -30 * -25 / 1000.0f},  // above the last size
           Case{&three, false, 10.5f, 10.5f, -10.5f * 26 / 1000.0f},  // halfway: 26
           Case{&three, true, 24, 12, 24 * (12 - -25) / 1000.0f},
           Case{&pair, false, 14.5f, 14.5f, -14.5f * 15 / 1000.0f},
       }) {
    EXPECT_FLOAT_EQ(c.trak->spacing(c.on, c.size, c.tracking_size), c.spacing) << c.size;
  }
  trak::Trak close;
  close.units_per_em = 1000;
  // Floats near 12 are about 1e-6 apart, so 12 + 1e-8f rounds back to 12 and the table holds the
  // same size twice. The size asked for below rounds to 12 as well, and the first of the two rows
  // has to win.
  close.table = {{12, 10}, {12 + 1e-8f, 31}};
  EXPECT_FLOAT_EQ(close.value(12 + 0.5e-8f), 10);  // the first size reaches it
  // Sizes closer than 2^-23 (neighbouring floats near 0.1) give the mean of their values.
  const float next = std::nextafter(0.1f, 1.0f);
  // The two upper sizes are neighbouring floats about 7.5e-9 apart, well under 2^-23 (about
  // 1.2e-7). Rather than interpolate over so small a gap, value() averages them: (10 + 31) / 2 =
  // 20.5. The wide gap from 0 to 0.1 is still interpolated, so 0.05 gives 5.
  close.table = {{0, 0}, {0.1f, 10}, {next, 31}};
  EXPECT_FLOAT_EQ(close.value(next), 20.5f);
  EXPECT_FLOAT_EQ(close.value(0.05f), 5);
  // A table without rows gives 0 instead of reading a first entry.
  EXPECT_EQ(trak::Trak{}.value(3), 0);
}

TEST(Tracking, HiddenAxesFollowTheNamedInstances) {
  using V = std::vector<hidden_axes::Variation>;
  const auto hide = platform::tag("HIDE");
  const FontRef axes{fixture("hidden-axes.ttf"), 0};
  struct Case {
    float weight;
    V want;
  };
  // Between instances the hidden axis is interpolated: 550 gives 40, between the 30 at 500 and the
  // 50 at 900. At 300 and 400 the answer is an empty list, which still counts as an answer, as the
  // ASSERT_TRUE before the comparison demands.
  for (const Case& c : {Case{550, V{{hide, 40}}}, Case{500, V{{hide, 30}}}, Case{300, V{}},
                        Case{400, V{}}, Case{900, V{{hide, 50}}}, Case{425, V{{hide, 15}}}}) {
    auto got = hidden_axes::hidden_axes(axes, c.weight);
    ASSERT_TRUE(got) << c.weight;
    EXPECT_EQ(*got, c.want) << c.weight;
  }
  // Two kinds of "nothing" are kept apart here. hidden-still.ttf gives a present but empty list,
  // while the other two fonts give no list at all. Callers that test the optional see a
  // difference.
  EXPECT_EQ(hidden_axes::hidden_axes(FontRef{fixture("hidden-still.ttf"), 0}, 700), V{});
  EXPECT_FALSE(hidden_axes::hidden_axes(FontRef{fixture("no-weight.ttf"), 0}, 400));
  EXPECT_FALSE(hidden_axes::hidden_axes(FontRef{fixture("trak-three.ttf"), 0}, 400));
}

TEST(Tracking, FvarFactsAgreeWithTtx) {
  // Prints the facts in the same line format as the loop below builds from our reader, axes first
  // and then instances, so whole texts can be compared. Bit 0 of an axis's flags is the OpenType
  // hidden-axis bit; int(..., 0) accepts the flags in hexadecimal.
  const std::string program = R"(
import subprocess, sys, xml.etree.ElementTree as ET
xml = subprocess.run([sys.executable, "-m", "fontTools.ttx", "-q", "-t", "fvar", "-o", "-", sys.argv[1]],
                     capture_output=True, check=True).stdout
fvar = ET.fromstring(xml).find("fvar")
for a in fvar.findall("Axis"):
    print("axis", a.find("AxisTag").text, float(a.find("MinValue").text), float(a.find("DefaultValue").text),
          float(a.find("MaxValue").text), int(a.find("Flags").text, 0) & 1)
for i in fvar.findall("NamedInstance"):
    print("instance", *[float(c.get("value")) for c in i.findall("coord")])
)";
  for (const char* file : {"hidden-axes.ttf", "hidden-still.ttf", "no-weight.ttf"}) {
    const FontRef font{fixture(file), 0};
    // The stream prints floats with six significant digits by default, while Python prints as many
    // as it needs. The comparison therefore holds for fixtures whose axis values are short
    // numbers.
    std::ostringstream ours;
    for (const auto& a : platform::axes(font)) {
      ours << "axis " << platform::tag_text(a.tag) << " " << a.min << " " << a.def << " " << a.max
           << " " << a.hidden << "\n";
    }
    for (const auto& i : platform::named_instances(font)) {
      ours << "instance";
      for (float c : i.coords) ours << " " << c;
      ours << "\n";
    }
    // Python prints floats with ".0"; ours without.
    std::string theirs = run(kPython, {"-c", program, (fixtures() / file).string()});
    std::string normalised;
    std::istringstream in(theirs);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string word, out;
      while (words >> word) {
        // "400.0" becomes "400", while "62.5" is left alone. The size test keeps a bare ".0" from
        // shrinking to an empty word.
        if (word.size() > 2 && word.ends_with(".0")) word.resize(word.size() - 2);
        out += (out.empty() ? "" : " ") + word;
      }
      normalised += out + "\n";
    }
    EXPECT_EQ(ours.str(), normalised) << file;
  }
}

// ---------------------------------------------------------------- system font discovery

struct FontTree {
  fs::path root;
  // mkdtemp rewrites the X's in place, so the pattern has to be a writable array and not a string
  // literal. Each tree gets a fresh folder, so runs side by side don't see each other's files.
  explicit FontTree(const char* name) {
    char pattern[] = "/tmp/quarl-tree-XXXXXX";
    root = fs::path(::mkdtemp(pattern)) / name;
    fs::create_directories(root);
  }
  // The content is a single "x", not a font: whatever the discovery finds in such a tree it has to
  // find from names and folders, without parsing.
  void file(const fs::path& relative) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << "x";
  }
};

TEST(SystemFonts, MacTableOverARenamedFixtureTree) {
  FontTree tree("mac");
  const fs::path sys = "System/Library/Fonts", lib = "Library/Fonts",
                 assets = "System/Library/AssetsV2";
  // Besides ordinary fonts the list has extensions in upper and mixed case, which count, two other
  // extensions, which do not, a file named just "ttf", which has no extension, and a font one
  // folder down with a space in its name.
  for (const char* name : {"SFNS.ttf", "SFNSItalic.ttf", "SFNSMono.ttf", "Menlo.ttc",
                           "Apple Color Emoji.ttc", "Apple Symbols.ttf", "UPPER.TTF", "mixed.OtC",
                           "skip.woff", "skip.dfont", "ttf", "Sub/Deep Font.otf"}) {
    tree.file(sys / name);
  }
  tree.file(lib / "Menlo Extra.ttf");
  // Both files lie in the asset folder, but only the one below a "..._Font7" folder may be
  // indexed. The other has a proper font extension, so the folder name alone has to keep it out.
  tree.file(assets / "com_apple_MobileAsset_Font7/a/PingFang.ttc");
  tree.file(assets / "com_apple_MobileAsset_Other/Hidden.ttf");
  fs::create_directory_symlink("..", tree.root / lib / "loop");  // a symlink loop
  // The target folder also lies below a root, so Deep Font.otf can be reached by two different
  // paths. Paths have to be unique in the index, keys need not be.
  fs::create_directory_symlink(tree.root / sys / "Sub", tree.root / lib / "SubAgain");

  auto table = system_fonts::mac_table();
  // The first root is listed twice under the same path. The second visit must add nothing, which
  // the count of SFNS.ttf below checks.
  table.roots = {(tree.root / sys).string(), (tree.root / lib).string(),
                 (tree.root / sys).string()};
  table.asset_folder = (tree.root / assets).string();
  const auto index = system_fonts::walk_font_dirs(table);

  // Keys are a multiset because links give one file several paths and so several equal keys. Paths
  // go into a set, whose insert reports a repeat.
  std::multiset<std::string> keys;
  std::set<std::string> paths;
  for (const auto& [key, path] : index) {
    keys.insert(key);
    EXPECT_TRUE(paths.insert(path).second) << path << " indexed twice";
  }
  // The asset folder comes first; the loop ends at the folder cap.
  ASSERT_FALSE(index.empty());
  // A key is the file name in lower case with dots and spaces dropped, extension included:
  // "PingFang.ttc" becomes "pingfangttc" and "Apple Color Emoji.ttc" becomes "applecoloremojittc".
  EXPECT_EQ(index.front().first, "pingfangttc");
  for (const char* key :
       {"sfnsttf", "sfnsitalicttf", "sfnsmonottf", "menlottc", "applecoloremojittc",
        "applesymbolsttf", "upperttf", "mixedotc", "deepfontotf", "menloextrattf"}) {
    EXPECT_TRUE(keys.contains(key)) << key;
  }
  for (const auto& [key, path] : index) {
    EXPECT_EQ(path.find("Hidden"), std::string::npos);
    EXPECT_FALSE(key.ends_with("woff") || key.ends_with("dfont") || key == "ttf") << key;
  }
  // The same folder reached twice by one path is read once: its files appear once per path.
  EXPECT_EQ(std::count_if(
                index.begin(), index.end(),
                [&](const auto& e) { return e.second == (tree.root / sys / "SFNS.ttf").string(); }),
            1);

  const std::vector<std::string> stems = {"menlo", "sfns"};
  auto files = system_fonts::match_files(index, stems);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(fs::path(f).filename());
  // Every menlo file (by path; the loop reaches Menlo Extra again under longer paths) before any
  // sfns file, each group sorted by path.
  const auto menlo_end = std::partition_point(
      names.begin(), names.end(), [](const std::string& n) { return n.starts_with("Menlo"); });
  // names runs parallel to files, so the boundary found among the names carries over by its
  // distance from the start.
  const auto split = files.begin() + (menlo_end - names.begin());
  EXPECT_GE(menlo_end - names.begin(), 2);
  EXPECT_TRUE(std::all_of(menlo_end, names.end(),
                          [](const std::string& n) { return n.starts_with("SFNS"); }));
  // Compares as paths, component by component, which is not the order of the plain strings: "a b"
  // sorts before "a/c" as text, because a space comes before a slash, but after it as a path,
  // because "a" comes before "a b".
  auto by_path = [](const auto& a, const auto& b) { return fs::path(a) < fs::path(b); };
  EXPECT_TRUE(std::is_sorted(files.begin(), split, by_path));
  EXPECT_TRUE(std::is_sorted(split, files.end(), by_path));
  EXPECT_EQ(std::count(names.begin(), names.end(), "Menlo.ttc"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "SFNSMono.ttf"), 1);
  // SFNSMono.ttf fits both stems. It goes to the earlier one and isn't repeated for the later, so
  // the order of the stems decides the order of the files, and a narrow stem has to stand before a
  // broader one to take effect.
  const std::vector<std::string> both = {"sfnsmono", "sfns"};
  auto mono_first = system_fonts::match_files(index, both);
  EXPECT_EQ(fs::path(mono_first.front()).filename(), "SFNSMono.ttf");
  EXPECT_EQ(mono_first.size(), 3u);  // SFNS.ttf, SFNSItalic.ttf and SFNSMono.ttf, once each
}

TEST(SystemFonts, LinuxTableOverTheInstalledFonts) {
  const auto& t = system_fonts::table();
  const auto fixed = system_fonts::system_font_files(t.fixed_stems);
  std::vector<std::string> names;
  for (const auto& f : fixed) names.push_back(fs::path(f).filename());
  // The whole list is compared, so the order counts as well as the contents: it follows the order
  // of the stems.
  EXPECT_EQ(names,
            (std::vector<std::string>{"DejaVuSans.ttf", "DejaVuSans-Oblique.ttf",
                                      "NotoSansSymbols-Regular.ttf", "NotoSansSymbols2-Regular.ttf",
                                      "DejaVuSansMono.ttf", "NotoColorEmoji.ttf"}));
  Collection collection;
  EXPECT_EQ(system_fonts::load_families(collection, t.fixed_stems, t.fixed_names), t.fixed_names);

  system_fonts::FileFamilies cache;
  // The result names the system's monospace families whether or not this call added them: DejaVu
  // Sans Mono came in with the fixed names above and is still listed.
  EXPECT_EQ(system_fonts::load_system_mono(collection, cache),
            (std::vector<std::string>{"DejaVu Sans Mono", "Noto Sans Mono"}));
  // DejaVu Sans Mono was there already: its files record no new family.
  const auto mono_files = system_fonts::system_font_files(t.mono_stems);
  // The cache holds, per file, the families that file added. at() throws for a path that was never
  // recorded, so this checks both that the file was handled and that it added nothing.
  EXPECT_TRUE(cache.at("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf").empty());
  EXPECT_TRUE(system_fonts::load_files(collection, cache, std::span(mono_files).first(1)).empty());
}

TEST(SystemFonts, FamilyLists) {
  auto named = [](const char* name) { return FamilyName{name, false}; };
  auto generic = [](const char* name) { return FamilyName{name, true}; };
  using L = std::vector<FamilyName>;
  // Text without a comma is one family name, kept letter for letter with its spaces, and even
  // "ui-monospace" gets no special meaning. A comma turns the text into a CSS list, with names
  // trimmed and generics recognised.
  EXPECT_EQ(system_fonts::named_list(" My Font "), L{named(" My Font ")});
  EXPECT_EQ(system_fonts::named_list("ui-monospace"), L{named("ui-monospace")});
  EXPECT_EQ(system_fonts::named_list("My Font, sans-serif"),
            (L{named("My Font"), generic("sans-serif")}));
  // The comma inside quotes doesn't split the name. 12x can't begin an identifier, and a string
  // followed by a word is not a valid family, so those two entries fall away one by one while the
  // rest of the list survives.
  EXPECT_EQ(system_fonts::named_list("'A, B', 12x, \"C\" D, E"), (L{named("A, B"), named("E")}));
  const std::vector<std::string> none, mono = {"Mono A", "Mono B"};
  // ui-monospace is replaced by the system's monospace families. With none of them it drops out
  // and the fallback list is appended; with some, the fallback is not used.
  EXPECT_EQ(system_fonts::family_list("ui-monospace, monospace", none, "Fallback, serif"),
            (L{generic("monospace"), named("Fallback"), generic("serif")}));
  EXPECT_EQ(system_fonts::family_list("ui-monospace, monospace", mono, "Fallback"),
            (L{named("Mono A"), named("Mono B"), generic("monospace")}));
  // The fallback stands in for a missing ui-monospace, not for an empty or short list, so neither
  // of these gets it.
  EXPECT_EQ(system_fonts::family_list("", none, "Fallback"), L{});
  EXPECT_EQ(system_fonts::family_list("serif", none, "Fallback"), L{generic("serif")});
  // The keyword counts in any letter case, but in quotes it is an ordinary family name.
  EXPECT_TRUE(system_fonts::names_system_mono("Inter, UI-Monospace"));
  EXPECT_FALSE(system_fonts::names_system_mono("'ui-monospace'"));
}

TEST(SystemFonts, InstalledFamiliesAreTriedOnce) {
  Collection collection;
  system_fonts::FileFamilies cache;
  std::set<std::string> tried;
  collection.load_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // True means that something new was loaded. A family already in the collection gives false, as
  // does one that isn't installed, so false alone does not tell a caller that the family is
  // missing.
  EXPECT_FALSE(system_fonts::load_installed(collection, cache, tried, "DejaVu Sans"));
  EXPECT_FALSE(system_fonts::load_installed(collection, cache, tried, "No Such Family"));
  // Names are recorded in lower case, so the same family asked for in other letter case counts as
  // tried.
  EXPECT_TRUE(tried.contains("no such family"));
  EXPECT_FALSE(system_fonts::load_installed(collection, cache, tried, "No Such Family"));
  EXPECT_TRUE(system_fonts::installed_family_files("No Such Family").empty());
  EXPECT_TRUE(system_fonts::load_installed(collection, cache, tried, "DejaVu Serif, serif"));
  EXPECT_TRUE(collection.family_id("DejaVu Serif"));
  // Exact names only: fontconfig's looser matching does not leak through.
  EXPECT_TRUE(system_fonts::installed_family_files("DejaVuSerif").empty());
}

// ---------------------------------------------------------------- fallback

TEST(Fallback, CjkRankingWithTheFixtureFonts) {
  Collection collection;
  std::vector<platform::FamilyId> app;
  for (int i = 0; i < 7; ++i) {
    auto ids = collection.register_data(fixture("cjk-" + std::to_string(i) + ".ttf"));
    app.insert(app.end(), ids.begin(), ids.end());
  }
  system_fonts::FileFamilies cache;
  // The pair is the chosen text and monospace families. "PingFang TC" is one of the fixtures and
  // is left out of the candidates, as it is the text font already; "Nothing" matches no family.
  system_fonts::register_cjk_fallbacks(collection, cache, app, {"PingFang TC", "Nothing"});
  auto names = [&](const char* script, std::optional<std::string_view> language) {
    std::vector<std::string> out;
    for (auto id : collection.fallbacks(Collection::fallback_key(script, language))) {
      out.emplace_back(*collection.family_name(id));
    }
    return out;
  };
  // Candidates: the fixtures without the chosen text family, then WenQuanYi from the system.
  const std::string gb = "Hiragino Sans GB", kr = "Noto Sans CJK KR", sc = "PingFang SC",
                    han = "Some Han Font", hs = "Hiragino Sans", hc = "Source Han Sans HC",
                    wqy = "WenQuanYi Micro Hei", wqym = "WenQuanYi Micro Hei Mono";
  using N = std::vector<std::string>;
  // The Bopo line shows the plain candidate order. Each ranking moves the family that fits the
  // language to the front and leaves the rest in that order: PingFang SC without a language,
  // Hiragino Sans for ja, Noto Sans CJK KR for ko, Source Han Sans HC for zh-HK.
  EXPECT_EQ(names("Hani", std::nullopt), (N{sc, gb, kr, han, hs, hc, wqy, wqym}));
  EXPECT_EQ(names("Hani", "ja"), (N{hs, gb, kr, sc, han, hc, wqy, wqym}));
  EXPECT_EQ(names("Hani", "ko"), (N{kr, gb, sc, han, hs, hc, wqy, wqym}));
  EXPECT_EQ(names("Hani", "zh-HK"), (N{hc, gb, kr, sc, han, hs, wqy, wqym}));
  EXPECT_EQ(names("Hani", "zh-MO"), names("Hani", "zh-HK"));
  EXPECT_EQ(names("Hira", std::nullopt), names("Hani", "ja"));
  EXPECT_EQ(names("Hang", std::nullopt), names("Hani", "ko"));
  EXPECT_EQ(names("Bopo", std::nullopt), (N{gb, kr, sc, han, hs, hc, wqy, wqym}));
  // A tag that can't be parsed counts as no language, not as one without fallbacks.
  EXPECT_EQ(names("Hani", "not a tag!"), names("Hani", std::nullopt));
}

TEST(Fallback, NoCjkFilesAndNoAppFamiliesRegisterNothing) {
  Collection collection;
  system_fonts::FileFamilies cache;
  // The last argument replaces the list of system CJK files; left out, as in the test above, the
  // installed ones are used. Here it is empty, and so are the app families, so no candidate
  // remains.
  system_fonts::register_cjk_fallbacks(collection, cache, {}, {"Inter", "monospace"}, {});
  for (const char* script : {"Hani", "Hira", "Kana", "Hang", "Bopo"}) {
    EXPECT_TRUE(collection.fallbacks(Collection::fallback_key(script, std::nullopt)).empty())
        << script;
  }
  EXPECT_TRUE(collection.fallbacks(Collection::fallback_key("Hani", "ja")).empty());
  // A single CJK file is enough for all ten registrations.
  system_fonts::register_cjk_fallbacks(collection, cache, {}, {"Inter", "monospace"},
                                       {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"});
  // Two, because the one .ttc file holds both WenQuanYi Micro Hei and its Mono family.
  EXPECT_EQ(collection.fallbacks(Collection::fallback_key("Bopo", std::nullopt)).size(), 2u);
}

TEST(Fallback, LanguageOrderTable) {
  using O = std::vector<std::size_t>;
  // The second entry is a family without a name, which must neither match a language nor lose its
  // place.
  const std::vector<std::optional<std::string>> names = {"Hiragino Sans GB", std::nullopt,
                                                         "Yu Gothic", "Meiryo UI", "Arial"};
  EXPECT_EQ(language::order(names, language::simplified_chinese()), (O{0, 1, 2, 3, 4}));
  // The two Japanese families move to the front in their original order, and 0, 1 and 4 follow in
  // theirs: the sort is stable.
  EXPECT_EQ(language::order(names, language::japanese()), (O{2, 3, 0, 1, 4}));
  // An underscore doesn't make a language tag, so the locale stays unset. Letter case is put
  // right: "ZH-tw" becomes "zh-TW", so both spellings reach the same fallbacks.
  EXPECT_EQ(Collection::fallback_key("Hani", "zh_TW").locale, std::nullopt);
  EXPECT_EQ(Collection::fallback_key("Hani", "ZH-tw").locale, "zh-TW");
}

TEST(Fallback, Routes) {
  using fallback::Route;
  using fallback::RouteKind;
  using R = std::vector<Route>;
  // One byte for the digit and three each for the variation selector and the enclosing keycap: 7
  // bytes, the unit in which routes count.
  const std::string keycap = "1\uFE0F\u20E3";
  struct Case {
    std::string text;
    R routes;
  };
  // Routes are half-open byte ranges, and neighbours of one kind merge: two keycaps give 0 to 14.
  // The heart is routed as emoji only with the variation selector after it, 3 + 3 bytes from
  // offset 1. The two mathematical letters take 3 + 4 bytes and form one route, but a space
  // between them leaves two.
  for (const Case& c : {
           Case{"plain ascii", R{}},
           Case{keycap, R{{0, 7, RouteKind::Emoji}}},
           Case{keycap + keycap, R{{0, 14, RouteKind::Emoji}}},
           Case{"\u2764", R{}},
           Case{"a\u2764\uFE0Fb", R{{1, 7, RouteKind::Emoji}}},
           Case{"\u211D\U0001D431", R{{0, 7, RouteKind::Symbol}}},
           Case{"\u211D \U0001D431", R{{0, 3, RouteKind::Symbol}, {4, 8, RouteKind::Symbol}}},
           Case{"\u2192", R{}},
       }) {
    EXPECT_EQ(fallback::routes(c.text), c.routes) << c.text;
  }
  EXPECT_EQ(platform::icu::grapheme_boundaries(keycap + "x"), (std::vector<std::size_t>{0, 7, 8}));
}

// ---------------------------------------------------------------- the text system

const families::Pair kDefault = {"Inter", "ui-monospace"};

TEST(TextSystem, WithoutFontDataHoldsInterAndOnlyTheTablesFiles) {
  TextSystem system({}, kDefault);
  auto& collection = system.collection();
  const auto* inter = collection.family("Inter");
  ASSERT_TRUE(inter);
  std::vector<float> weights;
  for (const auto& font : inter->fonts) {
    // An empty path marks a font that lives in memory and not in a file.
    EXPECT_TRUE(font.source.path.empty());
    weights.push_back(font.info.weight);
  }
  EXPECT_EQ(weights, (std::vector<float>{400, 500, 600}));
  const auto& t = system_fonts::table();
  // Only the fixed and CJK stems are allowed at construction. A file reached solely through the
  // monospace, script or symbol stems fails the check below, which keeps those loads from creeping
  // into start-up.
  std::vector<std::string> stems = t.fixed_stems;
  stems.insert(stems.end(), t.cjk_stems.begin(), t.cjk_stems.end());
  const auto allowed = system_fonts::system_font_files(stems);
  for (auto id : collection.family_ids()) {
    for (const auto& font : collection.family(id)->fonts) {
      if (font.source.path.empty()) continue;
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), font.source.path), allowed.end())
          << font.source.path;
    }
  }
  EXPECT_EQ(system.fixed_names(), t.fixed_names);
  EXPECT_EQ(system.emoji_family(), "Noto Color Emoji");
  EXPECT_TRUE(system.monospace_named());
  // The registration through the packaged CJK face.
  std::vector<std::string> hani;
  for (auto id : collection.fallbacks(Collection::fallback_key("Hani", std::nullopt))) {
    hani.emplace_back(*collection.family_name(id));
  }
  EXPECT_EQ(hani, (std::vector<std::string>{"WenQuanYi Micro Hei", "WenQuanYi Micro Hei Mono"}));

  quarl::tok::Family text;
  auto regular = system.primary_font(text, false, 400);
  auto medium = system.primary_font(text, false, 500);
  ASSERT_TRUE(regular && medium);
  // Compares addresses, not contents: the built-in faces are used in place and never copied. The
  // second line also shows that weight 500 gets its own face.
  EXPECT_EQ(regular->data.bytes().data(), inter::faces()[0].data());
  EXPECT_EQ(medium->data.bytes().data(), inter::faces()[1].data());
  // Inter has no tracking here, so that optional is empty. The axes optional is present with an
  // empty list, and dereferencing it depends on that.
  EXPECT_FALSE(system.primary_trak(text, false, 400));
  EXPECT_TRUE(system.primary_axes(text, false, 400)->empty());
  quarl::tok::Family mono{quarl::tok::Family::Kind::SystemMono, {}};
  ASSERT_TRUE(system.primary_font(mono, false, 400));
  EXPECT_EQ(platform::face_info(*system.primary_font(mono, false, 400))->family,
            "DejaVu Sans Mono");
}

TEST(TextSystem, FontDataReplacesInterAndFeedsTrackingAndAxes) {
  std::vector<std::vector<std::uint8_t>> blocks = {bytes_of(fixture("trak-three.ttf")),
                                                   bytes_of(fixture("hidden-axes.ttf"))};
  // The spans only view the bytes, and blocks owns them, so it has to be declared before the
  // system that reads from it.
  std::vector<std::span<const std::uint8_t>> data(blocks.begin(), blocks.end());
  TextSystem system(data, {"Trak Three", "Hidden Axes"});
  // Supplied font data takes the place of the built-in Inter, but the emoji family still comes
  // from the system.
  EXPECT_FALSE(system.collection().family("Inter"));
  EXPECT_EQ(system.emoji_family(), "Noto Color Emoji");
  quarl::tok::Family text, mono{quarl::tok::Family::Kind::Mono, {}};
  auto trak = system.primary_trak(text, false, 400);
  ASSERT_TRUE(trak);
  EXPECT_EQ((*trak)->table.front(), (std::pair<float, float>{9, 40}));
  EXPECT_FALSE(system.primary_trak(mono, false, 400));
  // The same value that the hidden axes test gives for weight 550, now reached through the choice
  // of family.
  EXPECT_EQ(*system.primary_axes(mono, false, 550), (Variations{{platform::tag("HIDE"), 40}}));
  quarl::tok::Family named{quarl::tok::Family::Kind::Named, "Hidden Axes, serif"};
  EXPECT_EQ(system.primary_axes(named, false, 500)->size(), 1u);
  // An unknown named family resolves through the text family.
  quarl::tok::Family unknown{quarl::tok::Family::Kind::Named, "Nowhere Sans"};
  EXPECT_TRUE(system.primary_trak(unknown, false, 400));

  const auto cached = system.primary_cache_size();
  // Setting the pair already in use reports no change and keeps the cached fonts. A real change
  // has to empty the cache, or the old family's tracking would still be served: after the swap the
  // text family is Hidden Axes, which has none.
  EXPECT_FALSE(system.set_families("Trak Three", "Hidden Axes"));
  EXPECT_EQ(system.primary_cache_size(), cached);
  EXPECT_TRUE(system.set_families("Hidden Axes", "Trak Three"));
  EXPECT_EQ(system.primary_cache_size(), 0u);
  EXPECT_FALSE(system.primary_trak(text, false, 400));
}

TEST(TextSystem, AnUnknownDefaultFamilyFallsBackThroughFontconfig) {
  std::vector<std::vector<std::uint8_t>> blocks = {bytes_of(fixture("trak-pair.ttf"))};
  std::vector<std::span<const std::uint8_t>> data(blocks.begin(), blocks.end());
  TextSystem system(data, {"Nowhere Sans", "monospace"});
  auto font = system.primary_font(quarl::tok::Family{}, false, 400);
  ASSERT_TRUE(font);
  // Asks fontconfig for the expected face instead of naming one, since its choice depends on the
  // installed fonts. The index goes along because the match may lie inside a collection file.
  const auto match = platform::fontconfig::best_match("Nowhere Sans");
  ASSERT_TRUE(match);
  EXPECT_EQ(
      platform::face_info(*font)->family,
      run("fc-query", {"-i", std::to_string(match->index), "-f", "%{family[0]}", match->path}));
}

TEST(TextSystem, ScriptsAndSymbolsLoadOnFirstUse) {
  TextSystem system({}, kDefault);
  auto& collection = system.collection();
  auto count = [&](const char* script) {
    return collection.fallbacks(Collection::fallback_key(script, std::nullopt)).size();
  };
  system.scan_scripts("plain");
  EXPECT_EQ(system.script_mask(), 0);
  // Hebrew and Thai words in one text: each script sets its own bit, 1 and 16, and loads its own
  // family. Text in neither script left the mask at 0.
  system.scan_scripts("\u05E9\u05DC\u05D5\u05DD \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35");
  EXPECT_EQ(system.script_mask(), 1 | 16);
  EXPECT_EQ(count("Hebr"), 1u);
  EXPECT_EQ(count("Thai"), 1u);
  EXPECT_EQ(*collection.family_name(
                collection.fallbacks(Collection::fallback_key("Hebr", std::nullopt))[0]),
            "Noto Sans Hebrew");
  // Another Hebrew letter must not register the family a second time; the count stays at 1.
  system.scan_scripts("\u05D0");
  EXPECT_EQ(count("Hebr"), 1u);
  // The symbol families are absent, not just empty, until a symbol turns up. The arrow below loads
  // them and still gets no route of its own.
  EXPECT_FALSE(system.symbol_families());
  system.scan_scripts("\u2192");
  EXPECT_EQ(system.symbol_families(), (std::vector<std::string>{"Noto Sans Math"}));
  EXPECT_TRUE(fallback::routes("\u2192").empty());
}

// Records what the host asked of the window.
struct FollowWindow : quarl::window::FollowTarget {
  explicit FollowWindow(const families::Pair& pair) : text(TextSystem::for_window({}, pair)) {}
  // Each hook only counts its calls, so the test can tell one notification from two.
  void clear_memo() override { ++memo; }
  void mark_layout_dirty() override { ++dirty; }
  void request_relayout_and_redraw() override { ++relayouts; }
  TextSystem text;
  int memo = 0, dirty = 0, relayouts = 0;
};

TEST(TextSystem, WindowsFollowAFamilyChoiceOnceEach) {
  // The chosen pair is shared by the whole process. It is cleared here and again at the end, so
  // that no other test starts with this one's choice.
  families::chosen() = {};
  FollowWindow a(kDefault), b(kDefault);
  EXPECT_FALSE(quarl::window::stale(b.text, false));
  families::choose_families("DejaVu Serif", "DejaVu Sans Mono");
  const auto generation = families::chosen().generation;
  // Choosing the same pair again leaves the generation as it was, so no window sees itself as
  // behind and lays out for nothing.
  families::choose_families("DejaVu Serif", "DejaVu Sans Mono");
  EXPECT_EQ(families::chosen().generation, generation);
  // Each window catches up by itself: after a has followed, b is still behind.
  EXPECT_TRUE(a.text.follow_chosen());
  EXPECT_TRUE(b.text.families_behind());
  EXPECT_TRUE(quarl::window::stale(b.text, false));
  // The first call applies the choice and calls each of the three hooks once. The second finds
  // nothing new, returns false and must leave the counts at one.
  EXPECT_TRUE(quarl::window::about_to_wait(b.text, b));
  EXPECT_FALSE(quarl::window::about_to_wait(b.text, b));
  EXPECT_EQ(std::tie(b.memo, b.dirty, b.relayouts), std::make_tuple(1, 1, 1));
  EXPECT_FALSE(quarl::window::stale(b.text, false));
  EXPECT_EQ(b.text.applied(), (families::Pair{"DejaVu Serif", "DejaVu Sans Mono"}));
  EXPECT_TRUE(b.text.collection().family("DejaVu Serif"));
  // A window made after the choice starts with it and is not behind.
  FollowWindow c(kDefault);
  EXPECT_EQ(c.text.applied().first, "DejaVu Serif");
  EXPECT_FALSE(c.text.families_behind());
  // The host drops the renderer: every atlas row uploads again, no cached layer is held.
  c.text.glyph_atlas().cache_signatures[7] = 9;
  // The entry stored just before is there to be removed. A new renderer has none of the old
  // textures, so leftover signatures would pass for layers that no longer exist.
  quarl::window::renderer_dropped(c.text);
  EXPECT_EQ(c.text.glyph_atlas().pages()[0].dirty, (atlas::Rows{0, atlas::kPageSize}));
  EXPECT_TRUE(c.text.glyph_atlas().cache_signatures.empty());
  families::chosen() = {};
}

TEST(Profile, ScopesMeasureOnlyWhileTimingIsOn) {
  auto& times = quarl::tooling::interaction::times();
  // The times are shared too, so they are cleared before the first scope; the check that slot 3
  // stays 0 depends on it.
  times = {};
  { quarl::frame::profile::Scope scope(3); }
  EXPECT_EQ(times[3], 0);
  quarl::tooling::interaction::ACTIVE = true;
  {
    quarl::frame::profile::Scope scope(3);
    ::usleep(2000);
  }
  // Timing is switched off only after the scope has closed, so the whole scope runs with it on.
  // The sleep of 2 ms makes the measured time clearly more than 0, and slot 2 shows that it goes
  // to the scope's own index alone.
  quarl::tooling::interaction::ACTIVE = false;
  EXPECT_GT(times[3], 0);
  EXPECT_EQ(times[2], 0);
  using quarl::tooling::perf_warn::budget::parse;
  // Blanks around the number are skipped, but anything else after it, like "ms", spoils the whole
  // value. Zero, negative numbers and a null pointer also give no budget, so a budget that is
  // present is more than 0.
  EXPECT_EQ(parse(" 12.5\n"), 12.5);
  EXPECT_EQ(parse("0"), std::nullopt);
  EXPECT_EQ(parse("-3"), std::nullopt);
  EXPECT_EQ(parse("12ms"), std::nullopt);
  EXPECT_EQ(parse(nullptr), std::nullopt);
}

}  // namespace
