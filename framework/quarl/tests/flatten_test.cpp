#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "el/el.h"
#include "el/input.h"
#include "quarl_layout/store.h"
#include "runtime/flatten.h"

namespace {

namespace flat = quarl::runtime::flatten;
namespace types = quarl::runtime::types;
using quarl::el::El;
using quarl_layout::style::Dim;

// One runtime's persistent tables and the previous frame, flattened frame by frame.
struct Frames {
  std::unordered_map<std::string, types::NodeId, quarl::FxHash, std::equal_to<>> ids;
  std::uint64_t next = 1;
  std::vector<types::Node> old;
  std::unordered_map<types::NodeId, std::size_t, flat::NodeIdHash> id_to_old;
  quarl_layout::store::LayoutStore store;
  std::optional<quarl::color::Color> foreground;

  flat::FlattenContext context() {
    flat::FlattenContext cx = flat::FlattenContext::over(old, id_to_old, ids, next, true);
    cx.foreground = foreground;
    return cx;
  }
  void keep(std::vector<types::Node> nodes) {
    old = std::move(nodes);
    id_to_old.clear();
    for (std::size_t i = 0; i < old.size(); ++i) id_to_old[old[i].id] = i;
  }

  std::vector<types::Node> frame(El root) {
    flat::FlattenContext cx = context();
    std::vector<types::Node> nodes;
    std::string path;
    store.begin_flatten();
    flat::flatten_with_buf(std::move(root), std::nullopt, path, 0, 0, {0.3f, 0.0f}, 2.0f, true, store, nodes, cx);
    store.finish_flatten();
    keep(nodes);
    return nodes;
  }
};

std::vector<std::string> paths(const std::vector<types::Node>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.path);
  return out;
}

TEST(Flattening, PathsIdsParentsAndSlots) {
  Frames f;
  auto tree = [] {
    return El().child(El()).child(El().key("list").child(El())).child(El().key(""));
  };
  const auto first = f.frame(tree());
  EXPECT_EQ(paths(first), (std::vector<std::string>{"#0", "#0/#0", "#0/list", "#0/list/#0", "#0/"}));
  EXPECT_EQ(first[3].parent, 2u);
  EXPECT_FALSE(first[0].parent);
  for (const auto& n : first) EXPECT_TRUE(n.cold.is_none()) << n.path;  // nothing rare
  EXPECT_EQ(f.store.slot(first[0].layout_slot).child_count(), 3u);

  const auto second = f.frame(tree().child(El().key("new")));
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].id, first[i].id);
  EXPECT_EQ(second.back().id.value, 6u);
}

// Paths resolved one by one: an old node with a text input keeps its string, its successor still
// gets its id through the table.
TEST(Flattening, IdsAreStablePerPathAndPathStringsMove) {
  Frames f;
  auto resolve = [&](const std::vector<std::string>& list) {
    flat::FlattenContext cx = f.context();
    std::vector<types::Node> out;
    for (const std::string& p : list) {
      auto [path, id] = flat::resolve_path_and_id(p, static_cast<std::uint32_t>(out.size()), cx);
      out.emplace_back();
      out.back().path = std::move(path);
      out.back().id = id;
    }
    return std::pair(std::move(out), cx.moved_paths);
  };
  auto [first, unused] = resolve({"#0", "#0/a", "#0/b"});
  EXPECT_EQ(first[0].id.value, 1u);
  EXPECT_EQ(first[2].id.value, 3u);
  first[1].input = quarl::Box<quarl::el::InputSpec>(quarl::el::InputSpec{});
  f.keep(std::move(first));
  auto [second, moved] = resolve({"#0", "#0/a", "#0/c", "#0/b"});
  EXPECT_EQ(second[0].id.value, 1u);
  EXPECT_EQ(second[1].id.value, 2u);
  EXPECT_EQ(f.old[1].path, "#0/a");
  EXPECT_EQ(second[2].id.value, 4u);
  EXPECT_EQ(second[3].id.value, 3u);
  EXPECT_TRUE(f.old[0].path.empty());
  EXPECT_TRUE(f.old[2].path.empty());
  EXPECT_EQ(moved, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {2, 3}}));
}

TEST(Flattening, TextPreparation) {
  Frames f;
  f.foreground = quarl::color::Color{0.5f, 0.5f, 0.5f, 1};
  quarl::edit::TextEdit secret("hunter2");
  secret.secure = true;
  El root = El().child(quarl::el::text("shown")).child(quarl::el::text("red").color({1, 0, 0, 1}));
  root = std::move(root).child(quarl::el::text_input(secret, quarl::tok::Font{}));
  const auto nodes = f.frame(std::move(root));
  const auto& shown = **nodes[1].text;
  EXPECT_NE(shown.shape_cache.validity, 0u);
  EXPECT_EQ(shown.shape_cache.scale, 2.0f);
  EXPECT_EQ(shown.color, (quarl::color::Color{0.5f, 0.5f, 0.5f, 1}));  // from the foreground
  EXPECT_EQ((**nodes[2].text).color, (quarl::color::Color{1, 0, 0, 1}));
  const auto& hidden = **nodes[3].text;
  EXPECT_EQ(hidden.shape_cache.validity, 0u);
  EXPECT_TRUE(hidden.rich_blocks.empty());
  EXPECT_EQ(f.store.slot(nodes[3].layout_slot).measure_key, 0u);
  EXPECT_EQ(nodes[3].input->placeholder_color, (quarl::color::Color{0.5f, 0.5f, 0.5f, 0.4f}));
}

TEST(FlatteningDeathTest, WrappingLiveTextStops) {
  Frames f;
  El t = quarl::el::text("live").wrap();
  t.text_mut()->make_mut().live =
      quarl::make_rc<quarl::live::Bound>(nullptr, quarl::live::Target::kOpacity);
  EXPECT_DEATH(f.frame(std::move(t)), "^live_text requires plain single-line text; use truncate_fade for overflow\n$");
}

TEST(Flattening, ImageAspectAndColdParts) {
  Frames f;
  auto image = [](std::uint32_t w, std::uint32_t h) {
    El e = El().w(50);
    quarl::pixels::Pixels px;
    px.set(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4));
    e.paint_mut().visual.make_mut().image = px;
    return e;
  };
  El both_auto = El();
  both_auto.paint_mut().visual.make_mut().image = quarl::pixels::Pixels();
  const auto nodes = f.frame(El().child(image(200, 100)).child(image(0, 0)).child(std::move(both_auto)).label("l"));
  EXPECT_EQ(f.store.slot(nodes[1].layout_slot).style.aspect_ratio(), 2.0f);
  EXPECT_EQ(nodes[1].cold->image_ratio, 2.0f);
  EXPECT_EQ(nodes[2].cold->image_ratio, 0.0f);
  EXPECT_FALSE(f.store.slot(nodes[2].layout_slot).style.aspect_ratio());
  EXPECT_TRUE(nodes[3].cold.is_none());
  EXPECT_EQ(nodes[0].cold->label, "l");
}

}  // namespace
