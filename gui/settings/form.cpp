/*
 * Builds the cards, rows and text blocks that the tabs are put together from, and runs their Copy
 * buttons. A press on the button made by code() goes to copy(), which stamps state.copied; later
 * draws compare that stamp with the clock and show "Copied" until it is too old. Failures go to
 * state.message instead, which note() turns into an element.
 */
#include "settings/form.h"

#include <string>
#include <utility>

#include "clipboard.h"
#include "settings/style.h"
#include "widgets.h"

namespace oculet_mcp_gui::settings {

namespace {

using quarl::el::El;
using style::column;
using style::font;

// Full width, wrapping text.
El paragraph(std::string_view text, const quarl::tok::Font& f, quarl::color::Color colour) {
  return quarl::el::text(text).w_full().wrap().font(f).color(colour);
}

// A single record holds the last copy, so copying one block takes the mark off another. Once
// exactly kCopiedFor has passed, the mark is gone.
bool shows_copied(const Settings& state, std::string_view key) {
  return state.copied && state.copied->key == key &&
         state.machine.env.now() - state.copied->at < kCopiedFor;
}

}  // namespace

El section(const Theme& theme, std::optional<std::string_view> title, std::vector<El> rows,
           std::optional<El> footer) {
  const Palette& p = theme.palette;
  El card = column().w_full().rounded(10).fill(theme.card).border(p.separator, 0.5f);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Lines go between rows only: three rows get two, one row gets none. The padding keeps a line
    // clear of the card's edges.
    if (i > 0)
      card =
          std::move(card).child(El().w_full().px(12).child(El().h(0.5f).grow(1).fill(p.separator)));
    card = std::move(card).child(std::move(rows[i]));
  }
  El out = column().w_full().gap(6);
  if (title) {
    El heading = quarl::el::text(*title).font(font(13, 650)).color(p.secondary).pl(2);
    heading.set_role("heading");
    out = std::move(out).child(std::move(heading));
  }
  return std::move(out).child(std::move(card)).children(std::move(footer));
}

El form_row(const Theme& theme, std::string_view label, std::optional<std::string_view> detail,
            El control) {
  const Palette& p = theme.palette;
  // The words take the spare width and may shrink, so long detail text wraps and leaves the
  // control its room.
  El words = column().grow(1).shrink().gap(2).child(
      quarl::el::text(label).font(font(13, 450)).color(p.secondary));
  if (detail) words = std::move(words).child(paragraph(*detail, font(11.5f, 450, 15), p.tertiary));
  return style::centred(El(), false)
      .w_full()
      .px(12)
      .py(9)
      .gap(16)
      .child(std::move(words))
      .child(std::move(control));
}

El label_row(const Theme& theme, const quarl::text::icon::IconSource& glyph,
             std::string_view text) {
  const Palette& p = theme.palette;
  return style::centred(El(), false)
      .w_full()
      .px(12)
      .py(8)
      .gap(10)
      .child(quarl::el::icon(glyph, 17).color(p.accent))
      .child(quarl::el::text(text).grow(1).shrink().wrap().font(font(13, 450)).color(p.secondary));
}

// For use as a row inside a card, hence the padding. caption() has only the small left inset of a
// section's heading, so that it lines up with it when used as a footer.
El prose(const Theme& theme, std::string_view text) {
  return El().w_full().px(12).py(10).child(
      paragraph(text, font(13, 450, 18), theme.palette.secondary));
}

El caption(const Theme& theme, std::string_view text) {
  return paragraph(text, font(11.5f, 450, 15), theme.palette.tertiary).pl(2);
}

El code(const Theme& theme, const Settings& state, std::string_view key, std::string_view text) {
  const Palette& p = theme.palette;
  quarl::tok::Font mono = font(11.5f, 450, 16);
  mono.family.kind = quarl::tok::Family::Kind::SystemMono;
  El box = El().w_full()
               .padding(10)
               .rounded(7)
               .fill(theme.track)
               .child(paragraph(text, mono, p.secondary));
  // The handler outlives this call, so the text is copied into it. The key is kept as a view, so
  // it must refer to storage that lasts, such as the literals the tabs pass.
  El control =
      shows_copied(state, key)
          ? done_mark(p, "Copied")
          : button(p, "Copy", false)
                .on_press_tx([key, text = std::string(text)](Settings& s, quarl::el::tx::Tx& tx) {
                  copy(s, tx, key, text);
                });
  return column()
      .key(key)
      .w_full()
      .px(12)
      .py(10)
      .gap(8)
      .child(std::move(box))
      .child(El().child(std::move(control)));
}

std::optional<El> note(const Theme& theme, const Settings& state) {
  if (!state.message) return std::nullopt;
  const Palette& p = theme.palette;
  return paragraph(state.message->text, font(11.5f, 500, 15),
                   state.message->error ? p.red : p.tertiary)
      .key("note")
      .pl(2);
}

void copy(Settings& state, quarl::el::tx::Tx& tx, std::string_view key, std::string_view text) {
  if (auto copied = put_on_clipboard(tx, text); !copied) {
    // The record of an earlier copy is kept, since the failed one did not replace it.
    state.message = Message{std::move(copied.error()), true};
    return;
  }
  state.copied = Copied{key, state.machine.env.now()};
  // The mark runs out by the clock and not by a change of state, so without this wake it could
  // stay up until something else caused a draw.
  tx.wake_after(kCopiedWake);
}

}  // namespace oculet_mcp_gui::settings
