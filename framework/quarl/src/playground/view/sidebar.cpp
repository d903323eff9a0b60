/*
 * Builds the sidebar from values passed on each call and keeps no state of its own. The filter
 * field, the rows and the stage controls are made first and handed to column_of, which stacks them
 * below the back button. Row, back and icon presses queue requests on the transaction, while the
 * size button opens a menu and queues a request only after a pick. Typing is the exception: it
 * edits the filter in Controls directly.
 */
#include "playground/view/sidebar.h"

#include <string>
#include <utility>

#include "el/input.h"
#include "el/tx.h"
#include "playground/controls.h"
#include "playground/tree.h"
#include "playground/view/controls.h"
#include "playground/view/icons.h"
#include "playground_base/request.h"
#include "popup_menu/popup_menu.h"

namespace quarl::playground::view {

using el::El;
using el::tx::Tx;

color::Color Look::selection() const {
  // The accent is used at 20 % alpha. Without the keyboard the fill is the same neutral wash that
  // an active icon_button gets.
  if (list_region) return {accent.r, accent.g, accent.b, 0.2f};
  return dark ? theme.wash_2 : theme.wash_1;
}

namespace {

// A row 24 high that tints while hovered and pressed: the back and stage-size buttons.
El tinted_button(const Look& look, std::string_view key, float left, float right) {
  return middle(El())
      .key(key)
      .h(24)
      .pl(left)
      .pr(right)
      .gap(2)
      .hover(look.theme.tint_1)
      .press(look.theme.tint_2)
      .rounded(6);
}

El back_button(const Look& look) {
  // The icon's side gets 4 of padding and the text's side 8; size_menu mirrors this because its
  // icon comes last.
  return tinted_button(look, "playground-back", 4, 8)
      .child(el::icon(CHEVRON_LEFT, 16).color(look.theme.text_dim))
      .child(el::text("Back").font(font(12, 500)).color(look.theme.text))
      .label("Back to the app")
      .on_press_tx<Controls>(
          [](Controls&, Tx& tx) { tx.playground.emplace_back(request::Close{}); });
}

}  // namespace

// The field is built from `filter`, but edits go to Controls::filter through the reference the
// callback returns. The lambda's explicit return type matters: without it the lambda would return
// a copy.
El filter_field(const Look& look, const edit::TextEdit& filter) {
  El field = el::text_input(filter, font(12, 500))
                 .key("playground-filter")
                 .single_line()
                 .grow(1)
                 .min_w(0)
                 .color(look.theme.text)
                 .placeholder("Filter", faint(look.theme))
                 .label("Filter stories")
                 .on_edit<Controls>([](Controls& c) -> edit::TextEdit& { return c.filter; });
  // The caret and selection take the text colour, the selection at 20 % alpha, so neither depends
  // on the accent.
  if (el::InputSpec* input = field.input_mut()) {
    input->caret_color = look.theme.text;
    input->caret_color_set = true;
    input->selection_color = {look.theme.text.r, look.theme.text.g, look.theme.text.b, 0.2f};
  }
  return field;
}

El header_row(const Look& look, const HeaderRow& row) {
  const std::string key = tree::Row::header_key(row.first, row.depth);
  // Only the leaf is shown and read out; the requests below carry the full path.
  const std::string_view leaf = split(row.path, row.path).second;
  const color::Color selection = look.selection();
  // Each level indents by 12 from a base of 8, so depth 2 starts at 32. story_row uses the same
  // formula, which keeps both kinds of row in line.
  El line = middle(El())
                .key(key)
                .w_full()
                .h(24)
                .pl(12 * static_cast<float>(row.depth) + 8)
                .pr(8)
                .hover(row.selected ? selection : look.theme.tint_1)
                .rounded(8);
  if (row.selected) line = std::move(line).fill(selection);
  std::string count_key = key;
  // The key from header_key must contain "group": if find returned npos, replace would throw
  // std::out_of_range. The swap gives the count a key of its own beside the row's.
  count_key.replace(count_key.find("group"), 5, "count");
  line =
      std::move(line)
          .child(centred(El()).size(12, 24).child(
              el::icon(row.folded ? CHEVRON_RIGHT : CHEVRON_DOWN, 12).color(faint(look.theme))))
          .child(el::text(leaf)
                     .font(font(11.5f, 600))
                     .color(row.selected || row.depth == 0 ? look.theme.text : look.theme.text_dim)
                     .truncate())
          .child(el::spacer())
          .child(el::text(std::to_string(row.count))
                     .key(count_key)
                     .font(font(12, 500))
                     .color(faint(look.theme))
                     .ml(6))
          .label((row.folded ? "Show " : "Hide ") + std::string(leaf))
          .on_press_tx<Controls>([path = std::string(row.path)](Controls&, Tx& tx) {
            // The queue is performed in order, so the header request comes before the fold is
            // toggled. The path is captured as an owned string because row.path is only a view.
            tx.playground.emplace_back(request::Header{path});
            tx.playground.emplace_back(request::Fold{path, 2});
          });
  // first_row is tested first, so a top-level group at the very top gets 2 rather than 10. The
  // space is padding on a wrapper, which keeps the hover and selection fills to the 24-high line
  // itself.
  const float above = row.first_row ? 2 : row.depth == 0 ? 10 : 4;
  return El().key(key + "-wrap").w_full().pt(above).pb(2).child(std::move(line));
}

El story_row(const Look& look, const StoryRow& row) {
  // `selected` decides the fill and `current` only the text colour, so the two can fall on
  // different rows.
  const color::Color selection = look.selection();
  El line = middle(El())
                .key("playground-item-" + std::to_string(row.index))
                .w_full()
                .h(28)
                .pl(12 * static_cast<float>(row.depth) + 8)
                .pr(8)
                .hover(row.selected ? selection : look.theme.tint_1)
                .rounded(8)
                .child(el::text(row.leaf)
                           .font(font(13, 400))
                           .color(row.current ? look.theme.text : look.theme.text_dim)
                           .truncate());
  if (row.selected) line = std::move(line).fill(selection);
  // The spacer pushes the motion mark to the right edge.
  if (row.triggers)
    line = std::move(line)
               .child(el::spacer())
               .child(el::icon(MOTION, 12)
                          .key("playground-motion-" + std::to_string(row.index))
                          .color(faint(look.theme))
                          .ml(6));
  return std::move(line).label(row.leaf).on_press_tx<Controls>(
      [index = row.index](Controls&, Tx& tx) {
        tx.playground.emplace_back(request::Select{index});
      });
}

El size_menu(const Look& look, std::string_view label,
             std::vector<std::pair<std::string, std::string>> items, std::size_t size) {
  return tinted_button(look, "playground-size", 8, 4)
      .child(el::text(label).font(font(12, 500)).color(look.theme.text))
      .child(el::icon(CHEVRON_DOWN, 16).color(look.theme.text_dim))
      .label("Stage size")
      .on_press_tx<Controls>([items = std::move(items), size](Controls&, Tx& tx) {
        // The menu is built at press time from the captured items. The picker ticks the item whose
        // id equals the decimal text of `size`, so preset 3 needs the id "3".
        tx.popup_menu<Controls>(popup_menu::PopupMenu::picker(std::to_string(size), items),
                                "playground-size",
                                [](Controls&, const std::optional<std::string>& id, Tx& t) {
                                  // The pick arrives with its own transaction `t`, so the request
                                  // goes there and not into the press's `tx`. An empty result
                                  // queues nothing.
                                  if (std::optional<Request> asked = controls::size_pick(id))
                                    t.playground.push_back(std::move(*asked));
                                });
      });
}

El rows_column(std::vector<El> rows, std::string_view empty, const Look& look) {
  El out = column().key("playground-rows").w_full();
  // The message takes the place of the rows inside the same keyed column.
  if (rows.empty())
    return std::move(out).child(
        el::text(empty).font(font(13, 400)).color(look.theme.text_dim).px(8).pt(4));
  for (El& row : rows) out = std::move(out).child(std::move(row));
  return out;
}

El stage_controls(const Look& look, float width, Bar bar) {
  El out = middle(El()).key("playground-stage-controls").w(width).h(38).px(8).gap(2);
  if (bar.size_button) out = std::move(out).child(std::move(*bar.size_button));
  // The spacer is added even without a size button, so the two icon buttons stay at the right.
  // Each request carries the state wanted, the opposite of the current one: with reduce_motion
  // true, a press queues ReduceMotion{false}.
  return std::move(out)
      .child(el::spacer())
      .child(icon_button(look.theme, "playground-reduce-motion", MOTION, "Reduce Motion",
                         bar.reduce_motion, look.dark, request::ReduceMotion{!bar.reduce_motion}))
      .child(icon_button(look.theme, "playground-theme", bar.stage_dark ? MOON : SUN,
                         bar.stage_dark ? "Dark appearance" : "Light appearance", false, look.dark,
                         request::Dark{!bar.stage_dark}));
}

El column_of(const Look& look, float inset, float width, float height, El filter, El rows,
             El controls) {
  // Only the sign of `inset` counts: any positive value gives a spacer 28 high.
  const bool spacer = inset > 0;
  // The list takes what the fixed parts leave: 76 is the back row and the stage controls at 38
  // each, and 32 is the filter. A height of 600 with the spacer leaves 600 - 76 - 32 - 28 = 464.
  // Changing one of those heights means changing this sum too.
  El list =
      column().key("playground-list").w(width).h(height - 76 - 32 - (spacer ? 28 : 0)).px(8).pb(8);
  list.extras_mut().scroll = 0;  // scrolls vertically
  El out = column().w(width).h(height);
  if (spacer) out = std::move(out).child(El().w(width).h(28));
  return std::move(out)
      .child(middle(El()).w(width).h(38).pl(8).child(back_button(look)))
      .child(El().w(width).h(32).px(8).pb(8).child(middle(El())
                                                       .w_full()
                                                       .h(24)
                                                       .px(8)
                                                       .fill(look.theme.bg_2)
                                                       .rounded(8)
                                                       .outline(look.theme.outline, 1, 0)
                                                       .child(std::move(filter))))
      .child(std::move(list).child(std::move(rows)))
      .child(std::move(controls));
}

}  // namespace quarl::playground::view
