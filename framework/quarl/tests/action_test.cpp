// The queued-input record: its variants in declaration order, the handler labels, and ownership.
#include "runtime/state/action.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace action = quarl::runtime::action;
namespace kind = quarl::runtime::action::kind;

// Only the text is filled in; the rest of the event keeps its defaults, which is enough for the
// label and ownership checks. The text is wrapped in a SecretString, so the checks read it back
// through view() or by comparison.
quarl::edit::keys::KeyEvent typed(std::string_view text) {
  quarl::edit::keys::KeyEvent e;
  e.key.text = quarl::SecretString(text);
  return e;
}

// Each row pairs a value with its position in the variant and its label. index() follows
// declaration order, so a kind inserted in the middle shifts the number of every later row, while
// one added at the end leaves these rows as they are.
TEST(Action, VariantsInDeclarationOrderWithTheirLabels) {
  struct Case {
    action::Action action;
    std::size_t index;
    std::optional<std::string_view> label;
  };
  // The number k chooses the label: 0, 1 and 2 give the three gesture labels, and 7 stands for a
  // number that has none. The variant position is 29 for all four rows, since they are one kind.
  auto gesture = [](std::uint32_t k) { return kind::Gesture{{"a"}, k, 1.5f, 0, 0, 0}; };
  std::vector<Case> cases;
  cases.push_back({kind::WindowFocus{true}, 0, "on_window_focus"});
  cases.push_back({kind::Physical{}, 1, std::nullopt});
  cases.push_back({kind::Focus{"k"}, 2, std::nullopt});
  cases.push_back({kind::FocusRequest{}, 3, std::nullopt});
  cases.push_back({kind::Dismiss{"k"}, 4, std::nullopt});
  cases.push_back({kind::PointerMoveLocal{"k", {1, 2, 3, 4}}, 5, "on_pointer_move_local"});
  cases.push_back({kind::Hover{"k"}, 6, "on_hover"});
  cases.push_back({kind::HoverChange{"k", true}, 7, "on_hover_change"});
  cases.push_back({kind::SelectionChange{"k", {}, 0}, 8, "on_selection_change"});
  cases.push_back({kind::ScrollEnd{"k", true}, 9, std::nullopt});
  cases.push_back({kind::ScrollRemaining{"k", true}, 10, std::nullopt});
  cases.push_back({kind::VisibleRows{"k", 1, 9}, 11, std::nullopt});
  cases.push_back({kind::LayoutTx{"k", {}}, 12, "on_layout_tx"});
  cases.push_back({kind::Layout{"k", {}}, 13, std::nullopt});
  cases.push_back({kind::DrawnLayout{"k", {}}, 14, "on_drawn_layout_tx"});
  cases.push_back({kind::Visible{"k", true}, 15, "on_visible"});
  cases.push_back({kind::Press{"k"}, 16, "on_press"});
  cases.push_back({kind::DoublePress{"k"}, 17, "on_double_press"});
  cases.push_back({kind::Link{"k", 2}, 18, "on_link"});
  cases.push_back({kind::LinkSecondary{"k", 2, 1, 1}, 19, "on_link_secondary"});
  cases.push_back({kind::SecondaryPress{"k", {}}, 20, "on_secondary_press"});
  cases.push_back({kind::Drag{"k", {}, 0}, 21, "on_drag"});
  // A repeated press carries the same label as a drag, so a label does not identify a kind:
  // positions 21 and 22 both give "on_drag".
  cases.push_back({kind::PressRepeat{"k", {}, 0}, 22, "on_drag"});
  cases.push_back({kind::DragStart{"k"}, 23, "on_drag_start"});
  cases.push_back({kind::DragEnd{"k", quarl::drag_out::DragOutcome::Moved}, 24, "on_drag_end"});
  cases.push_back({kind::FileDrag{}, 25, std::nullopt});
  cases.push_back({kind::Key{typed("a"), false, false}, 26, "on_key"});
  cases.push_back({kind::KeyUp{typed("a")}, 27, "on_key_up"});
  cases.push_back({kind::Wheel{}, 28, "on_wheel"});
  cases.push_back({gesture(0), 29, "on_magnify"});
  cases.push_back({gesture(1), 29, "on_rotate"});
  cases.push_back({gesture(2), 29, "on_smart_magnify"});
  cases.push_back({gesture(7), 29, std::nullopt});
  cases.push_back({kind::Ime{}, 30, std::nullopt});
  cases.push_back({kind::Paste{}, 31, std::nullopt});
  cases.push_back({kind::ClipboardData{{"t", std::nullopt}, 4}, 32, std::nullopt});
  // The dialog result is built in its error state; the position in the variant does not depend on
  // whether the dialog succeeded.
  cases.push_back(
      {kind::FileDialogResult{std::unexpected(quarl::file_dialog::FileDialogError{"no"}), 3}, 33,
       std::nullopt});
  cases.push_back({kind::InputClick{"k", 1, 2}, 34, std::nullopt});
  cases.push_back({kind::FieldMenu{"k", 1, 2, std::nullopt}, 35, std::nullopt});
  cases.push_back({kind::Blur{}, 36, std::nullopt});
  cases.push_back({kind::A11y{"k", {}}, 37, std::nullopt});
  for (const Case& c : cases) {
    // The checks are shared by all rows, so the trace adds the row's position to a failure
    // message.
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.action.index(), c.index);
    // Both sides are optionals, so a kind that gains a label fails here just as one that loses its
    // label does.
    EXPECT_EQ(action::label(c.action), c.label);
  }
}

TEST(Action, OwnsItsDataAndMovesKeyTextWithoutACopy) {
  // The queue hands back what was queued; the moved-from key holds no text.
  action::ActionQueue queue;
  kind::Key key{typed("hunter2"), true, false};
  queue.push(std::move(key));
  // Had push() copied the key, "hunter2" would still be readable here and the secret would exist
  // twice.
  EXPECT_TRUE(key.event.key.text.view().empty());
  auto sel = std::make_shared<const quarl::runtime::selectable::text_selection::TextSelection>();
  queue.push(kind::SelectionChange{"s", sel, 7});
  // std::in_place fills the outer optional with an empty inner one. A bare std::nullopt would
  // leave the outer one empty, which is a different state: no target at all.
  queue.push(kind::Paste{{"clip", "<b>clip</b>"},
                         std::optional<std::optional<std::string>>{std::in_place, std::nullopt}});
  queue.push(kind::Ime{quarl::edit::ime::Commit{quarl::SecretString("é")}});
  std::vector<action::Queued> taken = queue.take();
  // An assertion that stops the test, because the checks below index up to taken[3].
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(std::get<kind::Key>(taken[0].action).event.key.text, "hunter2");
  // One owner is sel and the other is the entry in taken. A queue that kept its entry after take()
  // would make this 3.
  EXPECT_EQ(sel.use_count(), 2);
  const auto& paste = std::get<kind::Paste>(taken[2].action);
  ASSERT_TRUE(paste.target.has_value());
  EXPECT_FALSE(paste.target->has_value());  // present but naming no element
  EXPECT_EQ(std::get<quarl::edit::ime::Commit>(std::get<kind::Ime>(taken[3].action).ime).text, "é");
  taken.clear();
  EXPECT_EQ(sel.use_count(), 1);
}

TEST(Action, OrderDragEndsPutsEarlierEndsBeforeTheNextStart) {
  using Outcome = quarl::drag_out::DragOutcome;
  // Queued entries carry this stamp, so they print without "~". Ends that come from the ended list
  // have no stamp, which lets the expected lines tell the two sources apart.
  const quarl::input::time::Instant stamp{};
  // Entries as "start k", "end k" (with the outcome's initial) and "press k"; "~" marks no stamp.
  const auto line = [](const action::Queued& q) {
    std::string out = q.at ? "" : "~";
    if (const auto* s = std::get_if<kind::DragStart>(&q.action)) return out + "start " + s->key;
    if (const auto* e = std::get_if<kind::DragEnd>(&q.action))
      return out + "end " + e->key + (e->outcome == Outcome::Copied ? " C" : " X");
    return out + "press " + std::get<kind::Press>(q.action).key;
  };
  struct Case {
    std::string name;
    std::uint32_t open;
    std::vector<std::string> queued;  // "start k", "end k" (copied), "press k"
    std::vector<std::pair<std::string, Outcome>> ended;
    std::vector<std::string> want;
    std::uint32_t open_after;
  };
  // The count goes down with each end, stopping at 0, and up with each start. In the third case
  // the count is 1: "a" ends and makes it 0, the start makes it 1, "b" makes it 0 again and "c"
  // leaves it there. Only one end fits before the start, because only one drag was open by then.
  const Case cases[] = {
      {"no start: ends at the back in completion order, the count not below 0",
       1,
       {"press p"},
       {{"a", Outcome::Copied}, {"b", Outcome::Cancelled}},
       {"press p", "~end a C", "~end b X"},
       0},
      {"two open, one ended, a new start: the end first, the count 2",
       2,
       {"start n"},
       {{"a", Outcome::Copied}},
       {"~end a C", "start n"},
       2},
      {"one open, three ended, a new start: one end before it, two after",
       1,
       {"start n"},
       {{"a", Outcome::Copied}, {"b", Outcome::Copied}, {"c", Outcome::Cancelled}},
       {"~end a C", "start n", "~end b C", "~end c X"},
       0},
      {"a start with none open counts one", 0, {"start n"}, {}, {"start n"}, 1},
      {"a queued end lowers the count, not below 0", 0, {"end q"}, {}, {"end q C"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<action::Queued> entries;
    for (const std::string& q : c.queued) {
      // The key is what follows the first space: "start n" gives "n".
      const std::string key = q.substr(q.find(' ') + 1);
      action::Action a = kind::Press{key};
      if (q.starts_with("start")) a = kind::DragStart{key};
      if (q.starts_with("end")) a = kind::DragEnd{key, Outcome::Copied};
      entries.push_back(action::Queued{std::move(a), stamp});
    }
    // A copy, because order_drag_ends updates the count in place and the case is const.
    std::uint32_t open = c.open;
    std::vector<std::string> got;
    for (const action::Queued& q : action::order_drag_ends(std::move(entries), c.ended, open))
      got.push_back(line(q));
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(open, c.open_after) << c.name;
  }
}

}  // namespace
