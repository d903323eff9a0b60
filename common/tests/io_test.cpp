#include "common/io.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "oculet-io-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// An entry that came before the wait is seen at once; others and time passing are not.
TEST_F(FolderWatchTest, SeesTheNamedEntryCreatedOrMovedIn) {
  oculet::io::FolderWatch watch(dir_.string());
  std::ofstream(dir_ / "other") << "x";
  EXPECT_FALSE(watch.wait("hub.sock", 0ms));
  std::ofstream(dir_ / "hub.sock.tmp") << "x";
  fs::rename(dir_ / "hub.sock.tmp", dir_ / "hub.sock");
  EXPECT_TRUE(watch.wait("hub.sock", 0ms));
  // Each event is taken once.
  EXPECT_FALSE(watch.wait("hub.sock", 0ms));
}

TEST_F(FolderWatchTest, AnEntryMadeWhileWaitingEndsTheWait) {
  oculet::io::FolderWatch watch(dir_.string());
  std::jthread maker([&] { std::ofstream(dir_ / "hub.sock") << "x"; });
  // The limit is only a guard against a hang: the entry ends the wait.
  EXPECT_TRUE(watch.wait("hub.sock", 60s));
}

TEST_F(FolderWatchTest, AFolderThatCannotBeWatchedWaitsOutItsLimit) {
  oculet::io::FolderWatch watch((dir_ / "missing").string());
  EXPECT_FALSE(watch.wait("hub.sock", 1ms));
}

TEST(WithoutUmask, TakesTheProcessMaskOff) {
  const mode_t saved = ::umask(027);
  EXPECT_EQ(oculet::io::without_umask(0666), 0640u);
  EXPECT_EQ(oculet::io::without_umask(0777), 0750u);
  ::umask(0);
  EXPECT_EQ(oculet::io::without_umask(0666), 0666u);
  ::umask(saved);
}

}  // namespace
