// The sidebar's elements: the back button and filter, the group and story rows, the stage
// controls, and the column that holds them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "tokens/tokens.h"

namespace quarl::playground::view {

// The colours the rows read.
struct Look {
  tok::Palette theme;
  bool dark = false;
  color::Color accent;
  bool list_region = true;  // the list holds the keyboard

  // The selected row's fill: the accent while the list holds the keyboard.
  color::Color selection() const;
};

el::El filter_field(const Look& look, const edit::TextEdit& filter);

struct HeaderRow {
  std::string_view path;
  std::size_t first = 0;
  std::size_t depth = 0;
  std::size_t count = 0;
  bool folded = false;
  bool selected = false;
  bool first_row = false;
};
el::El header_row(const Look& look, const HeaderRow& row);

struct StoryRow {
  std::size_t index = 0;
  std::size_t depth = 0;
  std::string_view leaf;
  bool selected = false;
  bool current = false;
  bool triggers = false;
};
el::El story_row(const Look& look, const StoryRow& row);

// The stage-size button: `items` are the menu's (id, text), `size` the chosen preset.
el::El size_menu(const Look& look, std::string_view label,
                 std::vector<std::pair<std::string, std::string>> items, std::size_t size);

// The rows, or the text said when there are none.
el::El rows_column(std::vector<el::El> rows, std::string_view empty, const Look& look);

struct Bar {
  std::optional<el::El> size_button;
  bool reduce_motion = false;
  bool stage_dark = false;
};
el::El stage_controls(const Look& look, float width, Bar bar);

// The column: a title spacer when `inset` is positive, the back button, the filter, the list
// scrolling `rows`, the stage controls.
el::El column_of(const Look& look, float inset, float width, float height, el::El filter,
                 el::El rows, el::El controls);

}  // namespace quarl::playground::view
