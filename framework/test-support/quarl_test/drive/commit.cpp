// Commits step by step, the memo cache, selection, tooling, the playground and the scene, as tests
// set them up and read them; and the headless window that commits through them.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/virtual_list.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive/record.h"
#include "quarl_test/playground.h"
#include "runtime/commit/apply.h"
#include "runtime/commit/measure.h"
#include "runtime/focus/focus.h"
#include "runtime/selection/model.h"
#include "runtime/selection/selection.h"
#include "runtime/state/memo.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace quarl_test::drive {

namespace rc = quarl::runtime::commit;

namespace {

// Lets a test run a commit whole or stage by stage, set and read the selection, the memo cache,
// the commit reason and the apply keys, and put a scripted playground into a window. Access to the
// window's record goes through state_of, so a value written here is the one the runtime itself
// holds. A measured pass ends in one of three ways: given to apply, given to discard_measured, or
// just destroyed at the end of its scope. Headless, at the end, builds a runtime around a counting
// view and commits through the same runtime commit function.
rc::PassMode mode_of(Pass mode) {
  return mode == Pass::Trial ? rc::PassMode::Trial : rc::PassMode::Apply;
}

}  // namespace

void commit(WindowState& rt, quarl::el::tx::Tx& tx) { rc::commit(state_of(rt), tx); }

// Returns false when relayout() yields no pass, in which case there is nothing to discard; true
// means a pass was made and then thrown away.
bool relayout_and_discard(WindowState& rt) {
  rc::Measurement m = rc::measurement(state_of(rt), rc::PassMode::Apply);
  std::optional<rc::Measured> pass = m.relayout();
  if (!pass) return false;
  rc::discard_measured(state_of(rt), std::move(*pass));
  return true;
}

std::size_t measure_and_discard(WindowState& rt, quarl::el::tx::Tx& tx, Pass mode) {
  rc::Measured pass = rc::measure_pass(state_of(rt), tx, mode_of(mode));
  // Counted before the pass is moved into discard_measured, because a moved-from pass can't be
  // relied on to still hold its nodes.
  const std::size_t count = pass.nodes.size();
  rc::discard_measured(state_of(rt), std::move(pass));
  return count;
}

// The pass is neither applied nor discarded by hand: it dies at the closing brace, so this
// exercises its destructor, where measure_and_discard exercises discard_measured.
void drop_measured(WindowState& rt, quarl::el::tx::Tx& tx) {
  const rc::Measured pass = rc::measure_pass(state_of(rt), tx, rc::PassMode::Trial);
}

Measured measure_and_apply(WindowState& rt, quarl::el::tx::Tx& tx) {
  rc::Measured m = rc::measure(state_of(rt), tx);
  // Mode and node count are copied out before m is moved into apply. The mode is read back from
  // the pass, since this caller passes none in.
  const Measured seen{m.settings.mode == rc::PassMode::Trial ? Pass::Trial : Pass::Apply,
                      m.nodes.size()};
  rc::apply(state_of(rt), std::move(m), tx, quarl::runtime::set_focus);
  return seen;
}

PreviousRects previous_rects(WindowState& rt) {
  rc::Measurement m = rc::measurement(state_of(rt), rc::PassMode::Apply);
  PreviousRects out;
  // Has to be read before the first previous_rects() call below, or it would no longer tell
  // whether the rects were empty until asked for.
  out.empty_before_asked = m.rects.empty();
  const quarl::runtime::layout_read::LayoutRects& rects = m.previous_rects();
  for (const auto& [path, box] : rects) out.rects.emplace_back(path, box);
  // Compares addresses rather than contents: true means the second call handed back the very same
  // object as the first.
  out.same_when_asked_again = &m.previous_rects() == &rects;
  return out;
}

void short_virtual_window(WindowState& runtime, const std::string& list,
                          const std::string& viewport) {
  WindowState& rt = state_of(runtime);
  auto& l = rt.scrolling.virtual_lists[list];
  l.set_keys({"a", "b"}, 0, false, 0);
  l.viewport_path = viewport;
  l.viewport = 100;
  // The subscript is there for its side effect, making a default scroll record for the viewport's
  // node if it has none. The viewport path must already be in index_of_key, which index_keys can
  // fill from the nodes.
  rt.scrolling.scrolls[rt.layout.index_of_key.find(viewport)->second.value];
}
void forget_virtual_lists(WindowState& rt) { state_of(rt).scrolling.virtual_lists.clear(); }

quarl::el::El memo(std::string_view path, std::uint64_t dependency,
                   const std::function<quarl::el::El()>& build) {
  return quarl::memo::memo(path, dependency, build);
}

// Uses count, which looks without inserting, so asking about a key does not put it in the cache.
bool memo_holds(const WindowState& rt, std::string_view key) {
  return state_of(rt).layout.memo.entries.count(key) != 0;
}
void memo_flattened(WindowState& rt, std::uint64_t id) {
  state_of(rt).layout.memo.flattened[id] = {};
}

std::optional<float> keep_inside_limit(float near, float far, float gap, float size, float zoom,
                                       float extent) {
  return rc::keep_inside_limit(near, far, gap, size, zoom, extent);
}

// timing() takes no window, so the budget belongs to no single window's record and stays in force
// until it is set again.
void commit_budget(std::function<std::optional<double>()> budget) {
  rc::timing().budget = std::move(budget);
}
void commit_clock(std::function<double()> now_ms) { rc::timing().now_ms = std::move(now_ms); }

void hold_selection(WindowState& rt, std::string anchor, std::string anchor_text,
                    std::uint32_t focus_index) {
  quarl::runtime::selectable::Held& held = state_of(rt).input.held;
  held.anchor = std::move(anchor);
  held.anchor_text = std::move(anchor_text);
  held.focus_index = focus_index;
}
HeldSelection held_selection(const WindowState& rt) {
  const quarl::runtime::selectable::Held& held = state_of(rt).input.held;
  return {held.anchor, held.anchor_text};
}
std::vector<std::array<std::uint32_t, 3>> selection_ranges(const WindowState& rt) {
  return quarl::runtime::selectable::selection_ranges(quarl::runtime::selectable::parts_of(rt));
}
// Replaces the whole list. The paths share one default-made selection: {"a", "b"} leaves two pairs
// that hold the same pointer.
void heard_by(WindowState& rt, const std::vector<std::string>& paths) {
  const auto told =
      std::make_shared<const quarl::runtime::selectable::text_selection::TextSelection>();
  auto& heard = state_of(rt).input.heard.told;
  heard.clear();
  for (const std::string& path : paths) heard.emplace_back(path, told);
}
std::vector<std::string> heard_by(const WindowState& rt) {
  std::vector<std::string> paths;
  for (const auto& r : state_of(rt).input.heard.told) paths.push_back(r.first);
  return paths;
}
bool kept(std::string_view saved, std::string_view current, std::size_t i) {
  return quarl::runtime::selectable::kept(saved, current, i);
}
bool same_keyed_path(std::string_view a, std::string_view b) {
  return quarl::runtime::selectable::same_keyed_path(a, b);
}

void commit_reason(WindowState& rt, quarl::tooling::commit_why::CommitWhy why) {
  state_of(rt).tooling.current_commit_reason = why;
}
quarl::tooling::commit_why::CommitWhy commit_reason(const WindowState& rt) {
  return state_of(rt).tooling.current_commit_reason;
}
// Engages the optional even for an empty vector, so "collecting, none held" stays distinct from
// "not collecting". A second call replaces the first list.
void collect_apply_keys(WindowState& rt, std::vector<std::string> held) {
  state_of(rt).layout.apply_keys.emplace(std::move(held));
}
const std::optional<std::vector<std::string>>& apply_keys(const WindowState& rt) {
  return state_of(rt).layout.apply_keys;
}

void Playground::queue_open() { p_->queue_open(); }
void Playground::queue_replay() { p_->queue_replay(); }
void Playground::set_open(bool open) { p_->is_open = open; }
std::optional<std::uint32_t> Playground::stage_root() const { return p_->stage_root; }
Playground script_playground(WindowState& rt) {
  auto owned = std::make_unique<ScriptedPlayground>();
  // Taken before ownership moves to the window. Moving the unique_ptr does not move the object, so
  // the returned handle stays good for as long as the window keeps this browser.
  ScriptedPlayground& p = *owned;
  state_of(rt).playground.browser = std::move(owned);
  return Playground(p);
}

std::optional<Rect> scene_frame(const WindowState& rt, std::uint64_t id) {
  return state_of(rt).motion.scene.get<Rect>(quarl_motion::props::NodeId{id},
                                             quarl_motion::scene::kFrame);
}

}  // namespace quarl_test::drive

namespace quarl_test {

Headless::Headless(std::function<quarl::el::El(quarl::runtime::ViewContext&)> build, float width,
                   float height, float scale)
    : runtime(quarl::runtime::Runtime::with_text(
          State{std::move(build), 0},
          [](State& s, quarl::runtime::ViewContext& cx) {
            // Counted inside the view function, so views() reports how often the view was really
            // built, not how often a commit was asked for.
            ++s.views;
            return s.build(cx);
          },
          true, quarl::text::TextSystem{{}, {"Inter", "monospace"}}, width, height, scale)),
      rt(quarl::runtime::state_of(runtime)) {}

Headless::~Headless() = default;

// The cast names the same State type that the constructor gives to with_text.
Headless::State& Headless::state() { return drive::state_of(rt).state.as<State>(); }
std::uint64_t Headless::views() { return state().views; }

void Headless::commit(bool app_changed) {
  quarl::runtime::WindowState& r = drive::state_of(rt);
  // While commit_count is 0 this is false whatever the caller passes; after that it is true only
  // when the app is said not to have changed.
  r.layout.keys_steady = !app_changed && r.layout.commit_count > 0;
  quarl::runtime::commit::commit(r, tx);
}

void Headless::resize(float width, float height) {
  quarl::runtime::WindowState& r = drive::state_of(rt);
  r.layout.viewport = {width, height};
  // Set even when the size is the same as before, so resizing to the current width and height
  // still asks for a relayout.
  r.layout.needs_relayout = true;
  commit();
}

}  // namespace quarl_test
