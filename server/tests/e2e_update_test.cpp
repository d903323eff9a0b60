// `oculet-mcp update` run from inside a temporary Oculet.app: the feed and the archive served over
// TLS by python3 (a certificate made by openssl, trusted by real curl), releases zipped and signed
// by python3-cryptography, real pgrep and kill around a running menu-bar app, the real hub, and
// stand-ins for plutil, ditto, codesign, sw_vers, open and launchctl.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

namespace fs = std::filesystem;
namespace process = oculet::process;
using namespace std::chrono_literals;
using oculet_test::TempDir;
using oculet_test::write_file;

// The helper script for what the tests need around a release: it derives a public key, zips,
// signs, serves over https and plays a hub.
const fs::path kRelease = fs::path(OCULET_SOURCE_DIR) / "server/tests/peers/release.py";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using Keys = std::map<std::string, std::string>;

// The map keeps its keys sorted, so equal keys give equal bytes and a test can compare the
// installed Info.plist with plist(keys_). Values go in unescaped and so must be free of `<` and
// `&`.
std::string plist(const Keys& keys) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [k, v] : keys) out += fmt::format("<key>{}</key><string>{}</string>\n", k, v);
  return out + "</dict>\n</plist>\n";
}

// Output of a helper that must succeed, without its line feed.
std::string helper(const std::vector<std::string>& argv) {
  // The first item is the program and the rest are its arguments. The run may take 60 s.
  process::Command c(argv.at(0));
  c.args(std::span<const std::string>(argv).subspan(1));
  auto out = c.output(process::Clock::now() + 60s);
  EXPECT_TRUE(out && out->status.success()) << argv.at(1) << ": " << (out ? out->err : "");
  if (!out) return "";
  std::string text = out->out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string python(std::vector<std::string> args) {
  args.insert(args.begin(), {oculet_test::kPython, kRelease.string()});
  return helper(args);
}

void random_seed(const fs::path& path) {
  std::random_device random;
  std::string seed;
  // 32 raw bytes, the size of an Ed25519 seed. They may include zero bytes, so the file is binary
  // and is read by its length.
  for (int i = 0; i < 32; ++i) seed += static_cast<char>(random() & 0xff);
  write_file(path, seed);
}

// A child that is killed and waited for when dropped, even when its test stops half-way.
struct Owned {
  std::optional<process::Child> child;
  Owned() = default;
  Owned(Owned&&) = default;
  Owned& operator=(Owned&& other) noexcept {
    // Without this check, assigning an object to itself would kill the child it holds.
    if (this == &other) return *this;
    // The child held so far is ended before the new one takes its place; otherwise its process
    // would outlive the test.
    stop();
    child = std::move(other.child);
    return *this;
  }
  ~Owned() { stop(); }
  void stop() {
    if (!child) return;
    // SIGKILL can't be caught, so the wait that follows ends and reaps the process. The reset
    // makes a second stop(), such as the destructor's, do nothing.
    child->kill(SIGKILL);
    (void)child->wait();
    child.reset();
  }
  // Tells whether a child is held, not whether it still runs; that is what running() is for.
  explicit operator bool() const { return child.has_value(); }
  process::Child& operator*() { return *child; }
  process::Child* operator->() { return &*child; }
};

bool running(process::Child& child) {
  // No exit status yet means it runs. An error from try_wait counts as not running.
  auto state = child.try_wait();
  return state && !state->has_value();
}

// Whether the child ends within 10 s.
bool stops(process::Child& child) {
  oculet_test::Wakes wakes;
  // The end of the process is registered as a wake-up for the wait below.
  wakes.end_of(child.pid());
  return oculet_test::eventually([&] { return !running(child); }, 10s, wakes);
}

// What a release is made of; each refusal changes one thing.
struct ReleaseSpec {
  // The defaults make a release that the installed app accepts: build 42 over 41, the same
  // identifier and the same team. The build appears twice, in the app and in the feed, so that a
  // test can make them disagree.
  std::string id = "com.velmora.oculet-mcp";
  std::string app_build = "42";
  std::string feed_version = "42";
  std::string display = "0.2.0";
  std::string codesign = "verdict=valid\nteam=TEAMA\n";
  // Signs with other_seed_, whose public key the installed app doesn't have.
  bool other_key = false;
  bool change_a_byte = false;
  std::optional<std::string> length = std::nullopt;  // the archive's size when not given
  std::optional<std::string> url = std::nullopt;     // the served archive when not given
  std::optional<std::string> signature = std::nullopt;
};

// The constructor sets up the server, the keys and the installed app. A test then usually calls
// publish() to offer a release, update() to run the installed program, and calls() or
// expect_untouched() to see what happened.
class Update : public testing::Test {
 protected:
  Update() {
    // The certificate signs itself, so it can also serve as curl's list of trusted authorities.
    // The address is in subjectAltName because the feed's url names an IP address, which curl
    // looks up there.
    helper({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", (tmp_ / "tls.key").string(), "-out", cert_.string(), "-days", "1",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    fs::create_directories(root_);
    process::Command serve(oculet_test::kPython);
    serve.args(
        {kRelease.string(), "serve", root_.string(), cert_.string(), (tmp_ / "tls.key").string()});
    // The server prints its port on standard output, so that has to be a pipe.
    serve.stdin_(process::Stdio::null()).stdout_(process::Stdio::piped());
    auto child = serve.spawn();
    // Google Test's fatal assertions can't be used in a constructor, so this throws, and the test
    // is reported as failed.
    if (!child) throw std::runtime_error("can't start the https server");
    server_.child.emplace(std::move(*child));
    oculet_test::LineReader port(server_->stdout_fd());
    // Waiting for the port also means the server is up before a test uses it. If none comes within
    // 30 s the address gets port 0, and downloads fail.
    base_ = "https://127.0.0.1:" + port.next(30s).value_or("0");

    random_seed(seed_);
    random_seed(other_seed_);
    // The public key of seed_ goes into the installed app, so an archive signed with seed_ passes
    // and one signed with other_seed_ doesn't.
    key_ = python({"key", seed_.string()});
    // Filled in after base_ and key_, which it contains. Build 41 is the number that releases are
    // compared with.
    keys_ = {{"CFBundleIdentifier", "com.velmora.oculet-mcp"},
             {"CFBundleShortVersionString", "0.1.8"},
             {"CFBundleVersion", "41"},
             {"SUFeedURL", base_ + "/feed.xml"},
             {"SUPublicEDKey", key_}};
    make_app(app_, keys_, "verdict=valid\nteam=TEAMA\n");
    fs::create_directories(program_.parent_path());
    std::error_code linked;
    // A hard link avoids copying the program. It can fail, for example when the temporary folder
    // is on another file system, and then the file is copied.
    fs::create_hard_link(OCULET_MCP_PROGRAM, program_, linked);
    if (linked) fs::copy_file(OCULET_MCP_PROGRAM, program_);
    // A copy of sleep under the menu-bar app's name gives a real process whose command line starts
    // with a path inside the bundle.
    fs::copy_file("/usr/bin/sleep", gui_);
    // The macOS version that the update sees. UpToDateRestartsAHubThatIsBehind offers a release
    // for 15.0, which 14.6.1 is too old for.
    write_file(canned_ / "sw_vers.-productVersion.stdout", "14.6.1\n");
  }

  static void make_app(const fs::path& app, const Keys& keys, const std::string& codesign) {
    write_file(app / "Contents/Info.plist", plist(keys));
    // An empty `codesign` writes nothing, so an earlier verdict in the same app stays in force;
    // OnlyHttpsAddressesReachCurl changes the keys that way.
    if (!codesign.empty()) write_file(app / "Contents/fake-codesign", codesign);
  }

  // Zips, signs and serves a release, and writes the feed that offers it.
  void publish(const ReleaseSpec& r) {
    // The stage is emptied first, so nothing of an earlier release gets into the archive.
    fs::path stage = tmp_ / "stage";
    fs::remove_all(stage);
    make_app(stage / "Oculet.app",
             {{"CFBundleIdentifier", r.id},
              {"CFBundleShortVersionString", r.display},
              {"CFBundleVersion", r.app_build}},
             r.codesign);
    // The text lets a test tell the new file from the copy of sleep that was there before.
    write_file(stage / "Oculet.app/Contents/MacOS/oculet-mcp-gui", "new gui");
    fs::path archive = root_ / "update.zip";
    python({"zip", stage.string(), archive.string()});
    // value_or() evaluates its argument either way, so the archive is signed even when the case
    // brings a signature of its own. Signing comes before the change below, which is what makes
    // the signature stale.
    std::string signature = r.signature.value_or(
        python({"sign", (r.other_key ? other_seed_ : seed_).string(), archive.string()}));
    if (r.change_a_byte) {
      std::string bytes = read_file(archive);
      // Flips one bit in the middle. The size stays the same, so the length in the feed still fits
      // and the signature is what fails.
      bytes[bytes.size() / 2] ^= 0x20;
      write_file(archive, bytes);
    }
    // The feed offers build 40 first and the real release second, so taking the first entry would
    // be wrong. The old entry's archive doesn't exist and its signature is too short.
    feed(
        fmt::format("<?xml version=\"1.0\"?>\n<rss xmlns:su=\"urn:oculet-update\"><channel>\n"
                    "<item><title>old</title><su:version>40</su:version>"
                    "<enclosure url=\"{0}/old.zip\" su:edSignature=\"AAAA\"/></item>\n"
                    "<item><title>Oculet</title><su:version>{1}</su:version>"
                    "<su:shortVersionString>{2}</su:shortVersionString>"
                    "<enclosure url=\"{3}\" length=\"{4}\" su:edSignature=\"{5}\" "
                    "type=\"application/octet-stream\"/></item>\n</channel></rss>\n",
                    base_, r.feed_version, r.display, r.url.value_or(base_ + "/update.zip"),
                    r.length.value_or(std::to_string(fs::file_size(archive))), signature));
  }
  void feed(std::string_view text) { write_file(root_ / "feed.xml", text); }

  void start_gui() {
    process::Command gui(gui_.string());
    // The argument keeps the sleep alive and also puts a space after the path, which the pattern
    // below asks for.
    gui.arg("1000").stdin_(process::Stdio::null());
    auto child = gui.spawn();
    ASSERT_TRUE(child);
    gui_child_.child.emplace(std::move(*child));
    // A process that only names the executable in its arguments is not the menu-bar app.
    process::Command tail("/usr/bin/tail");
    tail.args({"-f", gui_.string()}).stdout_(process::Stdio::null());
    auto t = tail.spawn();
    ASSERT_TRUE(t);
    tail_.child.emplace(std::move(*t));
    // The pattern is tied to the start of the command line: "/…/oculet-mcp-gui 1000" matches,
    // while "/usr/bin/tail -f /…/oculet-mcp-gui" doesn't.
    ASSERT_TRUE(oculet_test::eventually([&] {
      return helper({"/usr/bin/pgrep", "-f", "^" + gui_.string() + " "}) != "";
    }));
  }

  // Runs the program inside the installed app, with a home folder of the test's own. By default
  // OCULET_MCP_DIR names a folder that isn't there, so no hub is found unless a test passes one.
  process::Output update(const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
    process::Command c(program_.string());
    c.arg("update").args(args);
    c.env("PATH", oculet_test::kFakeBin.string() + ":/usr/bin:/bin")
        .env("HOME", (tmp_ / "home").string())
        .env("OCULET_MCP_DIR", (tmp_ / "no-hub").string())
        .env("FAKE_TOOL_LOG", calls_.string())
        .env("FAKE_TOOL_CANNED", canned_.string())
        .env("CURL_CA_BUNDLE", cert_.string())
        .env_remove("OCULET_MCP_IDLE_EXIT");
    // Set last, so a test's value wins over the defaults above, as with OCULET_MCP_DIR or PATH.
    for (const auto& [k, v] : env) c.env(k, v);
    auto out = c.output(process::Clock::now() + 120s);
    EXPECT_TRUE(out);
    return out ? std::move(*out) : process::Output{};
  }

  std::vector<std::string> calls(std::string_view tool) const {
    std::vector<std::string> out;
    std::istringstream in(read_file(calls_));
    for (std::string line; std::getline(in, line);) {
      // Fields are separated by tabs, so the tab keeps a longer tool name from matching. Calls
      // pile up over the whole test unless the log is removed.
      if (line.starts_with(std::string(tool) + "\t")) out.push_back(line);
    }
    return out;
  }

  bool work_folder_left() const {
    // The update works in a hidden folder next to the app, so a leftover is looked for among the
    // neighbours of Oculet.app.
    for (const auto& entry : fs::directory_iterator(apps_)) {
      if (entry.path().filename().string().starts_with(".oculet-update-")) return true;
    }
    return false;
  }

  // The refusal leaves everything as it was.
  void expect_untouched(const process::Output& out, std::string_view error) {
    // `error` is the message without the "oculet-mcp: " in front and the line feed at the end. The
    // whole of standard error is compared, so an extra warning fails the check too.
    EXPECT_EQ(out.status.code(), 1);
    EXPECT_EQ(out.err, fmt::format("oculet-mcp: {}\n", error));
    EXPECT_EQ(read_file(app_ / "Contents/Info.plist"), plist(keys_));
    EXPECT_TRUE(fs::exists(program_));
    EXPECT_FALSE(work_folder_left());
    // Not every test starts the menu-bar app. Where one was started, a refusal must come before it
    // is asked to quit, and so nothing has to be reopened.
    if (gui_child_) {
      EXPECT_TRUE(running(*gui_child_));
    }
    EXPECT_TRUE(calls("open").empty());
  }

  // The paths below are built from this one in order, so it has to stay first. It is also
  // destroyed last, after the processes have been stopped.
  TempDir tmp_;
  fs::path apps_ = tmp_ / "Applications";
  fs::path app_ = apps_ / "Oculet.app";
  fs::path program_ = app_ / "Contents/MacOS/oculet-mcp";
  fs::path gui_ = app_ / "Contents/MacOS/oculet-mcp-gui";
  fs::path root_ = tmp_ / "www";
  fs::path cert_ = tmp_ / "tls.crt";
  fs::path seed_ = tmp_ / "seed";
  fs::path other_seed_ = tmp_ / "other-seed";
  fs::path calls_ = tmp_ / "calls";
  fs::path canned_ = tmp_ / "canned";
  std::string base_, key_;
  Keys keys_;
  Owned server_, gui_child_, tail_;
};

TEST_F(Update, InstallsANewerReleaseAndStopsTheHub) {
  publish({});
  start_gui();
  oculet_test::Hub hub;
  // This hub has a folder of its own, so the default is overridden to let the update find it.
  auto out = update({}, {{"OCULET_MCP_DIR", hub.dir().string()}});
  EXPECT_EQ(out.status.code(), 0) << out.err;
  EXPECT_EQ(out.out, fmt::format("downloading Oculet 0.2.0\n"
                                 "installed Oculet 0.2.0 at {} (was 0.1.8)\n"
                                 "stopped the hub (0.1.7); the next agent call starts 0.2.0\n",
                                 app_.string()));
  EXPECT_EQ(out.err, "");
  EXPECT_NE(read_file(app_ / "Contents/Info.plist").find("<string>0.2.0</string>"),
            std::string::npos);
  // The menu-bar program's file now comes from the archive, so the whole bundle was swapped and
  // not just its Info.plist.
  EXPECT_EQ(read_file(gui_), "new gui");
  EXPECT_FALSE(work_folder_left());
  EXPECT_FALSE(running(*gui_child_));
  // tail has the program's path among its arguments but isn't the app, so it must survive the
  // quitting of the app.
  EXPECT_TRUE(running(*tail_));
  EXPECT_EQ(calls("open"), std::vector<std::string>{"open\t" + app_.string()});
  // The update may return before the hub has ended, so this waits for it.
  EXPECT_TRUE(stops(hub.child()));
  // The archive was fetched with the feed's checks, the unpacked app verified and its team read.
  EXPECT_EQ(calls("ditto").size(), 1u);
  EXPECT_EQ(calls("codesign").size(), 3u);
}

TEST_F(Update, KeepHubLeavesTheHubAndCheckChangesNothing) {
  publish({});
  oculet_test::Hub hub;
  // A repeated option is accepted, and --check may be combined with --keep-hub.
  auto check =
      update({"--check", "--keep-hub", "--check"}, {{"OCULET_MCP_DIR", hub.dir().string()}});
  EXPECT_EQ(check.status.code(), 0) << check.err;
  EXPECT_EQ(check.out, fmt::format("Oculet 0.2.0 is available; this Mac has 0.1.8 ({}). Install "
                                   "it with: oculet-mcp update\n",
                                   app_.string()));
  EXPECT_EQ(read_file(app_ / "Contents/Info.plist"), plist(keys_));
  // No unpacking took place, so --check stops after reading the feed.
  EXPECT_TRUE(calls("ditto").empty());

  // The same release is now installed for real, which shows that the check left it available.
  auto out = update({"--keep-hub"}, {{"OCULET_MCP_DIR", hub.dir().string()}});
  EXPECT_EQ(out.status.code(), 0) << out.err;
  EXPECT_EQ(out.out, fmt::format("downloading Oculet 0.2.0\n"
                                 "installed Oculet 0.2.0 at {} (was 0.1.8)\n"
                                 "the hub keeps running the old version until it restarts "
                                 "(--keep-hub)\n",
                                 app_.string()));
  // The same process must still be there and also answer on its socket; a hub that hangs would
  // pass the first check alone.
  EXPECT_TRUE(running(hub.child()));
  EXPECT_TRUE(oculet_test::answers(hub.socket()));
  // No menu-bar app ran, so none is opened.
  EXPECT_TRUE(calls("open").empty());
}

TEST_F(Update, RefusalsLeaveTheInstalledAppAndTheMenuBarApp) {
  // Started once for all the cases: each refusal must leave it running for the next.
  start_gui();
  // Each case departs from a good release in one respect, so the message names the check that
  // caught it. The signature "AAAA" is valid base64 but gives 3 bytes instead of 64.
  struct Case {
    const char* name;
    ReleaseSpec release;
    std::string error;
  } cases[] = {
      {"another key",
       {.other_key = true},
       "the update's EdDSA signature doesn't match the app's key; not installing it"},
      {"a changed byte",
       {.change_a_byte = true},
       "the update's EdDSA signature doesn't match the app's key; not installing it"},
      {"a wrong length", {.length = "7"}, "the download is {size} bytes, but the feed says 7"},
      {"a short signature",
       {.signature = "AAAA"},
       "the update's signature isn't a 64-byte base64 signature"},
      {"another bundle",
       {.id = "com.other.\"app\""},
       "the update is \"com.other.\\\"app\\\"\", not Oculet"},
      {"another build", {.app_build = "41"}, "the update is build 41, but the feed says 42"},
      {"no team", {.codesign = "verdict=valid\n"}, "the update isn't signed by a developer team"},
      {"another team",
       {.codesign = "verdict=valid\nteam=TEAMB\n"},
       "the update is signed by team TEAMB, not TEAMA; not installing it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.release);
    std::string error = c.error;
    // The archive's size is known after publish(), so it is filled in here. With an archive of 900
    // bytes the text reads "the download is 900 bytes, but the feed says 7". The 6 is the length
    // of "{size}".
    if (auto at = error.find("{size}"); at != std::string::npos) {
      error.replace(at, 6, std::to_string(fs::file_size(root_ / "update.zip")));
    }
    expect_untouched(update({}), error);
  }

  // A failing code-signature check names the unpacked app in the work folder.
  publish({.codesign = "verdict=a sealed resource is missing or invalid\nteam=TEAMA\n"});
  auto out = update({});
  // The work folder's name has a part that can't be foretold, so the message is checked before and
  // after it.
  EXPECT_TRUE(out.err.starts_with("oculet-mcp: can't verify the update's code signature: " +
                                  apps_.string() + "/.oculet-update-"))
      << out.err;
  EXPECT_TRUE(out.err.ends_with("/unpacked/Oculet.app: a sealed resource is missing or invalid\n"))
      << out.err;
  // The message is cut out of the output itself: 12 characters of "oculet-mcp: " in front and a
  // line feed at the end, 13 in total. Its wording was checked above; this call adds the exit
  // status and the untouched app.
  expect_untouched(out, out.err.substr(12, out.err.size() - 13));

  // An archive that is no zip, signed as it is.
  write_file(tmp_ / "stage/junk", "not a zip");
  // publish() left its archive under this name, so it has to be overwritten.
  fs::copy_file(tmp_ / "stage/junk", root_ / "update.zip", fs::copy_options::overwrite_existing);
  // The signature fits the junk, so the update gets past that check and fails in ditto. The entry
  // has no length, and the update does without it.
  feed(
      fmt::format("<item><su:version>42</su:version><enclosure url=\"{}/update.zip\" "
                  "su:edSignature=\"{}\"/></item>",
                  base_, python({"sign", seed_.string(), (root_ / "update.zip").string()})));
  out = update({});
  EXPECT_TRUE(out.err.starts_with("oculet-mcp: can't unpack the update: ditto: ")) << out.err;
  expect_untouched(out, out.err.substr(12, out.err.size() - 13));
}

TEST_F(Update, KeysOfTheInstalledApp) {
  // The release is good throughout, so a refusal can come just from the keys of the installed app.
  publish({});
  struct Case {
    const char* name;
    std::string key;
    // No value means that the key is removed from the Info.plist.
    std::optional<std::string> value;
    std::string error;
  } cases[] = {
      {"short key", "SUPublicEDKey", "AAAA", "the app's SUPublicEDKey isn't a 32-byte base64 key"},
      {"key off the curve", "SUPublicEDKey", "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
       "the app's SUPublicEDKey is invalid: no x coordinate on the curve belongs to its y "
       "coordinate"},
      {"no identifier", "CFBundleIdentifier", std::nullopt,
       "{app} has no CFBundleIdentifier in its Info.plist"},
      {"another app", "CFBundleIdentifier", "com.other",
       "{app} is com.other, not Oculet "
       "(com.velmora.oculet-mcp)"},
      {"no version", "CFBundleShortVersionString", std::nullopt,
       "{app} has no CFBundleShortVersionString in its Info.plist"},
      {"no feed", "SUFeedURL", std::nullopt, "{app} has no SUFeedURL in its Info.plist"},
      {"no key", "SUPublicEDKey", std::nullopt, "{app} has no SUPublicEDKey in its Info.plist"},
  };
  Keys original = keys_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts again from the good keys, so the changes of the cases don't add up. The changed set
    // has to be in keys_ because expect_untouched() compares the file with it.
    keys_ = original;
    if (c.value) {
      keys_[c.key] = *c.value;
    } else {
      keys_.erase(c.key);
    }
    make_app(app_, keys_, "verdict=valid\nteam=TEAMA\n");
    std::string error = c.error;
    if (auto at = error.find("{app}"); at != std::string::npos) error.replace(at, 5, app_.string());
    expect_untouched(update({}), error);
  }
  // A build that is no number is 0, so the release is newer; a malformed plist has no keys.
  keys_ = original;
  keys_["CFBundleVersion"] = "abc";
  make_app(app_, keys_, "verdict=valid\nteam=TEAMA\n");
  // --check shows that the release counts as newer without installing it, which leaves the app in
  // place for the last step.
  EXPECT_EQ(update({"--check"}).out,
            fmt::format("Oculet 0.2.0 is available; this Mac has 0.1.8 ({}). Install it with: "
                        "oculet-mcp update\n",
                        app_.string()));
  write_file(app_ / "Contents/Info.plist", "<plist><dict><key>");
  EXPECT_EQ(
      update({}).err,
      fmt::format("oculet-mcp: {} has no CFBundleIdentifier in its Info.plist\n", app_.string()));
}

TEST_F(Update, AnInstalledAppWithoutATeamAcceptsAnyTeam) {
  // The verdict has no team line. With TEAMA there, a release from another team is refused, as the
  // refusals above show; here there is nothing to compare with.
  make_app(app_, keys_, "verdict=valid\n");
  publish({.codesign = "verdict=valid\nteam=SOMEONE\n"});
  auto out = update({});
  EXPECT_EQ(out.status.code(), 0) << out.err;
  // No line about a hub follows, since the default folder has none.
  EXPECT_EQ(out.out, fmt::format("downloading Oculet 0.2.0\ninstalled Oculet 0.2.0 at {} (was "
                                 "0.1.8)\n",
                                 app_.string()));
}

TEST_F(Update, OnlyHttpsAddressesReachCurl) {
  fs::path bin = tmp_ / "bin";
  fs::create_directories(bin);
  fs::create_symlink(oculet_test::kFakeBin / "fake-tool", bin / "curl");
  std::string path = bin.string() + ":" + oculet_test::kFakeBin.string() + ":/usr/bin:/bin";
  Keys original = keys_;
  // The first one would be read by curl as an option, not an address. The last shows that the
  // scheme is compared as written: capitals are refused too.
  for (std::string feed : {"-o/tmp/x", "http://127.0.0.1/feed.xml", "file:///etc/passwd",
                           "HTTPS://127.0.0.1/feed.xml"}) {
    keys_ = original;
    keys_["SUFeedURL"] = feed;
    make_app(app_, keys_, "verdict=valid\nteam=TEAMA\n");
    expect_untouched(update({}, {{"PATH", path}}),
                     fmt::format("the update feed {} isn't an https address", feed));
  }
  // Holds for the four addresses together, as the log was not cleared between them.
  EXPECT_TRUE(calls("curl").empty());

  // From here the real curl is back, because the feed itself must be fetched before the url of its
  // release can be refused.
  keys_ = original;
  make_app(app_, keys_, "");
  for (std::string url : {"-o/tmp/x", "http://127.0.0.1/update.zip", "file:///etc/passwd"}) {
    publish({.url = url});
    auto out = update({});
    // The refusal comes before the line that announces a download.
    EXPECT_EQ(out.out, "");
    expect_untouched(
        out, fmt::format("the release url {} isn't an https address; not downloading it", url));
  }

  // Real curl refuses a redirect away from https.
  keys_["SUFeedURL"] = base_ + "/redirect-http";
  make_app(app_, keys_, "");
  auto out = update({});
  // What follows is curl's own wording, so the comparison ends at its name.
  EXPECT_TRUE(
      out.err.starts_with(fmt::format("oculet-mcp: can't fetch the update feed {}/"
                                      "redirect-http: curl: ",
                                      base_)))
      << out.err;
  EXPECT_EQ(out.status.code(), 1);
}

TEST_F(Update, UpToDateRestartsAHubThatIsBehind) {
  // Build 41 is the installed one, so it is not an update. The release urls are placeholders that
  // are not fetched, as no entry qualifies.
  feed(
      "<rss><channel><item><su:version>41</su:version><enclosure url=\"https://x/a.zip\" "
      "su:edSignature=\"AAAA\"/></item>"
      // Newer, but for a newer Mac, and on a channel.
      "<item><su:version>50</su:version><su:minimumSystemVersion>15.0</su:minimumSystemVersion>"
      "<enclosure url=\"https://x/b.zip\" su:edSignature=\"AAAA\"/></item>"
      "<item><su:version>51</su:version><su:channel>beta</su:channel>"
      "<enclosure url=\"https://x/c.zip\" su:edSignature=\"AAAA\"/></item></channel></rss>");
  std::string up_to_date = fmt::format("Oculet 0.1.8 (41) is up to date: {}\n", app_.string());
  std::string hint =
      "the hub is still running 0.1.7; run oculet-mcp update to restart it on 0.1.8\n";
  // No hub: nothing more.
  auto out = update({});
  EXPECT_EQ(out.out, up_to_date);
  EXPECT_EQ(out.status.code(), 0);

  oculet_test::Hub hub;
  std::vector<std::pair<std::string, std::string>> env{{"OCULET_MCP_DIR", hub.dir().string()}};
  // Either option leaves the running hub alone and prints the hint instead.
  for (const auto& options :
       {std::vector<std::string>{"--keep-hub"}, std::vector<std::string>{"--check"}}) {
    out = update(options, env);
    EXPECT_EQ(out.out, up_to_date + hint);
    EXPECT_EQ(out.status.code(), 0);
  }
  EXPECT_TRUE(running(hub.child()));
  // The LaunchAgent is not asked while OCULET_MCP_DIR is set.
  write_file(tmp_ / "home/Library/LaunchAgents/com.velmora.oculet-mcp.daemon.plist", "<plist/>");
  // Without options the hub is restarted even though there is nothing to install, because its
  // version differs from the installed app's.
  out = update({}, env);
  EXPECT_EQ(out.out, up_to_date + "stopped the hub (0.1.7); the next agent call starts 0.1.8\n");
  EXPECT_EQ(out.status.code(), 0) << out.err;
  EXPECT_TRUE(stops(hub.child()));
  EXPECT_TRUE(calls("launchctl").empty());

  // A feed that is no appcast offers nothing.
  feed("<html>not a feed</html>");
  EXPECT_EQ(update({}).out, up_to_date);
}

TEST_F(Update, AHubWithoutAUsablePidIsNotRestarted) {
  // An empty feed offers nothing, so the update goes straight on to the hub.
  feed("");
  fs::path dir = tmp_ / "fake-hub";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all);
  // A process id that no longer names a process.
  auto gone = process::Command("/bin/true").spawn();
  ASSERT_TRUE(gone);
  // The pid is read while the child is still held; after the wait it no longer belongs to a
  // process.
  pid_t dead = gone->pid();
  (void)gone->wait();
  // No pid, zero, a negative number, text, a number beyond 32 bits and a dead process. To kill(),
  // 0 and negative numbers mean process groups, and 4294967297 cut to 32 bits would be 1, the
  // system's first process.
  for (const std::string& pid :
       std::vector<std::string>{"", ",\"pid\":0", ",\"pid\":-4", ",\"pid\":\"12\"",
                                ",\"pid\":4294967297", fmt::format(",\"pid\":{}", dead)}) {
    SCOPED_TRACE(pid);
    // The former round's socket file would keep the new hub from binding to the same path.
    fs::remove(dir / "hub.sock");
    // Declared inside the loop, so this round's hub is killed before the next one starts.
    Owned hub;
    process::Command serve(oculet_test::kPython);
    serve.args({kRelease.string(), "hub", (dir / "hub.sock").string(),
                "{\"hub\":\"oculet-mcp 0.1.6\"" + pid + "}"});
    serve.stdin_(process::Stdio::null()).stdout_(process::Stdio::piped());
    auto child = serve.spawn();
    ASSERT_TRUE(child);
    hub.child.emplace(std::move(*child));
    // The script says "ready" once it can be asked, so the update doesn't come too early and miss
    // the hub.
    ASSERT_EQ(oculet_test::LineReader(hub->stdout_fd()).next(30s), "ready");
    auto out = update({}, {{"OCULET_MCP_DIR", dir.string()}});
    // The app itself is fine, and standard output says so; the trouble with the hub goes to
    // standard error and makes the exit status 1.
    EXPECT_EQ(out.out, fmt::format("Oculet 0.1.8 (41) is up to date: {}\n", app_.string()));
    EXPECT_EQ(out.err,
              "oculet-mcp: the hub is running 0.1.6, and it couldn't be restarted; quit and reopen "
              "Oculet\n");
    EXPECT_EQ(out.status.code(), 1);
    EXPECT_TRUE(calls("kill").empty());
  }
}

// With OCULET_MCP_DIR absent, the hub of the default directory is restarted through the
// LaunchAgent when launchctl manages it, else stopped. Serial with every test that uses that
// directory.
TEST_F(Update, TheDefaultHubRestartsThroughItsLaunchAgent) {
  // Taken before anything else and released last, since the folder below is shared by whatever
  // runs for this user.
  oculet_test::DefaultHubLock lock;
  fs::path dir = fmt::format("/tmp/oculet-mcp-{}", ::getuid());
  // A hub that is already there may be the developer's own, so the test is skipped rather than
  // stopping it.
  if (oculet_test::answers(dir / "hub.sock")) GTEST_SKIP() << "a hub already runs in " << dir;
  feed("");
  write_file(tmp_ / "home/Library/LaunchAgents/com.velmora.oculet-mcp.daemon.plist", "<plist/>");
  std::string up_to_date = fmt::format("Oculet 0.1.8 (41) is up to date: {}\n", app_.string());
  // The -k makes launchctl kill the running service before starting it again, and the target names
  // the user's own login session by uid.
  std::string kickstart =
      fmt::format("launchctl\tkickstart\t-k\tgui/{}/com.velmora.oculet-mcp.daemon", ::getuid());

  {
    Owned hub;
    process::Command daemon(OCULET_MCP_PROGRAM);
    // The daemon is told the default folder outright. The idle limit is removed so that an
    // inherited one can't end the hub during the test.
    daemon.arg("daemon").env("OCULET_MCP_DIR", dir.string()).env_remove("OCULET_MCP_IDLE_EXIT");
    daemon.stdin_(process::Stdio::null()).stderr_(process::Stdio::null());
    auto child = daemon.spawn();
    ASSERT_TRUE(child);
    hub.child.emplace(std::move(*child));
    ASSERT_TRUE(oculet_test::comes_up(dir / "hub.sock", hub.child->pid(), 10s));

    // update() can't be used here: it sets OCULET_MCP_DIR, and its extra variables can replace a
    // value but not take one away.
    auto run = [&] {
      process::Command u(program_.string());
      u.arg("update")
          .env("PATH", oculet_test::kFakeBin.string() + ":/usr/bin:/bin")
          .env("HOME", (tmp_ / "home").string())
          .env_remove("OCULET_MCP_DIR")
          .env("FAKE_TOOL_LOG", calls_.string())
          .env("FAKE_TOOL_CANNED", canned_.string())
          .env("CURL_CA_BUNDLE", cert_.string());
      auto o = u.output(process::Clock::now() + 120s);
      EXPECT_TRUE(o);
      return o ? std::move(*o) : process::Output{};
    };
    auto out = run();
    EXPECT_EQ(out.out, up_to_date +
                           "restarted the hub (0.1.7 → 0.1.8) through its LaunchAgent; agents and "
                           "apps reconnect on their own\n");
    EXPECT_EQ(out.status.code(), 0) << out.err;
    EXPECT_EQ(calls("launchctl"), std::vector<std::string>{kickstart});
    EXPECT_TRUE(running(*hub));

    // launchctl fails: the hub is stopped instead.
    write_file(canned_ / "launchctl.kickstart.status", "1");
    out = run();
    EXPECT_EQ(out.out, up_to_date + "stopped the hub (0.1.7); the next agent call starts 0.1.8\n");
    EXPECT_EQ(out.status.code(), 0) << out.err;
    // The second run tried launchctl again before it fell back to stopping the hub.
    EXPECT_EQ(calls("launchctl"), (std::vector<std::string>{kickstart, kickstart}));
    EXPECT_TRUE(stops(*hub));
  }
}

TEST_F(Update, FailedSwapsPutTheOldAppBackAndReopenIt) {
  // One release serves both cases, since the first failure leaves the old app installed and the
  // update still on offer.
  publish({});
  start_gui();
  struct Case {
    // Where the failing rename starts from: the installed app for the first move, the unpacked one
    // for the second.
    std::string fail_from;
    std::string error;
  } cases[] = {
      {app_.string(), "can't move the current app aside: Permission denied"},
      {"/unpacked/Oculet.app",
       "can't put the new app in place (Permission denied); the current one is back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_from);
    // Clears the log so that the count of `open` covers this case alone.
    fs::remove(calls_);
    // The preloaded library makes the chosen rename fail. Under AddressSanitizer a library loaded
    // ahead of its runtime would stop the program at its start, so that check is turned off.
    auto out = update({}, {{"LD_PRELOAD", OCULET_RENAME_SHIM},
                           {"OCULET_TEST_FAIL_RENAME", c.fail_from},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    EXPECT_EQ(out.status.code(), 1);
    EXPECT_EQ(out.out, "downloading Oculet 0.2.0\n");
    EXPECT_EQ(out.err, "oculet-mcp: " + c.error + "\n");
    EXPECT_EQ(read_file(app_ / "Contents/Info.plist"), plist(keys_));
    EXPECT_FALSE(work_folder_left());
    EXPECT_FALSE(running(*gui_child_));
    EXPECT_EQ(calls("open"), std::vector<std::string>{"open\t" + app_.string()});
    // The reopened app, as open would have started it.
    gui_child_.child.reset();
    // start_gui() puts its new tail straight into the inner child, past Owned's own cleanup, so
    // the old one is stopped here first.
    tail_.stop();
    start_gui();
  }
}

}  // namespace
