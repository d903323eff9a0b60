// A Quarl window's accessibility tree as an agent sees it: the fixture program writes the form's
// elements and its tree for the stand-in Quarl app, an agent launches that app through oculet-mcp
// and the real hub, and inspect reads roles, names, values and states from the tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/text.h"
#include "support/e2e.h"

namespace e2e_quarl_a11y_test {

using namespace oculet_test;

const fs::path kFakeQuarl = fs::path(OCULET_SOURCE_DIR) / "tests/fakes/quarl_app";

class QuarlA11yE2e : public ::testing::Test {
 protected:
  QuarlA11yE2e() {
    fs::create_directories(tmp_ / "tmp");
    fs::copy_file(kFakeQuarl, app());
    fs::permissions(app(), fs::perms::owner_all);
  }

  fs::path app() const { return tmp_ / "form"; }
  fs::path model_path() const { return tmp_ / "model.json"; }

  TempDir tmp_;
};

TEST_F(QuarlA11yE2e, InspectShowsTheFormsAccessibilityTree) {
  ASSERT_EQ(std::system((std::string(QUARL_A11Y_FIXTURE) + " " + model_path().string()).c_str()),
            0);
  const std::string model = file_text(model_path());
  ASSERT_EQ(model.find("hunter2"), std::string::npos);
  // Each tool call runs the stand-in app, a Python start, several times.
  AgentSession session(tmp_ / "tmp");
  const auto tool = [&](std::string name, json::Value arguments = json::Object{}) {
    return session.tool(std::move(name), std::move(arguments));
  };
  tool("launch", json::Object{{"path", app().string()},
                              {"quarl", true},
                              {"args", json::Array{"--model", model_path().string()}}});
  const std::string outline = tool("inspect");
  // Roles, names from labels and from descendants' words, values, states and links; the list is
  // scrolled into its third row, so the rows above it are not on screen.
  for (std::string_view line : {
           "window \"Account\" #main\n",
           "    button \"Save\" #save\n",
           "    image \"Settings\" #settings\n",
           "    image #status\n",
           "    textfield \"Name\" = \"Ada\" #name\n",
           "    securefield \"Password\" = \"\" #password\n",
           "    scrollview #inbox\n",
           "        row \"Message 3\" #row3\n",
           "    checkbox \"Remember me\" #remember [checked]\n",
           "    slider \"Volume\" #volume\n",
           "    button \"Delete\" #delete [disabled]\n",
           "    link \"terms\" #form/terms#link-0\n",
           "    link \"privacy note\" #form/terms#link-1\n",
       }) {
    EXPECT_NE(outline.find(line), std::string::npos) << line << "in\n" << outline;
  }
  // The disabled button as JSON: enabled false.
  auto tree = json::parse(tool("inspect", json::Object{{"format", "json"}}));
  ASSERT_TRUE(tree);
  const json::Value& form = (*tree)["root"]["children"].at(0);
  const json::Value& last = form["children"].at(form["children"].size() - 3);
  EXPECT_EQ(last["id"], json::Value("delete"));
  EXPECT_EQ(json::dump(last["states"]), R"({"enabled":false})");
  EXPECT_EQ(outline.find("hunter2"), std::string::npos);
}

}  // namespace e2e_quarl_a11y_test
