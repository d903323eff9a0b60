/*
 * Runs the preferences store against real files and compares the bytes on disk. Path tests set the
 * environment variables, open the store under the name "Demo" and check where the first save
 * lands. The remaining file tests share a fixture whose HOME is a scratch folder, plant a file,
 * link or folder at the expected path, then open, save and inspect both the result and its
 * neighbours. Opening can itself move an unreadable file aside, so the planted state has to be in
 * place before the open call.
 */
#include "prefs/prefs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dirs/dirs.h"
#include "quarl_test/env_scope.h"
#include "quarl_test/oracle.h"
#include "support/temp_dir.h"

namespace prefs_test {

namespace fs = std::filesystem;
using quarl::prefs::Prefs;

// A file that cannot be opened also gives an empty string, so tests that care whether it exists
// ask the filesystem separately.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Goes around the store on purpose: it puts arbitrary bytes in place, makes the parent folders and
// truncates what was there. Stream failures are not reported.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every regular file below `root`, relative to it.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  // Folders and FIFOs are not listed, while symlinks are, even dangling ones or ones that lead to
  // a folder. The iterator throws when the root does not exist.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() || entry.is_symlink())
      out.push_back(fs::relative(entry.path(), root).string());
  // Directory iteration has no specified order, so sorting is what lets callers compare against a
  // fixed vector.
  std::sort(out.begin(), out.end());
  return out;
}

// python3's json reads the file as one object and prints its members.
std::string python_members(const fs::path& path) {
  // A second, independent parser guards against output that only the store's own reader would
  // accept. The bytes go in on stdin, and the assert rejects valid JSON whose top level is not an
  // object.
  return quarl_test::python(
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "assert isinstance(d, dict)\n"
      "print(sorted(d.items()))\n",
      contents(path));
}

// A test's scratch folder as HOME, with the two folder variables unset.
class PrefsFile : public ::testing::Test {
 protected:
  // Both folder variables take precedence over HOME, so values inherited from the surrounding
  // shell would send the store away from the path that file() returns.
  void SetUp() override {
    env_.set("HOME", scratch_.path().string());
    env_.set("QUARL_PREFS_DIR", std::nullopt);
    env_.set("QUARL_DIRS_ROOT", std::nullopt);
  }
  fs::path file() const {
    return scratch_ / "Library" / "Application Support" / "Demo" / "prefs.json";
  }
  // Declared before env_, so it is destroyed after it and outlives the scope whose variables point
  // into it.
  oculet_test::TempDir scratch_;
  quarl_test::EnvScope env_;
};

// In the three inputs nullopt means the variable is unset, which is a different case from set but
// empty. A nullopt in expected means the store has no file at all.
struct PathRow {
  const char* name;
  std::optional<std::string> home, prefs_dir, dirs_root;
  std::optional<std::string> expected;  // relative to the scratch folder
};

class PrefsPaths : public ::testing::TestWithParam<PathRow> {};

// "S" in a row stands for the scratch folder.
TEST_P(PrefsPaths, TheFileLiesWhereTheVariablesSayAndNothingIsWrittenWithoutABase) {
  oculet_test::TempDir scratch;
  quarl_test::EnvScope env;
  const auto in_scratch = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
    // Unset and empty values pass through unchanged. Joining an empty one to the scratch path
    // would turn it into a usable folder, and the rows about ignored empty variables would test
    // nothing.
    if (!v || v->empty()) return v;
    return (scratch / *v).string();
  };
  env.set("HOME", in_scratch(GetParam().home));
  env.set("QUARL_PREFS_DIR", in_scratch(GetParam().prefs_dir));
  env.set("QUARL_DIRS_ROOT", in_scratch(GetParam().dirs_root));
  Prefs prefs = Prefs::open("Demo");
  EXPECT_TRUE(prefs.values().empty());
  EXPECT_TRUE(files_below(scratch.path()).empty()) << "opening creates nothing";
  // This must succeed in the rows without a base too: the value is then held in memory only, and
  // the read below still finds it.
  ASSERT_TRUE(prefs.set("w", 1.5f));
  EXPECT_EQ(prefs.get<float>("w"), 1.5f);
  if (GetParam().expected) {
    EXPECT_EQ(prefs.path(), scratch / *GetParam().expected);
    EXPECT_EQ(files_below(scratch.path()), std::vector<std::string>{*GetParam().expected});
  } else {
    EXPECT_EQ(prefs.path(), std::nullopt);
    EXPECT_TRUE(files_below(scratch.path()).empty());
  }
}

// The order of precedence is QUARL_PREFS_DIR, then QUARL_DIRS_ROOT, then HOME. With all three set
// to D, R and H the file is D/Demo/prefs.json; without D it is R/config/Demo/prefs.json, the root
// adding a "config" level that the first variable does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrefsPaths,
    ::testing::Values(PathRow{"PrefsDir", "H", "D", std::nullopt, "D/Demo/prefs.json"},
                      PathRow{"PrefsDirOverRoot", "H", "D", "R", "D/Demo/prefs.json"},
                      PathRow{"EmptyPrefsDirIgnored", "H", "", std::nullopt,
                              "H/Library/Application Support/Demo/prefs.json"},
                      PathRow{"Root", "H", std::nullopt, "R", "R/config/Demo/prefs.json"},
                      PathRow{"RootWithoutHome", std::nullopt, std::nullopt, "R",
                              "R/config/Demo/prefs.json"},
                      PathRow{"EmptyRootIgnored", "H", std::nullopt, "",
                              "H/Library/Application Support/Demo/prefs.json"},
                      PathRow{"NoHome", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      PathRow{"EmptyHome", "", "", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The home is carried along as given and is not moved below the root. The last check shows that
// naming the folders does not create them.
TEST(DirsBases, RootedNamesSixFoldersInsideTheRootAndKeepsTheHome) {
  oculet_test::TempDir scratch;
  const auto bases = quarl::dirs::Bases::rooted(scratch / "r", fs::path("/home/h"));
  const fs::path r = scratch / "r";
  EXPECT_EQ(bases, (quarl::dirs::Bases{r / "config", r / "data", r / "cache", r / "state",
                                       r / "logs", r / "downloads", fs::path("/home/h")}));
  EXPECT_EQ(quarl::dirs::Bases::rooted(r, std::nullopt).home, std::nullopt);
  EXPECT_FALSE(fs::exists(r));
}

// Forbidden and control characters become one underscore each, so the five in the tenth row give
// five underscores. Spaces and dots are trimmed from the end in any mixture, as in "a . ." to "a",
// and Unicode spaces count too. When nothing is left the name is "app". Letters outside ASCII
// stay.
TEST(PrefsSanitize, NamesBecomeFolderNames) {
  const std::pair<std::string, std::string> rows[] = {
      {"  My App.  ", "My App"},
      {"a/b:c", "a_b_c"},
      {"x|y?", "x_y_"},
      {"a\tb", "a_b"},
      {"", "app"},
      {"   ", "app"},
      {"...", "app"},
      {"a . .", "a"},
      {"..", "app"},
      {"<\"*\\>", "_____"},
      {"caf\u00e9 \u2003", "caf\u00e9"},
      {"a\u0085b", "a_b"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(quarl::prefs::sanitize(in), out) << in;
}

// The exact text matters: two-space indent, no final newline, and 200 written as 200.0. The key
// added second comes first in the file because '_' sorts before 'b'.
TEST_F(PrefsFile, SetWritesSortedPrettyJsonThatPythonReads) {
  Prefs prefs = Prefs::open("Demo");
  ASSERT_TRUE(prefs.set("playground_sidebar_w", 231.5f));
  EXPECT_EQ(contents(file()), "{\n  \"playground_sidebar_w\": 231.5\n}");
  EXPECT_EQ(prefs.get<float>("playground_sidebar_w"), 231.5f);
  ASSERT_TRUE(prefs.set("playground_side_w", 200.0f));
  EXPECT_EQ(contents(file()),
            "{\n  \"playground_side_w\": 200.0,\n  \"playground_sidebar_w\": 231.5\n}");
  EXPECT_EQ(python_members(file()),
            "[('playground_side_w', 200.0), ('playground_sidebar_w', 231.5)]\n");
  // A second open reads what the first wrote.
  EXPECT_EQ(Prefs::open("Demo").get<float>("playground_side_w"), 200.0f);
  ASSERT_TRUE(prefs.remove("playground_side_w"));
  ASSERT_TRUE(prefs.remove("playground_sidebar_w"));
  EXPECT_EQ(contents(file()), "{}");
  EXPECT_EQ(python_members(file()), "[]\n");
}

// JSON has no way to write NaN. The key stays in the file with null, and a null reads as no value,
// not as zero.
TEST_F(PrefsFile, ANotANumberIsStoredAsNullAndReadsAsNothing) {
  Prefs prefs = Prefs::open("Demo");
  ASSERT_TRUE(prefs.set("w", std::nanf("")));
  EXPECT_EQ(contents(file()), "{\n  \"w\": null\n}");
  EXPECT_EQ(prefs.get<float>("w"), std::nullopt);
  EXPECT_EQ(python_members(file()), "[('w', None)]\n");
}

TEST_F(PrefsFile, OnlyNumbersReadAsFloats) {
  write(file(), R"({"s": "200", "i": 7, "u": 18446744073709551615, "b": true, "n": null,
                    "a": [1], "o": {}, "big": 1e300})");
  Prefs prefs = Prefs::open("Demo");
  EXPECT_EQ(prefs.get<float>("s"), std::nullopt);
  EXPECT_EQ(prefs.get<float>("i"), 7.0f);
  // The largest 64-bit unsigned integer has no exact float; both sides round to 2^64. A reader
  // going through a signed integer would give a negative number here.
  EXPECT_EQ(prefs.get<float>("u"), 18446744073709551615.0f);
  for (const char* key : {"b", "n", "a", "o", "missing"})
    EXPECT_EQ(prefs.get<float>(key), std::nullopt) << key;
  // 1e300 is beyond the float range, which ends near 3.4e38, so it becomes infinity and is not
  // treated as missing.
  EXPECT_EQ(prefs.get<float>("big"), INFINITY);
  EXPECT_EQ(prefs.values().at("s"), oculet::json::Value("200")) << "reading changes nothing";
}

struct BadRow {
  const char* name;
  std::string bytes;
};

class PrefsBadFile : public PrefsFile, public ::testing::WithParamInterface<BadRow> {};

TEST_P(PrefsBadFile, IsSetAsideWholeAndTheNextSaveStartsAfresh) {
  write(file(), GetParam().bytes);
  Prefs prefs = Prefs::open("Demo");
  EXPECT_TRUE(prefs.values().empty());
  // The move to the .bad name happens during open, before any save, so the original bytes survive
  // even if the program never stores a value.
  EXPECT_FALSE(fs::exists(file()));
  fs::path bad = file();
  bad += ".bad";
  EXPECT_EQ(contents(bad), GetParam().bytes);
  ASSERT_TRUE(prefs.set("w", 2.0f));
  EXPECT_EQ(contents(file()), "{\n  \"w\": 2.0\n}");
}

// The last two rows are well-formed JSON and are refused for their limits: one nests 200 arrays,
// the other is 2^20 characters plus 9 of syntax, just over one MiB.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrefsBadFile,
    ::testing::Values(BadRow{"Empty", ""}, BadRow{"Array", "[1]"},
                      BadRow{"TrailingText", "{\"w\": 1} x"}, BadRow{"Broken", "{\"w\": "},
                      BadRow{"DeepNesting",
                             "{\"w\": " + std::string(200, '[') + std::string(200, ']') + "}"},
                      BadRow{"OverOneMiB", "{\"w\": \"" + std::string(1 << 20, 'x') + "\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefsFile, WhatIsNotARegularFileIsNeitherReadNorMoved) {
  fs::create_directories(file().parent_path());
  // A plain blocking open of a FIFO for reading would hang here until a writer came, and the link
  // to /dev/zero below would supply bytes without end. Both must be recognised before reading.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_TRUE(Prefs::open("Demo").values().empty()) << "a FIFO without a writer is not waited on";
  EXPECT_TRUE(fs::is_fifo(file()));
  fs::remove(file());
  fs::create_symlink("/dev/zero", file());
  EXPECT_TRUE(Prefs::open("Demo").values().empty());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
  fs::remove(file());
  // The inner folder keeps the target from being empty, so a file cannot take its place and the
  // save has to fail.
  fs::create_directories(file() / "inside");
  Prefs prefs = Prefs::open("Demo");
  EXPECT_TRUE(prefs.values().empty());
  // A save over a folder fails with the system's error and leaves no new file beside it.
  const auto saved = prefs.set("w", 1.0f);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().io);
  EXPECT_EQ(files_below(file().parent_path()), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
}

TEST_F(PrefsFile, AFolderThatCannotBeMadeIsTheError) {
  env_.set("QUARL_PREFS_DIR", (scratch_ / "plain").string());
  write(scratch_ / "plain", "not a folder");
  Prefs prefs = Prefs::open("Demo");
  const auto saved = prefs.set("w", 1.0f);
  ASSERT_FALSE(saved);
  // The path wanted is plain/Demo/prefs.json, and a regular file stands where its first folder
  // should be.
  EXPECT_EQ(saved.error().io, std::errc::not_a_directory) << saved.error().message();
  EXPECT_EQ(prefs.get<float>("w"), 1.0f) << "memory keeps the change";
  EXPECT_EQ(contents(scratch_ / "plain"), "not a folder");
}

// A write cut short by the file size limit: the old file stays whole and nothing else is left.
TEST_F(PrefsFile, AFailedSaveLeavesTheOldFileAndNoOther) {
  write(file(), "{\"w\":1}");
  Prefs prefs = Prefs::open("Demo");
  rlimit saved_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  // By default this signal ends the process. Ignored, the oversized write returns an error that
  // the store can report.
  const auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved_limit;
  // The new text takes 14 bytes, so the write is cut off partway. Only the soft limit is lowered,
  // which allows it to be raised again; limit and signal are put back before the first ASSERT,
  // since that may return early.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto saved = prefs.set("w", 2.0f);
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, saved_signal);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().io, std::errc::file_too_large) << saved.error().message();
  EXPECT_EQ(contents(file()), "{\"w\":1}");
  EXPECT_EQ(files_below(file().parent_path()), std::vector<std::string>{"prefs.json"});
}

TEST_F(PrefsFile, RemovingAnAbsentKeyLeavesTheFileAlone) {
  write(file(), "{\"w\":1}");
  // An old access and modification time reveals a rewrite even if it produced identical bytes.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), old, 0), 0);
  Prefs prefs = Prefs::open("Demo");
  ASSERT_TRUE(prefs.remove("absent"));
  EXPECT_EQ(contents(file()), "{\"w\":1}");
  struct stat st;
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

// The old names were predictable: links planted there lead nowhere, and nothing written can be
// written by others.
TEST_F(PrefsFile, LinksPlantedBesideTheFileAreReplacedNotFollowed) {
  // With this mask a file created with mode 0666 ends up as 0644, the mode checked below, whatever
  // mask the test was started with.
  const mode_t saved_mask = ::umask(022);
  const fs::path victim = scratch_ / "victim";
  write(victim, "precious");
  fs::path bad = file();
  bad += ".bad";
  write(file(), "[1]");
  fs::create_symlink(victim, bad);
  // Covers the names prefs.json.<pid>.0.tmp to .3.tmp, more than the one set-aside and two saves
  // below would use up.
  for (int n = 0; n < 4; ++n) {
    fs::create_symlink(victim, fs::path(file().string() + "." + std::to_string(::getpid()) + "." +
                                        std::to_string(n) + ".tmp"));
  }
  Prefs prefs = Prefs::open("Demo");
  ASSERT_TRUE(prefs.set("w", 3.0f));
  ASSERT_TRUE(prefs.set("w", 4.0f));
  EXPECT_EQ(contents(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(bad)));
  EXPECT_EQ(contents(bad), "[1]");
  EXPECT_EQ(contents(file()), "{\n  \"w\": 4.0\n}");
  for (const fs::path& written : {file(), bad}) {
    struct stat st;
    // Uses lstat so that a link left in place would show its own type and mode, not those of its
    // target.
    ASSERT_EQ(::lstat(written.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << written;
  }
  ::umask(saved_mask);
}

}  // namespace prefs_test
