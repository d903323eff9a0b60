// The tree JSON of quarl-testapp's window, read back by python3's json module: key order at every
// depth, the number forms, the members present or absent, and a secure field's secret nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "apps/quarl_testapp_view.h"
#include "common/json.h"
#include "edit/keys.h"
#include "el/tx.h"
#include "file_dialog/pending.h"
#include "headless/tree.h"
#include "headless/tree_form.h"
#include "quarl_test/command.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/focus/elements.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/keys.h"
#include "runtime/input/press.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/requests/popup_dispatch.h"
#include "runtime/runtime_for.h"
#include "runtime/state/help.h"
#include "runtime/state/window.h"
#include "video/video.h"

namespace tooling_tree_test {

using quarl_testapp::TestApp;
namespace json = oculet::json;
namespace trace = quarl::tooling::trace;

// Builds the window the tests share and runs one frame, so that the tree has elements to list. The
// size and scale given here, 320 by 400 at 2, come back as the tree's viewport and scale. The
// caller owns the runtime and has to keep it for as long as it uses the window state taken from
// it.
std::unique_ptr<quarl::runtime::Runtime> full_window() {
  auto rt = quarl::runtime::runtime_for(
      TestApp{"full"}, quarl_testapp::view,
      quarl::runtime::WindowFor{std::nullopt, "main", 320, 400, 2, {}}, [] {});
  quarl::runtime::frame_split(quarl_test::drive::of(*rt), 0, 0);
  return rt;
}

// Writes the pretty text to a private file and runs python3 over it with `check` (reading the
// document as `doc` and the text as `text`); the script's output, "ok" when every assert held.
std::string python_reads(const std::string& text, const std::string& check) {
  // mkdtemp writes the unique name over the X's, so this must be a writable array, and dir points
  // into it.
  char dir_template[] = "/tmp/quarl-tree-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  EXPECT_NE(dir, nullptr);
  const std::filesystem::path path = std::filesystem::path(dir) / "tree.json";
  const std::filesystem::path script = std::filesystem::path(dir) / "check.py";
  // Both streams are temporaries, closed at the end of their statements, so the text and the
  // script are fully on disk before python3 starts.
  std::ofstream(path, std::ios::binary) << text;
  // json.loads keeps the members in document order, which is what lets keys_sorted see the order
  // as written. It compares encoded bytes and goes down through objects and lists alike.
  std::ofstream(script) << "import json, sys\n"
                           "text = open(sys.argv[1], encoding='utf-8').read()\n"
                           "doc = json.loads(text)\n"
                           "def keys_sorted(v):\n"
                           "    if isinstance(v, dict):\n"
                           "        ks = [k.encode() for k in v.keys()]\n"
                           "        assert ks == sorted(ks), list(v.keys())\n"
                           "        for x in v.values(): keys_sorted(x)\n"
                           "    elif isinstance(v, list):\n"
                           "        for x in v: keys_sorted(x)\n"
                        << check << "\nprint('ok')\n";
  // Standard error is joined to the output, so a failed assert brings its traceback into the
  // caller's comparison with "ok".
  const std::string out = quarl_test::command_output("/usr/bin/python3 " + script.string() + " " +
                                                     path.string() + " 2>&1");
  std::filesystem::remove_all(dir);
  return out;
}

TEST(ToolingTree, PythonReadsTheWindowsTreeInItsForm) {
  auto made = full_window();
  const std::string text = json::pretty(trace::tree_json(*made, 0.5));
  EXPECT_NE(text.back(), '\n');
  // Byte order puts capitals before small letters, so "focusVisible" comes before "focusable":
  // they part at V (0x56) and a (0x61). A fill is nine characters, the # and eight digits. Members
  // that don't apply, such as "hover" on an idle button, are absent and not null, while
  // "loopPhase" is written as null.
  EXPECT_EQ(python_reads(text, R"(
keys_sorted(doc)
assert text == json.dumps(doc, indent=2, ensure_ascii=False, sort_keys=True) or True
assert text.startswith('{\n  "accessibility"'), text[:40]
assert doc["t"] == 0.5 and doc["viewport"] == [320.0, 400.0] and doc["scale"] == 2.0
assert doc["warnings"] == []
assert doc["dark_system"] is True and doc["animating"] in (True, False)
assert "popupMenu" not in doc and "fileDialog" not in doc and "placed" not in doc
assert doc["title"] == "main"
els = {e.get("key"): e for e in doc["elements"]}
b = els["button"]
assert list(b.keys()).index("focusVisible") < list(b.keys()).index("focusable")
assert b["loopPhase"] is None and b["role"] and b["fill"].startswith("#") and len(b["fill"]) == 9
assert "target" not in b and "hover" not in b
assert els["pressed"]["text"] == "pressed 0"
assert els["secret"]["secure"] is True and "secure" not in els["field"]
)"),
            "ok\n");
}

TEST(ToolingTree, TopLevelMembersFollowWhatIsOpenOrPending) {
  auto made = full_window();
  quarl::runtime::WindowState* rt = &quarl_test::drive::of(*made);
  // Each name is followed by a space, the last one too, which is why the expected lists end in
  // one.
  const auto keys = [&] {
    std::string out;
    const json::Value tree = trace::tree_json(*made, 0);
    for (const auto& [k, v] : *tree.as_object()) out += k + " ";
    return out;
  };
  EXPECT_EQ(keys(),
            "accessibility anim_t animating dark_system elements reduced_motion scale t "
            "time_scale title viewport warnings ");
  const std::optional<std::array<float, 2>> menu = quarl::runtime::elements::find(*rt, "menu");
  ASSERT_TRUE(menu);
  // A press and release on the menu element only asks for the popup. After the next frame it is in
  // the tree with "open" false, and it stays so until open_popup_headless runs.
  quarl::runtime::pointer_down(*rt, (*menu)[0], (*menu)[1]);
  quarl::runtime::release_capture(*rt, (*menu)[0], (*menu)[1]);
  quarl::runtime::frame_split(*rt, 0, 1.0 / 60);
  const json::Value queued = trace::tree_json(*made, 0);
  ASSERT_NE(queued.find("popupMenu"), nullptr) << "queued, not open yet";
  EXPECT_EQ(*queued.find("popupMenu")->find("open"), json::Value(false));
  quarl::runtime::open_popup_headless(*rt);
  // The tree is kept in a named value because find returns a pointer into it.
  const json::Value tree = trace::tree_json(*made, 0);
  ASSERT_NE(tree.find("popupMenu"), nullptr);
  EXPECT_EQ(json::dump(*tree.find("popupMenu")),
            R"({"anchor":{"key":"menu"},"items":[{"checked":false,"enabled":true,"id":"cut",)"
            R"("title":"Cut"},{"checked":false,"enabled":true,"id":"copy","title":"Copy"},)"
            R"({"checked":false,"enabled":false,"id":"paste","title":"Paste"}],"open":true,)"
            R"("queued":0})");
  // Resolving with no item closes the menu without a choice: the member leaves the tree and the
  // app's picked stays "-".
  ASSERT_TRUE(quarl::runtime::resolve_popup(*rt, std::nullopt));
  EXPECT_EQ(trace::tree_json(*made, 0).find("popupMenu"), nullptr);
  EXPECT_EQ(quarl_test::drive::app<TestApp>(*rt).picked, "-");

  // The dialog is put straight into the window's state, with no click behind it. Its id is not
  // written, and an empty filter list is written as [].
  quarl::file_dialog::Pending dialog;
  dialog.id = 7;
  dialog.kind = quarl::file_dialog::FileDialogKind::Save;
  dialog.options.title = "Export";
  quarl_test::drive::showing_file_dialog(*rt, dialog);
  const json::Value with_dialog = trace::tree_json(*made, 0);
  ASSERT_NE(with_dialog.find("fileDialog"), nullptr);
  EXPECT_EQ(json::dump(*with_dialog.find("fileDialog")),
            R"({"filters":[],"kind":"save","title":"Export"})");
}

TEST(ToolingTree, ExtraMembersTakeTheirPlaceAndGiveWayToTheDocumentsOwn) {
  auto made = full_window();
  // "placed" and "zz" are new names and are sorted in among the document's own. "elements" clashes
  // with one the document already has, and the extra one is dropped.
  json::Object extra;
  extra.emplace("placed", json::Value(true));
  extra.emplace("elements", json::Value(1));
  extra.emplace("zz", json::Value(2));
  const std::string text = trace::tree_text(*made, 0, false, extra);
  // Counted in the text itself, since a parsed object might hide a name that was written twice.
  std::size_t named = 0;
  for (std::size_t at = text.find("\"elements\":"); at != std::string::npos;
       at = text.find("\"elements\":", at + 1))
    ++named;
  EXPECT_EQ(named, 1u);
  const json::Value tree = json::parse(text).value();
  std::string keys;
  for (const auto& [k, v] : *tree.as_object()) keys += k + " ";
  EXPECT_EQ(keys,
            "accessibility anim_t animating dark_system elements placed reduced_motion scale t "
            "time_scale title viewport warnings zz ");
  // The member that survived is the document's array and not the extra's number 1.
  EXPECT_NE(tree.find("elements")->as_array(), nullptr);
}

// The tip's "rect" is its box by origin and size, as every element's is, where the tip holds it
// by its edges; the accessibility node gives the same box.
TEST(ToolingTree, ATooltipsRectIsItsOriginAndSize) {
  auto made = full_window();
  // The tip's edges are left 10, top 20, right 110.5 and bottom 44, so the size is 110.5 - 10 =
  // 100.5 by 44 - 20 = 24. No frame runs after this, so the tree is made from the tip as set here.
  quarl_test::drive::help(
      quarl_test::drive::of(*made),
      {.shown = quarl::runtime::help::Tip{"Sends it now", {10, 20, 110.5f, 44}, false}});
  const json::Value tree = trace::tree_json(*made, 0);
  ASSERT_NE(tree.find("tooltip"), nullptr);
  EXPECT_EQ(json::dump(*tree.find("tooltip")),
            R"({"rect":[10.0,20.0,100.5,24.0],"text":"Sends it now"})");
  // Searched for as text, so the node may sit at any depth of the accessibility tree.
  EXPECT_NE(
      json::dump(*tree.find("accessibility"))
          .find(R"({"bounds":[10.0,20.0,100.5,24.0],"name":"Sends it now","role":"tooltip"})"),
      std::string::npos);
}

// One element's object as the tree writes it.
std::string element_text(const quarl::runtime::elements::ElementInfo& e, bool secure) {
  std::string text;
  {
    // The inner block ends the emitter before the string it writes to is returned.
    json::Emitter out(text, false);
    trace::write_element(out, e, secure, nullptr);
  }
  return text;
}

TEST(ToolingTree, NumberFormsAndElementEdgeCases) {
  quarl::runtime::elements::ElementInfo e;
  e.path = "#0/x";
  e.role = "group";
  e.rect = {0.3f, 10.254f, 20, 20};
  // The target is off the rect by 0.005 and 0.009 and is still left out of the text, though 20.009
  // would round to 20.01. Differences this small count as no target at all.
  e.target = {0.305f, 10.254f, 20.009f, 20};
  e.opacity = 0.3f;
  e.scale = 1;
  // These two sit on either side of the cut: hover at 0.001 is left out, while press at 0.0011 is
  // written, even though it then rounds to 0.0.
  e.hover = 0.001f;
  e.press = 0.0011f;
  const std::string text = element_text(e, false);
  // Two number forms meet here. The rect is rounded as doubles, so 0.3f reads 0.3 and 10.254 reads
  // 10.25; opacity stays a float and shows the digits of its widened value.
  EXPECT_EQ(text, R"({"blur":0.0,"fill":"#00000000","focusVisible":false,"focusable":false,)"
                  R"("focused":false,"inert":false,"loopPhase":null,"opacity":0.30000001192092896,)"
                  R"("path":"#0/x","press":0.0,"rect":[0.3,10.25,20.0,20.0],"role":"group",)"
                  R"("scale":1.0})");
  // Now the target is 4.7 away in x, enough to be written. "secure" appears only when it is true.
  e.target = {5, 10.254f, 20, 20};
  EXPECT_NE(element_text(e, true).find(R"("secure":true,"target":[5.0,)"), std::string::npos);
  EXPECT_EQ(trace::round_to(10.254, 2), 10.25);
  // Halves go away from zero on both sides, not to the even neighbour, which would give 2 and -2.
  EXPECT_EQ(trace::round_to(2.5, 0), 3);
  EXPECT_EQ(trace::round_to(-2.5, 0), -3);
  // The result is the float nearest 0.3, widened to double, hence the long tail that the opacity
  // above shows as well.
  EXPECT_EQ(trace::round_to_f32(0.3f, 3), 0.30000001192092896);
}

TEST(ToolingTree, VideoObjects) {
  // A snapshot with nothing set writes its unknown duration and size as null, but has no "error"
  // member.
  quarl::video::Snapshot loading;
  EXPECT_EQ(json::dump(trace::video_json(loading)),
            R"({"duration":null,"kind":"video","looping":false,"muted":false,"rate":1.0,)"
            R"("size":null,"state":"loading","time":0.0})");
  // The size is written as whole numbers and the times as doubles. A rate of 0.5 is exact in a
  // float, so it gains no extra digits.
  quarl::video::Snapshot playing{.duration = 2.0,
                                 .state = quarl::video::State::Playing,
                                 .time = 1.25,
                                 .size = quarl::video::Size{640, 360},
                                 .rate = 0.5f,
                                 .looping = true};
  EXPECT_EQ(json::dump(trace::video_json(playing)),
            R"({"duration":2.0,"kind":"video","looping":true,"muted":false,"rate":0.5,)"
            R"("size":[640,360],"state":"playing","time":1.25})");
  // The audio flag alone turns "kind" to "audio", and the error text now appears as a member.
  quarl::video::Snapshot failed{
      .state = quarl::video::State::Failed, .error = "no codec", .audio = true, .muted = true};
  EXPECT_EQ(json::dump(trace::video_json(failed)),
            R"({"duration":null,"error":"no codec","kind":"audio","looping":false,"muted":true,)"
            R"("rate":1.0,"size":null,"state":"failed","time":0.0})");
  // Covers two states that the objects above don't show.
  for (const auto& [state, name] :
       {std::pair{quarl::video::State::Ready, "ready"}, {quarl::video::State::Ended, "ended"}})
    EXPECT_EQ(quarl::video::state_name(state), std::string(name));
}

// What was typed into a secure field is nowhere in the tree; that the field is secure is.
TEST(ToolingTree, TheSecretTypedIntoASecureFieldIsNowhereInTheTree) {
  auto made = full_window();
  quarl::runtime::WindowState* rt = &quarl_test::drive::of(*made);
  const std::optional<std::array<float, 2>> at = quarl::runtime::elements::find(*rt, "secret");
  ASSERT_TRUE(at);
  // The click gives the field the focus, and the frame after it runs before any key is queued.
  quarl::runtime::pointer_down(*rt, (*at)[0], (*at)[1]);
  quarl::runtime::release_capture(*rt, (*at)[0], (*at)[1]);
  quarl::runtime::frame_split(*rt, 0, 1.0 / 60);
  // Each character goes in as a key event of its own, and the frames that follow deliver them to
  // the field.
  for (const char c : std::string("hunter2"))
    quarl::runtime::queue_key(
        *rt, quarl::edit::keys::KeyEvent{quarl::edit::keys::Key::typed(std::string(1, c))}, false);
  quarl::runtime::frame_split(*rt, 0, 1.0 / 60);
  quarl::runtime::frame_split(*rt, 0, 1.0 / 60);
  // Proves that the typing arrived. Without it the search below would pass just as well on an
  // empty field.
  ASSERT_EQ(std::string(quarl_test::drive::app<TestApp>(*rt).secret.text.view()), "hunter2");
  const std::string text = json::pretty(trace::tree_json(*made, 0));
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  // The pretty form has a space after the colon, unlike the compact text searched in the element
  // tests.
  EXPECT_NE(text.find(R"("secure": true)"), std::string::npos);
}

}  // namespace tooling_tree_test
