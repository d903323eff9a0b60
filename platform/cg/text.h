// Text in the platform's one built-in face: a font of 5-by-9 dots (capitals 7 dots high, two
// rows of descenders) scaled so that a dot is a tenth of the font size. Every character advances
// 6 dots; combining marks, joiners and variation selectors advance nothing; characters outside
// printable ASCII show as a box, except the bullet. A line is 1.2 times the font size high.
#pragma once

#include <string_view>

#include "platform/cg/image.h"

namespace platform::cg {

double textWidth(std::string_view text, double fontSize);
// The characters that advance: the user-perceived characters, roughly (a base and the marks,
// joiners and selectors after it count once).
std::size_t glyphCount(std::string_view text);
double textLineHeight(double fontSize);
// One line with the top-left corner of its line box at `topLeft` (user space). `flipped` says
// that user space has y growing downwards, so the glyphs stand upright either way.
void drawText(Context& context, std::string_view text, Point topLeft, double fontSize, Color color,
              bool flipped);

}  // namespace platform::cg
