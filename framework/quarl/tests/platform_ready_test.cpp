/*
 * Checks the small JSON file a process leaves in the folder named by QUARL_READY_DIR once it is
 * ready: its name, its content, how it appears and how it goes away. Only the first attempt in a
 * process counts, so each test calls ready() in a forked child, which also lets the exit hooks run
 * for real. Parent and child take turns over two pipes, so the parent can look at the folder while
 * the child is held at a step. The child inherits the environment at the fork, so a test sets or
 * unsets the variable before it creates the Child.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/ready_signal.h"

namespace {

namespace fs = std::filesystem;
namespace ready_signal = quarl::platform::ready_signal;

// A file that can't be opened reads as an empty string, so the caller's comparison fails instead
// of throwing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path fresh_dir() {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/quarl-ready-XXXXXX";
  if (!::mkdtemp(name)) std::abort();
  return name;
}

// A child process that runs `body` and then exits normally (the exit hooks run); the parent
// steps through it with one byte per step on `go`. A body ends early with std::_Exit.
struct Child {
  pid_t pid = -1;
  int go = -1;
  int done = -1;

  template <class F>
  explicit Child(F body) {
    // One pipe for each direction: "to" carries the parent's go-ahead, "from" the child's report
    // that it reached a step.
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) std::abort();
    pid = ::fork();
    if (pid == 0) {
      // Runs after the hooks the body adds, before the sanitizers' exit-time leak scan, which
      // takes long in a process this size.
      std::atexit([] { std::_Exit(0); });
      ::close(to[1]);
      ::close(from[0]);
      // Reports the step, then blocks until the parent sends a byte. If the parent has closed its
      // end, the read returns 0 and the child leaves with code 3.
      const auto step = [&] {
        char c = 0;
        if (::write(from[1], "s", 1) != 1 || ::read(to[0], &c, 1) != 1) std::_Exit(3);
      };
      body(step);
      // Exit hooks run in reverse order of registration, so those added in the body run first and
      // the early _Exit(0) registered above ends the process after them.
      std::exit(0);
    }
    ::close(to[0]);
    ::close(from[1]);
    go = to[1];
    done = from[0];
  }
  // Waits until the child reaches its next step.
  bool reached() {
    char c = 0;
    // A child that ends before its next step closes its end of the pipe, so the read gives 0 and
    // this returns false instead of hanging. That works because the parent closed its own copy of
    // the write end.
    return ::read(done, &c, 1) == 1;
  }
  void resume() { (void)!::write(go, "g", 1); }
  // Closing "go" first releases a child still blocked in a step; it would otherwise never exit,
  // and waitpid would wait for good.
  int wait() {
    ::close(go);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(done);
    // A child killed by a signal has no exit code and gives -1, which matches none of the expected
    // codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(ReadyFile, NamesAndContent) {
  struct Case {
    std::string id;
    long pid;
    std::string name;
    std::string content;
  };
  // Slashes and backslashes become underscores in the file name, so an id can't point into another
  // folder. The content keeps the id unchanged apart from JSON escaping: a/b\c gives the name
  // a_b_c.7.
  const Case cases[] = {
      {"demo", 4242, "demo.4242",
       "{\"pid\":4242,\"bundle_id\":\"demo\",\"ready_ms\":17,\"quarl\":\"0.0.1\"}\n"},
      {"a/b\\c", 7, "a_b_c.7",
       "{\"pid\":7,\"bundle_id\":\"a/b\\\\c\",\"ready_ms\":17,\"quarl\":\"0.0.1\"}\n"},
      {"say \"hi\"", 1, "say \"hi\".1",
       "{\"pid\":1,\"bundle_id\":\"say \\\"hi\\\"\",\"ready_ms\":17,\"quarl\":\"0.0.1\"}\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ready_signal::file_name(c.id, c.pid), c.name);
    EXPECT_EQ(ready_signal::content(c.pid, c.id, 17), c.content);
  }
  EXPECT_EQ(ready_signal::bundle_id(), fs::read_symlink("/proc/self/exe").filename().string());
}

TEST(ReadyFile, WrittenIntoANewPrivateFolderAndRemovedAtExit) {
  const fs::path base = fresh_dir();
  // Neither level exists yet, so ready() has to create both. Each is then checked for mode 0700.
  const fs::path dir = base / "made" / "here";
  ::setenv("QUARL_READY_DIR", dir.c_str(), 1);
  Child child([&](auto step) {
    ready_signal::ready();
    ready_signal::ready();
    step();
  });
  ASSERT_TRUE(child.reached());
  // The parent can work out the child's file name because a fork without exec keeps the same
  // executable, and so the same bundle id. Only the pid differs.
  const fs::path file = dir / ready_signal::file_name(ready_signal::bundle_id(), child.pid);
  // One file, the final one: the temporary name is gone.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  EXPECT_EQ(files, std::vector<fs::path>{file});
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((base / "made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string text = read_file(file);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m,
                               std::regex(R"re(\{"pid":(\d+),"bundle_id":"([^"]*)",)re"
                                          R"re("ready_ms":(\d+),"quarl":"0\.0\.1"\}\n)re")))
      << text;
  EXPECT_EQ(m[1].str(), std::to_string(child.pid));
  // An independent reader agrees.
  const std::string check =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "sys.exit(0 if list(d)==[\"pid\",\"bundle_id\",\"ready_ms\",\"quarl\"]"
      " and d[\"pid\"]==" +
      std::to_string(child.pid) + " and d[\"bundle_id\"]==\"" + m[2].str() +
      "\" and d[\"quarl\"]==\"0.0.1\" else 1)' " + file.string();
  EXPECT_EQ(std::system(check.c_str()), 0);

  child.resume();
  EXPECT_EQ(child.wait(), 0);
  // The body has returned by now, so an exit hook removed the file. The child never called
  // clear().
  EXPECT_FALSE(fs::exists(file));
  ::unsetenv("QUARL_READY_DIR");
  fs::remove_all(base);
}

TEST(ReadyFile, TheFinalNameComesOnlyByARename) {
  const fs::path dir = fresh_dir();
  ::setenv("QUARL_READY_DIR", dir.c_str(), 1);
  // Non-blocking, so the read loop below ends with an error once the queue is empty instead of
  // waiting for more events.
  const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(inotify, 0);
  // The watch has to be in place before the child starts, or the first events would be missed.
  ASSERT_GE(::inotify_add_watch(inotify, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  Child child([&](auto step) {
    ready_signal::ready();
    step();
  });
  ASSERT_TRUE(child.reached());
  const std::string name = ready_signal::file_name(ready_signal::bundle_id(), child.pid);
  std::vector<std::pair<std::uint32_t, std::string>> events;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(inotify, buf, sizeof buf)) > 0;) {
    // Records vary in length: a header followed by len bytes of name, padded with zeros. Stepping
    // by both finds the next header, and building the string from the pointer drops the padding.
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      events.emplace_back(e->mask & (IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE),
                          e->len ? std::string(e->name) : std::string());
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(inotify);
  const std::string temporary = "." + name + ".tmp";
  // The final name shows up just once, as the target of the move, after the temporary file was
  // written and closed. A reader waiting for that name therefore can't see half a file.
  EXPECT_EQ(events, (std::vector<std::pair<std::uint32_t, std::string>>{
                        {IN_CREATE, temporary}, {IN_CLOSE_WRITE, temporary}, {IN_MOVED_TO, name}}));
  child.resume();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_TRUE(fs::is_empty(dir));
  ::unsetenv("QUARL_READY_DIR");
  fs::remove_all(dir);
}

TEST(ReadyFile, ALinkAtTheTemporaryNameIsNotFollowed) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "precious";
  std::ofstream(target) << "keep";
  ::setenv("QUARL_READY_DIR", dir.c_str(), 1);
  Child child([&](auto step) {
    // The temporary name contains the child's pid, which the parent knows only after the fork. The
    // child waits here until the link is in place.
    step();  // the parent lays the link first
    ready_signal::ready();
    step();
  });
  ASSERT_TRUE(child.reached());
  const std::string name = ready_signal::file_name(ready_signal::bundle_id(), child.pid);
  fs::create_symlink(target, dir / ("." + name + ".tmp"));
  child.resume();
  ASSERT_TRUE(child.reached());
  // Writing through the link would have replaced "keep" in the target.
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / name));
  EXPECT_TRUE(read_file(dir / name).starts_with("{\"pid\":"));
  // symlink_status looks at the link itself. A plain exists() would follow it and could miss a
  // link left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ("." + name + ".tmp"))));
  child.resume();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_FALSE(fs::exists(dir / name));
  EXPECT_EQ(read_file(target), "keep");
  ::unsetenv("QUARL_READY_DIR");
  fs::remove_all(dir);
}

TEST(ReadyFile, OnlyTheFirstAttemptCounts) {
  const fs::path dir = fresh_dir();
  // Unset at the first ready: later windows write nothing even once it is set.
  ::unsetenv("QUARL_READY_DIR");
  Child unset([&](auto) {
    ready_signal::ready();
    ::setenv("QUARL_READY_DIR", dir.c_str(), 1);
    ready_signal::ready();
    // _Exit skips the exit hooks, so the empty folder checked below shows that nothing was
    // written, not that a hook tidied up.
    std::_Exit(ready_signal::written() ? 1 : 0);
  });
  EXPECT_EQ(unset.wait(), 0);
  EXPECT_TRUE(fs::is_empty(dir));
  // Cleared: a later ready writes nothing again; a clear before any ready lets it write.
  ::setenv("QUARL_READY_DIR", dir.c_str(), 1);
  // The codes tell the failures apart: 1 means the first ready wrote nothing after an early clear,
  // 2 that a ready after the second clear wrote again.
  Child cleared([&](auto) {
    ready_signal::clear();
    ready_signal::ready();
    if (!ready_signal::written()) std::_Exit(1);
    ready_signal::clear();
    ready_signal::ready();
    std::_Exit(ready_signal::written() ? 2 : 0);
  });
  EXPECT_EQ(cleared.wait(), 0);
  // The hooks were skipped here too, so it was clear() itself that removed the file written by the
  // first ready.
  EXPECT_TRUE(fs::is_empty(dir));
  ::unsetenv("QUARL_READY_DIR");
  fs::remove_all(dir);
}

}  // namespace
