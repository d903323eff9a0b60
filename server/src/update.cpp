/*
 * Brings the installed Oculet app up to the newest release its feed offers. `run` reads the app's
 * Info.plist, fetches the feed with curl, picks a release and passes it to `install`, which
 * downloads it into a work folder beside the app and swaps it in once size, signature and bundle
 * have been checked. The running hub is a separate process, so after the swap it is restarted on
 * its own unless asked otherwise. Most steps run system tools and report failure as a text in the
 * `std::expected` error, which ends the update at that step. No state is kept between calls; what
 * is on disk and which processes run is asked afresh.
 */
#include "update.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include "b64.h"
#include "common/text.h"
#include "hub.h"
#include "launch_agent.h"

namespace oculet_mcp::update {

namespace text = oculet::text;
namespace process = oculet::process;
using process::Command;
using process::Tool;

namespace {

constexpr std::string_view kHttps = "https://";

std::string shown(const fs::path& p) { return text::lossy(p.native()); }

// Flushing at once makes "downloading ..." appear before the long curl run, even when stdout is a
// pipe and would otherwise be buffered.
void print_out(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

std::string stripped(std::string_view bytes) { return std::string(text::trim(text::lossy(bytes))); }

// Every address handed to curl is https; the feed is not signed, so it never picks the scheme.
Command& curl_address(Command& c, std::string_view address) {
  // `--proto-redir` holds redirects to https too, which matters because both callers pass
  // `--location`. The `--` ends curl's options, so an address that starts with a dash isn't read
  // as one; callers must therefore add their own options before this call.
  return c.args({"--proto", "=https", "--proto-redir", "=https", "--"}).arg(std::string(address));
}

std::string element_name(std::string_view name) { return fmt::format("{}:{}", kFeedPrefix, name); }

// Finds the first opening tag written exactly as `<name>`, so a tag with attributes isn't matched.
// The result is a view into `item` and is valid only as long as that text.
std::optional<std::string_view> element(std::string_view item, std::string_view name) {
  std::string open = fmt::format("<{}>", name);
  std::string close = fmt::format("</{}>", name);
  std::size_t start = item.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  std::size_t end = item.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return text::trim(item.substr(start, end - start));
}

std::optional<std::string_view> attribute(std::string_view attributes, std::string_view name) {
  // The leading space keeps a name from matching the tail of a longer one: looking for `url` skips
  // `baseurl="..."`.
  std::string needle = fmt::format(" {}=\"", name);
  std::size_t start = attributes.find(needle);
  if (start == std::string_view::npos) return std::nullopt;
  start += needle.size();
  std::size_t end = attributes.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return attributes.substr(start, end - start);
}

// `from` must not be empty: an empty text is found at 0 every time and the loop would not end.
// Replaced text isn't scanned again, so "&amp;amp;" becomes "&amp;" and not "&".
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at; (at = s.find(from)) != std::string_view::npos;) {
    out.append(s.substr(0, at)).append(to);
    s.remove_prefix(at + from.size());
  }
  return out.append(s);
}

// Turns one feed item into a release, or into nothing when it names a channel or lacks a numeric
// version, a url or a signature. The display version, minimum system and length are optional.
std::optional<Release> release_of(std::string_view item) {
  if (item.find(fmt::format("<{}>", element_name("channel"))) != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t enclosure = item.find("<enclosure");
  if (enclosure == std::string_view::npos) return std::nullopt;
  std::string_view attributes = item.substr(enclosure);
  // Cutting at the end of the tag keeps attributes of later elements from being taken for those of
  // the enclosure.
  if (std::size_t end = attributes.find('>'); end != std::string_view::npos) {
    attributes = attributes.substr(0, end);
  }
  auto version_text = element(item, element_name("version"));
  std::optional<std::uint64_t> version;
  if (version_text) version = text::parse_u64(*version_text);
  auto url = attribute(attributes, "url");
  auto signature = attribute(attributes, element_name("edSignature"));
  if (!version || !url || !signature) return std::nullopt;

  Release r;
  r.version = *version;
  auto short_version = element(item, element_name("shortVersionString"));
  r.display_version = short_version ? std::string(*short_version) : std::to_string(*version);
  // Attribute values are XML text, so a query such as "?a=1&amp;b=2" has to become "?a=1&b=2"
  // before curl gets it.
  r.url = replace_all(*url, "&amp;", "&");
  r.signature = std::string(*signature);
  if (auto minimum = element(item, element_name("minimumSystemVersion"))) {
    r.minimum_system_version = std::string(*minimum);
  }
  // A length of 0 stands for "not known", whether the attribute is missing or isn't a number;
  // `install_in` then skips the size comparison.
  if (auto length = attribute(attributes, "length"))
    r.length = text::parse_u64(*length).value_or(0);
  return r;
}

// Asks the process to end; whether it does is the caller's to see.
void terminate(pid_t pid) {
  Command kill(Tool::kill);
  kill.args({"-TERM", std::to_string(pid)});
  (void)kill.output();
}

// Empty when sw_vers can't be run; `run` hands that text to `version_at_least` like any other
// version.
std::string system_version() {
  Command c(Tool::sw_vers);
  c.arg("-productVersion");
  auto out = c.output();
  if (!out) return "";
  return stripped(out->out);
}

// A missing or unreadable build counts as 0. In `run` that makes any release with a version above
// 0 an update; in `check_bundle` it fails against such a release.
std::uint64_t build_number(const std::optional<std::string>& text) {
  if (!text) return 0;
  return text::parse_u64(*text).value_or(0);
}

std::optional<fs::path> program_path() {
  std::error_code ec;
  fs::path p = fs::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

// For keys the update can't go on without. `plist_value` gives nothing for an empty value as well,
// so an empty key ends here with the same message as an absent one.
std::expected<std::string, std::string> required_key(const fs::path& app, std::string_view key) {
  auto value = plist_value(app, key);
  if (!value) {
    return std::unexpected(fmt::format("{} has no {} in its Info.plist", shown(app), key));
  }
  return std::move(*value);
}

// Reads the whole file into memory because the Ed25519 check in `verify_signature` takes the
// message in one piece. The error is an errno value.
std::expected<std::vector<std::uint8_t>, int> read_all(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before `close`, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

// What `run` learned before installing.
struct Installed {
  fs::path app;
  std::string display_version;
  // Base64 text as it stands in Info.plist; `verify_signature` decodes it.
  std::string public_key;
};

// Downloads, checks and swaps in the release inside the work folder; the menu-bar app is reopened
// whenever it was stopped, whatever became of the swap.
std::expected<void, std::string> install_in(const fs::path& work, const Installed& installed,
                                            const Release& release) {
  fs::path archive = work / "update.zip";
  Command download(Tool::curl);
  download.args({"--fail", "--silent", "--show-error", "--location", "--max-time", "600", "-o"})
      .arg(archive.native());
  curl_address(download, release.url);
  auto fetched = download.output();
  if (!fetched) return std::unexpected("can't run curl: " + fetched.error().message());
  if (!fetched->status.success()) {
    return std::unexpected(
        fmt::format("can't download {}: {}", release.url, stripped(fetched->err)));
  }

  auto bytes = read_all(archive);
  if (!bytes) return std::unexpected("can't read the download: " + text::os_error(bytes.error()));
  // A cheap check that names a truncated download plainly, before the signature check would report
  // it as a mismatch.
  if (release.length != 0 && release.length != bytes->size()) {
    return std::unexpected(fmt::format("the download is {} bytes, but the feed says {}",
                                       bytes->size(), release.length));
  }
  // The signature covers the archive's bytes, so it has to be checked before ditto unpacks
  // anything from them.
  if (auto verified = verify_signature(*bytes, installed.public_key, release.signature);
      !verified) {
    return verified;
  }

  fs::path unpacked = work / "unpacked";
  Command ditto(Tool::ditto);
  ditto.args({"-x", "-k"}).arg(archive.native()).arg(unpacked.native());
  if (auto done = run_step(ditto, "unpack the update"); !done) return done;
  std::error_code listed;
  auto new_app = find_app(unpacked, listed);
  if (listed)
    return std::unexpected("can't read the unpacked update: " + text::os_error(listed.value()));
  if (!new_app) return std::unexpected(std::string("the update holds no .app"));
  if (auto checked = check_bundle(installed.app, release, *new_app); !checked) return checked;

  // Comes after every check, so a refused update leaves the menu-bar app running. From here on no
  // early return is allowed, or the app would stay closed; failures go into `swapped` instead.
  bool was_running = quit_menu_bar_app(installed.app);
  std::expected<void, std::string> swapped;
  fs::path previous = work / "previous.app";
  // The swap is two renames: the current app goes to previous.app, then the new one takes its
  // path. Keeping the old bundle until the second rename succeeds is what makes it possible to
  // move it back.
  if (::rename(installed.app.c_str(), previous.c_str()) != 0) {
    swapped = std::unexpected("can't move the current app aside: " + text::os_error(errno));
  } else if (::rename(new_app->c_str(), installed.app.c_str()) != 0) {
    // Saved first because the rename that moves the old app back can change errno, and the message
    // is about the rename that failed.
    int err = errno;
    (void)::rename(previous.c_str(), installed.app.c_str());
    swapped = std::unexpected(fmt::format(
        "can't put the new app in place ({}); the current one is back", text::os_error(err)));
  }
  if (was_running) {
    Command open(Tool::open);
    open.arg(installed.app.native());
    (void)open.output();
  }
  return swapped;
}

std::expected<void, std::string> install(const Installed& installed, const Release& release,
                                         const std::optional<HubInfo>& hub, bool keep_hub) {
  // The url comes from the feed, so it is checked here before a folder is made or a byte is
  // fetched.
  if (!release.url.starts_with(kHttps)) {
    return std::unexpected(
        fmt::format("the release url {} isn't an https address; not downloading it", release.url));
  }
  print_out(fmt::format("downloading Oculet {}\n", release.display_version));
  fs::path parent = installed.app.parent_path();
  if (parent.empty()) return std::unexpected(std::string("the app has no parent folder"));

  // The work folder sits beside the app because `rename` can't cross file systems. The process id
  // in its name keeps two updaters running at once apart, and a leftover folder under the same
  // name is removed first.
  fs::path work = parent / fmt::format(".oculet-update-{}", ::getpid());
  std::error_code ignored;
  fs::remove_all(work, ignored);
  // This also tests whether the user may write next to the app, so a lack of permission shows up
  // before the download.
  if (::mkdir(work.c_str(), 0777) != 0) {
    return std::unexpected(
        fmt::format("can't write to {} ({}); install the update from Oculet's menu instead",
                    shown(parent), text::os_error(errno)));
  }
  auto outcome = install_in(work, installed, release);
  // Runs on success and on failure. After a successful swap it also deletes the old app, which
  // `install_in` left here as previous.app.
  fs::remove_all(work, ignored);
  if (!outcome) return outcome;

  print_out(fmt::format("installed Oculet {} at {} (was {})\n", release.display_version,
                        shown(installed.app), installed.display_version));
  if (!hub) return {};
  if (keep_hub) {
    print_out("the hub keeps running the old version until it restarts (--keep-hub)\n");
    return {};
  }
  // An error from here is returned although the new app is already in place; it concerns the hub
  // alone.
  return restart_hub(hub->version, release.display_version);
}

struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() { return Bn(BN_new()); }

Bn bn_word(unsigned long w) {
  Bn n = bn();
  BN_set_word(n.get(), w);
  return n;
}

}  // namespace

// Asks plutil for the raw value on standard output. A missing key, an unreadable plist and a blank
// value all come back as nothing, so callers can't tell them apart.
std::optional<std::string> plist_value(const fs::path& app, std::string_view key) {
  Command c(Tool::plutil);
  c.args({"-extract", key, "raw", "-o", "-"}).arg((app / "Contents/Info.plist").native());
  auto out = c.output();
  if (!out || !out->status.success()) return std::nullopt;
  std::string value = stripped(out->out);
  if (value.empty()) return std::nullopt;
  return value;
}

// Returns the usable items in feed order, without sorting; `run` does the choosing. An item
// without a closing tag reaches to the end of the feed.
std::vector<Release> parse_appcast(std::string_view feed) {
  constexpr std::string_view kOpen = "<item>";
  std::vector<Release> releases;
  for (std::size_t at = feed.find(kOpen); at != std::string_view::npos; at = feed.find(kOpen, at)) {
    at += kOpen.size();
    std::string_view item = feed.substr(at);
    if (std::size_t end = item.find("</item>"); end != std::string_view::npos) {
      item = item.substr(0, end);
    }
    if (auto release = release_of(item)) releases.push_back(std::move(*release));
  }
  return releases;
}

// Compares piece by piece as numbers, not as text: "10.9" against "10.15" compares 10 with 10,
// then 9 with 15, and gives false. A piece that isn't a number counts as 0.
bool version_at_least(std::string_view a, std::string_view b) {
  auto pieces = [](std::string_view v) {
    std::vector<std::uint64_t> out;
    for (;;) {
      std::size_t dot = v.find('.');
      out.push_back(text::parse_u64(v.substr(0, dot)).value_or(0));
      if (dot == std::string_view::npos) return out;
      v.remove_prefix(dot + 1);
    }
  };
  std::vector<std::uint64_t> x = pieces(a), y = pieces(b);
  std::size_t n = std::max(x.size(), y.size());
  // The shorter version is padded with zeros, so "14" and "14.0" are equal and the result is true,
  // while "13.5.1" against "13.5" is decided by 1 > 0.
  x.resize(n, 0);
  y.resize(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] > y[i];
  }
  return true;
}

// The order is the order of preference in `installed_app`. Without a home folder only the shared
// location is left.
std::vector<fs::path> app_locations(const char* home) {
  std::vector<fs::path> out{"/Applications/Oculet.app"};
  if (home) out.push_back(fs::path(home) / "Applications/Oculet.app");
  return out;
}

// A program that runs from inside a bundle updates that bundle; the listed locations count only
// for one that doesn't. The bundle found this way isn't inspected here, as `run` checks its
// identifier next.
std::expected<fs::path, std::string> installed_app(const std::optional<fs::path>& program,
                                                   std::span<const fs::path> locations) {
  constexpr std::string_view kInside = ".app/Contents/MacOS/";
  if (program) {
    const std::string& path = program->native();
    if (std::size_t at = path.find(kInside); at != std::string::npos) {
      // The 4 keeps ".app" itself: in "/Applications/Oculet.app/Contents/MacOS/x" the match is at
      // 20, and the first 24 characters are "/Applications/Oculet.app".
      return fs::path(path.substr(0, at + 4));
    }
  }
  for (const fs::path& app : locations) {
    std::error_code ec;
    if (fs::is_regular_file(app / "Contents/Info.plist", ec)) return app;
  }
  return std::unexpected(
      std::string("Oculet.app isn't installed in /Applications or ~/Applications"));
}

// Nothing when the status query fails or its answer has no "hub" text. The pid may be absent even
// when a version is known, so `restart_hub` tests it separately.
std::optional<HubInfo> hub_pid() {
  auto status = hub::query_status(hub::default_dir());
  if (!status) return std::nullopt;
  const std::string* name = (*status)["hub"].as_string();
  if (!name) return std::nullopt;
  HubInfo info;
  std::size_t space = name->rfind(' ');
  // The version is the last word of the name: "hub 1.4.0" gives "1.4.0", and a name without a
  // space is taken whole.
  info.version = space == std::string::npos ? *name : name->substr(space + 1);
  info.pid = (*status)["pid"].as_uint();
  return info;
}

// Recovers the x coordinate of the point an Ed25519 key encodes and returns the reason when there
// is none, or nothing when the key is a proper point. This lets `verify_signature` say what is
// wrong with a key instead of reporting a mismatch.
std::optional<std::string> point_fault(std::span<const std::uint8_t, 32> key) {
  // RFC 8032, 5.1.3: y is the little-endian number without the top bit, which is the sign of x.
  std::uint8_t big_endian[32];
  // `BN_bin2bn` reads the highest byte first, while the key stores it last. After the reversal the
  // sign bit is the top bit of byte 0 and must be cleared before the rest is read as y.
  std::reverse_copy(key.begin(), key.end(), big_endian);
  bool x_sign = (big_endian[0] & 0x80) != 0;
  big_endian[0] &= 0x7f;

  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
  Bn p = bn_word(1), y = bn(), d = bn(), u = bn(), v = bn(), t = bn(), x = bn(), e = bn();
  Bn one = bn_word(1);
  // p = 2^255 - 19: 1 shifted left by 255, less 19.
  BN_lshift(p.get(), p.get(), 255);
  BN_sub_word(p.get(), 19);
  BN_bin2bn(big_endian, sizeof big_endian, y.get());
  if (BN_cmp(y.get(), p.get()) >= 0) return "its y coordinate isn't below 2^255 - 19";

  // d = -121665 / 121666
  Bn num = bn_word(121665), den = bn_word(121666);
  // Division modulo p is multiplication by the inverse; subtracting the product from p then
  // supplies the minus sign.
  BN_mod_inverse(den.get(), den.get(), p.get(), ctx.get());
  BN_mod_mul(d.get(), num.get(), den.get(), p.get(), ctx.get());
  BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());

  // The curve equation -x^2 + y^2 = 1 + d x^2 y^2 solved for x^2 gives u / v, with u = y^2 - 1 and
  // v = d y^2 + 1.
  Bn y2 = bn();
  BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get());
  BN_mod_sub(u.get(), y2.get(), one.get(), p.get(), ctx.get());
  BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get());

  // x = u v^3 (u v^7)^((p-5)/8)
  Bn v3 = bn(), v7 = bn();
  BN_mod_sqr(t.get(), v.get(), p.get(), ctx.get());
  BN_mod_mul(v3.get(), t.get(), v.get(), p.get(), ctx.get());
  BN_mod_sqr(t.get(), v3.get(), p.get(), ctx.get());
  BN_mod_mul(v7.get(), t.get(), v.get(), p.get(), ctx.get());
  BN_mod_mul(t.get(), u.get(), v7.get(), p.get(), ctx.get());
  // e = (p - 5) / 8. The shift by 3 loses nothing because p leaves 5 when divided by 8.
  BN_copy(e.get(), p.get());
  BN_sub_word(e.get(), 5);
  BN_rshift(e.get(), e.get(), 3);
  BN_mod_exp(t.get(), t.get(), e.get(), p.get(), ctx.get());
  BN_mod_mul(x.get(), u.get(), v3.get(), p.get(), ctx.get());
  BN_mod_mul(x.get(), x.get(), t.get(), p.get(), ctx.get());

  // The candidate is right when v x^2 equals u. When it equals -u, x is off by a square root of
  // -1, which is put right below. With any other result u / v has no square root.
  Bn vx2 = bn(), minus_u = bn();
  BN_mod_sqr(vx2.get(), x.get(), p.get(), ctx.get());
  BN_mod_mul(vx2.get(), vx2.get(), v.get(), p.get(), ctx.get());
  BN_mod_sub(minus_u.get(), p.get(), u.get(), p.get(), ctx.get());
  if (BN_cmp(vx2.get(), u.get()) != 0) {
    if (BN_cmp(vx2.get(), minus_u.get()) != 0) {
      return "no x coordinate on the curve belongs to its y coordinate";
    }
    // The other root: x * 2^((p-1)/4), a square root of -1.
    Bn i = bn_word(2);
    BN_copy(e.get(), p.get());
    BN_sub_word(e.get(), 1);
    BN_rshift(e.get(), e.get(), 2);
    BN_mod_exp(i.get(), i.get(), e.get(), p.get(), ctx.get());
    BN_mod_mul(x.get(), x.get(), i.get(), p.get(), ctx.get());
  }
  // Zero has no negative counterpart, so a set sign bit makes the encoding invalid. It happens
  // with y = 1: u is 0, and so is x.
  if (BN_is_zero(x.get()) && x_sign) return "its x coordinate is 0, but its sign bit is set";
  return std::nullopt;
}

// Checks the app's key completely before looking at the signature, so an error tells whether the
// installed app or the update is at fault.
std::expected<void, std::string> verify_signature(std::span<const std::uint8_t> archive,
                                                  std::string_view public_key,
                                                  std::string_view signature) {
  auto key = b64::decode(text::trim(public_key));
  if (!key || key->size() != 32) {
    return std::unexpected(std::string("the app's SUPublicEDKey isn't a 32-byte base64 key"));
  }
  // The size test above is what allows a fixed span of 32 bytes over the decoded data.
  if (auto fault = point_fault(std::span<const std::uint8_t, 32>(key->data(), 32))) {
    return std::unexpected("the app's SUPublicEDKey is invalid: " + *fault);
  }
  auto sig = b64::decode(text::trim(signature));
  if (!sig || sig->size() != 64) {
    return std::unexpected(std::string("the update's signature isn't a 64-byte base64 signature"));
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()),
      EVP_PKEY_free);
  if (!pkey) {
    return std::unexpected(std::string("the app's SUPublicEDKey is invalid: OpenSSL refused it"));
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 hashes internally, so no digest is named and the archive goes in with one call.
  // OpenSSL returns 1 for a match and 0 or a negative number otherwise, hence the comparison with
  // 1 instead of a truth test.
  bool good =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), archive.data(), archive.size()) == 1;
  if (!good) {
    return std::unexpected(
        std::string("the update's EdDSA signature doesn't match the app's key; not installing it"));
  }
  return {};
}

std::expected<void, std::string> check_bundle(const fs::path& installed, const Release& release,
                                              const fs::path& new_app) {
  auto id = plist_value(new_app, "CFBundleIdentifier");
  // A bundle without an identifier compares unequal too and is refused.
  if (id != cli::kBundleId) {
    return std::unexpected(
        fmt::format("the update is {}, not Oculet", text::quoted(id.value_or(""))));
  }
  std::uint64_t build = build_number(plist_value(new_app, "CFBundleVersion"));
  // The signature covers the archive and not the version written beside it in the feed. An item
  // that says 120 but delivers build 118 is stopped here.
  if (build != release.version) {
    return std::unexpected(
        fmt::format("the update is build {}, but the feed says {}", build, release.version));
  }
  Command verify(Tool::codesign);
  verify.args({"--verify", "--deep", "--strict"}).arg(new_app.native());
  if (auto verified = run_step(verify, "verify the update's code signature"); !verified) {
    return verified;
  }
  auto team = team_of(new_app);
  if (!team) return std::unexpected(std::string("the update isn't signed by a developer team"));
  auto installed_team = team_of(installed);
  // The new app must have a team in any case; the two are compared only when the installed app has
  // one, so an installed app without a team can still be updated.
  if (installed_team && *installed_team != *team) {
    return std::unexpected(fmt::format("the update is signed by team {}, not {}; not installing it",
                                       *team, *installed_team));
  }
  return {};
}

// codesign prints these details to standard error, which is why `err` is searched. "not set" is
// what it prints for a signature without a team, and it counts as none.
std::optional<std::string> team_of(const fs::path& app) {
  constexpr std::string_view kTeam = "TeamIdentifier=";
  Command c(Tool::codesign);
  c.args({"-dv", "--verbose=2"}).arg(app.native());
  auto out = c.output();
  if (!out) return std::nullopt;
  std::string err = text::lossy(out->err);
  std::string_view rest = err;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(kTeam)) continue;
    std::string_view team = text::trim(line.substr(kTeam.size()));
    if (team.empty() || team == "not set") return std::nullopt;
    return std::string(team);
  }
  return std::nullopt;
}

// Tries launchctl first and falls back to ending the process when there is no LaunchAgent,
// OCULET_MCP_DIR is set or the kickstart fails. An error means that neither way worked.
std::expected<void, std::string> restart_hub(std::string_view hub_version,
                                             std::string_view new_version) {
  if (!std::getenv("OCULET_MCP_DIR") && proxy::launch_agent_plist()) {
    Command kickstart(Tool::launchctl);
    // `-k` ends the running instance before starting it again; without it launchctl would leave a
    // running hub as it is.
    kickstart.args({"kickstart", "-k"})
        .arg(cli::service_target())
        .stdout_(process::Stdio::null())
        .stderr_(process::Stdio::null());
    auto status = kickstart.status();
    if (status && status->success()) {
      print_out(fmt::format(
          "restarted the hub ({} → {}) through its LaunchAgent; agents and apps reconnect on their "
          "own\n",
          hub_version, new_version));
      return {};
    }
  }
  // Asked again because the hub seen at the start of `run` may have ended or been replaced during
  // the download.
  auto hub = hub_pid();
  // The pid comes from another process's answer. Zero would address the caller's own process
  // group, and a number beyond 32 bits could turn into a different pid in the cast.
  if (hub && hub->pid && *hub->pid > 0 &&
      *hub->pid <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    auto pid = static_cast<pid_t>(*hub->pid);
    // Signal 0 delivers nothing and merely tests for existence. ESRCH alone means the process is
    // gone; a refusal such as EPERM still shows that it exists.
    if (!(::kill(pid, 0) != 0 && errno == ESRCH)) {
      terminate(pid);
      print_out(fmt::format("stopped the hub ({}); the next agent call starts {}\n", hub_version,
                            new_version));
      return {};
    }
  }
  return std::unexpected(fmt::format(
      "the hub is running {}, and it couldn't be restarted; quit and reopen Oculet", hub_version));
}

// `label` completes the sentence "can't ...", so it has to be a verb phrase such as "unpack the
// update".
std::expected<void, std::string> run_step(const Command& command, std::string_view label) {
  auto out = command.output();
  if (!out) return std::unexpected(fmt::format("can't {}: {}", label, out.error().message()));
  if (!out->status.success()) {
    return std::unexpected(fmt::format("can't {}: {}", label, stripped(out->err)));
  }
  return {};
}

// Builds the regular expression `pgrep -f` matches against whole command lines. "/A/x.app" becomes
// "^/A/x\.app( |$)", which matches "/A/x.app --flag" but not "/A/x.app2", nor a command that
// merely mentions the path as an argument.
std::string command_line_pattern(std::string_view executable) {
  std::string pattern = "^";
  for (char c : executable) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "( |$)";
}

// Limited to the current user's processes by `-U`. The list is also empty when pgrep can't be run.
std::vector<pid_t> pids_of(const fs::path& executable) {
  Command c(Tool::pgrep);
  c.args({"-U", std::to_string(::getuid()), "-f", command_line_pattern(executable.native())});
  auto out = c.output();
  std::vector<pid_t> pids;
  if (!out) return pids;
  std::string_view rest = out->out;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = text::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    auto n = text::parse_u64(line);
    // `terminate` gets these numbers, so 0, which `kill` takes for a whole process group, and
    // values that don't fit a pid are dropped.
    if (n && !line.starts_with('+') && *n <= std::numeric_limits<std::uint32_t>::max() &&
        *n <= static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()) && *n > 0) {
      pids.push_back(static_cast<pid_t>(*n));
    }
  }
  return pids;
}

// True means the app was running when asked, not that it has ended: after 5 seconds of looking
// every 200 ms the wait is given up and the swap goes ahead. `install_in` uses the result to
// decide whether to reopen the app.
bool quit_menu_bar_app(const fs::path& app) {
  using namespace std::chrono_literals;
  fs::path executable = app / "Contents/MacOS/oculet-mcp-gui";
  std::vector<pid_t> pids = pids_of(executable);
  if (pids.empty()) return false;
  for (pid_t pid : pids) terminate(pid);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    if (pids_of(executable).empty()) break;
  }
  return true;
}

// Looks at the top level of the folder and takes the first .app in directory order, which isn't
// sorted. A folder that can't be opened is reported through `error`, so the caller can tell it
// from one without an app.
std::optional<fs::path> find_app(const fs::path& folder, std::error_code& error) {
  error.clear();
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) {
      error.clear();
      break;
    }
    if (it->path().extension() == ".app") return it->path();
  }
  return std::nullopt;
}

std::expected<void, std::string> run(std::span<const std::string> args, std::string_view usage) {
  bool check = false, keep_hub = false;
  // All options are read before anything else happens, so an unknown one stops the command without
  // side effects.
  for (const std::string& arg : args) {
    if (arg == "--check") {
      check = true;
    } else if (arg == "--keep-hub") {
      keep_hub = true;
    } else {
      return std::unexpected(fmt::format("unknown option {}\n{}", arg, usage));
    }
  }

  auto app = installed_app(program_path(), app_locations(std::getenv("HOME")));
  if (!app) return std::unexpected(app.error());
  auto id = plist_value(*app, "CFBundleIdentifier");
  if (!id) {
    return std::unexpected(
        fmt::format("{} has no {} in its Info.plist", shown(*app), "CFBundleIdentifier"));
  }
  if (*id != cli::kBundleId) {
    return std::unexpected(
        fmt::format("{} is {}, not Oculet ({})", shown(*app), *id, cli::kBundleId));
  }
  Installed installed{*app, "", ""};
  auto display = required_key(*app, "CFBundleShortVersionString");
  if (!display) return std::unexpected(display.error());
  installed.display_version = std::move(*display);
  // Unlike the keys around it, the build isn't required; see `build_number` for what a missing one
  // means.
  std::uint64_t build = build_number(plist_value(*app, "CFBundleVersion"));
  auto feed_url = required_key(*app, "SUFeedURL");
  if (!feed_url) return std::unexpected(feed_url.error());
  auto key = required_key(*app, "SUPublicEDKey");
  if (!key) return std::unexpected(key.error());
  installed.public_key = std::move(*key);

  if (!feed_url->starts_with(kHttps)) {
    return std::unexpected(fmt::format("the update feed {} isn't an https address", *feed_url));
  }
  Command fetch(Tool::curl);
  fetch.args({"--fail", "--silent", "--show-error", "--location", "--max-time", "30"});
  curl_address(fetch, *feed_url);
  auto feed = fetch.output();
  if (!feed) return std::unexpected("can't run curl: " + feed.error().message());
  if (!feed->status.success()) {
    return std::unexpected(
        fmt::format("can't fetch the update feed {}: {}", *feed_url, stripped(feed->err)));
  }

  std::string system = system_version();
  std::optional<Release> chosen;
  for (Release& r : parse_appcast(text::lossy(feed->out))) {
    if (r.minimum_system_version && !version_at_least(system, *r.minimum_system_version)) continue;
    // With `>=` the later of two items with the same version wins. Items that need a newer system
    // were passed over above, so an older release that still runs here can be chosen.
    if (!chosen || r.version >= chosen->version) chosen = std::move(r);
  }

  auto hub = hub_pid();
  // Compares display versions, as the hub reports no build number. No answering hub counts as not
  // behind.
  bool behind = hub && hub->version != installed.display_version;

  // Builds decide, not display versions, and the comparison is strict: an equal or older release
  // counts as up to date, so the app isn't downgraded.
  if (chosen && chosen->version > build) {
    if (check) {
      print_out(fmt::format(
          "Oculet {} is available; this Mac has {} ({}). Install it with: oculet-mcp update\n",
          chosen->display_version, installed.display_version, shown(*app)));
      return {};
    }
    return install(installed, *chosen, hub, keep_hub);
  }

  print_out(fmt::format("Oculet {} ({}) is up to date: {}\n", installed.display_version, build,
                        shown(*app)));
  if (!behind) return {};
  // Covers an app that is current while its hub is not, for example after an earlier update with
  // --keep-hub. With --check or --keep-hub the hub is left alone and the user is told.
  if (!check && !keep_hub) return restart_hub(hub->version, installed.display_version);
  print_out(fmt::format("the hub is still running {}; run oculet-mcp update to restart it on {}\n",
                        hub->version, installed.display_version));
  return {};
}

}  // namespace oculet_mcp::update
