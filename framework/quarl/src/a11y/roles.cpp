#include "a11y/roles.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "quarl_base/fx.h"

namespace quarl::a11y::roles {

namespace {

// Words whose answer depends on traits.
enum class Special : std::uint8_t { None, Icon, Group, Button, Textbox, Splitter, NoNode };

struct Entry {
  Role role = Role::Unknown;
  Special special = Special::None;
};

const std::unordered_map<std::string_view, Entry, FxHash, std::equal_to<>>& table() {
  static const auto* t = new std::unordered_map<std::string_view, Entry, FxHash, std::equal_to<>>{
      {"img", {Role::Image}},
      {"image", {Role::Image}},
      {"icon", {Role::Image, Special::Icon}},
      {"row", {Role::Row}},
      {"tab", {Role::Tab}},
      {"log", {Role::Log}},
      {"link", {Role::Link}},
      {"text", {Role::Label}},
      {"mark", {Role::Label}},
      {"label", {Role::Label}},
      {"list", {Role::List}},
      {"sidebar-list", {Role::List}},
      {"tree", {Role::Tree}},
      {"grid", {Role::Grid}},
      {"cell", {Role::Cell}},
      {"menu", {Role::Menu}},
      {"note", {Role::Note}},
      {"main", {Role::Main}},
      {"form", {Role::Form}},
      {"code", {Role::Code}},
      {"radio", {Role::RadioButton}},
      {"segment", {Role::RadioButton}},
      {"table", {Role::Table}},
      {"alert", {Role::Alert}},
      {"timer", {Role::Timer}},
      {"meter", {Role::Meter}},
      {"group", {Role::Group, Special::Group}},
      {"button", {Role::Button, Special::Button}},
      {"toggle", {Role::Button, Special::Button}},
      {"swatch", {Role::Button, Special::Button}},
      {"sidebar-toggle", {Role::Button, Special::Button}},
      {"switch", {Role::Switch}},
      {"slider", {Role::Slider}},
      {"canvas", {Role::Canvas}},
      {"option", {Role::ListBoxOption}},
      {"dialog", {Role::Dialog}},
      {"status", {Role::Status}},
      {"region", {Role::Region}},
      {"window", {Role::Window}},
      {"banner", {Role::Banner}},
      {"search", {Role::Search}},
      {"figure", {Role::Figure}},
      {"heading", {Role::Heading}},
      {"section-header", {Role::Heading}},
      {"listbox", {Role::ListBox}},
      {"menubar", {Role::MenuBar}},
      {"tablist", {Role::TabList}},
      {"tooltip", {Role::Tooltip}},
      {"toolbar", {Role::Toolbar}},
      {"article", {Role::Article}},
      {"textbox", {Role::Group, Special::Textbox}},
      {"searchbox", {Role::Group, Special::Textbox}},
      {"checkbox", {Role::CheckBox}},
      {"listitem", {Role::ListItem}},
      {"treeitem", {Role::TreeItem}},
      {"treegrid", {Role::TreeGrid}},
      {"rowgroup", {Role::RowGroup}},
      {"gridcell", {Role::GridCell}},
      {"menuitem", {Role::MenuItem}},
      {"tabpanel", {Role::TabPanel}},
      {"combobox", {Role::ComboBox}},
      {"document", {Role::Document}},
      {"segmented", {Role::RadioGroup}},
      {"radiogroup", {Role::RadioGroup}},
      {"paragraph", {Role::Paragraph}},
      {"rowheader", {Role::RowHeader}},
      {"separator", {Role::Splitter, Special::Splitter}},
      {"sidebar-grip", {Role::Splitter, Special::Splitter}},
      {"spinbutton", {Role::SpinButton}},
      {"navigation", {Role::Navigation}},
      {"blockquote", {Role::Blockquote}},
      {"alertdialog", {Role::AlertDialog}},
      {"progressbar", {Role::ProgressIndicator}},
      {"contentinfo", {Role::ContentInfo}},
      {"columnheader", {Role::ColumnHeader}},
      {"menuitemradio", {Role::MenuItemRadio}},
      {"complementary", {Role::Complementary}},
      {"menuitemcheckbox", {Role::MenuItemCheckBox}},
      {"none", {Role::Unknown, Special::NoNode}},
      {"presentation", {Role::Unknown, Special::NoNode}},
  };
  return *t;
}

Role button(const Traits& t) { return t.is_default ? Role::DefaultButton : Role::Button; }

std::optional<Role> image_if_named(const Traits& t) {
  if (t.keyed || t.labelled) return Role::Image;
  return std::nullopt;
}

Role fallback(const Traits& t) {
  if (t.pressable) return Role::Button;
  if (t.modal) return Role::Dialog;
  if (t.scrollable) return Role::ScrollView;
  if (t.has_text) return Role::Label;
  if (t.has_image && (t.keyed || t.labelled)) return Role::Image;
  return Role::Group;
}

}  // namespace

std::optional<Role> group(const Traits& t) {
  if (t.modal) return Role::Dialog;
  if (t.pressable) return button(t);
  if (t.scrollable) return Role::ScrollView;
  if (t.has_text) return Role::Label;
  if (t.has_image) return image_if_named(t);
  if (t.keyed || t.labelled) return Role::Group;
  return std::nullopt;
}

std::optional<Role> map(std::optional<std::string_view> word, const Traits& t) {
  if (t.editable) {
    if (t.secure) return Role::PasswordInput;
    if (word == "searchbox") return Role::SearchInput;
    return t.multiline ? Role::MultilineTextInput : Role::TextInput;
  }
  if (!word) return fallback(t);
  auto found = table().find(*word);
  if (found == table().end()) return fallback(t);
  const Entry& e = found->second;
  switch (e.special) {
    case Special::None:
      return e.role;
    case Special::Icon:
      return image_if_named(t);
    case Special::Group:
      return group(t);
    case Special::Button:
      return button(t);
    case Special::Textbox:
      if (t.keyed) return Role::Group;
      return std::nullopt;
    case Special::Splitter:
      if (t.pressable) return Role::Splitter;
      return std::nullopt;
    case Special::NoNode:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string_view name(Role role) {
  // Spelled once, for every role and the unknown one after them.
  static const std::array<std::string, bridge::kRoleCount + 1> names = [] {
    std::array<std::string, bridge::kRoleCount + 1> out;
    for (std::size_t r = 0; r < out.size(); ++r) {
      std::string_view camel = r < bridge::kRoleCount ? bridge::kRoleNames[r] : "Unknown";
      out[r].reserve(camel.size() + 4);
      for (std::size_t i = 0; i < camel.size(); ++i) {
        const char c = camel[i];
        if (c >= 'A' && c <= 'Z') {
          if (i > 0) out[r] += '-';
          out[r] += static_cast<char>(c - 'A' + 'a');
        } else {
          out[r] += c;
        }
      }
    }
    return out;
  }();
  return names[std::min(static_cast<std::size_t>(role), std::size_t{bridge::kRoleCount})];
}

}  // namespace quarl::a11y::roles
