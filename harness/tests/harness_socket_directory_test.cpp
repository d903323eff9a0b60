/*
 * Checks how the harness finds the hub's socket and what it demands before connecting. The first
 * half passes environments and options as plain values, so the paths there are only worked out and
 * need not exist. The second half creates real files, sockets and directories under a temporary
 * directory and compares each refusal with its exact message. Some ownership cases need the right
 * to give files away and are replaced or left out without it.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/socket_directory.h"
#include "raw_hub.h"

namespace {

using Oculet::Environment;
using Oculet::HarnessError;
using Oculet::Options;
namespace SocketDirectory = Oculet::SocketDirectory;

// Contains the user id, so each user gets a separate directory.
const std::string kDefault = "/tmp/oculet-mcp-" + std::to_string(::getuid()) + "/hub.sock";

TEST(HarnessSocketPath, SourcesInOrder) {
  struct Case {
    const char* what;
    Environment env;
    Options options;
    std::string path;
  };
  // The order is hub variable, hub option, directory variable, directory option, default. In
  // Options the hub comes first and the directory second. "unix:" alone succeeds with an empty
  // path, which only the later socket check turns down.
  const std::vector<Case> cases = {
      {"nothing set", {}, {}, kDefault},
      {"empty settings count as unset",
       {{"OCULET_MCP_HUB", ""}, {"OCULET_MCP_DIR", ""}},
       {},
       kDefault},
      {"hub variable, unix form",
       {{"OCULET_MCP_HUB", "unix:/tmp/x/hub.sock"}},
       {},
       "/tmp/x/hub.sock"},
      {"hub variable, absolute path",
       {{"OCULET_MCP_HUB", "/tmp/x/hub.sock"}},
       {},
       "/tmp/x/hub.sock"},
      {"hub variable, relative path after unix:",
       {{"OCULET_MCP_HUB", "unix:rel/hub.sock"}},
       {},
       "rel/hub.sock"},
      {"hub variable, unix: alone", {{"OCULET_MCP_HUB", "unix:"}}, {}, ""},
      {"hub variable wins over the hub option",
       {{"OCULET_MCP_HUB", "/a.sock"}, {"OCULET_MCP_DIR", "/d"}},
       {"/b.sock", "/o"},
       "/a.sock"},
      {"hub option wins over both directories",
       {{"OCULET_MCP_DIR", "/d"}},
       {"unix:/b.sock", "/o"},
       "/b.sock"},
      {"directory variable wins over the directory option",
       {{"OCULET_MCP_DIR", "/d"}},
       {std::nullopt, "/o"},
       "/d/hub.sock"},
      {"directory option", {}, {std::nullopt, "/tmp/x"}, "/tmp/x/hub.sock"},
      {"directory option with a trailing separator",
       {},
       {std::nullopt, "/tmp/x/"},
       "/tmp/x/hub.sock"},
      {"empty hub variable leaves the option to decide",
       {{"OCULET_MCP_HUB", ""}},
       {std::nullopt, "/o"},
       "/o/hub.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = SocketDirectory::hubSocketPath(c.options, c.env);
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, c.path);
  }
}

TEST(HarnessSocketPath, RefusedAddresses) {
  struct Case {
    Environment env;
    Options options;
    HarnessError error;
  };
  // The prefix is matched with its case, and a bare path must be absolute, though "unix:" may
  // precede a relative one. Network addresses are "unsupported" and other forms "invalid", so
  // callers can tell them apart. A bad address ends the search even when a usable directory is
  // set.
  const std::vector<Case> cases = {
      {{{"OCULET_MCP_HUB", "UNIX:/tmp/x"}},
       {},
       HarnessError::invalid("OCULET_MCP_HUB must be unix:/path/to/hub.sock, not UNIX:/tmp/x")},
      {{{"OCULET_MCP_HUB", "tmp/x/hub.sock"}},
       {},
       HarnessError::invalid("OCULET_MCP_HUB must be unix:/path/to/hub.sock, not tmp/x/hub.sock")},
      {{{"OCULET_MCP_HUB", "ws://host:1"}},
       {},
       HarnessError::unsupported(
           "connecting to a hub over the network (ws://host:1) isn't supported yet; use "
           "unix:/path")},
      {{{"OCULET_MCP_HUB", "wss://"}},
       {},
       HarnessError::unsupported(
           "connecting to a hub over the network (wss://) isn't supported yet; use unix:/path")},
      // The option is parsed even when empty, with the same message, and nothing falls back.
      {{{"OCULET_MCP_DIR", "/d"}},
       {"", "/o"},
       HarnessError::invalid("OCULET_MCP_HUB must be unix:/path/to/hub.sock, not ")},
      {{},
       {"http://x", std::nullopt},
       HarnessError::invalid("OCULET_MCP_HUB must be unix:/path/to/hub.sock, not http://x")},
  };
  for (const Case& c : cases) {
    auto path = SocketDirectory::hubSocketPath(c.options, c.env);
    ASSERT_FALSE(path.has_value()) << *path;
    EXPECT_EQ(path.error(), c.error);
  }
}

TEST(HarnessSocketPath, DefaultDirectory) {
  EXPECT_EQ(SocketDirectory::defaultPath(Environment{}),
            "/tmp/oculet-mcp-" + std::to_string(::getuid()));
  EXPECT_EQ(SocketDirectory::defaultPath(Environment{{"OCULET_MCP_DIR", ""}}),
            "/tmp/oculet-mcp-" + std::to_string(::getuid()));
  // The directory comes back exactly as set, with its trailing slash; the doubled separator is
  // avoided when the socket name is joined on.
  EXPECT_EQ(SocketDirectory::defaultPath(Environment{{"OCULET_MCP_DIR", "/x/"}}), "/x/");
}

// Binding alone creates the socket file, so nothing listens on it. The zeroed address supplies the
// terminator after the copied bytes, which means the path has to be shorter than sun_path.
int bindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A socket somewhere on the system that belongs to another user.
std::optional<std::pair<std::string, uid_t>> foreignSocket() {
  namespace fs = std::filesystem;
  for (const char* root : {"/run", "/var/run", "/tmp"}) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // At most 5000 entries are looked at under each root, to keep the search short on large
    // systems. The error_code forms end the scan of one root on failure instead of throwing, and
    // the next root is tried.
    for (int seen = 0; !ec && it != fs::recursive_directory_iterator() && seen < 5000;
         it.increment(ec), ++seen) {
      struct stat status {};
      // lstat does not follow links, so a link to a socket is not counted as one.
      if (::lstat(it->path().c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
          status.st_uid != ::getuid()) {
        return std::pair{it->path().string(), status.st_uid};
      }
    }
  }
  return std::nullopt;
}

TEST(HarnessSocketCheck, KindsAndOwners) {
  Oculet::testing::TempDir dir;
  const std::string& base = dir.path();
  const std::string own = base + "/hub.sock";
  const int ownFd = bindSocket(own);
  ASSERT_GE(ownFd, 0);
  std::ofstream(base + "/file") << "x";
  ASSERT_EQ(::mkdir((base + "/dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(own.c_str(), (base + "/link.sock").c_str()), 0);

  const std::string uid = std::to_string(::getuid());
  struct Case {
    std::string path;
    std::optional<std::string> failure;
  };
  // A missing file and an empty path both count as a hub that isn't running. A path leading
  // through a regular file fails with a different error, ENOTDIR, and is reported as such.
  std::vector<Case> cases = {
      {own, std::nullopt},
      {base + "/missing.sock", "the hub isn't running (no " + base + "/missing.sock)"},
      {"", "the hub isn't running (no )"},
      {base + "/file/hub.sock", "can't stat " + base + "/file/hub.sock: Not a directory"},
      {base + "/file", base + "/file is not a socket"},
      {base + "/dir", base + "/dir is not a socket"},
      // The link itself is examined, not the socket it leads to.
      {base + "/link.sock", base + "/link.sock is not a socket"},
  };
  // Only the super-user can hand a socket to another user; anyone else looks for a socket of
  // the system's.
  std::string other = base + "/other.sock";
  const int otherFd = bindSocket(other);
  ASSERT_GE(otherFd, 0);
  // Any id will do as long as it isn't the current user's, or the refusal could not occur.
  uid_t stranger = ::getuid() == 4242 ? 4243 : 4242;
  // A group of -1 leaves the group as it is, so only the owner changes.
  if (::lchown(other.c_str(), stranger, static_cast<gid_t>(-1)) != 0) {
    std::optional<std::pair<std::string, uid_t>> found = foreignSocket();
    if (found) {
      // The socket found may lie in a directory that isn't ours either, yet the message expected
      // is about the socket, so its owner must be checked before the directory.
      std::tie(other, stranger) = *found;
    } else {
      // An empty path marks the case as impossible here; it is left out with a note and the rest
      // of the test still runs.
      other.clear();
      std::cerr << "no socket of another user to check against here\n";
    }
  }
  if (!other.empty()) {
    cases.push_back({other, other + " belongs to uid " + std::to_string(stranger) + ", not " + uid +
                                "; refusing to connect"});
  }
  // The directory must be ours alone, as the hub requires: whoever else may write there could
  // swap the socket between the check and the connect.
  ASSERT_EQ(::mkdir((base + "/open").c_str(), 0700), 0);
  ASSERT_GE(bindSocket(base + "/open/hub.sock"), 0);
  // The mode is set with chmod because the umask could trim one given to mkdir, and the message
  // names 755 exactly. The socket inside is our own, which leaves the directory as the only reason
  // to refuse.
  ASSERT_EQ(::chmod((base + "/open").c_str(), 0755), 0);
  cases.push_back(
      {base + "/open/hub.sock",
       base + "/open has mode 755; it must not be group or world accessible (chmod 700 it)"});
  ASSERT_EQ(::mkdir((base + "/foreign").c_str(), 0700), 0);
  ASSERT_GE(bindSocket(base + "/foreign/hub.sock"), 0);
  // Without the right to change owners this fails, and the case is simply not added.
  if (::chown((base + "/foreign").c_str(), stranger, static_cast<gid_t>(-1)) == 0) {
    cases.push_back({base + "/foreign/hub.sock", base + "/foreign is owned by uid " +
                                                     std::to_string(stranger) + ", not " + uid +
                                                     "; refusing to use it"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto checked = SocketDirectory::checkHubSocket(c.path);
    if (!c.failure) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    // Every refusal has the "failed" kind, so only the message tells the causes apart and the full
    // text is compared.
    EXPECT_EQ(checked.error(), HarnessError::failed(*c.failure));
  }
  ::close(ownFd);
  ::close(otherFd);
}

}  // namespace
