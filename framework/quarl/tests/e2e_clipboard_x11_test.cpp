// The clipboard worker over the X11 CLIPBOARD selection of an Xvfb of the test's own, with xclip
// as the other client: what a copy offers and writes, what is read from another owner, secrets,
// images, hostile or oversize content, and an owner that never answers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "clipboard/native.h"
#include "clipboard/x11.h"
#include "edit/html/html.h"
#include "edit/text_edit.h"
#include "quarl_test/command.h"
#include "quarl_test/wake_count.h"
#include "quarl_test/xvfb.h"

extern char** environ;

namespace clipboard_x11_test {

using namespace quarl::clipboard;
using Kind = SecretState::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

using Waker = quarl_test::WakeCount;

// A worker over the selection and one window's client of it.
struct Rig {
  Waker waker;
  Clock clock;
  std::unique_ptr<native::Worker> worker;
  Client client{[this](bool start) -> native::Worker* {
    if (!worker && start) {
      worker = std::make_unique<native::Worker>([c = clock] { return x11::open(c); });
    }
    return worker.get();
  }};
  explicit Rig(Clock c = {}) : clock(std::move(c)) { client.connect(waker.wake()); }

  void copy(ClipboardWrite write) {
    Pending pending;
    pending.write = std::move(write);
    client.flush(pending);
  }
  // One application read, answered after everything sent before it.
  ClipboardContent read_all() { return ask(purpose::Read{1}).value().content; }
  std::optional<Reply> ask(Purpose purpose) {
    int seen = waker.count();
    client.read_for(std::move(purpose));
    // A paste that finds nothing gets no reply: a read queued behind it marks the end.
    client.read_for(purpose::Read{99});
    std::vector<Reply> replies;
    while (replies.empty() || !std::holds_alternative<purpose::Read>(replies.back().purpose) ||
           std::get<purpose::Read>(replies.back().purpose).id != 99) {
      if (!waker.wait_for(++seen)) return std::nullopt;
      client.receive(replies);
    }
    replies.pop_back();
    if (replies.empty()) return std::nullopt;
    return std::move(replies.front());
  }
};

class ClipboardX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok());
    xvfb_.export_display();
    watch_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_TRUE(watch_);
    int event_base = 0, error_base = 0;
    ASSERT_TRUE(XFixesQueryExtension(watch_, &event_base, &error_base));
    fixes_event_ = event_base + XFixesSelectionNotify;
    clipboard_ = XInternAtom(watch_, "CLIPBOARD", False);
    XFixesSelectSelectionInput(watch_, DefaultRootWindow(watch_), clipboard_,
                               XFixesSetSelectionOwnerNotifyMask);
    XSync(watch_, False);
    char dir[] = "/tmp/quarl-clip-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (watch_) XCloseDisplay(watch_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string file(const std::string& name, std::string_view bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string sh(const std::string& command) {
    return quarl_test::command_output(command + " 2>/dev/null");
  }

  // xclip offering the file's bytes as `target` until the test ends, or until it has served
  // `loops` reads when given; returns its pid once it owns the selection.
  pid_t offer(const std::string& target, const std::string& path, int loops = 0) {
    std::vector<std::string> args{"xclip", "-selection", "clipboard", "-t", target, "-quiet"};
    if (loops > 0) args.insert(args.end(), {"-loops", std::to_string(loops)});
    args.insert(args.end(), {"-i", path});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, "xclip", nullptr, nullptr, argv.data(), environ), 0);
    children_.push_back(pid);
    wait_owner_change();
    return pid;
  }
  // Whether the child ends by itself; the bound only ends a failing wait.
  static bool exits(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, 20'000) == 1;
    ::close(fd);
    return ended;
  }
  // Blocks until the selection's owner changes (XFixes), the event the board counts.
  void wait_owner_change() {
    for (;;) {
      XEvent ev;
      XNextEvent(watch_, &ev);
      if (ev.type == fixes_event_) return;
    }
  }

  quarl_test::Xvfb xvfb_{"320x240x24"};
  ::Display* watch_ = nullptr;
  int fixes_event_ = 0;
  Atom clipboard_ = 0;
  std::string dir_;
  std::vector<pid_t> children_;
};

TEST_F(ClipboardX11, RichCopyOffersItsTargetsAndTheEditorsDialect) {
  quarl::edit::TextEdit source;
  source.rich = true;
  source.paste_html("<p><b>bold</b> <a href=\"https://example.org/\">link</a></p>", "bold link");
  source.set_selection(0, static_cast<std::uint32_t>(source.text.size()));
  const std::string html = source.selected_html();
  Rig rig;
  rig.copy({ClipboardContent::make("bold link").with_html(html), std::nullopt, nullptr});
  EXPECT_EQ(rig.read_all().html, html);  // answered from its own content

  const std::string targets = sh("xclip -selection clipboard -t TARGETS -o");
  for (const char* t : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "text/html"}) {
    EXPECT_NE(targets.find(std::string(t) + "\n"), std::string::npos) << t << " in " << targets;
  }
  EXPECT_EQ(targets.find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_EQ(sh("xclip -selection clipboard -o"), "bold link");
  EXPECT_EQ(sh("xclip -selection clipboard -t text/html -o"), "<meta charset=\"utf-8\">" + html);
  const quarl::edit::TextEdit back =
      quarl::edit::html::parse_html(sh("xclip -selection clipboard -t text/html -o"));
  EXPECT_EQ(back.text.view(), "bold link");
  EXPECT_EQ(back.marks.size(), 2u);
}

TEST_F(ClipboardX11, OutsideHtmlPastesSanitised) {
  offer("text/html", file("a.html",
                          "<p>ok</p><script>alert(1)</script>"
                          "<a href=\"javascript:alert(1)\">x</a>"));
  Rig rig;
  const std::optional<Reply> reply =
      rig.ask(purpose::Paste{"editor", quarl::clipboard::Forms::Text});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->content.html, "<p>ok</p><a>x</a>");
  EXPECT_FALSE(reply->content.pills_trusted);
  quarl::edit::TextEdit target;
  target.rich = true;
  target.paste_html(*reply->content.html, reply->content.text);
  EXPECT_EQ(target.text.view(), "ok\nx");
  EXPECT_TRUE(target.marks.empty());
}

TEST_F(ClipboardX11, SecretCarriesTheHintAndGoesAtExpiry) {
  Rig rig;
  SecretCopy secret = secret_copy("hunter2", seconds(1));
  rig.copy(std::move(secret.write));
  ASSERT_TRUE(rig.waker.wait_for(1));
  ASSERT_EQ(secret.slot->state().kind, Kind::Held);
  const std::string targets = sh("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos) << targets;
  EXPECT_EQ(sh("xclip -selection clipboard -t x-kde-passwordManagerHint -o"), "secret");
  EXPECT_EQ(sh("xclip -selection clipboard -o"), "hunter2");
  ASSERT_TRUE(rig.waker.wait_for(2));
  EXPECT_EQ(secret.slot->state().kind, Kind::Cleared);
  EXPECT_EQ(sh("xclip -selection clipboard -o"), "");
  EXPECT_EQ(XGetSelectionOwner(watch_, clipboard_), static_cast<Window>(None));
}

TEST_F(ClipboardX11, SecretReplacedByAnotherOwnerIsLeftAlone) {
  Rig rig;
  SecretCopy secret = secret_copy("hunter2", seconds(3600));
  rig.copy(std::move(secret.write));
  ASSERT_TRUE(rig.waker.wait_for(1));
  wait_owner_change();
  offer("UTF8_STRING", file("t.txt", "theirs"));
  ASSERT_TRUE(rig.waker.wait_for(2));  // the worker's next tick sees the change
  EXPECT_EQ(secret.slot->state().kind, Kind::Replaced);
  rig.worker->shutdown();
  EXPECT_EQ(sh("xclip -selection clipboard -o"), "theirs");
}

TEST_F(ClipboardX11, PngFromAnotherOwnerIsReadWhole) {
  const std::string png = dir_ + "/in.png";
  ASSERT_EQ(std::system(("convert -size 3x2 xc:red 'png:" + png + "'").c_str()), 0);
  offer("image/png", png);
  Rig rig;
  const ClipboardContent got = rig.read_all();
  ASSERT_TRUE(got.image);
  EXPECT_EQ(got.image->width, 3u);
  EXPECT_EQ(got.image->height, 2u);
  const std::string out =
      file("out.png", std::string(got.image->png->begin(), got.image->png->end()));
  EXPECT_EQ(read_file(out), read_file(png));
  EXPECT_EQ(std::system(("pngcheck -q '" + out + "' >/dev/null").c_str()), 0);
}

TEST_F(ClipboardX11, TiffBecomesPngUnlessItsHeaderClaimsTooMuch) {
  const std::string tiff = dir_ + "/small.tif";
  ASSERT_EQ(std::system(("convert -size 4x3 xc:blue -compress none 'tiff:" + tiff + "'").c_str()),
            0);
  const std::string small = read_file(tiff);
  const auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  const auto png = tiff_to_png(bytes(small));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 4u);
  EXPECT_EQ(png->height, 3u);
  const std::string out = file("small.png", std::string(png->png->begin(), png->png->end()));
  EXPECT_EQ(std::system(("pngcheck -q '" + out + "' >/dev/null").c_str()), 0);

  // libtiff's own tool rewrites the size the header claims.
  const std::string big = dir_ + "/big.tif";
  ASSERT_EQ(std::system(("cp '" + tiff + "' '" + big + "' && tiffset -s 256 10000 '" + big +
                         "' && tiffset -s 257 10000 '" + big + "'")
                            .c_str()),
            0);
  EXPECT_NE(sh("tiffinfo '" + big + "'").find("Image Width: 10000 Image Length: 10000"),
            std::string::npos);
  EXPECT_FALSE(tiff_claimed_size(bytes(read_file(big))));
  offer("image/tiff", big);
  Rig rig;
  EXPECT_FALSE(rig.read_all().image);
}

TEST_F(ClipboardX11, BadOutsideContentIsLeftOutOrMended) {
  // Megabytes through xclip under a sanitizer and a busy machine can outlast the 1 s bound on the
  // wall clock; here the bound is not what is tested, so the worker's clock runs a tenth as fast.
  const auto start = std::chrono::steady_clock::now();
  Rig rig([start] { return start + (std::chrono::steady_clock::now() - start) / 10; });
  offer("UTF8_STRING", file("bad.txt", std::string("a\xff\0b", 4)));
  EXPECT_EQ(rig.read_all().text, std::string("a\xEF\xBF\xBD\0b", 6));

  offer("text/html", file("big.html", std::string(x11::kMaxMarkup + 1, 'x')));
  EXPECT_FALSE(rig.read_all().html);
  // An incremental transfer refused chunks before its end is still taken to its end, so that
  // none of its chunks can land in the next one: the owner, serving one read, then leaves.
  const pid_t twice =
      offer("text/html", file("twice.html", std::string(2 * x11::kMaxMarkup, 'x')), 1);
  EXPECT_FALSE(rig.read_all().html);
  EXPECT_TRUE(exits(twice));
  offer("text/html", file("fits.html", std::string(x11::kMaxMarkup, 'y')));
  const std::optional<std::string> fits = rig.read_all().html;
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), x11::kMaxMarkup);

  const std::string png = dir_ + "/whole.png";
  ASSERT_EQ(std::system(("convert -size 2x2 xc:red 'png:" + png + "'").c_str()), 0);
  offer("image/png", file("cut.png", read_file(png).substr(0, 20)));
  const ClipboardContent cut = rig.read_all();
  EXPECT_FALSE(cut.image);
  EXPECT_TRUE(cut.empty());
}

TEST_F(ClipboardX11, LargeCopiesGoOutInChunksAndImagesAlsoAsTiff) {
  // Twice what one X request may carry, so that only an incremental transfer delivers it.
  std::string big(32u << 20, 'a');
  for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('b' + i % 23);
  Rig rig;
  rig.copy({ClipboardContent::make(big), std::nullopt, nullptr});
  EXPECT_EQ(rig.read_all().text.size(), big.size());
  const std::string copied = file("copied.txt", big);
  EXPECT_EQ(std::system(("xclip -selection clipboard -o | cmp -s - '" + copied + "'").c_str()), 0);
  // A reader that goes away mid-transfer, right after asking for the next chunk, costs nothing:
  // the next one gets it whole.
  const Window reader = XCreateSimpleWindow(watch_, DefaultRootWindow(watch_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(watch_, reader, PropertyChangeMask);
  const Atom into = XInternAtom(watch_, "READ_HERE", False);
  XConvertSelection(watch_, clipboard_, XInternAtom(watch_, "UTF8_STRING", False), into, reader,
                    CurrentTime);
  XFlush(watch_);
  for (int chunks = 0; chunks < 2;) {
    XEvent ev;
    XNextEvent(watch_, &ev);
    const bool arrived = (ev.type == SelectionNotify && ev.xselection.property == into) ||
                         (ev.type == PropertyNotify && ev.xproperty.atom == into &&
                          ev.xproperty.state == PropertyNewValue && chunks > 0);
    if (!arrived) continue;
    // The INCR announcement, then the first chunk: each deleted asks for the next.
    XDeleteProperty(watch_, reader, into);
    ++chunks;
  }
  XDestroyWindow(watch_, reader);
  XSync(watch_, False);
  EXPECT_EQ(sh("xclip -selection clipboard -o | wc -c"), std::to_string(big.size()) + "\n");

  const std::string png = dir_ + "/in.png";
  ASSERT_EQ(std::system(("convert -size 5x4 'xc:rgba(0,128,255,0.5)' 'png32:" + png + "'").c_str()),
            0);
  const std::string png_bytes = read_file(png);
  ClipboardContent picture;
  picture.image = content::ClipboardImage::from_png(
      std::span(reinterpret_cast<const std::uint8_t*>(png_bytes.data()), png_bytes.size()));
  ASSERT_TRUE(picture.image);
  rig.copy({std::move(picture), std::nullopt, nullptr});
  EXPECT_TRUE(rig.read_all().image);
  const std::string targets = sh("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("image/png\n"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/tiff\n"), std::string::npos) << targets;
  const std::string tiff = dir_ + "/out.tif";
  ASSERT_EQ(std::system(("xclip -selection clipboard -t image/tiff -o > '" + tiff + "'").c_str()),
            0);
  EXPECT_NE(sh("tiffinfo '" + tiff + "'").find("Image Width: 5 Image Length: 4"),
            std::string::npos);
  // The same pixels as the PNG, alpha straight, read by ImageMagick.
  const std::string pixel = "-format '%[pixel:p{2,1}]' info:";
  EXPECT_EQ(sh("convert 'tiff:" + tiff + "' " + pixel), sh("convert 'png:" + png + "' " + pixel));
}

TEST_F(ClipboardX11, PlainTextFromAnotherOwnerIsReadUpToItsCap) {
  // 64 MiB through xclip under a sanitizer can outlast the 1 s bound on the wall clock.
  const auto start = std::chrono::steady_clock::now();
  Rig rig([start] { return start + (std::chrono::steady_clock::now() - start) / 10; });
  offer("UTF8_STRING", file("cap.txt", std::string(x11::kMaxText, 'c')));
  EXPECT_EQ(rig.read_all().text.size(), x11::kMaxText);
  offer("UTF8_STRING", file("over.txt", std::string(x11::kMaxText + 1, 'o')));
  EXPECT_TRUE(rig.read_all().empty());
  // The refused transfer was taken to its end: the next read is whole.
  offer("UTF8_STRING", file("after.txt", "after"));
  EXPECT_EQ(rig.read_all().text, "after");
}

TEST_F(ClipboardX11, AnOwnerThatNeverAnswersCostsOneBoundedWait) {
  // A client of the test's own takes the selection and never reads its events.
  const Window mute = XCreateSimpleWindow(watch_, DefaultRootWindow(watch_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(watch_, clipboard_, mute, CurrentTime);
  XSync(watch_, False);
  // Each look at the clock moves it on, so the 1 s bound passes within a few polls.
  auto now = std::make_shared<std::atomic<long>>(0);
  Rig rig([now] {
    return std::chrono::steady_clock::time_point(milliseconds(now->fetch_add(300) + 300));
  });
  const ClipboardContent got = rig.read_all();
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(rig.ask(purpose::Paste{"editor", quarl::clipboard::Forms::Text}));
}

TEST(ClipboardX11Absent, NoDisplayMeansNoClipboard) {
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(x11::open());
  Waker waker;
  native::Worker worker([] { return x11::open(); });
  SecretCopy secret = secret_copy("pw", seconds(1));
  auto changed = std::make_shared<std::atomic<bool>>(false);
  worker.requests().send(request::Write{std::move(secret.write), Notify{changed, waker.wake()}});
  ASSERT_TRUE(waker.wait_for(1));
  EXPECT_EQ(secret.slot->state(), (SecretState{Kind::Failed, "no clipboard"}));
  worker.shutdown();
  if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace clipboard_x11_test
