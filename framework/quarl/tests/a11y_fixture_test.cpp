// The accessibility fixture's tree through real frames: its JSON equals the reviewed golden file
// (QUARL_UPDATE_GOLDENS=1 writes it anew), text runs come only on request, Python's json module
// reads it back with sorted keys and exact doubles, the secure field's text is in none of its
// bytes, and once the dialog opens only the dialog and its ancestors remain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "a11y/dump.h"
#include "apps/a11y_fixture/fixture.h"
#include "common/json.h"
#include "runtime/a11y/walk.h"

namespace a11y_fixture_test {

namespace json = oculet::json;
namespace dump = quarl::a11y::dump;

const char* const kGolden = OCULET_SOURCE_DIR "/framework/quarl/tests/goldens/a11y_fixture.json";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every object's "role", depth first, counted.
std::size_t count_role(const json::Value& node, std::string_view role) {
  std::size_t n = node["role"].string_or("") == role ? 1 : 0;
  if (const auto* children = node["children"].as_array()) {
    for (const auto& c : *children) n += count_role(c, role);
  }
  return n;
}

// Python reads the file back: keys in byte order, unique, every double re-read to itself.
void python_reads_back(const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("a11y_fixture_" + std::to_string(::getpid()) + ".json");
  std::ofstream(path, std::ios::binary) << text;
  const std::string script =
      "import json,sys\n"
      "def pf(s):\n"
      "  f=float(s); assert float(repr(f))==f and ('.' in s or 'e' in s), s; return f\n"
      "def pairs(p):\n"
      "  ks=[k.encode() for k,_ in p]\n"
      "  assert ks==sorted(ks) and len(set(ks))==len(ks), ks\n"
      "  return dict(p)\n"
      "json.load(open(sys.argv[1],'rb'),parse_float=pf,object_pairs_hook=pairs)\n";
  const auto script_path = path.string() + ".py";
  std::ofstream(script_path) << script;
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script_path + " " + path.string()).c_str()), 0);
  std::filesystem::remove(path);
  std::filesystem::remove(script_path);
}

TEST(A11yFixture, TheFormsTreeEqualsItsGolden) {
  a11y_fixture::Window window;
  const auto update = *window.runtime.accessibility_tree();
  const std::string text = json::pretty(dump::json(update, false)) + "\n";
  if (std::getenv("QUARL_UPDATE_GOLDENS") != nullptr) std::ofstream(kGolden) << text;
  EXPECT_EQ(text, read_file(kGolden));
  python_reads_back(text);

  // Runs on request: one per laid-out line of the two fields and of every shown text (all of them
  // selectable): the heading, two buttons, fifteen mounted rows and the terms.
  const json::Value with_runs = dump::json(update, true);
  const std::string runs_text = json::dump(with_runs);
  EXPECT_EQ(count_role(with_runs, "text-run"), 21u) << runs_text;
  EXPECT_NE(runs_text.find(R"({"bounds":)"), std::string::npos);
  EXPECT_NE(runs_text.find(R"("chars":3,"role":"text-run","value":"Ada")"), std::string::npos)
      << runs_text;
  python_reads_back(runs_text);

  // The secure field: no value, and its clear text nowhere in the bytes, runs included.
  for (const std::string& bytes : {text, runs_text}) {
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
  }
}

TEST(A11yFixture, AnOpenDialogLeavesOnlyItselfAndItsAncestors) {
  a11y_fixture::Window window;
  window.open_dialog();
  const json::Value tree = dump::json(*window.runtime.accessibility_tree(), false);
  const json::Value& form = tree["children"].at(0);
  EXPECT_EQ(form["key"], json::Value("form"));
  ASSERT_EQ(form["children"].size(), 1u) << json::pretty(tree);
  const json::Value& dialog = form["children"].at(0);
  EXPECT_EQ(dialog["role"], json::Value("dialog"));
  EXPECT_EQ(dialog["name"], json::Value("Discard changes?"));
  EXPECT_EQ(json::dump(dialog["states"]), R"(["modal"])");
  EXPECT_EQ(count_role(tree, "button"), 1u) << "only the dialog's own button";
  EXPECT_EQ(count_role(tree, "password-input"), 0u);
}

}  // namespace a11y_fixture_test
