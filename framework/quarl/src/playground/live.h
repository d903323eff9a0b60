// The live playground of a window, over the application's state type A: the registration resolved
// against the application's scenes, and what the browser shows now.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "erased_state/states.h"
#include "playground/controls.h"
#include "playground/folds.h"
#include "playground/nav.h"
#include "playground/open.h"
#include "playground/playground.h"
#include "playground/stage.h"
#include "playground/tree.h"
#include "playground/view/browser.h"
#include "playground/view/sidebar.h"
#include "playground_base/request.h"
#include "playground_base/widths.h"
#include "runtime/state/app_state.h"
#include "runtime/state/playground_host.h"
#include "shortcuts/parse.h"
#include "tokens/tokens.h"
#include "tooling/scenes.h"

namespace quarl::playground::live {

template <class A>
class Live final : public runtime::playground_host::Playground {
 public:
  Controls controls;
  std::vector<Page<A>> pages;
  std::vector<std::pair<std::size_t, stage::Trigger<A>>> scene_triggers;
  std::vector<std::pair<std::size_t, Side<A>>> sides;
  std::vector<std::pair<std::size_t, stage::Stage>> stages;
  struct SceneVariant {
    std::size_t scene = 0;
    std::string name;
    std::function<void(A&)> setup;
  };
  std::vector<SceneVariant> variants;
  std::vector<std::size_t> picked;
  std::vector<std::pair<std::string, std::pair<float, float>>> sizes;
  std::vector<std::size_t> order;
  std::vector<std::string> folded;
  std::vector<PageState> page_states;
  std::vector<edit::keys::KeyEvent> keys;
  folds::Folds folds;
  bool start_folded = false;
  std::function<A()> make;
  std::vector<tooling::Scene<A>> scenes;
  void (*fresh)(A&, const A&) = nullptr;
  void (*carry)(A&, A&) = nullptr;
  bool (*on_typing)(const A&) = nullptr;
  bool (*appearance)(const A&) = nullptr;
  bool (*tick)(A&, el::tx::Tx&, double) = nullptr;
  std::size_t current = 0;
  std::optional<std::string> header;
  // The registration's width loader, run by `create`.
  widths::Widths stored_widths;
  std::unique_ptr<stage::Staged<A>> staged;
  std::size_t size = 0;
  std::uint64_t keys_sent = 0;
  double now = 0;
  std::uint32_t generation = 0;
  bool bar = false;
  bool is_open = false;  // what `open()` answers: the browser is shown
  bool reduce_motion = false;
  std::uint8_t dark = 2;
  // The application's own view, typed: a staged story is drawn with it.
  std::function<el::El(A&, const runtime::ViewContext&)> app_view;

  // The model for a window: the registration's names resolved among the spec's scenes, the
  // listed stories in sidebar order, the stored widths read. `interactive` leaves the toggle
  // shortcut to the window's menu.
  static std::unique_ptr<Live> create(playground::Playground<A> playground, Spec<A> spec,
                                      bool interactive) {
    auto live = std::make_unique<Live>();
    Live& l = *live;
    l.controls.store = std::move(playground.widths.save);
    l.stored_widths.load = std::move(playground.widths.load);
    l.pages = std::move(playground.pages);
    l.page_states.resize(l.pages.size());
    l.make = std::move(spec.make);
    l.scenes = std::move(spec.scenes);
    l.tick = spec.tick;
    std::vector<std::size_t> all_scenes(l.scenes.size());
    std::iota(all_scenes.begin(), all_scenes.end(), std::size_t{0});
    const auto resolve = [&](auto& from, auto& to) {
      for (auto& [name, item] : from) {
        if (const std::optional<std::size_t> at = l.find_in(name, all_scenes)) {
          to.emplace_back(*at, std::move(item));
        } else {
          std::cerr << open::unresolved_line(name) << '\n';
        }
      }
    };
    resolve(playground.triggers, l.scene_triggers);
    resolve(playground.sides, l.sides);
    resolve(playground.stages, l.stages);
    for (Variant<A>& v : playground.variants) {
      if (const std::optional<std::size_t> at = l.find_in(v.scene, all_scenes)) {
        l.variants.push_back({*at, std::move(v.name), std::move(v.setup)});
      } else {
        std::cerr << open::unresolved_line(v.scene) << '\n';
      }
    }
    l.picked.assign(l.entries(), 0);
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < l.scenes.size(); ++i)
      if (!playground.scene_filter || playground.scene_filter(l.scenes[i].name))
        listed.push_back(i);
    for (std::size_t i = l.scenes.size(); i < l.entries(); ++i) listed.push_back(i);
    tree::gather(l.stories(), listed, 0, playground.group_order, l.order);
    l.current = l.order.empty() ? 0 : l.order.front();
    l.folds = std::move(playground.folds);
    l.start_folded = playground.start_folded;
    if (l.start_folded)
      for (const std::string_view g : l.all_groups()) l.folded.emplace_back(g);
    l.sizes = std::move(playground.sizes);
    l.fresh = playground.fresh;
    l.carry = playground.carry;
    l.on_typing = playground.typing;
    l.appearance = playground.appearance;
    l.toggle_key = std::move(playground.toggle_key);
    l.bar = playground.bar;
    l.no_toggle_key = interactive;
    l.load_widths();
    return live;
  }

  std::size_t entries() const { return scenes.size() + pages.size(); }
  std::string_view name(std::size_t entry) const {
    return entry < scenes.size() ? std::string_view(scenes[entry].name)
                                 : std::string_view(pages[entry - scenes.size()].name);
  }
  tree::Stories stories() const {
    tree::Stories out{{}, scenes.size()};
    for (std::size_t e = 0; e < entries(); ++e) out.names.push_back(name(e));
    return out;
  }
  std::string_view group(std::size_t entry) const { return stories().group(entry); }
  std::optional<std::size_t> find_in(std::string_view wanted,
                                     const std::vector<std::size_t>& candidates) const {
    return open::find(wanted, candidates, stories().names);
  }

  std::vector<std::string_view> variants_of(std::size_t scene) const {
    std::vector<std::string_view> out;
    for (const SceneVariant& v : variants)
      if (v.scene == scene) out.emplace_back(v.name);
    return out;
  }
  // A scene's variants, or a stateful page's.
  std::vector<std::string> variant_names(std::size_t entry) const {
    if (entry < scenes.size()) {
      const std::vector<std::string_view> names = variants_of(entry);
      return {names.begin(), names.end()};
    }
    const StatefulPage* page = stateful(entry);
    return page ? page->variant_names() : std::vector<std::string>{};
  }

  // The current story's triggers, its replay first: ('r', "Replay") unless it names its own 'r'.
  std::vector<std::pair<char, std::string>> triggers() const {
    std::vector<std::pair<char, std::string>> out;
    if (current < scenes.size()) {
      for (const auto& [scene, trigger] : scene_triggers)
        if (scene == current) out.emplace_back(trigger.key, trigger.label);
    } else if (current < entries()) {
      const StatefulPage* page = stateful(current);
      if (!page) return {};
      if (page_states[current - scenes.size()]) out = page->trigger_list();
    }
    std::string replay = "Replay";
    if (const auto r = std::ranges::find(out, 'r', &std::pair<char, std::string>::first);
        r != out.end()) {
      replay = std::move(r->second);
      out.erase(r);
    }
    out.insert(out.begin(), {'r', std::move(replay)});
    return out;
  }

  // Whether a story's row shows that it has triggers of its own.
  bool has_triggers(std::size_t entry) const {
    if (entry < scenes.size())
      return std::ranges::any_of(scene_triggers, [&](const auto& t) { return t.first == entry; });
    const StatefulPage* page = stateful(entry);
    return page && !page->trigger_list().empty();
  }
  // The stage-size button's text: "Window", or the chosen preset's label.
  std::string_view size_label() const {
    return size == 0 || size > sizes.size() ? std::string_view("Window")
                                            : std::string_view(sizes[size - 1].first);
  }

  // The states the playground's handlers get: the story's state beside `controls`.
  states::States states(A& app) {
    if (!is_open) return states::States(app, controls);
    if (staged) return states::States(staged->state, controls);
    if (PageValue* value = page_state()) {
      return states::States::beside(stateful(current)->states(*value).primary(), controls);
    }
    return states::States(app, controls);
  }
  // Whether the story shown takes typed text before the application.
  bool typing(A& app) const {
    if (!on_typing || !is_open) return false;
    if (staged) return on_typing(staged->state);
    if (stateful(current)) return false;
    return on_typing(app);
  }
  // The state the application's key function gets; none skips it.
  std::optional<states::States> key_state(A& app) {
    if (!is_open) return states::States(app);
    if (stateful(current)) return std::nullopt;
    if (staged) return states::States(staged->state);
    return states::States(app);
  }

  // ---- The sidebar's tree ----
  std::vector<std::string_view> all_groups() const { return tree::all_groups(stories(), order); }
  std::string_view filter() const { return tree::trimmed(controls.filter.text.view()); }
  std::vector<tree::Row> rows() const { return tree::rows(stories(), order, folded, filter()); }
  bool matches(std::size_t entry) const { return tree::matches(name(entry), filter()); }
  bool is_folded(std::string_view path) const {
    return filter().empty() && std::ranges::find(folded, path) != folded.end();
  }
  std::size_t count(std::string_view path) const {
    return tree::count(stories(), order, path, filter());
  }
  // The entry Enter in the filter field selects; none keeps a current story that matches.
  std::optional<std::size_t> first_match() const override {
    if (!header && current < entries() && matches(current)) return std::nullopt;
    const auto found = std::ranges::find_if(order, [&](std::size_t e) { return matches(e); });
    return found == order.end() ? std::nullopt : std::optional(*found);
  }
  std::optional<std::size_t> first_shown() const override {
    for (const tree::Row& row : rows())
      if (const auto* entry = std::get_if<tree::Row::Entry>(&row.row)) return entry->index;
    return std::nullopt;
  }
  // Sets the folded groups from the stored list, once.
  void load_folds() {
    if (!folds.load) return;
    const std::vector<std::string> loaded = std::exchange(folds.load, nullptr)();
    folded = folds::load_folds(all_groups(), loaded, start_folded);
  }
  // Changes the folded groups; a change that alters them is stored at once.
  template <class Change>
  void refold(Change&& change) {
    const std::vector<std::string> before = folded;
    std::forward<Change>(change)(folded);
    if (folded != before && folds.save)
      folds.save(folds::stored(all_groups(), folded, start_folded));
  }

  // ---- The sidebar's elements ----
  // The sidebar column `width` wide and `height` high; `app_dark` is the application's
  // appearance, `inset` the title bar's.
  el::El sidebar(const tok::Palette& theme, bool app_dark, color::Color accent, float inset,
                 float width, float height) const {
    const view::Look look{theme, app_dark, accent,
                          region == runtime::playground_host::Region::List};
    std::vector<el::El> shown;
    const std::vector<tree::Row> all = rows();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (const auto* g = std::get_if<tree::Row::Group>(&all[i].row)) {
        shown.push_back(header_row(look, *g, i == 0));
      } else {
        shown.push_back(story_row(look, std::get<tree::Row::Entry>(all[i].row)));
      }
    }
    view::Bar strip{std::nullopt, reduce_motion, dark_stage(app_dark)};
    if (!sizes.empty()) strip.size_button = size_menu(look);
    return view::column_of(
        look, inset, width, height, filter_field(look),
        view::rows_column(std::move(shown), order.empty() ? "No stories" : "No matches", look),
        view::stage_controls(look, width, std::move(strip)));
  }
  el::El filter_field(const view::Look& look) const {
    return view::filter_field(look, controls.filter);
  }
  el::El header_row(const view::Look& look, const tree::Row::Group& g, bool first_row) const {
    return view::header_row(look, {.path = g.path,
                                   .first = g.first,
                                   .depth = g.depth,
                                   .count = count(g.path),
                                   .folded = is_folded(g.path),
                                   .selected = header == g.path,
                                   .first_row = first_row});
  }
  el::El story_row(const view::Look& look, const tree::Row::Entry& e) const {
    return view::story_row(look, {.index = e.index,
                                  .depth = e.depth,
                                  .leaf = split(name(e.index), "").second,
                                  .selected = !header && current == e.index,
                                  .current = current == e.index,
                                  .triggers = has_triggers(e.index)});
  }
  el::El size_menu(const view::Look& look) const {
    return view::size_menu(look, size_label(), controls::size_items(sizes), size);
  }
  // The stage shows dark: chosen so, or following a dark application.
  bool dark_stage(bool app_dark) const { return dark == 1 || (dark == 2 && app_dark); }

  // ---- The requests ----
  // Performs the queued requests in order, at commit time; true when at least one was taken, even
  // one that changed nothing. Requests queued while this runs wait for the next commit. The
  // stored folds and widths are read at the first run.
  bool apply(A& app, double at) {
    now = at;
    load_folds();
    load_widths();
    std::vector<Request> taken = std::exchange(queue, {});
    for (Request& request : taken) perform(request, app);
    settle();
    return !taken.empty();
  }

  // Makes a story current: the story left is carried back and told, a scene gets a fresh staged
  // state with its variant set up, a stateful page its state once; both fire the replay trigger.
  void select(std::size_t entry, A& app) {
    if (carry && staged) carry(staged->state, app);
    if (PageValue* value = page_state()) stateful(current)->leave(*value);
    current = entries() == 0 ? 0 : std::min(entry, entries() - 1);
    staged.reset();
    ++generation;
    if (current < scenes.size()) {
      const SceneVariant* variant = nth_variant(current, picked[current]);
      std::optional<A> state;
      {
        const SceneClockGuard clock({now, 1.0 / 60});
        // `fresh` fills a state the constructor made.
        state.emplace(make());
        if (fresh) fresh(*state, app);
        if (scenes[current].setup) scenes[current].setup(*state);
        if (variant && variant->setup) variant->setup(*state);
      }
      staged = std::make_unique<stage::Staged<A>>(stage::Staged<A>{std::move(*state), {}});
      trigger('r');
    } else if (StatefulPage* page = stateful(current); page && !page_state()) {
      PageState made;
      {
        const SceneClockGuard clock({now, 1.0 / 60});
        made = page->make_state(&app, typeid(A), picked[current]);
      }
      page_states[current - scenes.size()] = std::move(made);
      trigger('r');
    }
  }

  // Unfolds the groups that hold a story.
  void reveal(std::size_t entry) {
    header.reset();
    if (entry >= entries()) return;
    const std::vector<std::string_view> chain = tree::groups_of(group(entry));
    refold([&](std::vector<std::string>& f) {
      std::erase_if(f, [&](const std::string& path) {
        return std::ranges::find(chain, std::string_view(path)) != chain.end();
      });
    });
  }

  // Fires the current story's trigger bound to `key`: a staged scene's as a step due now, a
  // stateful page's through its page.
  void trigger(char key) {
    if (!is_open) return;
    if (staged) {
      const auto found = std::ranges::find_if(
          scene_triggers, [&](const auto& t) { return t.first == current && t.second.key == key; });
      if (found != scene_triggers.end()) staged->queue.emplace_back(now, found->second.queued());
      return;
    }
    if (PageValue* value = page_state()) stateful(current)->trigger(*value, key, now);
  }

  // A selection hidden in folded groups moves to the outermost folded header above it.
  void settle() {
    if (!is_open || !filter().empty()) return;
    std::vector<std::string_view> chain;
    if (header) {
      chain = tree::groups_of(*header);
      chain.pop_back();
    } else if (current < entries()) {
      chain = tree::groups_of(group(current));
    } else {
      return;
    }
    for (const std::string_view path : chain)
      if (std::ranges::find(folded, path) != folded.end()) {
        header = std::string(path);
        return;
      }
  }

  // Checks a story and variant asked by name and picks the variant; the opening that follows
  // selects. The error says what there is instead.
  std::optional<std::string> open_at(const std::optional<std::string>& story,
                                     const std::optional<std::string>& variant) {
    std::size_t target = current;
    if (story) {
      const std::optional<std::size_t> found = find_in(*story, order);
      if (!found) {
        std::vector<std::string_view> listed;
        for (const std::size_t e : order) listed.push_back(name(e));
        return open::no_story(*story, listed);
      }
      target = *found;
    }
    if (!variant || target >= entries()) return std::nullopt;
    const std::expected<std::size_t, std::string> pick =
        open::pick_variant(*variant, name(target), variant_names(target));
    if (!pick) return pick.error();
    picked[target] = *pick;
    drop_page_state(target);
    return std::nullopt;
  }

  // The story list's and the side column's answer to a key in `in` (0 list, 1 stage, 2 side).
  runtime::playground_host::Nav nav(const edit::keys::KeyEvent& event, std::uint8_t in) const {
    playground::nav::View view;
    view.open = is_open;
    view.rows = rows();
    view.header = header;
    view.current = current;
    if (current < entries()) view.current_group = group(current);
    view.filter_blank = filter().empty();
    view.folded = &folded;
    for (const auto& [key, label] : triggers()) view.trigger_keys.push_back(key);
    if (current < entries()) view.variants = variant_names(current).size();
    return playground::nav::answer(event, in, view);
  }

  // A key for the story's side panel: its interactive side column or stateful page first; a Left
  // nobody took still counts as taken.
  bool side_key(const edit::keys::KeyEvent& event, el::tx::Tx& tx) override {
    if (!is_open) return false;
    if (staged) {
      for (auto& [scene, side] : sides) {
        if (scene != current) continue;
        auto* interactive = std::get_if<typename Side<A>::Interactive>(&side.kind);
        if (!interactive) continue;
        if (interactive->key && interactive->key(staged->state, event, tx)) return true;
        break;
      }
    } else if (PageValue* value = page_state()) {
      if (stateful(current)->side_key(*value, event, tx)) return true;
    }
    return event.key.name() == edit::keys::Named::Left;
  }

  // ---- The runtime's interface ----
  std::vector<Request>& requests() override { return queue; }
  bool open() const override { return is_open; }
  bool apply(runtime::AppState& state, double at) override { return apply(state.as<A>(), at); }
  // A staged story while there is a per-frame function or a step to come, or a busy page.
  bool continuous() const override {
    if (!is_open) return false;
    if (staged) return tick || staged->pending();
    const PageValue* value = page_state();
    return value && stateful(current)->busy(*value);
  }
  // Also while keys wait, so that keys are pressed after a close.
  bool wants_frames() const override { return !keys.empty() || continuous(); }
  bool frame(runtime::AppState& state, double at, el::tx::Tx& tx) override {
    now = at;
    if (!is_open) return false;
    if (staged) {
      const bool ran = staged->run(tx, keys, at);
      const bool ticked = tick && tick(staged->state, tx, at);
      return ran || ticked;
    }
    (void)state;
    if (PageValue* value = page_state()) return stateful(current)->step(*value, tx, keys, at);
    return false;
  }
  std::vector<edit::keys::KeyEvent> take_keys() override {
    keys_sent += keys.size();
    return std::exchange(keys, {});
  }
  std::pair<float, float> widths() const override { return {controls.sidebar_w, controls.side_w}; }
  el::El view(runtime::AppState& app, runtime::View& app_view_erased, runtime::ViewContext& cx,
              float width, float height) override {
    return view::browser<A>(*this, app, app_view_erased, cx, width, height);
  }
  states::States states(runtime::AppState& app) override { return states(app.as<A>()); }
  bool typing(runtime::AppState& app) override { return typing(app.as<A>()); }
  std::optional<states::States> key_state(runtime::AppState& app) override {
    return key_state(app.as<A>());
  }
  runtime::playground_host::Nav nav(const edit::keys::KeyEvent& event, bool,
                                    const std::vector<std::string>&) override {
    return nav(event, static_cast<std::uint8_t>(region));
  }

 private:
  // What `requests()` hands out: queued during a frame, performed by the next `apply`.
  std::vector<Request> queue;

  StatefulPage* stateful(std::size_t entry) const {
    if (entry < scenes.size() || entry >= entries()) return nullptr;
    auto* page = std::get_if<typename Page<A>::Stateful>(&pages[entry - scenes.size()].kind);
    return page ? page->page.get() : nullptr;
  }
  PageValue* page_state() const {
    return stateful(current) ? page_states[current - scenes.size()].get() : nullptr;
  }
  const SceneVariant* nth_variant(std::size_t scene, std::size_t n) const {
    for (const SceneVariant& v : variants)
      if (v.scene == scene && n-- == 0) return &v;
    return nullptr;
  }
  void load_widths() {
    if (!stored_widths.load) return;
    const auto [sidebar, side] = std::exchange(stored_widths.load, nullptr)();
    controls.set_widths(sidebar, side);
  }
  void drop_page_state(std::size_t entry) {
    if (stateful(entry)) page_states[entry - scenes.size()].reset();
  }

  // Opens by name among the listed stories: open already, only a found story is shown.
  void open_named(const std::optional<std::string>& story, A& app) {
    const std::optional<std::size_t> found =
        story ? find_in(*story, order) : std::optional<std::size_t>();
    if (is_open) {
      if (found) {
        reveal(*found);
        select(*found, app);
      }
      return;
    }
    is_open = true;
    const std::size_t target = found.value_or(current);
    if (found || start_folded) reveal(target);
    select(target, app);
  }
  void close(A& app) {
    if (carry && staged) carry(staged->state, app);
    is_open = false;
    header.reset();
    region = runtime::playground_host::Region::List;
    controls.filter = edit::TextEdit("");
    std::ranges::fill(picked, 0);
    staged.reset();
    for (PageState& state : page_states) state.reset();
  }
  void perform(Request& request, A& app) {
    std::visit(
        [&](auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, request::Open>) {
            open_named(r.story, app);
          } else if constexpr (std::is_same_v<R, request::OpenAt>) {
            if (const std::optional<std::string> error = open_at(r.story, r.variant))
              std::cerr << "quarl: Tx::open_playground_at: " << *error << '\n';
            open_named(r.story, app);
          } else if constexpr (std::is_same_v<R, request::Close>) {
            close(app);
          } else if constexpr (std::is_same_v<R, request::Toggle>) {
            if (is_open) {
              close(app);
            } else {
              open_named(std::nullopt, app);
            }
          } else if constexpr (std::is_same_v<R, request::Select>) {
            reveal(r.entry);
            select(r.entry, app);
          } else if constexpr (std::is_same_v<R, request::Replay>) {
            if (current < scenes.size()) {
              select(current, app);
            } else if (stateful(current)) {
              drop_page_state(current);
              select(current, app);
            }
          } else if constexpr (std::is_same_v<R, request::Carry>) {
            if (carry && staged) carry(staged->state, app);
          } else if constexpr (std::is_same_v<R, request::Variant>) {
            if (current >= entries() || r.index >= variant_names(current).size()) return;
            picked[current] = r.index;
            drop_page_state(current);
            select(current, app);
          } else if constexpr (std::is_same_v<R, request::Trigger>) {
            trigger(r.key);
          } else if constexpr (std::is_same_v<R, request::Dark>) {
            dark = r.on ? 1 : 0;
          } else if constexpr (std::is_same_v<R, request::Size>) {
            size = r.preset;
          } else if constexpr (std::is_same_v<R, request::ReduceMotion>) {
            reduce_motion = r.on;
          } else if constexpr (std::is_same_v<R, request::Header>) {
            header = r.group;
          } else if constexpr (std::is_same_v<R, request::Fold>) {
            fold(r.group, r.how);
          }
        },
        request);
  }
  void fold(const std::string& path, std::uint8_t how) {
    if (!filter().empty()) return;
    refold([&](std::vector<std::string>& f) {
      const auto at = std::ranges::find(f, path);
      if (at != f.end()) {
        if (how != 1) f.erase(at);
      } else if (how != 0) {
        f.push_back(path);
      }
    });
  }
};

}  // namespace quarl::playground::live
