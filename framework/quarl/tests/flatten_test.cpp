/*
 * Flattens small element trees into node lists and checks what the nodes and their layout slots
 * end up with: paths, ids, text colors, measure keys, sizes and values inherited from above.
 * Frames carries the id table, the id counter and the previous nodes from one call to the next, so
 * a later frame can be compared with an earlier one. A parent comes before its children in the
 * list, and the tests find nodes by that index or by path. Layout results are read from the store
 * through a node's slot after the frame that wrote them.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "el/el.h"
#include "el/input.h"
#include "live/source.h"
#include "quarl_layout/store.h"
#include "runtime/commit/flatten.h"

namespace {

namespace flat = quarl::runtime::flatten;
namespace types = quarl::runtime::types;
using quarl::el::El;
using quarl_layout::style::Dim;

// One runtime's persistent tables and the previous frame, flattened frame by frame.
struct Frames {
  // Ids by path, kept across frames. Together with the counter below, this gives a known path its
  // old id and a new path the next number, starting at 1.
  types::KeyPathMap<types::NodeId> ids;
  std::uint64_t next = 1;
  std::vector<types::Node> old;
  // Positions in old, so it is valid only for the list it was built from; keep() replaces both
  // together.
  std::unordered_map<types::NodeId, std::size_t, flat::NodeIdHash> id_to_old;
  quarl_layout::store::LayoutStore store;
  std::optional<quarl::color::Color> foreground;

  // Built anew for each pass but working on the persistent tables: ids handed out and path strings
  // moved through it show up in this struct.
  flat::FlattenContext context() {
    flat::FlattenContext cx = flat::FlattenContext::over(old, id_to_old, ids, next, true);
    cx.foreground = foreground;
    return cx;
  }
  void keep(std::vector<types::Node> nodes) {
    old = std::move(nodes);
    // Without the clear, ids of nodes that are gone would still point at positions in the new
    // list.
    id_to_old.clear();
    for (std::size_t i = 0; i < old.size(); ++i) id_to_old[old[i].id] = i;
  }

  // Returns its own copy of the nodes. The next frame may move path strings out of the kept list,
  // and the caller's copy is not touched by that.
  std::vector<types::Node> frame(El root) {
    flat::FlattenContext cx = context();
    std::vector<types::Node> nodes;
    std::string path;
    // The store has to be opened before the tree is written into it and closed before slots are
    // read. The 2.0f passed between is the scale that prepared text reports.
    store.begin_flatten();
    flat::flatten_with_buf(std::move(root), std::nullopt, path, 0, 0, {0.3f, 0.0f}, 2.0f, true,
                           store, nodes, cx);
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
  // Builds a fresh tree per call, because frame() consumes the one it is given.
  auto tree = [] {
    return El().child(El()).child(El().key("list").child(El())).child(El().key(""));
  };
  const auto first = f.frame(tree());
  // A child without a key is named by its position, one with a key by the key. An empty key still
  // counts as a key: the third child is "#0/", not "#0/#2".
  EXPECT_EQ(paths(first),
            (std::vector<std::string>{"#0", "#0/#0", "#0/list", "#0/list/#0", "#0/"}));
  // Parents are indices into the same list: 2 is "#0/list".
  EXPECT_EQ(first[3].parent, 2u);
  EXPECT_FALSE(first[0].parent);
  for (const auto& n : first) EXPECT_TRUE(n.cold.is_none()) << n.path;  // nothing rare
  EXPECT_EQ(f.store.slot(first[0].layout_slot).child_count(), 3u);

  // The five known paths hold ids 1 to 5, so the added child gets 6.
  const auto second = f.frame(tree().child(El().key("new")));
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].id, first[i].id);
  EXPECT_EQ(second.back().id.value, 6u);
}

// Paths resolved one by one: an old node with a text input keeps its string, its successor still
// gets its id through the table.
TEST(Flattening, IdsAreStablePerPathAndPathStringsMove) {
  Frames f;
  // Runs a list of paths through one context and returns the nodes with the recorded string moves.
  // The index passed along is the node's place in the new list.
  auto resolve = [&](const std::vector<std::string>& list) {
    flat::FlattenContext cx = f.context();
    std::vector<types::Node> out;
    for (const std::string& p : list) {
      auto [path, id] =
          flat::resolve_path_and_id(p, nullptr, static_cast<std::uint32_t>(out.size()), cx);
      out.emplace_back();
      out.back().path = std::move(path);
      out.back().id = id;
    }
    return std::pair(std::move(out), cx.moved_paths);
  };
  auto [first, unused] = resolve({"#0", "#0/a", "#0/b"});
  EXPECT_EQ(first[0].id.value, 1u);
  EXPECT_EQ(first[2].id.value, 3u);
  // The text input is what makes this old node keep its path string when its successor is
  // resolved.
  first[1].input = quarl::Box<quarl::el::InputSpec>(quarl::el::InputSpec{});
  f.keep(std::move(first));
  // "#0/c" is new and gets 4, since 1 to 3 are taken. "#0/b" shifts from place 2 to place 3 but
  // keeps id 3.
  auto [second, moved] = resolve({"#0", "#0/a", "#0/c", "#0/b"});
  EXPECT_EQ(second[0].id.value, 1u);
  EXPECT_EQ(second[1].id.value, 2u);
  EXPECT_EQ(f.old[1].path, "#0/a");
  EXPECT_EQ(second[2].id.value, 4u);
  EXPECT_EQ(second[3].id.value, 3u);
  EXPECT_TRUE(f.old[0].path.empty());
  EXPECT_TRUE(f.old[2].path.empty());
  // Pairs of old and new index. "#0/a" is absent because its string stayed, "#0/c" because it had
  // no old node.
  EXPECT_EQ(moved, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {2, 3}}));
}

TEST(Flattening, TextPreparation) {
  Frames f;
  f.foreground = quarl::color::Color{0.5f, 0.5f, 0.5f, 1};
  quarl::edit::TextEdit secret("hunter2");
  // A secure field is left out of text preparation: no valid shape cache, no rich blocks and a
  // measure key of 0, as checked below.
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
  // The foreground's grey at alpha 0.4.
  EXPECT_EQ(nodes[3].input->placeholder_color, (quarl::color::Color{0.5f, 0.5f, 0.5f, 0.4f}));
}

TEST(FlatteningDeathTest, WrappingLiveTextStops) {
  Frames f;
  // Wrapping and live text exclude each other; flattening ends the process with the message below.
  // The death test runs that in a child process.
  El t = quarl::el::text("live").wrap();
  t.text_mut()->make_mut().live = quarl::live::LiveText::create("now");
  EXPECT_DEATH(f.frame(std::move(t)),
               "^live_text requires plain single-line text; use truncate_fade for overflow\n$");
}

TEST(Flattening, ImageAspectAndColdParts) {
  Frames f;
  // Fixes the width at 50 and leaves the height open, so the picture's ratio has something to
  // decide. Pixels take 4 bytes each; the cast makes the size product 64 bits wide.
  auto image = [](std::uint32_t w, std::uint32_t h) {
    El e = El().w(50);
    quarl::pixels::Pixels px;
    px.set(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4));
    e.paint_mut().visual.make_mut().image = px;
    return e;
  };
  El both_auto = El();
  both_auto.paint_mut().visual.make_mut().image = quarl::pixels::Pixels();
  const auto nodes = f.frame(
      El().child(image(200, 100)).child(image(0, 0)).child(std::move(both_auto)).label("l"));
  EXPECT_EQ(f.store.slot(nodes[1].layout_slot).style.aspect_ratio(), 2.0f);
  EXPECT_EQ(nodes[1].cold->image_ratio, 2.0f);
  // A 0 by 0 picture has no usable ratio: 0 is recorded and the style gets no aspect ratio.
  EXPECT_EQ(nodes[2].cold->image_ratio, 0.0f);
  EXPECT_FALSE(f.store.slot(nodes[2].layout_slot).style.aspect_ratio());
  EXPECT_TRUE(nodes[3].cold.is_none());
  EXPECT_EQ(nodes[0].cold->label, "l");
}

// Springs, row states, inherited flags and hover-within pairs as they flow down the tree.
TEST(Flattening, ValuesPassedDown) {
  Frames f;
  using Pair = std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>;
  // Two separate allocations with equal contents, so the checks compare pointers to tell which
  // pair arrived.
  const auto pair_p = quarl::make_rc<Pair>();
  const auto pair_q = quarl::make_rc<Pair>();
  // 0 the row flag, 1 and 2 the inherited flags.
  auto flagged = [](El e, std::size_t flag) {
    quarl::el::Extras& x = e.extras_mut();
    (flag == 0 ? x.row_flag : x.inherited_flags[flag - 1]) = 1;
    return e;
  };
  auto anchored = [](El e, std::string key) {
    e.anchor_mut() = quarl::el::anchor::Anchor{.key = std::move(key)};
    return e;
  };
  auto hovering = [](El e, const quarl::Rc<Pair>& pair) {
    e.paint_mut().visual.make_mut().hover_within = pair;
    return e;
  };
  El root = flagged(El(), 1);
  root.spring_mut() = std::pair(0.5f, 0.2f);
  // Its own spring replaces the root's for itself and its child; the other branches keep the
  // root's.
  El sprung = El().child(El());
  sprung.spring_mut() = std::pair(0.1f, 0.0f);
  // Row states count from this growth element: r1 and r2 are its rows, and the flag is tried on a
  // row, on a row's child and on an anchored child.
  El grows = El().key("g").growth({});
  grows =
      std::move(grows)
          .child(
              flagged(El().key("r1"), 0).child(El().key("c1")).child(anchored(El().key("a1"), "x")))
          .child(El().key("r2")
                     .child(flagged(El().key("c2"), 0))
                     .child(El().key("c3").child(El().key("e")))
                     .child(anchored(El().key("a2"), "x"))
                     .child(anchored(flagged(El().key("a3"), 0), "x")));
  El hovered = hovering(El().key("h"), pair_p)
                   .child(anchored(El().key("z"), "missing"))
                   .child(anchored(El().key("a"), "t"));  // the first "t" has no pair
  root = std::move(root)
             .child(std::move(sprung))
             .child(std::move(grows))
             .child(flagged(El().key("own"), 2).child(El().key("kid")))
             .child(El().key("t"))
             .child(hovering(El().key("t"), pair_q))
             .child(hovering(El().key("u"), pair_q))
             .child(std::move(hovered))
             .child(anchored(El().key("at"), "t"))
             .child(anchored(El().key("au"), "u"));
  const auto nodes = f.frame(std::move(root));
  // Points into nodes, which must outlive the map. Two children share the key "t", and no lookup
  // below uses that path.
  std::unordered_map<std::string, const types::Node*> by;
  for (const auto& n : nodes) by[n.path] = &n;

  EXPECT_EQ(by.at("#0/#0")->spring, std::pair(0.1f, 0.0f));
  EXPECT_EQ(by.at("#0/#0/#0")->spring, std::pair(0.1f, 0.0f));
  EXPECT_EQ(by.at("#0/g/r1/c1")->spring, std::pair(0.5f, 0.2f));

  // The rows themselves stay 0. Their children get 2 when the row or the child is flagged and 1
  // otherwise, and e takes c3's 1. An anchored child gets 0 in place of 2, as a1 and a3 show,
  // while the unflagged a2 still gets 1.
  const std::pair<const char*, int> rows[] = {
      {"#0", 0},           {"#0/g", 0},       {"#0/g/r1", 0},    {"#0/g/r1/c1", 2},
      {"#0/g/r1/a1", 0},   {"#0/g/r2", 0},    {"#0/g/r2/c2", 2}, {"#0/g/r2/c3", 1},
      {"#0/g/r2/c3/e", 1}, {"#0/g/r2/a2", 1}, {"#0/g/r2/a3", 0},
  };
  for (const auto& [path, state] : rows) EXPECT_EQ(by.at(path)->row_state, state) << path;

  EXPECT_EQ(by.at("#0")->inherited_flags, (std::array<std::uint8_t, 2>{1, 0}));
  EXPECT_EQ(by.at("#0/g/r2/c3/e")->inherited_flags, (std::array<std::uint8_t, 2>{1, 0}));
  // Flags add up on the way down: the first comes from the root, the second from this node, and
  // the kid receives both.
  EXPECT_EQ(by.at("#0/own")->inherited_flags, (std::array<std::uint8_t, 2>{1, 1}));
  EXPECT_EQ(by.at("#0/own/kid")->inherited_flags, (std::array<std::uint8_t, 2>{1, 1}));

  // An anchored node takes the pair of the first element with the anchor's key: au gets u's. Where
  // that element is missing or has no pair, the inherited one stays, so z and a keep h's, and at,
  // with nothing to inherit, has none.
  const std::pair<const char*, const Pair*> hovers[] = {
      {"#0/u", pair_q.get()},   {"#0/h", pair_p.get()}, {"#0/h/z", pair_p.get()},
      {"#0/h/a", pair_p.get()}, {"#0/at", nullptr},     {"#0/au", pair_q.get()},
      {"#0/g", nullptr},
  };
  for (const auto& [path, pair] : hovers) EXPECT_EQ(by.at(path)->hover_within.get(), pair) << path;
}

// Children of horizontal scroll containers keep their natural width; an element with room fits it.
TEST(Flattening, ScrollChildrenAndFitRoom) {
  Frames f;
  using quarl::el::scroll::Axes;
  auto scroller = [](Axes mode) {
    El e;
    e.extras_mut().scroll = 1;
    e.extras_mut().scroll_horizontal = mode;
    return e;
  };
  El fits = El().max_w(80);
  fits.fit_room_mut() = 100;
  El root =
      El().child(scroller(Axes::Horizontal).child(El()).child(El().w_full()).child(El().w(30)))
          .child(scroller(Axes::Both).child(El()))
          .child(std::move(fits));
  // Indices used below: 1 is the horizontal scroller with children 2 to 4, 5 the two-way scroller
  // with child 6, and 7 the fitted element.
  const auto nodes = f.frame(std::move(root));
  auto style = [&](std::size_t i) { return f.store.slot(nodes[i].layout_slot).style; };
  using quarl_layout::style::Align;
  // One of several: auto width becomes intrinsic; 100 % too, with a 100 % minimum; shrink 0.
  EXPECT_EQ(nodes[1].cold->scroll_x_kind, quarl::runtime::types::ScrollXKind::OneOfSeveral);
  EXPECT_EQ(style(1).flex_direction(), quarl_layout::style::FlexDirection::Row);
  EXPECT_EQ(style(2).width(), Dim::max_content());
  EXPECT_TRUE(style(2).min_width().is_auto());
  EXPECT_EQ(style(3).width(), Dim::max_content());
  EXPECT_EQ(style(3).min_width(), Dim::percent(1.0f));
  // A fixed width is left alone; shrink 0 keeps it at 30 when the row is wider than the container.
  EXPECT_EQ(style(4).width(), Dim::points(30));
  EXPECT_EQ(style(4).flex_shrink(), 0.0f);
  EXPECT_EQ(style(2).align_self().keyword, Align::kAuto);  // mode 1 asks no alignment
  // The sole child of a mode-2 scroller: both axes, so align-self becomes 3.
  EXPECT_EQ(nodes[5].cold->scroll_x_kind, quarl::runtime::types::ScrollXKind::SoleChild);
  EXPECT_EQ(style(6).width(), Dim::max_content());
  // Unlike the auto-width child among several, a sole child also gets the 100 % minimum, so it
  // fills at least the container.
  EXPECT_EQ(style(6).min_width(), Dim::percent(1.0f));
  EXPECT_EQ(style(6).align_self(), (Align{0, 3}));
  EXPECT_TRUE(nodes[6].cold.is_none());
  // Fit room: the maximum sizes become the sizes, grow and shrink 1, the old style kept.
  const types::Node& fitted = nodes[7];
  ASSERT_TRUE(fitted.cold->fit);
  EXPECT_EQ(fitted.cold->fit->first, 100.0f);
  // The saved style still has the maximum of 80 and an auto width, while the slot's style now has
  // 80 as its width.
  EXPECT_EQ(fitted.cold->fit->second.max_width(), Dim::points(80));
  EXPECT_TRUE(fitted.cold->fit->second.width().is_auto());
  EXPECT_EQ(style(7).width(), Dim::points(80));
  EXPECT_EQ(style(7).flex_grow(), 1.0f);
  EXPECT_EQ(style(7).flex_shrink(), 1.0f);
  EXPECT_EQ(style(7).flex_basis(), Dim::automatic());  // a maximum width along the row
}

// A text's shared text takes part in the measure key by content.
TEST(Flattening, SharedTextChangesTheMeasureKey) {
  Frames f;
  // Flattens a lone text as the root, in the same Frames each time, so equal keys also show that
  // earlier frames leave no trace.
  auto key_with = [&](std::optional<std::string> shared) {
    El t = quarl::el::text("same");
    if (shared) t.text_mut()->make_mut().shared_text = quarl::make_rc<const std::string>(*shared);
    const auto nodes = f.frame(std::move(t));
    return f.store.slot(nodes[0].layout_slot).measure_key;
  };
  const std::uint64_t plain = key_with(std::nullopt);
  const std::uint64_t abc = key_with("abc");
  EXPECT_NE(abc, plain);
  EXPECT_EQ(key_with("abc"), abc);  // another allocation of the same text
  // Same length, one letter changed: the key depends on the characters.
  EXPECT_NE(key_with("abd"), abc);
  EXPECT_EQ(key_with(std::nullopt), plain);
}

// The motion gate's settings ride along: the class byte onto the node, the cold paint record as is.
TEST(Flattening, GateSettingsCarriedOver) {
  Frames f;
  El marked = El().key("m");
  marked.extras_mut().class_byte = 3;
  marked.paint_mut().visual.make_mut().gate_marks = 0x40;
  const auto nodes = f.frame(El().child(std::move(marked)).child(El().key("plain")));
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[1].class_byte, 3);
  EXPECT_EQ(nodes[1].paint.visual->gate_marks, 0x40);
  EXPECT_EQ(nodes[2].class_byte, 0);
  // An element without paint settings gets no cold paint record, so the marks cannot be read from
  // it without a check.
  EXPECT_TRUE(nodes[2].paint.visual.is_none());
}

}  // namespace
