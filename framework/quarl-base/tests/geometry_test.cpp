#include <gtest/gtest.h>

#include "quarl_base/geometry.h"

namespace {

// Code that loops over the sides or corners reaches the same fields as code that names them.
TEST(Geometry, SidesAndCornersByIndex) {
  quarl::Edges e{1, 2, 3, 4};
  e[0] += 10;
  e[3] = 40;
  EXPECT_EQ(e, (quarl::Edges{11, 2, 3, 40}));
  const quarl::Edges& read = e;
  EXPECT_EQ(read[1], 2);
  EXPECT_EQ(read[2], 3);

  constexpr quarl::Corners c{5, 6, 7, 8};
  static_assert(c[0] == 5 && c[1] == 6 && c[2] == 7 && c[3] == 8);
  quarl::Corners d;
  for (std::size_t i = 0; i < 4; ++i) d[i] = c[3 - i];
  EXPECT_EQ(d, (quarl::Corners{8, 7, 6, 5}));
}

TEST(GeometryDeathTest, AnIndexPastTheFourthSideStops) {
  quarl::Edges e;
  EXPECT_DEATH(e[4] = 1, "a side or corner index past 3");
  const quarl::Corners c;
  EXPECT_DEATH(static_cast<void>(c[7]), "a side or corner index past 3");
}

}  // namespace
