/*
 * Turns each stepped frame of a headless run into a trace entry, a motion gate sample, or both.
 * The sampler copies the runtime's elements, paints and tip card into one recording and adds a
 * raster grid of the draw list. Opening decides which recorders exist, and the later calls do
 * nothing for an absent one. Per frame, before_step must run ahead of the runtime's step and frame
 * after it. Finishing checks the whole recording at once, so findings appear only at the end of
 * the run.
 */
#include "headless/recorders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>
#include <vector>

#include "common/io.h"
#include "motion_gate/check/check.h"
#include "motion_gate/check/paint.h"
#include "motion_gate/gate.h"
#include "quarl_base/fx.h"
#include "render/instance.h"
#include "runtime/focus/elements.h"
#include "runtime/runtime.h"
#include "runtime/setup.h"
#include "script/script.h"
#include "tooling/args/args.h"

namespace quarl::motion_gate {
namespace {

using runtime::elements::ElementInfo;

check::Rect rect(const quarl_motion::value::Rect& r) { return {r.x, r.y, r.w, r.h}; }

// The result borrows its path and text from `e`, so the ElementInfo must outlive it. An absent
// text stays distinct from an empty one.
check::Element element(const ElementInfo& e) {
  std::uint8_t flags = 0;
  if (e.exiting) flags |= check::snap_flag::kLeaving;
  if (e.scroll_moving) flags |= check::snap_flag::kScrollMoving;
  // Landing and flying share one bit: an exiting element that is landing gets kLeaving |
  // kInFlight.
  if (e.landing || e.in_flight) flags |= check::snap_flag::kInFlight;
  if (e.intent != 0) flags |= check::snap_flag::kAnnounced;
  if (e.exempt) flags |= check::snap_flag::kExempt;
  return {.path = e.path.view(),
          .parent = e.parent,
          .text = e.text ? std::optional<std::string_view>(*e.text) : std::nullopt,
          .role = e.role,
          .rect = rect(e.rect),
          .visible = rect(e.visible_rect),
          .scroll = e.scroll,
          .opacity = e.opacity,
          .scale = e.scale,
          .fill_alpha = e.fill.a,
          .loop_phase = e.loop_phase,
          .focusable = e.focusable,
          .exiting = e.exiting,
          .flags = flags};
}

// The draw list's length, then its bytes.
std::uint64_t hash_of(std::span<const render::Instance> instances) {
  Fx fx;
  // The length is counted in bytes, not instances.
  fx.write(instances.size_bytes());
  fx.write_bytes({reinterpret_cast<const char*>(instances.data()), instances.size_bytes()});
  return fx.finish();
}

}  // namespace

Sampler::Sampler(float width, float height, double fps)
    : recording_(check::Recording::make(width, height, fps)) {}

void Sampler::input(std::string label) { recording_.input(std::move(label)); }

void Sampler::frame(runtime::Runtime& rt, bool busy) {
  recording_.busy.push_back(busy);
  // Taken once into a local, since before_step relies on the same call to discard earlier reasons.
  const std::uint16_t why = rt.take_commit_reasons();
  recording_.commit(rt.scroll_in_motion(), why);

  // Must stay alive until sample_with returns, because the elements built below hold views into
  // it.
  const std::vector<ElementInfo> infos = rt.elements();
  std::vector<check::Element> elements;
  elements.reserve(infos.size());
  for (const ElementInfo& e : infos) elements.push_back(element(e));
  const check::PaintMap paints = rt.paints();
  recording_.sample_with(elements, &paints);

  const std::span<const render::Instance> instances = rt.drawn().instances;
  const std::uint64_t hash = hash_of(instances);
  // Rasterising is skipped while the draw list hashes the same as at the last rasterised frame.
  // The null test forces the first frame through, whatever last_hash_ holds.
  if (!last_grid_ || hash != last_hash_) {
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> padded = rt.padded_glyphs();
    last_grid_ = std::make_shared<const check::raster::Grid>(check::raster::rasterize_with(
        instances, padded, recording_.viewport[0], recording_.viewport[1], rt.status().scale,
        rt.drawn().srgb_blend ? check::raster::Colours::Encoded : check::raster::Colours::Linear));
    last_hash_ = hash;
  }
  // Passed for every frame, reused or not; frames with an unchanged draw list share one immutable
  // grid.
  recording_.grid(last_grid_);
  recording_.tip(rt.tip_card());
}

}  // namespace quarl::motion_gate

namespace quarl::tooling::headless {

void Recorders::open(const args::Args& args, runtime::Runtime& rt, std::array<float, 2> size,
                     double fps, float scale) {
  if (args.trace) {
    trace_.emplace(trace::Trace::open(*args.trace, size[0], size[1], fps, scale));
    trace_->set_all_elements(args.trace_all);
    rt.set_up({.trace_events = true});
  }
  // Set at all, even empty, the gate is on: an empty path is a mistake said before any frame.
  if (const char* path = std::getenv("QUARL_MOTION_GATE")) {
    if (*path == '\0') args::die("QUARL_MOTION_GATE: empty path");
    // Set together with sampler_, so a live sampler implies a non-empty findings path in finish.
    findings_ = path;
    rt.set_up({.gate_record = true});
    sampler_.emplace(size[0], size[1], fps);
  }
}

void Recorders::input(const Ev& ev) {
  // Marks are left out, and every other kind of event gets the same label.
  if (sampler_ && !std::holds_alternative<kind::Mark>(ev.kind)) sampler_->input("script");
}

void Recorders::before_step(runtime::Runtime& rt) {
  if (sampler_) (void)rt.take_commit_reasons();
}

void Recorders::frame(runtime::Runtime& rt, double t, double frame_ms, bool animating) {
  // Seconds become milliseconds: t = 0.5 is passed as 500.
  if (trace_) trace_->frame_timed(rt, {}, t * 1000, frame_ms);
  if (sampler_) sampler_->frame(rt, animating);
}

void Recorders::finish() {
  if (!sampler_) return;
  const motion_gate::check::Recording& recording = sampler_->recording();
  if (auto done = motion_gate::gate::evidence("", recording, findings_); !done)
    args::die(done.error());
  std::string text;
  // One line per finding; with none, the text is empty and the file is still replaced.
  for (const motion_gate::check::Finding& f : motion_gate::check::check(recording))
    text += motion_gate::check::display(f) + "\n";
  if (auto done = oculet::io::replace_file(findings_, text); !done)
    args::die(findings_ + ": " + std::strerror(done.error()));
}

}  // namespace quarl::tooling::headless
