// The accessibility bridge's records: roles, nodes, tree updates and the requests assistive clients
// send back. The platform link translates them; the tooling dumps them as JSON.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quarl::a11y::bridge {

using NodeId = std::uint64_t;

// Each value doubles as an index into `kRoleNames`, so a role moved or inserted here must move
// there too. GenericContainer has to stay last, because the size check below counts the roles from
// it.
enum class Role : std::uint8_t {
  Unknown,
  Window,
  Tooltip,
  TextRun,
  Image,
  Row,
  Tab,
  Log,
  Link,
  Label,
  List,
  Tree,
  Grid,
  Cell,
  Menu,
  Note,
  Main,
  Form,
  Code,
  RadioButton,
  Table,
  Alert,
  Timer,
  Meter,
  Group,
  DefaultButton,
  Button,
  Switch,
  Slider,
  Canvas,
  ListBoxOption,
  Dialog,
  Status,
  Region,
  Banner,
  Search,
  Figure,
  Heading,
  ListBox,
  MenuBar,
  TabList,
  Toolbar,
  Article,
  CheckBox,
  ListItem,
  TreeItem,
  TreeGrid,
  RowGroup,
  GridCell,
  MenuItem,
  TabPanel,
  ComboBox,
  Document,
  RadioGroup,
  Paragraph,
  RowHeader,
  Splitter,
  SpinButton,
  Navigation,
  Blockquote,
  AlertDialog,
  ProgressIndicator,
  ContentInfo,
  ColumnHeader,
  MenuItemRadio,
  Complementary,
  MenuItemCheckBox,
  MenuListOption,
  PasswordInput,
  SearchInput,
  MultilineTextInput,
  TextInput,
  ScrollView,
  GenericContainer,
};

// CamelCase names in the order of `Role`; `roles::name` gives the hyphenated words.
inline constexpr const char* kRoleNames[] = {
    "Unknown",
    "Window",
    "Tooltip",
    "TextRun",
    "Image",
    "Row",
    "Tab",
    "Log",
    "Link",
    "Label",
    "List",
    "Tree",
    "Grid",
    "Cell",
    "Menu",
    "Note",
    "Main",
    "Form",
    "Code",
    "RadioButton",
    "Table",
    "Alert",
    "Timer",
    "Meter",
    "Group",
    "DefaultButton",
    "Button",
    "Switch",
    "Slider",
    "Canvas",
    "ListBoxOption",
    "Dialog",
    "Status",
    "Region",
    "Banner",
    "Search",
    "Figure",
    "Heading",
    "ListBox",
    "MenuBar",
    "TabList",
    "Toolbar",
    "Article",
    "CheckBox",
    "ListItem",
    "TreeItem",
    "TreeGrid",
    "RowGroup",
    "GridCell",
    "MenuItem",
    "TabPanel",
    "ComboBox",
    "Document",
    "RadioGroup",
    "Paragraph",
    "RowHeader",
    "Splitter",
    "SpinButton",
    "Navigation",
    "Blockquote",
    "AlertDialog",
    "ProgressIndicator",
    "ContentInfo",
    "ColumnHeader",
    "MenuItemRadio",
    "Complementary",
    "MenuItemCheckBox",
    "MenuListOption",
    "PasswordInput",
    "SearchInput",
    "MultilineTextInput",
    "TextInput",
    "ScrollView",
    "GenericContainer",
};
inline constexpr std::size_t kRoleCount = std::size(kRoleNames);
// Only the counts are compared: a missing name stops the build, while two swapped names would
// compile and mislabel both roles.
static_assert(kRoleCount == static_cast<std::size_t>(Role::GenericContainer) + 1);

// The actions a node can offer; bit i of `Node::actions` is action i.
enum class Action : std::uint8_t {
  Click,
  Focus,
  Blur,
  Collapse,
  Expand,
  CustomAction,
  Decrement,
  Increment,
  HideTooltip,
  ShowTooltip,
  ReplaceSelectedText,
  ScrollDown,
  ScrollLeft,
  ScrollRight,
  ScrollUp,
  ScrollIntoView,
  ScrollToPoint,
  SetScrollOffset,
  SetSequentialFocusNavigationStartingPoint,
  SetTextSelection,
  SetValue,
  ShowContextMenu,
};
// Bounds the name lookup in `action_line`. It can't grow past 32, the number of bits in
// `Node::actions`.
inline constexpr std::size_t kActionCount = 22;
// The bridge's names of the actions, in the order of `Action`.
inline constexpr const char* kActionNames[] = {
    "Click",
    "Focus",
    "Blur",
    "Collapse",
    "Expand",
    "CustomAction",
    "Decrement",
    "Increment",
    "HideTooltip",
    "ShowTooltip",
    "ReplaceSelectedText",
    "ScrollDown",
    "ScrollLeft",
    "ScrollRight",
    "ScrollUp",
    "ScrollIntoView",
    "ScrollToPoint",
    "SetScrollOffset",
    "SetSequentialFocusNavigationStartingPoint",
    "SetTextSelection",
    "SetValue",
    "ShowContextMenu",
};
// This ties the names to the count, not to the enum itself, so a new action needs its enumerator,
// its name and the count changed together.
static_assert(std::size(kActionNames) == kActionCount);

enum class Toggled : std::uint8_t { False, True, Mixed };
enum class Live : std::uint8_t { Off, Polite, Assertive };
enum class SortDirection : std::uint8_t { Ascending, Descending, Other };
enum class Invalid : std::uint8_t { True, Grammar, Spelling };

// Minimum and maximum corners, in the node's coordinate space.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// [a b c d e f]: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
  // The coefficients lie column by column, so b is the second element and c the third; the default
  // is the identity. Elements 4 and 5 are the translation, the only part the dump reads. For
  // example, translate(5, 7) takes (1, 2) to (6, 9).
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  static Affine scale(double s) { return Affine{{s, 0, 0, s, 0, 0}}; }
  static Affine translate(double x, double y) { return Affine{{1, 0, 0, 1, x, y}}; }
  friend bool operator==(const Affine&, const Affine&) = default;
};

struct TextPosition {
  NodeId node = 0;
  std::size_t character_index = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
// Nothing orders the two ends: the focus may lie before the anchor, or in another node, since each
// end names its own.
struct TextSelection {
  TextPosition anchor, focus;
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// A node doesn't hold its own id; the pair in `TreeUpdate::nodes` carries it, and children are ids
// to be looked up there. An unset optional differs from a false or zero one: `expanded` set to
// false is written as "collapsed", while unset writes no word at all.
struct Node {
  Role role = Role::Unknown;
  std::vector<NodeId> children;
  // One bit per action, so Click (0) and Focus (1) together give 3. The order in which actions
  // were added is not kept.
  std::uint32_t actions = 0;

  // Readers test for presence, not content: a label set to the empty string still counts as the
  // node's name and stops the search for another.
  std::optional<std::string> label, value, description, placeholder, author_id, keyboard_shortcut,
      url;
  std::optional<double> numeric_value, min_numeric_value, max_numeric_value, numeric_value_step;
  // Level and position count from zero and the dump adds one to each, while the set's size is a
  // plain count. The third of five items holds 2 and 5 and is written as 3 and 5.
  std::optional<std::size_t> level, position_in_set, size_of_set;
  std::optional<NodeId> active_descendant;
  std::optional<SortDirection> sort_direction;
  std::optional<bool> expanded, selected;
  std::optional<Invalid> invalid;
  std::optional<Toggled> toggled;
  std::optional<Live> live;
  bool disabled = false, read_only = false, modal = false, clips_children = false;

  std::optional<Rect> bounds;
  // Maps the node's space into its parent's; the dump adds its translation to the node's own
  // bounds as well as to its descendants'.
  std::optional<Affine> transform;
  std::optional<double> scroll_x, scroll_x_min, scroll_x_max;
  std::optional<double> scroll_y, scroll_y_min, scroll_y_max;

  // Text runs: one entry per character.
  std::optional<TextSelection> text_selection;
  std::vector<std::uint8_t> character_lengths;
  std::vector<float> character_positions, character_widths;
  std::vector<std::uint8_t> word_starts;

  // The shift is defined only for values below 32, which holds for every enumerator of `Action`.
  // Adding an action twice or removing an absent one changes nothing.
  bool supports(Action a) const { return (actions >> static_cast<unsigned>(a)) & 1u; }
  void add_action(Action a) { actions |= 1u << static_cast<unsigned>(a); }
  void remove_action(Action a) { actions &= ~(1u << static_cast<unsigned>(a)); }

  friend bool operator==(const Node&, const Node&) = default;
};

struct TreeInfo {
  NodeId root = 1;
  std::string toolkit_name, toolkit_version;
  friend bool operator==(const TreeInfo&, const TreeInfo&) = default;
};

// An update may carry just some of the tree's nodes, as the mirror keeps the others from before.
// If an id occurs twice, the later entry wins in both the mirror and the dump. The mirror refuses
// updates until one has brought `tree`, and takes `focus` from each update it accepts.
struct TreeUpdate {
  std::vector<std::pair<NodeId, Node>> nodes;
  std::optional<TreeInfo> tree;
  NodeId focus = 1;
};

enum class ScrollUnit : std::uint8_t { Item, Page };

// What an action carries besides its target.
namespace data {
struct CustomAction {
  std::int32_t id = 0;
};
struct Value {
  std::string text;
};
struct NumericValue {
  double value = 0;
};
struct ScrollUnit {
  // The qualification is needed: inside `data` the plain name means this struct, not the enum.
  bridge::ScrollUnit unit = bridge::ScrollUnit::Item;
};
struct ScrollTargetRect {
  Rect rect;
};
struct ScrollToPoint {
  double x = 0, y = 0;
};
// It has the same fields as `ScrollToPoint` but is a type of its own, so the variant can tell a
// target point from an offset by type.
struct SetScrollOffset {
  double x = 0, y = 0;
};
struct SetTextSelection {
  TextSelection selection;
};
}  // namespace data
using ActionData = std::variant<std::monostate, data::CustomAction, data::Value, data::NumericValue,
                                data::ScrollUnit, data::ScrollTargetRect, data::ScrollToPoint,
                                data::SetScrollOffset, data::SetTextSelection>;

// The types don't tie `data` to `action`: a default request holds monostate, and any action can be
// paired with any alternative. A receiver has to check which alternative is held before reading
// it.
struct ActionRequest {
  Action action = Action::Click;
  NodeId target = 0;
  ActionData data;
};

}  // namespace quarl::a11y::bridge
