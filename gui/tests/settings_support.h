// A Settings state as its window holds it, outside any window: its updates are run when the test
// says, and its view is built and searched as the runtime would receive it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "el/el.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "login_item/login_item.h"
#include "runtime/state/app_state.h"
#include "settings/settings.h"
#include "settings/view.h"

namespace gui_test {

namespace settings = oculet_mcp_gui::settings;

class SettingsHeld {
 public:
  explicit SettingsHeld(settings::Machine machine = recording_machine())
      : shared_(std::make_shared<quarl::app::Shared>()),
        state_(quarl::runtime::AppState::of(
            settings::Settings{.handle = quarl::app::AppHandle<settings::Settings>(shared_),
                               .machine = std::move(machine)})) {}

  static settings::Machine recording_machine() {
    return {std::make_shared<oculet_mcp_gui::login_item::Recording>(),
            oculet_mcp_gui::setup::Env::standard()};
  }

  settings::Settings& state() { return state_.as<settings::Settings>(); }
  const std::shared_ptr<quarl::app::Shared>& shared() const { return shared_; }

  // Runs the queued updates as the loop does; the request sink each one filled.
  std::vector<quarl::el::tx::Tx> run_updates() { return run(shared_->take_updates()); }
  std::vector<quarl::el::tx::Tx> run(std::vector<quarl::app::Update> updates) {
    std::vector<quarl::el::tx::Tx> sinks;
    for (quarl::app::Update& update : updates) {
      sinks.emplace_back();
      EXPECT_TRUE(update(state_, sinks.back()));
    }
    return sinks;
  }

  // The view in `dark` or light.
  quarl::el::El view(bool dark = false) {
    quarl::runtime::ViewContext cx;
    cx.dark = dark;
    return settings::view(state(), cx);
  }

  // Presses the element `key` of a fresh view as the runtime does; the request sink it filled.
  quarl::el::tx::Tx press(std::string_view key) {
    const quarl::el::El root = view();
    const quarl::el::El* found = find(root, key);
    quarl::el::tx::Tx tx;
    EXPECT_TRUE(found && found->handlers()->on_press) << "nothing to press at " << key;
    if (!found || !found->handlers()->on_press) return tx;
    quarl::states::States states(state());
    found->handlers()->on_press(states, tx);
    return tx;
  }

  // The element keyed `key` at any depth, or null.
  static const quarl::el::El* find(const quarl::el::El& e, std::string_view key) {
    if (e.get_key() && *e.get_key() == key) return &e;
    for (const quarl::el::El& child : e.get_children())
      if (const quarl::el::El* in = find(child, key)) return in;
    return nullptr;
  }
  // Every element below `e` (itself included) for which `keep` holds, in tree order.
  static std::vector<const quarl::el::El*> all(
      const quarl::el::El& e, const std::function<bool(const quarl::el::El&)>& keep) {
    std::vector<const quarl::el::El*> out;
    if (keep(e)) out.push_back(&e);
    for (const quarl::el::El& child : e.get_children())
      for (const quarl::el::El* in : all(child, keep)) out.push_back(in);
    return out;
  }
  // What the user sees under `e`, in reading order, one entry per thing: a text as it is, a
  // button as "[label]", a switch as "(on)" or "(off)" and its label, a segment as "{label}"
  // ("{label*}" when selected), a spinner as "(working)".
  static std::vector<std::string> seen(const quarl::el::El& e) {
    std::vector<std::string> out;
    see(e, out);
    return out;
  }
  // The text of a text element, or "".
  static std::string text_of(const quarl::el::El& e) {
    return e.text() ? std::string((*e.text())->content.view()) : std::string();
  }

 private:
  static void see(const quarl::el::El& e, std::vector<std::string>& out) {
    const std::string key = e.get_key().value_or("");
    if (e.role() == "button" && key.starts_with("button-")) {
      out.push_back("[" + key.substr(7) + "]");
      return;
    }
    if (e.role() == "switch") {
      const bool on = e.get_a11y().toggled == quarl::el::a11y::Toggled::On;
      out.push_back(std::string(on ? "(on) " : "(off) ") + e.get_label().value_or(""));
      return;
    }
    if (e.role() == "tab") {
      out.push_back("{" + e.get_label().value_or("") + (e.extras().selected ? "*}" : "}"));
      return;
    }
    if (e.get_label() == "Working") {
      out.emplace_back("(working)");
      return;
    }
    if (e.text()) out.push_back(text_of(e));
    for (const quarl::el::El& child : e.get_children()) see(child, out);
  }

  std::shared_ptr<quarl::app::Shared> shared_;
  quarl::runtime::AppState state_;
};

}  // namespace gui_test
