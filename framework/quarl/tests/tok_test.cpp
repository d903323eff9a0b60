// The built-in palette and accent hues.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "tokens/tokens.h"

namespace {

using quarl::color::Color;

// Compares with values written to six significant digits. The tolerance is relative, 5e-6 of the
// wanted value, which covers their rounding: 0.868684 may be off by about 4.3e-6. The added 1e-9
// keeps the bound above zero for channels that are 0.
void expect_six_digits(const Color& got, std::array<double, 4> want, const std::string& what) {
  const float c[4] = {got.r, got.g, got.b, got.a};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(c[i], want[i], std::abs(want[i]) * 5e-6 + 1e-9) << what << " channel " << i;
  }
}

TEST(Tokens, PaletteRows) {
  struct Row {
    const char* name;
    // A pointer to member, so one row reads the same field from both the light and the dark
    // palette.
    Color quarl::tok::Palette::*field;
    std::array<double, 4> light, dark;
  };
  using P = quarl::tok::Palette;
  const Row rows[] = {
      {"bg", &P::bg, {0.868684, 0.879901, 0.903139, 1}, {0.00594327, 0.00635252, 0.00724439, 1}},
      {"bg_2", &P::bg_2, {1, 1, 1, 1}, {0.0117237, 0.0125283, 0.0142813, 1}},
      {"outline", &P::outline, {0, 0, 0, 0.1}, {1, 1, 1, 0.05}},
      {"text", &P::text, {0.0105319, 0.011434, 0.0134293, 1}, {0.863127, 0.871499, 0.888788, 1}},
      {"text_dim", &P::text_dim, {0.1179, 0.125389, 0.141633, 1}, {0.361402, 0.373965, 0.40052, 1}},
      {"separator", &P::separator, {0, 0, 0, 0.13}, {1, 1, 1, 0.055}},
      {"wash_1", &P::wash_1, {0.00688688, 0.00803874, 0.0107673, 0.13}, {1, 1, 1, 0.05}},
      {"wash_2", &P::wash_2, {0.00688688, 0.00803874, 0.0107673, 0.24}, {1, 1, 1, 0.085}},
      {"bg_3", &P::bg_3, {1, 1, 1, 1}, {0.0763439, 0.0796927, 0.0868298, 1}},
      {"bg_4", &P::bg_4, {1, 1, 1, 1}, {0.955672, 0.955672, 0.955672, 1}},
      {"tint_1", &P::tint_1, {0.00688688, 0.00803874, 0.0107673, 0.07}, {1, 1, 1, 0.016}},
      {"tint_2", &P::tint_2, {0.00688688, 0.00803874, 0.0107673, 0.12}, {1, 1, 1, 0.03}},
      {"shade_1", &P::shade_1, {0.00585116, 0.00799673, 0.0138996, 0.16}, {0, 0, 0, 0.42}},
      {"shade_2", &P::shade_2, {0.00585116, 0.00799673, 0.0138996, 0.07}, {0, 0, 0, 0.28}},
      {"shade_3", &P::shade_3, {0.00585116, 0.00799673, 0.0138996, 0.2}, {0, 0, 0, 0.3}},
      {"shade_4", &P::shade_4, {0.00585116, 0.00799673, 0.0138996, 0.3}, {0, 0, 0, 0.3}},
  };
  // The table has sixteen rows, one per colour. A field added to Palette stops the build here
  // until this count is raised, which is the moment to add its row as well.
  static_assert(sizeof(P) == 16 * sizeof(Color));
  const P light = quarl::tok::theme(false), dark = quarl::tok::theme(true);
  for (const Row& r : rows) {
    expect_six_digits(light.*r.field, r.light, std::string(r.name) + " light");
    expect_six_digits(dark.*r.field, r.dark, std::string(r.name) + " dark");
  }
}

TEST(Tokens, AccentsAgreeWithTheTableAndAnIndependentConversion) {
  // Indexed by theme, light first, then hue, then red, green and blue in linear light.
  const std::array<double, 3> table[2][6] = {
      {{0.0281682, 0.211881, 0.766029},
       {0.288754, 0.117832, 0.699217},
       {0.694434, 0.0634354, 0.245085},
       {0.738481, 0.196475, 0.00370213},
       {0.012292, 0.384258, 0.0987328},
       {0.183653, 0.195735, 0.221994}},
      {{0.0556708, 0.286939, 0.933536},
       {0.373467, 0.171756, 0.856971},
       {0.858711, 0.105299, 0.322611},
       {0.903007, 0.268268, 0.028028},
       {0.042656, 0.489848, 0.145337},
       {0.248174, 0.262921, 0.294793}},
  };
  // Python's own OKLCH to linear sRGB, in double precision, from the hue definitions.
  const char* script =
      "import math\n"
      "hues=[(0.17,256,0),(0.18,300,0),(0.19,357,0.02),(0.16,58,0.08),(0.16,152,0.04),(0.012,265,-"
      "0.02)]\n"
      "for base in (0.60,0.66):\n"
      " for c,h,dl in hues:\n"
      "  L=base+dl;a=c*math.cos(math.radians(h));b=c*math.sin(math.radians(h))\n"
      "  "
      "l=(L+0.3963377774*a+0.2158037573*b)**3;m=(L-0.1055613458*a-0.0638541728*b)**3;s=(L-0."
      "0894841775*a-1.2914855480*b)**3\n"
      "  "
      "rgb=(4.0767416621*l-3.3077115913*m+0.2309699292*s,-1.2684380046*l+2.6097574011*m-0."
      "3413193965*s,"
      "-0.0041960863*l-0.7034186147*m+1.7076147010*s)\n"
      "  print(' '.join('%.9f'%min(1,max(0,v)) for v in rgb))\n";
  // The shell sees the script inside double quotes, so the script may hold no double quote, dollar
  // sign or backtick; its own strings use single quotes. The test needs python3 on the path.
  FILE* p = popen(("python3 -c \"" + std::string(script) + "\"").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  // The output is read to its end before closing. A missing interpreter or a script error gives a
  // non-zero status and stops the test before any number is compared.
  ASSERT_EQ(pclose(p), 0);
  std::istringstream lines(text);
  // These loops must run in the script's printing order, base 0.60 before 0.66 and six hues in
  // each, because the stream is read line by line alongside them. The third light hue, for
  // example, has lightness 0.60 + 0.02 = 0.62.
  for (int dark = 0; dark < 2; ++dark) {
    for (unsigned hue = 0; hue < 6; ++hue) {
      // Each accent is checked twice: against the table, which pins the values, and against the
      // script, which would catch a table copied from a wrong conversion.
      const Color c = quarl::tok::accent(hue, dark);
      expect_six_digits(c, {table[dark][hue][0], table[dark][hue][1], table[dark][hue][2], 1},
                        "accent " + std::to_string(hue) + (dark ? " dark" : " light"));
      double py[3];
      lines >> py[0] >> py[1] >> py[2];
      // An absolute bound here, unlike the relative one for the table.
      EXPECT_NEAR(c.r, py[0], 2e-6);
      EXPECT_NEAR(c.g, py[1], 2e-6);
      EXPECT_NEAR(c.b, py[2], 2e-6);
      EXPECT_EQ(c.a, 1.0f);
      // The index wraps around six hues.
      EXPECT_EQ(quarl::tok::accent(hue + 6, dark), c);
      // 600 is a hundred full turns, so a large index must come back to the same hue as a small
      // one.
      EXPECT_EQ(quarl::tok::accent(hue + 600, dark), c);
    }
  }
}

}  // namespace
