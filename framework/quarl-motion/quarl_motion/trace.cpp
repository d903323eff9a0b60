/*
 * Turns each call of MotionTrace::frame into one line of JSON and hands it to the sink. The line
 * is a delta: node descriptors, node values and channel values appear only when they differ from
 * what was last written, so a reader has to replay lines in order. Names, namespaces, queued event
 * texts and channel samples are gathered between frames and take effect in the next one. Nodes and
 * channels are referred to by small ids that start at 1 and stay fixed once given.
 */
#include "quarl_motion/trace.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "quarl_base/fatal.h"

namespace quarl_motion::trace {

namespace {

// The longest 64-bit value has 20 digits, so the buffer cannot overflow. to_chars writes no
// terminating zero, hence the append by pointer range.
void append_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// Fixed notation never yields an exponent, so the buffer must hold over 300 digits before the
// point for huge values and over 300 zeros after it for tiny ones. A smaller buffer would make
// to_chars fail for such input.
void append_shortest(std::string& out, double v) {
  char buf[400];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
  out.append(buf, end);
}

void append_shortest(std::string& out, float v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
  out.append(buf, end);
}

// Halves round away from zero: with scale 100, 12.3456 becomes 1234.56, then 1235, then 12.35.
double round_to(double v, double scale) { return std::round(v * scale) / scale; }

// Rounded in single precision, for comparing with what was last written.
float round2f(float v) { return std::round(v * 100.0f) / 100.0f; }

// NaN counts as equal to NaN; with plain comparison a NaN lane would look changed in every frame
// and be written each time.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void open_list(std::string& list) {
  if (!list.empty()) list += ',';
}

}  // namespace

void append_json_str(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
}

std::string json_str(std::string_view text) {
  std::string out;
  append_json_str(out, text);
  return out;
}

// Decimals are an upper limit, not padding: 3.0 with two decimals is written as 3, and 12.3456 as
// 12.35.
void append_rounded(std::string& out, double value, int decimals) {
  append_shortest(out, round_to(value, std::pow(10.0, decimals)));
}

// ---- Channels ----

void TraceChannels::sample(std::string_view name, std::string_view kind, float value) {
  // A non-finite sample is dropped before anything else happens, so the channel keeps its earlier
  // value.
  if (!std::isfinite(value)) return;
  if (kind != "level" && kind != "phase" && kind != "position") {
    quarl::fatal("unknown trace channel kind");
  }
  auto it = by_name_.find(name);
  if (it == by_name_.end()) {
    // The map holds the position in channels_, taken before the push. Entries are never erased or
    // reordered, which keeps position + 1 valid as the channel's id in the trace.
    it = by_name_.emplace(std::string(name), channels_.size()).first;
    Channel c;
    c.name = std::string(name);
    c.kind = std::string(kind);
    channels_.push_back(std::move(c));
  }
  Channel& c = channels_[it->second];
  // A changed kind keeps the id but makes write_json send the header again.
  if (c.kind != kind) {
    c.kind = std::string(kind);
    c.announced = false;
  }
  // Rounding here, before write_json compares, keeps tiny jitter out of the trace: 0.12341 and
  // 0.12344 both become 0.1234.
  c.current = round_to(static_cast<double>(value), 10000.0);
}

// An owner is accepted only for a channel that has been sampled before; for an unknown name the
// call does nothing. Repeating the same owner does not cause a new header.
void TraceChannels::owner(std::string_view name, std::uint32_t element, std::string_view unit) {
  const auto it = by_name_.find(name);
  if (it == by_name_.end()) return;
  Channel& c = channels_[it->second];
  if (c.owner && c.owner->first == element && c.owner->second == unit) return;
  c.owner.emplace(element, std::string(unit));
  c.announced = false;
}

// Only the current value is cleared. The entry, its id and its announced state remain, so a later
// sample resumes the channel under the same id.
void TraceChannels::remove(std::string_view name) {
  const auto it = by_name_.find(name);
  if (it != by_name_.end()) channels_[it->second].current.reset();
}

// A channel moves between states by comparing current with previous: a value that is new or
// differs goes to "c", and one that vanished goes to "cg" once, since previous is then empty too.
// Sampling again after a stop always writes the value, even an unchanged one. Each fragment starts
// with a comma, so the line must already hold a member.
void TraceChannels::write_json(std::string& line) {
  std::string headers, values, stopped;
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    Channel& c = channels_[i];
    const std::uint64_t id = i + 1;
    if (c.current) {
      // The header waits until the channel has a value, so a change of kind or owner on a stopped
      // channel is announced when it resumes.
      if (!c.announced) {
        open_list(headers);
        headers += "{\"id\":";
        append_uint(headers, id);
        headers += ",\"name\":";
        append_json_str(headers, c.name);
        headers += ",\"kind\":";
        append_json_str(headers, c.kind);
        if (c.owner) {
          headers += ", \"owner\":";
          append_uint(headers, c.owner->first);
          headers += ",\"unit\":";
          append_json_str(headers, c.owner->second);
        }
        headers += '}';
        c.announced = true;
      }
      if (!c.previous || *c.previous != *c.current) {
        open_list(values);
        values += '[';
        append_uint(values, id);
        values += ',';
        append_rounded(values, *c.current, 4);
        values += ']';
      }
    } else if (c.previous) {
      open_list(stopped);
      append_uint(stopped, id);
    }
    c.previous = c.current;
  }
  if (!headers.empty()) line.append(",\"cm\":[").append(headers).append("]");
  if (!values.empty()) line.append(",\"c\":[").append(values).append("]");
  if (!stopped.empty()) line.append(",\"cg\":[").append(stopped).append("]");
}

namespace {

// The frame's events: the store's settled tracks and ended tags, then the queued texts.
void append_events(std::string& line, std::span<const store::MotionEvent> events,
                   const std::vector<std::string>& pending) {
  line += ",\"ev\":[";
  bool first = true;
  std::string text;
  for (const store::MotionEvent& e : events) {
    // A settled track reads like "settled 7:3", node then property. A tag that ended without
    // completing reads like "completed #12 (replaced)".
    if (const auto* settled = std::get_if<store::Settled>(&e)) {
      text = "settled " + std::to_string(settled->node.value) + ":" +
             std::to_string(settled->prop.value);
    } else {
      const auto& tag = std::get<store::TagEnded>(e);
      text = "completed #" + std::to_string(tag.tag) + (tag.completed ? "" : " (replaced)");
    }
    if (!first) line += ',';
    first = false;
    append_json_str(line, text);
  }
  for (const std::string& p : pending) {
    if (!first) line += ',';
    first = false;
    append_json_str(line, p);
  }
  line += ']';
}

// One node's entry in the frame's value list: id, rectangle, opacity, radius, flags, then the
// clip when it has one.
void append_values(std::string& list, std::uint32_t id, const scene::Presented& p,
                   const value::Rect* clip) {
  // The entry is positional: 8 elements without a clip and 12 with one, so its length tells the
  // two apart.
  open_list(list);
  list += '[';
  append_uint(list, id);
  for (const float f : {p.rect.x, p.rect.y, p.rect.w, p.rect.h}) {
    list += ',';
    append_rounded(list, f, 2);
  }
  list += ',';
  append_rounded(list, p.opacity, 3);
  list += ',';
  append_rounded(list, p.radius.r0, 2);
  list += ',';
  append_uint(list, p.flags);
  if (clip) {
    for (const float f : {clip->x, clip->y, clip->w, clip->h}) {
      list += ',';
      append_rounded(list, f, 2);
    }
  }
  list += ']';
}

}  // namespace

// ---- Motion trace ----

MotionTrace::MotionTrace(std::unique_ptr<Sink> sink, double frame_rate, float scale,
                         std::string default_class, std::string default_host)
    : sink_(std::move(sink)),
      frame_rate_(frame_rate),
      scale_(scale),
      default_class_(std::move(default_class)),
      default_host_(std::move(default_host)) {}

MotionTrace::~MotionTrace() {
  if (sink_) sink_->flush();
}

// The size is read before the insertion, so the first node gets 1. Entries are never erased, so a
// node that is removed and returns keeps its id.
std::uint32_t MotionTrace::id_of(NodeId node) {
  const auto [it, fresh] = ids_.try_emplace(node, static_cast<std::uint32_t>(ids_.size() + 1));
  return it->second;
}

void MotionTrace::event(std::string text) { pending_.push_back(std::move(text)); }

// An empty pair drops the override and returns the node to the defaults. The result tells whether
// anything changed; frame finds the change itself by comparing descriptors.
bool MotionTrace::set_namespace(NodeId node,
                                std::optional<std::pair<std::string, std::string>> pair) {
  const auto it = namespaces_.find(node);
  if (!pair) {
    if (it == namespaces_.end()) return false;
    namespaces_.erase(it);
    return true;
  }
  if (it != namespaces_.end() && it->second == *pair) return false;
  namespaces_[node] = std::move(*pair);
  return true;
}

bool MotionTrace::set_name(NodeId node, std::optional<std::string> name) {
  const auto it = names_.find(node);
  if (!name) {
    if (it == names_.end()) return false;
    names_.erase(it);
    return true;
  }
  if (it != names_.end() && it->second == *name) return false;
  names_[node] = std::move(*name);
  return true;
}

void MotionTrace::frame(std::span<const scene::Presented> presented,
                        std::span<const NodeId> removed, std::span<const store::MotionEvent> events,
                        std::span<const scene::Intent> intents, double now) {
  std::string& line = line_;
  line.clear();
  const double t = now * 1000.0;
  std::uint64_t n = 1;
  if (started_) {
    // Counts frame intervals since the last line, at least 1: at 60 frames per second a gap of
    // 33.4 ms gives 2.004, hence 2.
    const double frames = std::round((t - last_time_) / (1000.0 / frame_rate_));
    n = frames >= 1.0 ? static_cast<std::uint64_t>(frames) : 1;
  }
  started_ = true;
  last_time_ = t;
  line += "{\"t\":";
  append_rounded(line, t, 3);
  line += ",\"n\":";
  append_uint(line, n);
  line += ",\"sc\":";
  append_shortest(line, scale_);

  if (!events.empty() || !pending_.empty()) {
    append_events(line, events, pending_);
    pending_.clear();
  }

  descriptor_list_.clear();
  value_list_.clear();
  presented_at_.clear();
  for (std::size_t i = 0; i < presented.size(); ++i) {
    const scene::Presented& p = presented[i];
    // Recorded before the unchanged check below can skip the node, because intents need the
    // rectangles of unchanged nodes too.
    presented_at_[p.id] = i;
    const std::uint32_t id = id_of(p.id);

    const auto name_it = names_.find(p.id);
    const auto ns_it = namespaces_.find(p.id);
    Descriptor d{name_it != names_.end() ? name_it->second : std::to_string(p.id.value),
                 ns_it != namespaces_.end() ? ns_it->second.first : default_class_,
                 ns_it != namespaces_.end() ? ns_it->second.second : default_host_};
    const auto last = descriptors_.find(p.id);
    if (last == descriptors_.end() || last->second.name != d.name || last->second.cls != d.cls ||
        last->second.host != d.host) {
      open_list(descriptor_list_);
      descriptor_list_ += "{\"id\":";
      append_uint(descriptor_list_, id);
      descriptor_list_ += ",\"cls\":";
      append_json_str(descriptor_list_, d.cls);
      descriptor_list_ += ",\"nm\":";
      append_json_str(descriptor_list_, d.name);
      descriptor_list_ += ",\"host\":";
      append_json_str(descriptor_list_, d.host);
      if (p.parent) {
        descriptor_list_ += ",\"pv\":";
        // This may give the parent its id before its own entry is reached; that entry then reuses
        // the same id.
        append_uint(descriptor_list_, id_of(*p.parent));
      }
      descriptor_list_ += '}';
      descriptors_[p.id] = std::move(d);
    }

    const auto& in = p.mask.insets;
    Values v;
    v.v = {round2f(p.rect.x), round2f(p.rect.y),  round2f(p.rect.w),
           round2f(p.rect.h), round2f(p.opacity), round2f(p.radius.r0)};
    v.flags = p.flags;
    // Insets of 0.25 or less on all four sides count as no clip. Overlapping insets give an empty
    // size, not a negative one: width 10 with insets 6 and 7 yields 0.
    v.clip = in.left > 0.25f || in.top > 0.25f || in.right > 0.25f || in.bottom > 0.25f;
    value::Rect clip;
    if (v.clip) {
      clip = {p.rect.x + in.left, p.rect.y + in.top, std::max(p.rect.w - in.left - in.right, 0.0f),
              std::max(p.rect.h - in.top - in.bottom, 0.0f)};
      v.c = {round2f(clip.x), round2f(clip.y), round2f(clip.w), round2f(clip.h)};
    }
    const auto old = values_.find(id);
    if (old != values_.end()) {
      const Values& o = old->second;
      bool equal = o.flags == v.flags && o.clip == v.clip;
      for (int k = 0; equal && k < 6; ++k) equal = same(o.v[k], v.v[k]);
      if (equal && v.clip) {
        equal =
            same(o.c.x, v.c.x) && same(o.c.y, v.c.y) && same(o.c.w, v.c.w) && same(o.c.h, v.c.h);
      }
      if (equal) continue;
    }
    // Stored only when written, so the comparison is with the last written values, not the last
    // frame. Slow drift therefore adds up until it shows at two decimals, instead of being skipped
    // forever.
    values_[id] = v;
    append_values(value_list_, id, p, v.clip ? &clip : nullptr);
  }

  if (!intents.empty()) {
    line += ",\"ai\":[";
    for (std::size_t i = 0; i < intents.size(); ++i) {
      const scene::Intent& in = intents[i];
      if (i) line += ',';
      line += '[';
      append_uint(line, id_of(in.node));
      value::Rect r;
      // A node that is not presented in this frame keeps the default rectangle.
      if (const auto at = presented_at_.find(in.node); at != presented_at_.end()) {
        r = presented[at->second].rect;
      }
      for (const float f : {r.x, r.y, r.w, r.h}) {
        line += ',';
        append_rounded(line, f, 2);
      }
      line += ',';
      append_uint(line, in.categories);
      line += ',';
      append_rounded(line, static_cast<double>(in.seconds) * 1000.0, 0);
      line += ']';
    }
    line += ']';
  }
  if (!descriptor_list_.empty()) line.append(",\"m\":[").append(descriptor_list_).append("]");
  if (!value_list_.empty()) line.append(",\"e\":[").append(value_list_).append("]");
  if (!removed.empty()) {
    line += ",\"g\":[";
    for (std::size_t i = 0; i < removed.size(); ++i) {
      if (i) line += ',';
      const std::uint32_t id = id_of(removed[i]);
      append_uint(line, id);
      // Forgetting the values makes a node that returns write its full entry again, even if
      // nothing moved.
      values_.erase(id);
    }
    line += ']';
  }
  channels_.write_json(line);
  line += "}\n";
  // Without a sink the line is still built, and the remembered state moves on as usual.
  if (sink_) sink_->write(line);
}

}  // namespace quarl_motion::trace
