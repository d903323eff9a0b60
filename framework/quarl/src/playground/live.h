// The live playground of a window, over the application's state type A: the registration resolved
// against the application's scenes, and what the browser shows now.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "erased_state/states.h"
#include "playground/controls.h"
#include "playground/folds.h"
#include "playground/open.h"
#include "playground/playground.h"
#include "playground/request.h"
#include "playground/stage.h"
#include "playground/tree.h"
#include "playground/widths.h"
#include "shortcuts/parse.h"
#include "tooling/scenes.h"

namespace quarl::playground::live {

template <class A>
class Live {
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
  // Queued during a frame; performed by the next `apply`.
  std::vector<Request> requests;
  std::vector<edit::keys::KeyEvent> keys;
  std::optional<std::string> focus;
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
  widths::Widths widths;
  std::unique_ptr<stage::Staged<A>> staged;
  std::size_t size = 0;
  std::uint64_t keys_sent = 0;
  double now = 0;
  std::size_t app_root = 0;
  std::uint32_t generation = 0;
  float time_scale = 1;
  std::optional<shortcuts::parse::Shortcut> toggle_key;
  bool no_toggle_key = false;
  bool bar = false;
  bool open = false;
  bool side_flag = false;
  bool reduce_motion = false;
  bool stage_keys = false;
  std::uint8_t region = 0;
  std::uint8_t dark = 2;

  // The model for a window: the registration's names resolved among the spec's scenes, the
  // listed stories in sidebar order, the stored widths read. `interactive` leaves the toggle
  // shortcut to the window's menu.
  static std::unique_ptr<Live> create(Playground<A> playground, Spec<A> spec, bool interactive) {
    auto live = std::make_unique<Live>();
    Live& l = *live;
    l.controls.store = std::move(playground.widths.save);
    l.widths.load = std::move(playground.widths.load);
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
    if (l.widths.load) {
      const auto [sidebar, side] = std::exchange(l.widths.load, nullptr)();
      l.controls.set_widths(sidebar, side);
    }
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
    if (!open) return states::States(app, controls);
    if (staged) return states::States(staged->state, controls);
    if (PageValue* value = page_state()) {
      return states::States::beside(stateful(current)->states(*value).primary(), controls);
    }
    return states::States(app, controls);
  }
  // Whether the story shown takes typed text before the application.
  bool typing(A& app) const {
    if (!on_typing || !open) return false;
    if (staged) return on_typing(staged->state);
    if (stateful(current)) return false;
    return on_typing(app);
  }
  // The state the application's key function gets; none skips it.
  std::optional<states::States> key_state(A& app) {
    if (!open) return states::States(app);
    if (stateful(current)) return std::nullopt;
    if (staged) return states::States(staged->state);
    return states::States(app);
  }
  bool see_focus(const std::optional<std::string>& key) { return std::exchange(focus, key) != key; }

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
  std::optional<std::size_t> first_match() const {
    if (!header && current < entries() && matches(current)) return std::nullopt;
    const auto found = std::ranges::find_if(order, [&](std::size_t e) { return matches(e); });
    return found == order.end() ? std::nullopt : std::optional(*found);
  }
  std::optional<std::size_t> first_shown() const {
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

  // Performs the queued requests in order, at commit time; true when at least one was taken, even
  // one that changed nothing (the commit then clears the memo cache). Requests queued while this
  // runs wait for the next commit. The stored folds and widths are read at the first run.
  bool apply(A& state, double at) {
    (void)state;
    now = at;
    load_folds();
    if (widths.load) {
      const auto [sidebar, side] = std::exchange(widths.load, nullptr)();
      controls.set_widths(sidebar, side);
    }
    std::vector<Request> taken = std::exchange(requests, {});
    for (Request& request : taken) perform(request);
    return !taken.empty();
  }

 private:
  StatefulPage* stateful(std::size_t entry) const {
    if (entry < scenes.size() || entry >= entries()) return nullptr;
    auto* page = std::get_if<typename Page<A>::Stateful>(&pages[entry - scenes.size()].kind);
    return page ? page->page.get() : nullptr;
  }
  PageValue* page_state() const {
    return stateful(current) ? page_states[current - scenes.size()].get() : nullptr;
  }
  // What each request does to the story browser lands with the browser's requests.
  void perform(Request&) {}
};

}  // namespace quarl::playground::live
