#include "common/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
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

using ReplacementTest = FolderWatchTest;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The old file stays whole until the commit; one dropped uncommitted leaves nothing beside it.
TEST_F(ReplacementTest, TheOldFileStaysUntilTheCommit) {
  const fs::path path = dir_ / "out.png";
  std::ofstream(path) << "old";
  {
    auto dropped = oculet::io::Replacement::open(path);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(oculet::io::write_all(dropped->fd(), "half"));
    EXPECT_EQ(entries(dir_), 2u);
  }
  EXPECT_EQ(read_whole(path), "old");
  EXPECT_EQ(entries(dir_), 1u);
  auto kept = oculet::io::Replacement::open(path);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(oculet::io::write_all(kept->fd(), "new"));
  EXPECT_EQ(read_whole(path), "old");
  ASSERT_TRUE(kept->commit());
  EXPECT_EQ(read_whole(path), "new");
  EXPECT_EQ(entries(dir_), 1u);
  EXPECT_EQ(oculet::io::Replacement::open(dir_ / "missing" / "x").error(), ENOENT);
}

// An output takes the umask as a created file does; replace_file with a mode takes it exactly.
TEST_F(ReplacementTest, ModesOfOutputsAndOfExactReplacements) {
  const mode_t before = ::umask(022);
  ASSERT_TRUE(oculet::io::replace_file(dir_ / "output", "a"));
  ASSERT_TRUE(oculet::io::replace_file(dir_ / "exact", "b", 0666));
  ::umask(before);
  EXPECT_EQ(fs::status(dir_ / "output").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(dir_ / "exact").permissions(), fs::perms(0666));
}

// A full non-blocking socket is waited out until its reader drains it; a blocking one with a
// send time-out gives up when the time-out passes, as its writer asked.
TEST(WriteAll, WaitsOutANonBlockingPeerButKeepsABlockingOnesTimeOut) {
  const std::string bytes(8u << 20, 'x');
  {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK), 0);
    std::size_t drained = 0;
    std::thread reader([&] {
      char buffer[65536];
      for (ssize_t n; (n = ::read(pair[1], buffer, sizeof buffer)) > 0;)
        drained += static_cast<std::size_t>(n);
    });
    EXPECT_TRUE(oculet::io::write_all(pair[0], bytes));
    ::close(pair[0]);
    reader.join();
    ::close(pair[1]);
    EXPECT_EQ(drained, bytes.size());
  }
  {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const timeval limit{0, 1000};
    ASSERT_EQ(::setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit), 0);
    const std::expected<void, int> wrote = oculet::io::write_all(pair[0], bytes);
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_FALSE(wrote);
    EXPECT_EQ(wrote.error(), EAGAIN);
  }
}

using ReadRegularTest = FolderWatchTest;

// A regular file is read whole; what is not one is refused without being opened, a link too when
// links are not followed, and a file past the limit without being kept.
TEST_F(ReadRegularTest, TakesOnlyWholeRegularFiles) {
  ASSERT_TRUE(oculet::io::replace_file(dir_ / "file", "twelve bytes"));
  fs::create_symlink(dir_ / "file", dir_ / "link");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  const struct {
    const char* name;
    std::size_t most;
    bool follow;
    std::expected<std::string, int> read;
  } cases[] = {
      {"file", 12, true, "twelve bytes"},
      {"file", 11, true, std::unexpected(EFBIG)},
      {"link", 12, true, "twelve bytes"},
      {"link", 12, false, std::unexpected(ELOOP)},
      {"fifo", 12, true, std::unexpected(EINVAL)},
      {"folder", 12, true, std::unexpected(EISDIR)},
      {"missing", 12, true, std::unexpected(ENOENT)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(oculet::io::read_regular(dir_ / c.name, c.most, c.follow), c.read)
        << c.name << " " << c.most << " " << c.follow;
}

}  // namespace
