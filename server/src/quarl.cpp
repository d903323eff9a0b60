/*
 * Drives a Quarl app without keeping it running: a session stores recorded events, a virtual clock
 * and a window choice, and run_app starts the program anew with them whenever a tree or an image
 * is needed. The child writes its result into the session's private folder, from where it is read
 * back. read_tree is the centre: it runs the app, converts the JSON and leaves tree and title in
 * the session, where the other methods pick them up. Its cache holds while event count, clock and
 * window stay the same, so code that changes the events in another way must reset it. start builds
 * the session, proves it with a first read and registers it.
 */
#include "quarl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>

#include "common/io.h"
#include "common/process.h"
#include "common/text.h"
#include "temp.h"
#include "tool_run.h"

namespace oculet_mcp::quarl {
namespace {

namespace process = oculet::process;
namespace text = oculet::text;

// Numbers the sessions of this process; together with the process id it keeps their folder names
// apart. Atomic, so two starts at the same time can't draw the same number.
std::atomic<std::uint64_t> session_counter{0};

std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

// Milliseconds are the unit wait() takes, so three decimals lose nothing of a wait: 1234 ms
// reaches the app as "1.234".
std::string three_decimals(double seconds) { return fmt::format("{:.3f}", seconds); }

// The whole file, never through a link planted in its place; an errno value on failure.
std::expected<std::string, int> read_whole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Kept before close(), which may set errno itself.
      int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
  }
  ::close(fd);
  return out;
}

// Replaces the file's contents; a link in its place is refused, not followed.
std::expected<void, int> write_whole(const fs::path& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno);
  auto written = oculet::io::write_all(fd, data);
  // A failed close can be the first sign that data was not stored, so it counts as a failure, but
  // an earlier write error is the one reported.
  if (::close(fd) != 0 && written) return std::unexpected(errno);
  return written;
}

// The lines of a child's output, decoded, trimmed, empty ones left out.
std::vector<std::string> lines_of(const std::string& output) {
  // The views point into `decoded`, which must outlive the loop; the vector gets copies. "a\n\n b
  // " gives "a" and "b": the blank line is skipped and the last one needs no line feed.
  std::vector<std::string> lines;
  std::string decoded = text::lossy(output);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = text::trim(rest.substr(0, nl));
    if (!line.empty()) lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return lines;
}

// Whether a program's output reads as a Quarl app's window listing: one window key a line, each
// line ended, nothing around the keys. Anything else (a usage text, a greeting) lists no windows.
bool window_listing(std::string_view out) {
  // Empty output passes, as a listing of no windows. For the rest, the final line feed checked
  // here is what lets the loop below use find() without a test for npos.
  if (!out.empty() && out.back() != '\n') return false;
  if (!text::valid_utf8(out)) return false;
  for (std::string_view rest = out; !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    if (line.empty()) return false;
    for (const char c : line) {
      // The cast keeps the bytes of non-ASCII characters above the space; as a signed char they
      // would be negative and refused. "main\nsettings\n" passes, "usage: app\n" fails at its
      // space.
      if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
    }
  }
  return true;
}

// The last line of standard error that says something, the framework's own diagnostics aside.
std::string error_line(const std::string& err) {
  std::vector<std::string> lines = lines_of(err);
  // Searches from the end: "no display\nquarl: stopped\n" gives "no display". When only "quarl: "
  // lines were written, the fixed text below stands in.
  auto said = std::ranges::find_if(lines.rbegin(), lines.rend(),
                                   [](const std::string& l) { return !l.starts_with("quarl: "); });
  return said == lines.rend() ? std::string("no error output") : *said;
}

// Halves away from zero; beyond the range of the type, its end.
long long whole(double v) {
  double r = std::round(v);
  if (std::isnan(r)) return 0;
  // As a double this constant is 2^63, one more than the type holds, so >= is needed: converting
  // that value would be undefined. NaN is handled first because it fails every comparison here and
  // would reach the cast.
  if (r >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return static_cast<long long>(r);
}

// The name goes into target ids and JSON, so a file name that is empty or not UTF-8 is replaced by
// "quarl".
std::string app_name(const fs::path& program) {
  std::string name = program.filename().string();
  if (name.empty() || !text::valid_utf8(name)) return "quarl";
  return name;
}

}  // namespace

QuarlSession::QuarlSession(fs::path program, std::vector<std::string> args, Pairs env,
                           fs::path folder, std::optional<std::string> window,
                           std::chrono::milliseconds run_limit)
    : program_(std::move(program)),
      args_(std::move(args)),
      env_(std::move(env)),
      folder_(std::move(folder)),
      window_(std::move(window)),
      run_limit_(run_limit) {}

// The session owns its folder, with the script, tree and image in it. The error_code overload is
// used because an exception leaving a destructor would end the program.
QuarlSession::~QuarlSession() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// Every child of the session passes through here, which gives it an empty standard input and a
// deadline counted from this call. A nonzero exit is no failure at this level; the callers judge
// the status.
backend::Result<process::Output> QuarlSession::run(const process::Command& command) const {
  process::Command bounded = command;
  bounded.stdin_(process::Stdio::null());
  auto out = bounded.output(process::Clock::now() + run_limit_);
  if (!out) return fail(fmt::format("can't run {}: {}", program_.string(), out.error().message()));
  // The app was killed at the limit.
  if (out->timed_out) {
    return fail(
        fmt::format("Quarl didn't finish within {} s", tool_run::whole_seconds(run_limit_)));
  }
  return std::move(*out);
}

// `extra` says what to produce and where; the rest of the command line comes from the session's
// state. Success means only that the app exited with 0, so callers still have to check that the
// file they asked for exists.
backend::Result<void> QuarlSession::run_app(const std::vector<std::string>& extra, double scale) {
  json::Object script;
  script["events"] = json::Array(events_.begin(), events_.end());
  if (displays_) {
    script["displays"] = json::Array{json::Object{
        {"frame", json::Array{0, 0, 1280, 800}}, {"id", 1}, {"primary", true}, {"scale", 2}}};
  }
  fs::path script_path = folder_ / "script.json";
  if (auto written = write_whole(script_path, json::dump(script)); !written) {
    return fail(fmt::format("can't write the script: {}", text::os_error(written.error())));
  }

  process::Command command(program_.string());
  command.args(std::span<const std::string>(args_));
  for (const auto& [name, value] : env_) command.env(name, value);
  if (window_) command.arg("--window").arg(*window_);
  if (theme_) command.arg("--theme").arg(*theme_);
  if (size_) {
    command.arg("--size").arg(
        fmt::format("{}x{}", text::decimal_text(size_->first), text::decimal_text(size_->second)));
  }
  // The script is written on each run but passed only when it holds events or displays, so an
  // untouched session with one window starts without the option.
  if (!events_.empty() || displays_) command.arg("--script").arg(script_path.string());
  command.arg("--scale").arg(text::decimal_text(scale));
  command.args(std::span<const std::string>(extra));
  auto out = run(command);
  if (!out) return std::unexpected(std::move(out.error()));
  if (out->status.success()) return {};
  return fail(fmt::format("Quarl exited with {}: {}", out->status.text(), error_line(out->err)));
}

// Asks the program for its window keys and remembers the answer for as long as the file's device,
// inode, size and times stay the same. A nonzero exit or output that is no listing gives an empty
// list, not an error.
backend::Result<std::vector<std::string>> QuarlSession::list_windows() {
  // A binary rebuilt in place has a new inode or times; one that cannot be read is listed again.
  struct stat st {};
  const bool known = ::stat(program_.c_str(), &st) == 0;
  const std::array<std::int64_t, 5> identity{static_cast<std::int64_t>(st.st_dev),
                                             static_cast<std::int64_t>(st.st_ino), st.st_size,
                                             st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec,
                                             st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec};
  if (known && listing_ && listing_->first == identity) return listing_->second;
  process::Command command(program_.string());
  // A program that is no Quarl app may take the option for a file to write: in the session's
  // folder, that file goes with the session.
  command.args(std::span<const std::string>(args_)).arg("--list-windows").cwd(folder_.string());
  auto out = run(command);
  if (!out) return std::unexpected(std::move(out.error()));
  std::vector<std::string> keys;
  if (out->status.success() && window_listing(out->out)) keys = lines_of(out->out);
  // An empty list is remembered too, so a program that lists nothing isn't asked again until its
  // file changes. A run that failed or timed out has returned above and is tried again next time.
  if (known) listing_.emplace(identity, keys);
  return keys;
}

// Gives a pointer into the session's cache: it holds until the cache is replaced or reset, so
// callers copy what they keep. On failure the title and the cache stay as they were.
backend::Result<const TreeCache*> read_tree(QuarlSession& s) {
  if (s.cache_ && s.cache_->events == s.events_.size() && s.cache_->clock == s.clock_ &&
      s.cache_->window == s.window_) {
    return &*s.cache_;
  }
  fs::path tree_path = s.folder_ / "tree.json";
  // A tree left by an earlier run must not pass for this one's.
  std::error_code ignored;
  fs::remove(tree_path, ignored);
  auto ran = s.run_app({"--tree", tree_path.string(), "--at", three_decimals(s.clock_)}, 1);
  if (!ran) return std::unexpected(std::move(ran.error()));
  auto contents = read_whole(tree_path);
  if (!contents)
    return fail(fmt::format("Quarl wrote no tree: {}", text::os_error(contents.error())));
  auto file = json::parse(*contents);
  if (!file) return fail(fmt::format("bad tree JSON from Quarl: {}", file.error().to_string()));
  auto converted = convert(*file, s.window_.value_or("main"), false);
  if (!converted) return std::unexpected(std::move(converted.error()));
  // `title` points into the parsed file, so it is copied into the session before the file is moved
  // into the cache below.
  const std::string* title = (*file)["title"].as_string();
  s.title_ = title ? *title : std::string();
  s.cache_ = TreeCache{std::move(converted->root),    s.window_,        std::move(*file),
                       std::move(converted->targets), s.events_.size(), s.clock_};
  return &*s.cache_;
}

// Switches the session for good, but only once its events have replayed in the new window. No
// window, or "main", means the one the session already has, even if that is "settings".
backend::Result<void> QuarlSession::select_window(const backend::Window& window) {
  if (!window || *window == "main" || window == window_) return {};
  std::optional<std::string> previous = std::exchange(window_, *window);
  // This read is the trial: it runs the app with the new window and all events so far. If it
  // fails, the previous window returns, and the title needs no repair because a failed read
  // doesn't touch it.
  auto read = read_tree(*this);
  if (read) return {};
  window_ = std::move(previous);
  cache_.reset();
  return fail(fmt::format(
      "this session's actions don't replay in window {} ({}). Launch a separate session with "
      "window: {} to drive it.",
      text::quoted(*window), read.error(), text::quoted(*window)));
}

backend::Result<json::Value> QuarlSession::info() {
  // Read first for its side effect: it fills title_, which is used below.
  auto read = read_tree(*this);
  if (!read) return std::unexpected(std::move(read.error()));
  return json::Object{
      {"protocol", 1},
      {"appId", app_name(program_)},
      {"name", title_},
      {"platform", "quarl"},
      {"simulator", false},
      {"toolkits", json::Array{"quarl"}},
      {"capabilities", json::Array{"tree", "screenshot", "press", "pressAt", "fill", "key", "focus",
                                   "scroll", "appearance", "resize"}},
  };
}

backend::Result<std::vector<json::Value>> QuarlSession::windows() {
  auto keys = list_windows();
  if (!keys) return std::unexpected(std::move(keys.error()));
  std::vector<json::Value> out;
  // With several windows the keys serve as titles and the frames are left at their default, since
  // learning more would take a run per window. With one or none, the tree supplies title and
  // frame.
  if (keys->size() > 1) {
    const std::string& shown = window_ ? *window_ : keys->front();
    for (const std::string& key : *keys) {
      out.push_back(json::Object{
          {"id", key}, {"title", key}, {"key", key == shown}, {"frame", tree::Frame{}.to_value()}});
    }
    return out;
  }
  auto read = read_tree(*this);
  if (!read) return std::unexpected(std::move(read.error()));
  out.push_back(json::Object{{"id", window_.value_or("main")},
                             {"title", title_},
                             {"key", true},
                             {"frame", (*read)->root.frame.to_value()}});
  return out;
}

backend::Result<backend::Tree> QuarlSession::tree(const backend::Window& window) {
  if (auto chosen = select_window(window); !chosen) return std::unexpected(chosen.error());
  auto read = read_tree(*this);
  if (!read) return std::unexpected(std::move(read.error()));
  return backend::Tree{(*read)->root.id, (*read)->root};
}

// Unlike tree(), looks at another window without switching to it. Here "main" is taken literally:
// in a session showing "settings" it reads the main window.
backend::Result<backend::Tree> QuarlSession::peek_tree(const backend::Window& window) {
  if (!window || *window == window_.value_or("main")) return tree(window);
  // The session's own window, tree and title are put back whatever the read gave.
  std::optional<std::string> kept_window = std::exchange(window_, *window);
  std::optional<TreeCache> kept_cache = std::exchange(cache_, std::nullopt);
  std::string kept_title = title_;
  auto read = read_tree(*this);
  // The tree is copied out now because `read` points into cache_, which is overwritten when the
  // kept one goes back.
  backend::Result<backend::Tree> out =
      read ? backend::Result<backend::Tree>(backend::Tree{(*read)->root.id, (*read)->root})
           : std::unexpected(std::move(read.error()));
  window_ = std::move(kept_window);
  cache_ = std::move(kept_cache);
  title_ = std::move(kept_title);
  return out;
}

// Cuts the recorded events back to the mark, so the next run replays fewer of them. With no events
// added since the mark nothing changes, and the clock keeps any waiting done meanwhile.
void QuarlSession::undo_to(const Mark& mark) {
  if (events_.size() <= mark.events) return;
  events_.resize(mark.events);
  clock_ = mark.clock;
  // Needed because the cache compares only the number of events: undoing one of three and adding a
  // different one gives three again, and the old tree could pass for the new one.
  cache_.reset();
}

backend::Result<backend::Tree> QuarlSession::tree_a11y(const backend::Window& window) {
  if (auto chosen = select_window(window); !chosen) return std::unexpected(chosen.error());
  auto read = read_tree(*this);
  if (!read) return std::unexpected(std::move(read.error()));
  // Converts the JSON kept from the last read a second time with the other flag, so no further run
  // of the app is needed.
  auto converted = convert((*read)->file, (*read)->window.value_or("main"), true);
  if (!converted) return std::unexpected(std::move(converted.error()));
  std::string id = converted->root.id;
  return backend::Tree{std::move(id), std::move(converted->root)};
}

backend::Result<backend::Png> QuarlSession::screenshot(const backend::Window& window,
                                                       const backend::NodeId& node) {
  return screenshot_with(window, node, json::Value::object());
}

backend::Result<backend::Png> QuarlSession::screenshot_with(const backend::Window& window,
                                                            const backend::NodeId& node,
                                                            const json::Value& options) {
  double scale = options["scale"].as_number().value_or(1);
  if (auto chosen = select_window(window); !chosen) return std::unexpected(chosen.error());
  fs::path snap = folder_ / "snap.png";
  std::error_code ignored;
  // An image from an earlier screenshot must not be returned if this run writes none.
  fs::remove(snap, ignored);
  backend::Result<void> ran;
  if (!node) {
    ran = run_app({"--snap", snap.string(), "--at", three_decimals(clock_)}, scale);
  } else {
    // The element's frame comes from the tree at the same events and clock as the image, so the
    // crop matches what is drawn. `found` points into the cache, which run_app leaves alone.
    auto read = read_tree(*this);
    if (!read) return std::unexpected(std::move(read.error()));
    const tree::Node& root = (*read)->root;
    const tree::Node* found = root.id == *node ? &root : nullptr;
    for (std::size_t i = 0; !found && i < root.children.size(); ++i) {
      found = find_node(root.children[i], *node);
    }
    if (!found)
      return fail(fmt::format("no element with id {}; inspect again", text::quoted(*node)));
    ran = run_app({"--start", three_decimals(clock_), "--frames", "1", "--strip", snap.string(),
                   "--crop", crop_text(found->frame)},
                  scale);
  }
  if (!ran) return std::unexpected(std::move(ran.error()));
  auto png = read_whole(snap);
  if (!png) return fail(fmt::format("Quarl wrote no image: {}", text::os_error(png.error())));
  return backend::Png(std::vector<std::uint8_t>(png->begin(), png->end()));
}

backend::Result<void> QuarlSession::run_hook(const std::string& name) {
  return fail(fmt::format(
      "unsupported: Quarl sessions have no hooks (asked for {}); drive state through the UI, or "
      "launch the app again for a fresh session",
      text::quoted(name)));
}

// Nothing sleeps or runs here. Moving the clock makes the cached tree stale, so the next read runs
// the app at the later time; 1500 ms adds 1.5.
void QuarlSession::wait(std::uint64_t ms) { clock_ += static_cast<double>(ms) / 1000; }

// Gives "x,y,w,h" in whole numbers: a frame at 10.5,20 that is 0 wide and 0.4 high becomes
// "11,20,1,1".
std::string crop_text(const tree::Frame& f) {
  // An element never crops to nothing.
  return fmt::format("{},{},{},{}", whole(f.x), whole(f.y), std::max<long long>(whole(f.w), 1),
                     std::max<long long>(whole(f.h), 1));
}

// Depth first, the node before its children, so the first of several equal ids wins. The result
// points into the given tree and lives no longer than it.
const tree::Node* find_node(const tree::Node& node, std::string_view id) {
  if (node.id == id) return &node;
  for (const tree::Node& child : node.children) {
    if (const tree::Node* found = find_node(child, id)) return found;
  }
  return nullptr;
}

std::expected<std::string, std::string> start(targets::Targets& registry, const fs::path& program,
                                              std::vector<std::string> args, Pairs env,
                                              const StartOptions& options) {
  std::error_code ec;
  if (!fs::is_regular_file(program, ec)) {
    return fail(
        fmt::format("{} is not a Quarl app binary (build one with cmake -S . -B build/release "
                    "-DCMAKE_BUILD_TYPE=Release && cmake --build build/release --target <example>)",
                    program.string()));
  }
  std::uint64_t n = session_counter.fetch_add(1);
  auto folder = temp::new_private_folder(fmt::format("oculet-mcp-quarl-{}-{}", ::getpid(), n));
  if (!folder) return std::unexpected(std::move(folder.error()));

  // From here on the session owns the folder, so an early return below removes it as well.
  auto session =
      std::make_unique<QuarlSession>(program, std::move(args), std::move(env), std::move(*folder),
                                     options.window, options.run_limit);
  // A listing that fails counts as no windows; whether the app works at all is decided by the read
  // below. The displays must be set before that read, as they become part of its script.
  std::vector<std::string> keys = session->list_windows().value_or(std::vector<std::string>{});
  session->set_displays(keys.size() > 1);
  if (auto read = read_tree(*session); !read) return std::unexpected(std::move(read.error()));

  std::string name = app_name(program);
  std::string id = fmt::format("quarl:{}", name);
  auto taken = [&](const std::string& candidate) {
    return std::ranges::any_of(
        registry.list(), [&](const targets::Target& t) { return t.session && t.id == candidate; });
  };
  // A second session of "demo" becomes "quarl:demo-2", the next "quarl:demo-3". Targets without a
  // session don't block an id.
  for (std::uint64_t k = 2; taken(id); ++k) id = fmt::format("quarl:{}-{}", name, k);

  std::string message = fmt::format("started a Quarl headless session for {} ({})",
                                    program.string(), text::quoted(session->title()));
  if (keys.size() > 1) {
    message += fmt::format("\nwindows: {} (showing {}; pass window to pick another)",
                           fmt::join(keys, ", "), options.window.value_or(keys.front()));
  }
  // Copied out before the session is moved into the registry; after that `session` is empty. The
  // id is passed by copy because it is still needed below.
  std::string title = session->title();
  registry.add_session(targets::Session{id, std::move(title),
                                        fmt::format("quarl headless {}", program.string()),
                                        std::move(session)});
  registry.set_active(id);
  return fmt::format(
      "{}\nnow active: {}. Time is virtual: actions advance it, and wait_for skips ahead instead "
      "of sleeping. Next: inspect.",
      message, id);
}

}  // namespace oculet_mcp::quarl
