// A window's input as a desktop user meets it, driven through the host's events in virtual time:
// presses, keys and the clipboard on a small form of buttons, fields and text.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/tx.h"
#include "quarl_test/drive.h"
#include "runtime/focus/elements.h"
#include "runtime/host_input.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/runtime_for.h"
#include "runtime/state/window.h"
#include "tokens/font.h"

namespace desktop_input_test {

using quarl::el::El;
using quarl::runtime::Runtime;
namespace event = quarl::runtime::event;

struct Form {
  int presses = 0;
  int off_presses = 0;
  int off_keys = 0;
  quarl::edit::TextEdit field;
};

El form_view(Form& f, const quarl::runtime::ViewContext&) {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  const quarl::tok::Font font{};
  return std::move(c)
      .key("form")
      .child(El().key("on").size(60, 24).focusable(true).on_press([](Form& a) { ++a.presses; }))
      .child(El().key("off")
                 .size(60, 24)
                 .focusable(true)
                 .on_press([](Form& a) { ++a.off_presses; })
                 .on_key([](Form& a, const quarl::edit::keys::KeyEvent&, quarl::el::tx::Tx&) {
                   ++a.off_keys;
                   return true;
                 })
                 .disabled(true))
      .child(quarl::el::text_input(f.field, font)
                 .key("field")
                 .single_line()
                 .w(200)
                 .on_edit([](Form& a) -> quarl::edit::TextEdit& { return a.field; }));
}

struct Desk {
  std::unique_ptr<Runtime> rt = quarl::runtime::runtime_for(
      Form{}, form_view, quarl::runtime::WindowFor{std::nullopt, "main", 320, 240, 2, {}}, [] {});
  double now = 0;

  Desk() { step(); }
  quarl::runtime::WindowState& w() { return quarl_test::drive::of(*rt); }
  Form& form() { return quarl_test::drive::app(w()).as<Form>(); }
  void step() {
    now += 1.0 / 60;
    quarl::runtime::frame_split(w(), 0, 1.0 / 60);
  }
  std::array<float, 2> at(std::string_view key) {
    const std::optional<std::array<float, 2>> p = quarl::runtime::elements::find(w(), key);
    EXPECT_TRUE(p) << key;
    return p.value_or(std::array<float, 2>{-1, -1});
  }
  void click(std::string_view key) {
    const auto [x, y] = at(key);
    rt->handle(event::Press{x, y});
    rt->handle(event::Release{x, y});
    step();
  }
  void key(quarl::edit::keys::KeyEvent k) {
    rt->handle(event::Key{std::move(k)});
    step();
  }
};

quarl::edit::keys::KeyEvent named(quarl::edit::keys::Named n) {
  return {quarl::edit::keys::Key::named(n)};
}

// Neither a press, a key nor Tab reaches a disabled element's handlers; the one beside it works.
TEST(DesktopInput, ADisabledElementIsInert) {
  Desk d;
  d.click("off");
  d.click("on");
  EXPECT_EQ(d.form().off_presses, 0);
  EXPECT_EQ(d.form().presses, 1);
  for (int i = 0; i < 4; ++i) {
    d.key(named(quarl::edit::keys::Named::Tab));
    d.key({quarl::edit::keys::Key::typed(" ")});
  }
  EXPECT_EQ(d.form().off_presses, 0);
  EXPECT_EQ(d.form().off_keys, 0);
}

}  // namespace desktop_input_test
