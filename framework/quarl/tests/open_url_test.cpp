// Opening links: the escaping of high bytes, the validity check and the schemes let out, against a
// recording opener; then through xdg-open to a handler of a test scheme, which must see the link as
// exactly one argument.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/process.h"
#include "open_url/incoming.h"
#include "open_url/open_url.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/state/open_urls.h"
#include "runtime/state/window.h"

namespace {

namespace ou = quarl::open_url;
namespace in = quarl::open_url::incoming;

struct Recorder {
  std::vector<std::string> launched;
  bool fails = false;
  ou::Opener opener(std::vector<std::string> extra = {}) {
    ou::Opener o;
    o.schemes.insert(o.schemes.end(), extra.begin(), extra.end());
    o.launch = [this](const std::string& url) -> std::expected<void, std::string> {
      launched.push_back(url);
      if (fails) return std::unexpected("no app opened it");
      return {};
    };
    return o;
  }
};

TEST(OpenUrl, EscapesChecksAndLetsOutOnlyItsSchemes) {
  struct Case {
    std::string url;
    std::string launched;  // empty: nothing launched
    std::string error;     // empty: opened
  };
  const std::string invalid = "not a valid link";
  for (const Case& c : {
           Case{"https://example.com/grüße?q=ä", "https://example.com/gr%C3%BC%C3%9Fe?q=%C3%A4",
                ""},
           Case{"https://example.com/a b", "", invalid},
           Case{"https://example.com/ä b", "", invalid},
           Case{"HTTPS://example.com/", "HTTPS://example.com/", ""},
           Case{"mailto:someone@example.com", "mailto:someone@example.com", ""},
           Case{"tel:+1-555-0100", "tel:+1-555-0100", ""},
           Case{"https://[::1]:8080/x#top", "https://[::1]:8080/x#top", ""},
           Case{"https://example.com/%zz", "", invalid},
           Case{"https://example.com/a#b#c", "", invalid},
           Case{"https://example.com/<x>", "", invalid},
           Case{"1http://example.com", "", invalid},
           Case{"https://exa[mple.com", "", invalid},
           Case{"file:///etc/passwd", "",
                "couldn't open the link: links of the scheme file are not opened"},
           Case{"-x", "", "couldn't open the link: a link without a scheme is not opened"},
           Case{"--help", "", "couldn't open the link: a link without a scheme is not opened"},
           Case{"javascript:alert(1)", "",
                "couldn't open the link: links of the scheme javascript are not opened"},
       }) {
    Recorder r;
    const auto result = ou::open(c.url, r.opener());
    EXPECT_EQ(result ? std::string() : result.error().text(), c.error) << c.url;
    EXPECT_EQ(r.launched, c.launched.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{c.launched})
        << c.url;
  }
  Recorder added;
  EXPECT_TRUE(ou::open("quarl-test:x", added.opener({"Quarl-Test"})));
  Recorder failing;
  failing.fails = true;
  const auto refused = ou::open("https://example.com", failing.opener());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "couldn't open the link: no app opened it");
}

TEST(OpenUrlRuntime, LinksAreRecordedInOrderUnlessTheRuntimeOpensThem) {
  quarl::runtime::WindowState rt;
  Recorder r;
  quarl_test::drive::link_opener(rt, r.opener());
  testing::internal::CaptureStderr();
  quarl::runtime::open_urls(quarl_test::drive::of(rt).requests(),
                            {{"https://example.com/b"}, {"not a link"}, {"mailto:x@example.com"}});
  EXPECT_EQ(
      quarl_test::drive::requests(rt).recorded_links,
      (std::vector<std::string>{"https://example.com/b", "not a link", "mailto:x@example.com"}));
  EXPECT_TRUE(r.launched.empty());

  quarl_test::drive::opens_links(rt, true);
  quarl::runtime::open_urls(quarl_test::drive::of(rt).requests(), {{"https://example.com/ä"},
                                                                   {"https://example.com/a b"},
                                                                   {"file:///etc/passwd"},
                                                                   {"tel:+1-555-0100"}});
  EXPECT_EQ(r.launched, (std::vector<std::string>{"https://example.com/%C3%A4", "tel:+1-555-0100"}))
      << "a link that fails leaves the others";
  EXPECT_EQ(quarl_test::drive::requests(rt).recorded_links.size(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: open_url(https://example.com/a b): not a valid link\n"
            "quarl: open_url(file:///etc/passwd): couldn't open the link: links of the scheme "
            "file are not opened\n");
}

// xdg-open finds the handler of x-scheme-handler/quarl-test in a private data and config home.
TEST(OpenUrlDesktop, XdgOpenHandsTheLinkToItsHandlerAsOneArgument) {
  char dir[] = "/tmp/quarl-open-url-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::filesystem::path home = dir;
  std::filesystem::create_directories(home / "data/applications");
  std::filesystem::create_directories(home / "config");
  const auto log = home / "argv.log";
  const auto script = home / "handler.sh";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n---\\n' \"$a\"; done >> "
                        << log.string() << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::ofstream(home / "data/applications/quarl-test.desktop")
      << "[Desktop Entry]\nType=Application\nName=Quarl test handler\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/quarl-test;\nNoDisplay=true\n";
  std::ofstream(home / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/quarl-test=quarl-test.desktop\n";

  const std::string url = "quarl-test://host/a;b&c$(echo%20hi)'q'*!?x=ä";
  ou::Opener opener;
  opener.schemes.push_back("quarl-test");
  opener.launch = [&](const std::string& link) -> std::expected<void, std::string> {
    namespace process = oculet::process;
    auto run = process::Command(process::Tool::xdg_open)
                   .arg(link)
                   .env_clear()
                   .env("PATH", "/usr/bin:/bin")
                   .env("HOME", home.string())
                   .env("XDG_DATA_HOME", (home / "data").string())
                   .env("XDG_DATA_DIRS", (home / "data").string())
                   .env("XDG_CONFIG_HOME", (home / "config").string())
                   .env("WAYLAND_DISPLAY", "quarl-none")
                   .output();
    if (!run || !run->status.success()) return std::unexpected("no app opened it");
    return {};
  };
  ASSERT_TRUE(ou::open(url, opener));
  std::ifstream in(log);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "quarl-test://host/a;b&c$(echo%20hi)'q'*!?x=%C3%A4\n---\n");
  std::filesystem::remove_all(home);
}

// The inbox is one per process: each suite below runs in a process of its own, in order.
struct Heard {
  std::vector<std::string> urls;
  in::Listener listener() {
    return [this](const std::string& url) { urls.push_back(url); };
  }
};

TEST(IncomingUrls, BufferedUntilTheFirstListenerThenToTheEarliestAlive) {
  auto& glue = in::Native::switches();
  in::Inbox::receive("before-prepare");  // not buffering yet: dropped
  in::prepare();
  EXPECT_EQ(glue.installs, 1);
  in::Inbox::receive("a");
  in::Inbox::receive("b");
  EXPECT_FALSE(in::listen({})) << "an application without a URL handler does not listen";
  Heard first, second;
  auto one = in::listen(first.listener());
  ASSERT_TRUE(one);
  EXPECT_EQ(first.urls, (std::vector<std::string>{"a", "b"}));
  in::Inbox::receive("c");
  auto two = in::listen(second.listener());
  ASSERT_TRUE(two);
  in::Inbox::receive("d");
  EXPECT_EQ(first.urls, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(second.urls.empty()) << "only the earlier window's application hears them";
  in::settle();
  EXPECT_EQ(glue.removes, 0) << "listeners remain";
  one.reset();
  in::Inbox::receive("e");
  EXPECT_EQ(second.urls, (std::vector<std::string>{"e"}));
  two.reset();
  in::Inbox::receive("f");  // no listener and no buffering: lost
  EXPECT_EQ(first.urls.size() + second.urls.size(), 5u);
  in::settle();
  EXPECT_EQ(glue.removes, 1) << "no listener left";
  bool listened_elsewhere = true;
  std::thread([&] { listened_elsewhere = in::listen(Heard().listener()).has_value(); }).join();
  EXPECT_FALSE(listened_elsewhere) << "the handler is installed on the main thread only";
}

TEST(IncomingUrlsSettled, LeftoversAreDroppedAndTheHandlerRemoved) {
  auto& glue = in::Native::switches();
  in::prepare();
  in::Inbox::receive("early");
  in::settle();
  EXPECT_EQ(glue.removes, 1);
  Heard late;
  auto listening = in::listen(late.listener());
  ASSERT_TRUE(listening);
  EXPECT_EQ(glue.installs, 2) << "installed again for the listener";
  EXPECT_TRUE(late.urls.empty()) << "the buffered URL went with the settle";
}

TEST(IncomingUrlsBesideAnotherHandler, PrepareLeavesItAloneAndListenInstallsOurs) {
  auto& glue = in::Native::switches();
  glue.another_handler = true;
  in::prepare();
  EXPECT_EQ(glue.installs, 0);
  in::Inbox::receive("x");  // nothing buffers
  Heard heard;
  auto listening = in::listen(heard.listener());
  ASSERT_TRUE(listening);
  EXPECT_EQ(glue.installs, 1);
  in::Inbox::receive("y");
  EXPECT_EQ(heard.urls, (std::vector<std::string>{"y"}));
  glue.install_fails = true;
  listening.reset();
  in::settle();
  EXPECT_EQ(glue.removes, 1);
  EXPECT_FALSE(in::listen(Heard().listener())) << "an install that fails gives no listening";
}

TEST(IncomingUrlsFromTheCommandLine, EachUrlArgumentArrivesAndBadOnesAreRefusedAlone) {
  in::prepare();
  const std::string huge = "https://example.com/" + std::string(1 << 20, 'a');
  testing::internal::CaptureStderr();
  in::receive_arguments({"--verbose", "notes.txt", "quarl-test://open/one", "https://x/\xff\xfe",
                         huge, "/tmp/a:b", "mailto:someone@example.com"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: a URL on the command line is not valid UTF-8; it was not opened\n"
            "quarl: a URL on the command line is longer than 65536 bytes; it was not opened\n");
  Heard heard;
  auto listening = in::listen(heard.listener());
  ASSERT_TRUE(listening);
  EXPECT_EQ(heard.urls,
            (std::vector<std::string>{"quarl-test://open/one", "mailto:someone@example.com"}));
}

}  // namespace
