// Pop-up menus as values: the JSON a headless run's tree shows, validation, lookups, pickers,
// where a shown menu opens, and the error texts with their quoted ids.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "el/tx.h"  // the request's callback takes the request sink
#include "popup_menu/popup_menu.h"
#include "shortcuts/parse.h"

namespace popup_menu_test {

namespace pm = quarl::popup_menu;

pm::PopupItem item(std::string id, std::string title, bool enabled = true, bool checked = false) {
  pm::PopupItem out(std::move(id), std::move(title));
  out.enabled = enabled;
  out.checked = checked;
  return out;
}

// Turns the validation result into plain text, with an empty string for a valid menu. The set
// collects the ids met at all levels of one menu, so it must start empty for each call, or ids
// from an earlier menu would count as duplicates.
std::string invalid(const pm::PopupMenu& menu) {
  std::set<std::string, std::less<>> seen;
  const auto valid = menu.validate(seen);
  return valid ? "" : valid.error();
}

// The text is compared whole, so key order and left-out keys matter as much as values. Keys come
// in alphabetical order, and an item's shortcut and symbol appear only when set. An item always
// writes "enabled", while a submenu writes it only when false: "Sort" has none and "More" does.
TEST(PopupMenuValue, JsonOfItemsSeparatorsAndSubmenusByteForByte) {
  pm::PopupItem copy = item("copy", "Copy");
  // The shortcut is parsed here and written back as text, so the expected "super+c" also covers
  // the round trip.
  copy.key_equivalent = *quarl::shortcuts::parse::Shortcut::from_str("super+c");
  pm::PopupItem share = item("share", "Share", false);
  share.symbol = "square.and.arrow.up";
  const pm::PopupMenu menu =
      pm::PopupMenu{}
          .item(item("cut", "Cut"))
          .item(std::move(copy))
          .separator()
          .submenu_enabled("Sort", pm::PopupMenu{}.item(item("name", "Name", true, true)), true)
          .submenu_enabled("More", pm::PopupMenu{}.item(std::move(share)), false);
  EXPECT_EQ(
      oculet::json::dump(menu.to_json()),
      R"({"items":[{"checked":false,"enabled":true,"id":"cut","title":"Cut"},)"
      R"({"checked":false,"enabled":true,"id":"copy","keyEquivalent":"super+c","title":"Copy"},)"
      R"({"separator":true},)"
      R"({"menu":{"items":[{"checked":true,"enabled":true,"id":"name","title":"Name"}]},)"
      R"("submenu":"Sort"},)"
      R"({"enabled":false,"menu":{"items":[{"checked":false,"enabled":false,"id":"share",)"
      R"("symbol":"square.and.arrow.up","title":"Share"}]},"submenu":"More"}]})");

  // A picker takes its check marks from the selected id, so "medium" alone is checked, and the id
  // is also written as "selected".
  const pm::PopupMenu picker =
      pm::PopupMenu::picker("medium", {{"small", "Small"}, {"medium", "Medium"}, {"large", "L"}});
  EXPECT_EQ(oculet::json::dump(picker.to_json()),
            R"({"items":[{"checked":false,"enabled":true,"id":"small","title":"Small"},)"
            R"({"checked":true,"enabled":true,"id":"medium","title":"Medium"},)"
            R"({"checked":false,"enabled":true,"id":"large","title":"L"}],"selected":"medium"})");
}

TEST(PopupMenuValue, ValidationFindsEmptyAndRepeatedIdsAcrossLevels) {
  struct Case {
    pm::PopupMenu menu;
    std::string error;
  };
  // Ids must be unique over the whole menu, not per level, as the first row shows with "copy"
  // inside a submenu. A single space counts as an id. In the last row both faults are present and
  // the one met first is reported, so the result depends on item order.
  Case cases[] = {
      {pm::PopupMenu{}
           .item(item("copy", "Copy"))
           .submenu_enabled("More", pm::PopupMenu{}.item(item("copy", "Copy again")), true),
       R"(duplicate item id "copy")"},
      {pm::PopupMenu{}.item(item("", "Nothing")), "an item has an empty id"},
      {pm::PopupMenu{}.item(item(" ", "Space")).separator().item(item("a\"b\\c", "Odd")), ""},
      {pm::PopupMenu{}.item(item("a\"b\\c", "Odd")).item(item("a\"b\\c", "Odd")),
       R"(duplicate item id "a\"b\\c")"},
      {pm::PopupMenu{}.item(item("", "First")).item(item("x", "x")).item(item("x", "x")),
       "an item has an empty id"},
  };
  for (const Case& c : cases) EXPECT_EQ(invalid(c.menu), c.error) << c.error;

  pm::Request request{cases[0].menu, pm::PopupAnchor("button"), nullptr, nullptr};
  // The request reports the other way round from `invalid`: it returns the error text, or nothing
  // when its menu is valid.
  EXPECT_EQ(request.validate(), std::optional<std::string>(R"(duplicate item id "copy")"));
  request.menu = cases[2].menu;
  EXPECT_EQ(request.validate(), std::nullopt);

  // The handler's call and the runtime's share one cell: the request is taken once.
  const pm::Call call(std::move(request));
  // Copying a call copies the handle and not the request, so taking through one copy empties the
  // other as well.
  const pm::Call shared = call;
  ASSERT_TRUE(shared.peek());
  const std::optional<pm::Request> taken = shared.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(std::get<pm::PopupAnchor>(taken->anchor).key, "button");
  EXPECT_FALSE(call.take());
  EXPECT_FALSE(call.peek());
}

TEST(PopupMenuValue, FindGoesDepthFirstIntoSubmenusWhereTheyStand) {
  const pm::PopupMenu menu =
      pm::PopupMenu{}
          .item(item("a", "A"))
          .submenu_enabled("Sub", pm::PopupMenu{}.item(item("b", "B")).item(item("c", "C", false)),
                           true)
          .item(item("d", "D"));
  // "d" stands after the submenu, so finding it shows that the search comes back out of a submenu
  // and goes on.
  for (const std::string id : {"a", "b", "c", "d"}) {
    const pm::PopupItem* found = menu.find(id);
    ASSERT_NE(found, nullptr) << id;
    EXPECT_EQ(found->id, id);
  }
  // Lookup returns disabled items too; a caller that wants to choose one has to check `enabled`
  // itself.
  EXPECT_FALSE(menu.find("c")->enabled);
  EXPECT_EQ(menu.find("z"), nullptr);
  EXPECT_EQ(menu.find("Sub"), nullptr) << "a submenu's title is no item";
}

TEST(PopupMenuValue, AShownMenuOpensOverItsSelectionOrBelowItsAnchor) {
  // The lower edge is at 20 + 32 = 52, the y expected where a menu opens below its anchor.
  const pm::Rect rect{10, 20, 120, 32};
  const auto picker = [](std::string selected) {
    return pm::PopupMenu::picker(std::move(selected),
                                 {{"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}});
  };
  struct Case {
    pm::PopupMenu menu;
    std::optional<pm::PopupAnchor> anchor;
    std::optional<std::string> selected;
    pm::Point location;
    float min_width;
  };
  // A selection only in a submenu is not looked for.
  pm::PopupMenu nested =
      pm::PopupMenu{}.submenu_enabled("Sub", pm::PopupMenu{}.item(item("deep", "Deep")), true);
  nested.selected = "deep";
  // A selection found among the top-level items opens the menu at the rectangle's origin. With an
  // unknown one, such as "huge", an anchored menu drops to y 52, while one without an anchor stays
  // at the origin. The minimum width is the rectangle's 120 with an anchor and 0 without.
  const Case cases[] = {
      {picker("medium"), pm::PopupAnchor("size"), "medium", {10, 20}, 120},
      {picker("huge"), pm::PopupAnchor("size"), std::nullopt, {10, 52}, 120},
      {picker("huge"), std::nullopt, std::nullopt, {10, 20}, 0},
      {picker("small"), std::nullopt, "small", {10, 20}, 0},
      {nested, pm::PopupAnchor("size"), std::nullopt, {10, 52}, 120},
  };
  for (const Case& c : cases) {
    const pm::Show show(c.menu, c.anchor, rect);
    EXPECT_EQ(show.selected, c.selected);
    EXPECT_EQ(show.location, c.location);
    EXPECT_EQ(show.anchored, c.anchor.has_value());
    EXPECT_EQ(show.rect, rect);
    EXPECT_EQ(show.min_width, c.min_width);
  }
  // A negative width is raised to 0 rather than passed on as a minimum.
  EXPECT_EQ(pm::Show(picker("x"), pm::PopupAnchor("k"), {0, 0, -5, 0}).min_width, 0);
}

TEST(PopupMenuValue, ErrorTextsQuoteIdsWithBackslashesOnlyBeforeQuotesAndBackslashes) {
  using Kind = pm::PopupMenuError::Kind;
  EXPECT_EQ(pm::quote_id("a\"b\\c"), R"("a\"b\\c")");
  // The tab and the accented letter pass through unchanged, so this quoting is not JSON escaping
  // and its result can't be used as JSON text.
  EXPECT_EQ(pm::quote_id("tab\there é"), "\"tab\there é\"");
  EXPECT_EQ((pm::PopupMenuError{Kind::NoneOpen, {}}).display(), "no pop-up menu is open");
  EXPECT_EQ((pm::PopupMenuError{Kind::NoItem, "z"}).display(),
            R"(the pop-up menu has no item "z")");
  // Error texts quote ids by the same rule as `quote_id`, so an id with a quote or backslash reads
  // alike in both.
  EXPECT_EQ((pm::PopupMenuError{Kind::Disabled, "a\"b\\c"}).display(),
            R"(pop-up menu item "a\"b\\c" is disabled)");
}

}  // namespace popup_menu_test
