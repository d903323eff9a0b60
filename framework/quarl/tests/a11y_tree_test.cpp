// The window's accessibility tree from real frames, read through its JSON: roles, names, values
// and states of a small form, what hides a subtree, a role-less element's children moving up, the
// modal scope, a secure field's text nowhere in the dump, text runs on request, and the ids of runs
// and links past 32767.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "a11y/bridge.h"
#include "a11y/dump.h"
#include "common/json.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "quarl_test/headless.h"
#include "runtime/a11y_tree.h"

namespace a11y_tree_test {

namespace json = oculet::json;
namespace dump = quarl::a11y::dump;
namespace a11y_tree = quarl::runtime::a11y_tree;
using quarl::el::El;
using State = quarl_test::Headless::State;

El with_role(El e, std::string_view word) {
  e.set_role(word);
  return e;
}

// "role name" per exposed node, depth first, indented by depth.
void outline(const json::Value& node, int depth, std::string& out) {
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
  out += node["role"].string_or("?");
  if (const auto* name = node["name"].as_string()) out += " \"" + *name + "\"";
  if (const auto* value = node["value"].as_string()) out += " =" + *value;
  if (const auto* states = node["states"].as_array()) {
    for (const auto& s : *states) out += " " + std::string(s.string_or(""));
  }
  if (const auto* actions = node["actions"].as_array()) {
    out += " [";
    for (const auto& a : *actions) out += std::string(a.string_or("")) + ",";
    out += "]";
  }
  out += "\n";
  if (const auto* children = node["children"].as_array()) {
    for (const auto& c : *children) outline(c, depth + 1, out);
  }
}

struct Form {
  quarl::edit::TextEdit plain{"typed"};
  quarl::edit::TextEdit secret{"hunter2"};
  bool modal = false;
  Form() { secret.set_secure(true); }

  El view() {
    El heading = with_role(El().key("heading"), "heading").child(quarl::el::text("Account"));
    heading.a11y_mut().level = 2;
    El check = with_role(El().key("check").size(20, 20), "checkbox")
                   .label("Remember")
                   .on_press([](State&) {});
    check.a11y_mut().toggled = quarl::el::a11y::Toggled::On;
    El faded = El().key("faded").size(20, 20).child(El().key("under-faded").size(10, 10));
    faded.paint_mut().opacity = 0.01f;
    El linked = quarl::el::text("Read the terms or help").key("linked");
    auto& spec = linked.text_mut()->make_mut();
    spec.links.push_back({"https://x.test/terms", 9, 14, "link"});
    spec.links.push_back({"help:me", 18, 22, "link"});
    El root =
        El().key("root")
            .child(std::move(heading))
            .child(
                El().key("go").size(40, 20).on_press([](State&) {}).child(quarl::el::text("Save")))
            .child(quarl::el::text_input(plain, quarl::tok::Font{}).key("plain"))
            .child(quarl::el::text_input(secret, quarl::tok::Font{}).key("secret"))
            .child(std::move(check))
            .child(with_role(El().size(40, 20), "none")
                       .child(El().key("moved-up").label("Up").size(10, 10)))
            .child(std::move(faded))
            .child(std::move(linked))
            .child(El().disabled(true).child(El().key("off").size(20, 20).on_press([](State&) {})));
    if (modal) {
      El dialog = El().key("dialog").size(100, 50).child(quarl::el::text("Sure?"));
      dialog.handlers_mut().make_mut().dismiss_mode = 0;
      root = std::move(root).child(std::move(dialog));
    }
    return root;
  }
};

TEST(A11yTree, AFormAsItsJsonShows) {
  Form form;
  quarl_test::Headless h([&](const quarl::runtime::ViewContext&) { return form.view(); }, 400, 600,
                         2);
  h.rt.frame(1.0 / 60);
  const auto update = h.rt.accessibility_tree();
  ASSERT_TRUE(update.tree);
  EXPECT_EQ(update.tree->root, 1u);
  EXPECT_EQ(update.tree->toolkit_name, "Quarl");
  EXPECT_EQ(update.tree->toolkit_version, "0.0.1");
  const json::Value tree = dump::json(update, false);
  std::string shape;
  outline(tree, 0, shape);
  EXPECT_EQ(shape,
            "window\n"
            "  group\n"
            "    heading \"Account\"\n"
            "      label \"Account\"\n"
            "    button \"Save\" [click,]\n"
            "      label \"Save\"\n"
            "    multiline-text-input =typed read-only [click,]\n"
            "    password-input read-only [click,]\n"
            "    check-box \"Remember\" checked [click,]\n"
            "    group \"Up\"\n"
            "    label \"Read the terms or help\"\n"
            "      link \"terms\"\n"
            "      link \"help\"\n"
            "    button disabled\n");
  const json::Value& links = tree["children"].at(0)["children"].at(6)["children"];
  EXPECT_EQ(links.at(0)["url"], json::Value("https://x.test/terms"));
  EXPECT_EQ(links.at(0)["key"], json::Value("https://x.test/terms"));
  EXPECT_FALSE(links.at(1).contains("url"));
  EXPECT_EQ(tree["children"].at(0)["children"].at(0)["level"], json::Value(2));
  // The secure field's text appears nowhere, not even in its runs.
  const std::string text = json::dump(dump::json(update, true));
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_NE(text.find(R"("role":"text-run")"), std::string::npos);
  EXPECT_NE(text.find(R"("chars":5)"), std::string::npos) << "the plain field's run";
  EXPECT_EQ(json::dump(tree).find("text-run"), std::string::npos);

  // A modal scope leaves only itself and its ancestors.
  form.modal = true;
  h.rt.dirty = true;
  h.rt.frame(1.0 / 60);
  shape.clear();
  outline(dump::json(h.rt.accessibility_tree(), false), 0, shape);
  EXPECT_EQ(shape,
            "window\n"
            "  group\n"
            "    dialog modal\n"
            "      label \"Sure?\"\n");
}

TEST(A11yTree, IdsOfRunsAndLinksSaturate) {
  EXPECT_EQ(a11y_tree::element_id(5), 5u << 16);
  EXPECT_EQ(a11y_tree::run_id(5, 1), (5u << 16) | 1);
  EXPECT_EQ(a11y_tree::run_id(5, 32767), (5u << 16) | 32767);
  EXPECT_EQ(a11y_tree::run_id(5, 40000), (5u << 16) | 32767);
  EXPECT_EQ(a11y_tree::link_id(5, 0), (5u << 16) | 0x8000);
  EXPECT_EQ(a11y_tree::link_id(5, 40000), (5u << 16) | 0xFFFF);
  EXPECT_EQ(a11y_tree::run_id(5, 40000) >> 16, 5u);
  EXPECT_EQ(a11y_tree::hash_str("a"), a11y_tree::hash_str("a"));
  EXPECT_NE(a11y_tree::hash_str("ab"), a11y_tree::hash_str("ba"));
}

}  // namespace a11y_tree_test
