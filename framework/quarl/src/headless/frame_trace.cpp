/*
 * Writes a trace as a text file of one JSON object per line: a header, then one line per frame
 * holding mostly what changed since the frame before. Each frame reads the runtime's elements,
 * rounds them to integers and compares them with the values last written for the same id, then
 * reports those that disappeared and the nodes whose targets moved. When presents are recorded,
 * finished lines pass through the present tracker, otherwise they go straight to the file. Output
 * collects in a temporary file, which the destructor moves into place once everything was written
 * without error.
 */
#include "headless/frame_trace.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <span>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/io.h"
#include "common/json.h"
#include "common/text.h"
#include "quarl_base/fx.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/focus/elements.h"
#include "runtime/runtime.h"
#include "runtime/state/types.h"
#include "tooling/args/args.h"
#include "tooling/trace.h"

namespace quarl::tooling::trace {

namespace json = oculet::json;
namespace present_time = frame::present_time;

// Rounds half away from zero, so 0.125 at 2 decimals becomes 13 and -0.125 becomes -13. NaN gives
// 0 and values beyond the integer range stop at its ends. Comparing these integers keeps tiny
// floating-point noise from counting as a change.
std::int64_t quantize(double value, int decimals) {
  if (std::isnan(value)) return 0;
  const double scaled = std::round(value * std::pow(10.0, decimals));
  // As a double this literal rounds up to 2^63, one past the largest integer. The tests therefore
  // have to include equality, since converting an out-of-range double to an integer is undefined.
  constexpr double top = 9223372036854775807.0;
  if (scaled >= top) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -top) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

namespace {

double unquantize(std::int64_t q, int decimals) {
  return static_cast<double>(q) / std::pow(10.0, decimals);
}

// The host's present log is shared with its drawables; the tracker reads it through this.
class SharedSource final : public present_time::Source {
 public:
  // The present tracker is handed a unique_ptr, while the log has other owners. This wrapper can
  // be solely owned and still keep the shared log alive.
  explicit SharedSource(std::shared_ptr<present_time::Source> log) : log_(std::move(log)) {}
  void take(present_time::Taken& out) override { log_->take(out); }
  void attached(bool on) override { log_->attached(on); }

 private:
  std::shared_ptr<present_time::Source> log_;
};

// id, x, y, w, h (1/100), opacity (1/1000), the further value (1/100), flags, then the visible
// box (1/100) of a clipped element.
using Sample = std::vector<std::int64_t>;
constexpr std::array<int, 8> kSampleDecimals{0, 2, 2, 2, 2, 3, 2, 0};

json::Value sample_json(const Sample& s) {
  json::Array out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Values past the eighth are the visible box, which has two decimals like the other boxes. A
    // stored 1250 in such a place is written as 12.5, while the id and flags stay integers.
    const int decimals = i < kSampleDecimals.size() ? kSampleDecimals[i] : 2;
    if (decimals == 0) {
      out.emplace_back(s[i]);
    } else {
      out.emplace_back(unquantize(s[i], decimals));
    }
  }
  return out;
}

constexpr std::array<std::int64_t, 2> kNoScroll{0, 0};

// A side must differ by more than half a unit to count, so small rounding differences between the
// two boxes do not mark an element as clipped.
bool clipped(const runtime::elements::ElementInfo& e) {
  const auto& r = e.rect;
  const auto& v = e.visible_rect;
  return std::fabs(r.x - v.x) > 0.5f || std::fabs(r.y - v.y) > 0.5f ||
         std::fabs(r.w - v.w) > 0.5f || std::fabs(r.h - v.h) > 0.5f;
}

// The element's sample; `change` says the frame brought nodes in.
Sample sample_of(const runtime::elements::ElementInfo& el, std::uint32_t id, bool blank,
                 bool change, bool reduced_motion) {
  const bool clip = clipped(el);
  std::uint32_t low = 0;
  if (el.moving || el.growing) low |= 1;
  if (el.exiting) low |= 4;
  if (clip) low |= 8;
  if (el.loop_phase) low |= 32;
  if (blank) low |= 64;
  std::uint32_t high = el.intent;
  if (change) high |= 0x33;
  if (reduced_motion) high |= 3;
  // Growing takes precedence over moving here, although both set the same low bit above.
  high |= el.growing ? 0x22u : (el.moving ? 32u : 0u);
  Sample sample{id,
                quantize(el.rect.x, 2),
                quantize(el.rect.y, 2),
                quantize(el.rect.w, 2),
                quantize(el.rect.h, 2),
                quantize(el.opacity, 3),
                quantize(el.hover, 2),
                std::int64_t(low + 256 * high)};
  // Clipping lengthens the sample from 8 to 12 values, so an element that starts or stops being
  // clipped compares as changed even if nothing else did.
  if (clip) {
    for (float v : {el.visible_rect.x, el.visible_rect.y, el.visible_rect.w, el.visible_rect.h})
      sample.push_back(quantize(v, 2));
  }
  return sample;
}

}  // namespace

// What the trace remembers between frames, keyed mainly by element id. These are the values last
// seen, and a frame line is built from the differences to them.
struct Trace::State {
  struct Header {
    std::string name, cls, host, role;
    bool operator==(const Header&) const = default;
  };

  std::filesystem::path path;
  // Written beside `path` and renamed over it when the trace closes.
  std::optional<oculet::io::Replacement> replacing;
  std::ofstream file;
  std::array<char, 8192> buffer{};
  std::string clock;
  // Entries are not removed when an element disappears, so a path that comes back gets its old id
  // again.
  std::unordered_map<std::string, std::uint32_t> ids;
  std::unordered_map<std::uint32_t, Header> headers;
  // An ordered map, so disappeared elements are listed by ascending id and not in hash order.
  std::map<std::uint32_t, Sample> samples;
  // Holds only offsets other than zero; a missing entry means the element is unscrolled.
  std::unordered_map<std::uint32_t, std::array<std::int64_t, 2>> scrolls;
  std::unordered_map<std::uint32_t, std::array<std::int64_t, 7>> retargets;
  ElementChannels channels;
  bool all_elements = false;
  std::optional<present_time::Presents> presents;
  std::shared_ptr<frame::surface_stats::Shared> surface;
  std::function<std::string()> app_line;

  // The element's id, the next one for a path not seen before.
  std::uint32_t id_of(std::string_view element) {
    // The size is read before the insertion, so the first path gets 1, the second 2. For a known
    // path nothing is inserted and its existing id is returned.
    const auto [it, added] =
        ids.try_emplace(std::string(element), static_cast<std::uint32_t>(ids.size() + 1));
    return it->second;
  }

  // What a frame line says of its traced elements: the headers of those new or changed, their
  // changed samples and scroll offsets, and the ids traced.
  struct Elements {
    json::Array m, e, sc;
    std::unordered_set<std::uint32_t> seen;
  };
  // Walks the runtime's elements once, updating the remembered headers, samples and scroll offsets
  // as it goes. An element skipped here is absent from `seen`, and forget_unseen() then treats it
  // as gone.
  Elements trace_elements(const runtime::Runtime& rt, std::span<const runtime::types::Node> nodes,
                          bool change) {
    const std::vector<runtime::elements::ElementInfo> list = rt.elements();
    const auto blank = rt.blank_leaves();
    std::unordered_map<std::string_view, std::uint32_t> node_of;
    // The first node wins when two share a path. The keys are views into the nodes, which must
    // stay unchanged while the map is used.
    for (std::uint32_t i = 0; i < nodes.size(); ++i) node_of.try_emplace(nodes[i].path, i);
    Elements out;
    std::unordered_map<std::string_view, std::uint32_t> traced;  // path -> id, this frame
    for (const runtime::elements::ElementInfo& el : list) {
      const auto at = node_of.find(el.path);
      // An element without a node is still traced; it just has no parent entry and a zero scroll
      // offset.
      const runtime::types::Node* node = at == node_of.end() ? nullptr : &nodes[at->second];
      if (node && node->hidden) continue;
      // Unless all elements were asked for, only those with a key or a trace name are followed.
      if (!all_elements && !el.key && !el.trace_name) continue;
      const std::uint32_t id = id_of(el.path);
      out.seen.insert(id);
      traced.try_emplace(el.path, id);

      // Without a trace name the path serves as the name, so the header always has one to show.
      State::Header header{el.trace_name ? std::string(*el.trace_name) : el.path,
                           el.trace_class_host ? std::string(el.trace_class_host->first) : "quarl",
                           el.trace_class_host ? std::string(el.trace_class_host->second) : "quarl",
                           el.role};
      const auto stored = headers.find(id);
      if (stored == headers.end() || stored->second != header) {
        json::Object entry{{"id", id},
                           {"nm", header.name},
                           {"cls", header.cls},
                           {"host", header.host},
                           {"role", header.role}};
        // The parent is an index into the nodes, hence the bounds test. It is named only if it was
        // traced earlier in this same walk; otherwise the header goes out without "pv".
        if (el.parent && *el.parent < nodes.size()) {
          if (const auto up = traced.find(nodes[*el.parent].path); up != traced.end())
            entry.emplace("pv", up->second);
        }
        out.m.emplace_back(std::move(entry));
        headers[id] = header;
      }

      channels.element_channels(id, header.name, el.scale, el.blur);

      Sample sample =
          sample_of(el, id, blank.contains(el.path), change, rt.status().reduced_motion);
      // For a new id this creates an empty sample, which can equal no real one, so the first
      // sighting always writes an entry.
      auto& last = samples[id];
      if (last != sample) {
        out.e.push_back(sample_json(sample));
        last = std::move(sample);
      }

      std::array<std::int64_t, 2> offset{0, 0};
      if (node) {
        if (const std::optional<std::array<double, 2>> scroll = rt.scroll_offset(node->id.value))
          offset = {quantize((*scroll)[0], 2), quantize((*scroll)[1], 2)};
      }
      const auto was = scrolls.find(id);
      const std::array<std::int64_t, 2> before = was == scrolls.end() ? kNoScroll : was->second;
      // A missing earlier offset compares as zero. Scrolling from 0 to 40 vertically writes [id,
      // 0, 40], resting there writes nothing, and returning to 0 writes [id, 0, 0] once before the
      // entry is erased.
      if (before != offset)
        out.sc.emplace_back(json::Array{id, unquantize(offset[0], 2), unquantize(offset[1], 2)});
      if (offset == kNoScroll) {
        scrolls.erase(id);
      } else {
        scrolls[id] = offset;
      }
    }
    return out;
  }

  // Forgets the elements this frame did not trace, naming them in `g` and, when the frame
  // brought nodes in, giving their last box in `ai`.
  void forget_unseen(const std::unordered_set<std::uint32_t>& seen, bool change, json::Array& g,
                     json::Array& ai) {
    for (auto it = samples.begin(); it != samples.end();) {
      const std::uint32_t id = it->first;
      if (seen.contains(id)) {
        ++it;
        continue;
      }
      g.emplace_back(id);
      if (change) {
        // A reference into the map, so the last box has to be read before the entry is erased
        // below.
        const Sample& last = it->second;
        ai.emplace_back(json::Array{id, unquantize(last[1], 2), unquantize(last[2], 2),
                                    unquantize(last[3], 2), unquantize(last[4], 2), 20, 0});
      }
      headers.erase(id);
      scrolls.erase(id);
      channels.element_gone(id);
      it = samples.erase(it);
    }
  }

  // The traced nodes whose target changed since the last frame: id, what changed and what of
  // it moved.
  json::Array retargeted(std::span<const runtime::types::Node> nodes) {
    json::Array out;
    std::unordered_set<std::uint32_t> targeted;
    for (const runtime::types::Node& node : nodes) {
      const auto known = ids.find(node.path);
      if (known == ids.end() || !targeted.insert(known->second).second) continue;
      const std::uint32_t id = known->second;
      // Kept to four decimals, finer than the two used in samples, so target changes too small to
      // alter a sample still show.
      const std::array<std::int64_t, 7> now{
          quantize(node.rect.x, 4),       quantize(node.rect.y, 4),
          quantize(node.rect.w, 4),       quantize(node.rect.h, 4),
          quantize(node.layout_box.x, 4), quantize(node.layout_box.y, 4),
          quantize(node.zoom.first, 4)};
      const auto before = retargets.find(id);
      if (before != retargets.end()) {
        const auto& b = before->second;
        // Bits 1 and 2 stand for x and y, taken from either the rectangle or the layout box; 4 and
        // 8 stand for width and height. Moving x from 10 to 20 while the width grows from 100 to
        // 120 gives [id, 5, 1].
        std::int64_t move = 0;
        if (b[0] != now[0] || b[4] != now[4]) move |= 1;
        if (b[1] != now[1] || b[5] != now[5]) move |= 2;
        std::int64_t changed = move;
        if (b[2] != now[2]) changed |= 4;
        if (b[3] != now[3]) changed |= 8;
        // A zoom change affects everything at once, so it sets all four bits in both masks,
        // whatever the single comparisons found.
        if (b[6] != now[6]) changed = move = 15;
        if (changed != 0) out.emplace_back(json::Array{id, changed, move});
      }
      retargets[id] = now;
    }
    // Drops targets of nodes missing from this frame, so a node that returns starts without a
    // comparison to its old position.
    std::erase_if(retargets, [&](const auto& kv) { return !targeted.contains(kv.first); });
    return out;
  }
};

Trace::Trace(std::unique_ptr<State> state) : s_(std::move(state)) {}
Trace::Trace(Trace&&) noexcept = default;
Trace& Trace::operator=(Trace&&) noexcept = default;

Trace Trace::open(const std::filesystem::path& path, float width, float height, double hz,
                  float scale) {
  return open_clock(path, "virtual", width, height, hz, scale);
}

Trace Trace::open_clock(const std::filesystem::path& path, std::string_view clock, float width,
                        float height, double hz, float scale) {
  auto s = std::make_unique<State>();
  s->path = path;
  s->clock = std::string(clock);
  std::error_code ignored;
  // A failure here is ignored because opening the replacement just below fails too and reports the
  // error with the path.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  auto replacing = oculet::io::Replacement::open(path);
  if (!replacing) args::die(path.string() + ": " + std::strerror(replacing.error()));
  s->replacing.emplace(std::move(*replacing));
  // The buffer is handed over before the file is opened, since common library versions ignore the
  // call on an open file.
  s->file.rdbuf()->pubsetbuf(s->buffer.data(), s->buffer.size());
  s->file.open(s->replacing->temp(), std::ios::binary | std::ios::trunc);
  if (!s->file) args::die(path.string() + ": " + std::strerror(errno));
  json::Object header{{"type", "header"}, {"launch", "quarl"}, {"platform", "quarl"},
                      {"units", "pt"},    {"clock", s->clock}, {"width", width},
                      {"height", height}, {"scale", scale},    {"hz", hz}};
  if (s->clock == "wall") header.emplace("timestamp", "cpu-submit");
  s->file << json::dump(header) << '\n';
  return Trace(std::move(s));
}

Trace::~Trace() {
  // A moved-from trace holds no state and has nothing to finish.
  if (!s_) return;
  if (s_->surface) {
    const std::string line =
        frame::surface_stats::status_line(frame::surface_stats::read(*s_->surface));
    std::fprintf(stderr, "quarl: frames %s\n", line.c_str());
    if (s_->app_line) std::fprintf(stderr, "quarl: app %s\n", s_->app_line().c_str());
  }
  // Gives outstanding presents up to 150 ms to arrive. This has to come before the file is closed,
  // because their lines are still to be written to it.
  if (s_->presents) settle_presents(std::chrono::milliseconds(150));
  // Closing flushes the buffer, so the stream is tested only afterwards; an error in that last
  // write then also prevents the commit. `done` starts as an I/O error and becomes success only
  // through a commit.
  s_->file.close();
  std::expected<void, int> done = std::unexpected(EIO);
  if (!s_->file.fail()) done = s_->replacing->commit();
  if (!done) {
    std::fprintf(stderr, "quarl: %s: %s (the trace was not written)\n", s_->path.c_str(),
                 std::strerror(done.error()));
    return;
  }
  // The summary is computed from the finished file read back from its final path, so it needs the
  // commit to have succeeded.
  if (s_->presents) {
    std::ifstream in(s_->path, std::ios::binary);
    if (in) {
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (auto summary = present_time::Summary::of_trace(text))
        std::fprintf(stderr, "%s\n", summary->display().c_str());
    }
  }
}

// Assigns an id if the path has none yet, so a caller can learn an element's id before it is first
// traced.
std::uint32_t Trace::id(std::string_view path) { return s_->id_of(path); }

void Trace::record_surface(std::shared_ptr<frame::surface_stats::Shared> stats) {
  s_->surface = std::move(stats);
}

void Trace::record_presents(std::shared_ptr<present_time::Source> log,
                            present_time::Instant origin) {
  s_->presents.reset();
  s_->presents.emplace(std::make_unique<SharedSource>(std::move(log)), origin);
}

void Trace::settle_presents(std::chrono::nanoseconds limit) {
  if (!s_->presents) return;
  // Polls at least once, even with a zero limit, then about every 2 ms until nothing is pending or
  // the time is up. The closing write_ready() call runs in both cases.
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    s_->presents->poll();
    s_->presents->write_ready(s_->file, false);
    if (s_->presents->pending() == 0 || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  s_->presents->write_ready(s_->file, true);
}

void Trace::set_all_elements(bool all) { s_->all_elements = all; }
void Trace::set_app_line(std::function<std::string()> line) { s_->app_line = std::move(line); }

// Builds one frame line. The order matters: tracing assigns ids and fills `seen`, forgetting
// depends on `seen`, and the target comparison looks up ids, so an element new in this frame has
// its target stored at once.
void Trace::frame_timed(runtime::Runtime& rt, const FrameRecord& record, double t_ms,
                        double cpu_ms) {
  State& s = *s_;
  const std::span<const runtime::types::Node> nodes = rt.traced().nodes;
  // The frame's change flag: the last commit brought nodes in.
  const bool change = rt.traced().nodes_entered;
  State::Elements traced = s.trace_elements(rt, nodes, change);
  json::Array& m = traced.m;
  json::Array& e = traced.e;
  json::Array& sc = traced.sc;
  json::Array g, ai, tk;
  s.forget_unseen(traced.seen, change, g, ai);
  json::Array retarget = s.retargeted(nodes);

  json::Array ev;
  for (std::string& line : rt.take_event_log()) ev.emplace_back(std::move(line));
  for (const runtime::Runtime::Track& t : rt.touched_tracks()) {
    const auto known = s.ids.find(t.element);
    // Refers to the element by id when it has one and by its path text otherwise, so a reader must
    // accept both.
    json::Value who = known != s.ids.end() ? json::Value(known->second) : json::Value(t.element);
    tk.emplace_back(json::Array{std::move(who), t.property, t.running ? 1 : 0});
  }

  const SceneQuality q = ElementChannels::quality(*rt.traced().scene);
  const runtime::Runtime::Retargets retargets = rt.take_retargets();
  json::Array why;
  for (std::string_view name : rt.animation_sources()) why.emplace_back(name);
  // Going through the integer form trims the time to three decimals: 16.66667 is written as
  // 16.667.
  json::Object line{{"t", unquantize(quantize(t_ms, 3), 3)},
                    {"n", 1},
                    {"quality", json::Object{{"cpu_ms", cpu_ms},
                                             {"scene_edges", q.scene_edges},
                                             {"position_error_px", q.position_error_px},
                                             {"retarget_lanes", retargets.lanes},
                                             {"velocity_error_pt_s", retargets.velocity_error},
                                             {"animating", rt.work().animating},
                                             {"why", std::move(why)}}}};
  // Empty lists are left out, so a frame without changes stays short. The items are moved into the
  // line and must not be read afterwards.
  const auto add = [&line](const char* key, json::Array& items) {
    if (!items.empty()) line.emplace(key, std::move(items));
  };
  add("m", m);
  add("e", e);
  add("g", g);
  add("ai", ai);
  add("sc", sc);
  add("retarget", retarget);
  add("ev", ev);
  add("tk", tk);
  if (rt.status().pressing) line.emplace("k", 1);

  std::string text = json::dump(line);
  // Removes the closing brace so that the channels and target time can be appended as further
  // fields. The direct path puts it back below; the present tracker receives the text still open.
  text.pop_back();
  s.channels.write_channels(text);
  if (record.target_ms) text += ",\"target_ms\":" + oculet::text::decimal_text(*record.target_ms);
  if (s.presents) {
    s.presents->push(std::move(text), record.serial, record.continuous, s.file);
  } else {
    text += "}\n";
    s.file << text;
  }
}

}  // namespace quarl::tooling::trace
