// The playground's caps and icons: the cap texts, a shortcut's caps, and the seven icons against
// an independent renderer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "icon_reference.h"
#include "playground/view/icons.h"
#include "playground/view/keycaps.h"
#include "shortcuts/parse.h"
#include "text/icon.h"

namespace playground_view_test {

namespace view = quarl::playground::view;
using quarl::shortcuts::parse::Shortcut;

TEST(PlaygroundCaps, CapsAndShortcutCaps) {
  // Both 'k' and 'K' expect "K", while 'é' keeps its lower case; digits and '[' come back as they
  // are, and the space key is spelled as a word.
  const std::vector<std::pair<char32_t, std::string>> caps = {
      {U' ', "Space"}, {U'k', "K"}, {U'K', "K"}, {U'1', "1"},
      {U'é', "é"},     {U'z', "Z"}, {U'[', "["}};
  for (const auto& [key, text] : caps) EXPECT_EQ(view::cap(key), text) << text;
  const auto shortcut = Shortcut::from_str("ctrl+shift+k");
  // A failed parse has to stop the test here, because the next check dereferences the result.
  ASSERT_TRUE(shortcut);
  // The modifiers become symbols in front of the key's cap, with no plus signs left between them.
  EXPECT_EQ(view::keycaps(*shortcut), "⌃⇧K");
  const auto plain = Shortcut::from_str("f5");
  ASSERT_TRUE(plain);
  EXPECT_EQ(view::keycaps(*plain), "F5");
}

TEST(PlaygroundIcons, SevenIconsAgreeWithAnIndependentRenderer) {
  const quarl::text::icon::IconSource* icons[] = {
      &view::GRID,         &view::SUN,           &view::MOON,  &view::CHEVRON_LEFT,
      &view::CHEVRON_DOWN, &view::CHEVRON_RIGHT, &view::MOTION};
  constexpr std::uint32_t px = 32;
  for (const auto* icon : icons) {
    // Both renderers get the same px, so the two buffers describe the same pixel grid and can be
    // compared.
    const std::vector<std::uint8_t> ours = quarl::text::icon::icon_coverage(*icon, px);
    // The reference is handed plain values, the SVG text and the icon's size, not the IconSource.
    const std::vector<std::uint8_t> theirs =
        icon_reference::reference_alpha(std::string(icon->svg), icon->size, px);
    icon_reference::expect_agree(ours, theirs, std::string(icon->id));
  }
}

}  // namespace playground_view_test
