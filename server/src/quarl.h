// Headless sessions of Quarl apps. Nothing of the app keeps running: a session is the script of
// everything the agent did so far and a virtual clock, and every question is answered by running
// the app's binary once more through its developer command line, which replays the script in
// virtual time and writes a tree or an image into the session's folder.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend.h"
#include "common/json.h"
#include "common/process.h"
#include "targets.h"
#include "tree.h"

namespace oculet_mcp::quarl {

namespace fs = std::filesystem;
namespace json = oculet::json;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// How long one run of the app may take before it is killed: a hung app would otherwise hold the
// agent's tool worker and keep the hub from idling out.
inline constexpr std::chrono::milliseconds kRunLimit = std::chrono::seconds(120);

// The start of a session; the run limit is a parameter only so that tests can cross it.
struct StartOptions {
  std::optional<std::string> window;
  std::chrono::milliseconds run_limit = kRunLimit;
};

// Tree conversion.

struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

struct Rgba {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
};

// One node of the app's accessibility tree that has bounds.
struct A11y {
  std::string role;
  std::vector<std::string> states;
  std::optional<std::string> name;
  std::optional<std::string> key;
  bool click = false;
  bool clips = false;
};

// x, y, w and h each doubled and rounded, halves away from zero.
using BoundsKey = std::array<std::int64_t, 4>;
BoundsKey bounds_key(const Rect& rect);

struct BoundsHash {
  std::size_t operator()(const BoundsKey& key) const noexcept;
};
using A11yTable = std::unordered_map<BoundsKey, std::vector<A11y>, BoundsHash>;

// The member when it is an array of exactly four numbers.
std::optional<Rect> rect_of(const json::Value& object, std::string_view member);
// "#" and six or eight hexadecimal digits; channels from 0 to 1.
std::optional<Rgba> parse_color(std::string_view text);
// Adds the records of the node and of its descendants, in tree order.
void collect_a11y(const json::Value& node, A11yTable& table);
// "#RRGGBB", each channel clamped to 0..1.
std::string hex(const Rgba& color);
// WCAG's contrast ratio of `fg` laid over `bg`, rounded to two decimals.
double contrast_ratio(const Rgba& fg, const Rgba& bg);

struct Converted {
  tree::Node root{""};
  // Element id to where actions reach it: {key} or {x, y}.
  json::Object targets;
};

// The tree file of a run as a UI tree for `window`, with accessibility facts when `a11y` is set.
std::expected<Converted, std::string> convert(const json::Value& file, std::string_view window,
                                              bool a11y);

// Sessions.

struct TreeCache {
  tree::Node root{""};
  std::optional<std::string> window;
  json::Value file;
  json::Object targets;
  std::size_t events = 0;
  double clock = 0;
};

class QuarlSession final : public backend::Backend {
 public:
  QuarlSession(fs::path program, std::vector<std::string> args, Pairs env, fs::path folder,
               std::optional<std::string> window, std::chrono::milliseconds run_limit);
  ~QuarlSession() override;
  QuarlSession(const QuarlSession&) = delete;
  QuarlSession& operator=(const QuarlSession&) = delete;

  backend::Result<json::Value> info() override;
  backend::Result<std::vector<json::Value>> windows() override;
  backend::Result<backend::Tree> tree(const backend::Window& window) override;
  backend::Result<backend::Tree> tree_a11y(const backend::Window& window) override;
  backend::Result<backend::Png> screenshot(const backend::Window& window,
                                           const backend::NodeId& node) override;
  backend::Result<backend::Png> screenshot_with(const backend::Window& window,
                                                const backend::NodeId& node,
                                                const json::Value& options) override;
  backend::Result<std::string> act(const backend::Window& window, json::Value action) override;
  std::vector<std::string> hooks() override { return {}; }
  backend::Result<void> run_hook(const std::string& name) override;
  void wait(std::uint64_t ms) override;
  bool virtual_time() override { return true; }
  std::uint64_t poll_interval() override { return 250; }
  backend::Result<backend::Tree> peek_tree(const backend::Window& window) override;
  Mark mark() override { return {events_.size(), clock_}; }
  void undo_to(const Mark& mark) override;

  // One run of the app with the session's options, the script and `extra`.
  backend::Result<void> run_app(const std::vector<std::string>& extra, double scale);
  // The app's window keys; a listing that fails gives none. The listing depends on the binary and
  // the launch arguments alone, so it runs once per binary: again only when the file changed.
  backend::Result<std::vector<std::string>> list_windows();
  backend::Result<void> select_window(const backend::Window& window);
  // Appends the events, advances the clock and replays; a rejected replay undoes both.
  backend::Result<void> replay(std::vector<json::Value> events, double advance);
  backend::Result<json::Value> target_of(std::string_view id);
  // Whether the element with the focus in the current tree is a secure field.
  bool focus_is_secure();

  const fs::path& folder() const { return folder_; }
  const std::vector<json::Value>& events() const { return events_; }
  double clock() const { return clock_; }
  const std::string& title() const { return title_; }
  void set_displays(bool on) { displays_ = on; }

  friend backend::Result<const TreeCache*> read_tree(QuarlSession& session);

 private:
  // Runs the app to its end with output captured, killing it at the run limit.
  backend::Result<oculet::process::Output> run(const oculet::process::Command& command) const;

  std::optional<std::pair<double, double>> size_;
  fs::path program_;
  std::vector<std::string> args_;
  Pairs env_;
  std::vector<json::Value> events_;
  fs::path folder_;
  std::string title_;
  std::optional<std::string> window_;
  std::optional<std::string> theme_;
  std::optional<TreeCache> cache_;
  // The last listing, and the device, inode, size and times of the binary it came from.
  std::optional<std::pair<std::array<std::int64_t, 5>, std::vector<std::string>>> listing_;
  double clock_ = 0.5;
  bool displays_ = false;
  std::chrono::milliseconds run_limit_;
};

// The tree at the session's state: the cache when events, clock and window are unchanged since it
// was read, else a fresh run.
backend::Result<const TreeCache*> read_tree(QuarlSession& session);

// "x,y,w,h" of an element's frame for a strip, rounded, halves away from zero; w and h at least 1.
std::string crop_text(const tree::Frame& frame);

// The first node, depth first, whose id is `id`.
const tree::Node* find_node(const tree::Node& node, std::string_view id);

// Starts a session for the app binary, adds it to the registry and makes it the active target.
std::expected<std::string, std::string> start(targets::Targets& registry, const fs::path& program,
                                              std::vector<std::string> args, Pairs env,
                                              const StartOptions& options = {});

// Actions.

json::Value merge_target(json::Value event, const json::Value& target);
// "key list/row-3", "(12.5, 40)" or "the window".
std::string describe_target(const json::Value& target);
const tree::Node* largest_scroll_view(const tree::Node& root);

}  // namespace oculet_mcp::quarl
