// The playground's icons, painted in the colour of the element that shows them.
#pragma once

#include "text/icon.h"

namespace quarl::playground::view {

// The squares start at 1 and 7 and are 4 wide, which leaves a gap of 2 between them and a margin
// of 1 inside a 12-unit square.
inline constexpr text::icon::IconSource GRID{
    "playground-grid",
    R"(<rect x="1" y="1" width="4" height="4" rx="1" fill="currentColor"/>)"
    R"(<rect x="7" y="1" width="4" height="4" rx="1" fill="currentColor"/>)"
    R"(<rect x="1" y="7" width="4" height="4" rx="1" fill="currentColor"/>)"
    R"(<rect x="7" y="7" width="4" height="4" rx="1" fill="currentColor"/>)",
    12};
// Adjacent string pieces join with nothing between them, so a piece that ends inside a tag needs
// its own trailing space before the next attribute. Path data can break before an M without one.
inline constexpr text::icon::IconSource SUN{
    "playground-sun",
    R"(<circle cx="8" cy="8" r="2.75" fill="none" stroke="currentColor" stroke-width="1.5"/>)"
    R"(<path d="M8 1.75V3M8 13V14.25M1.75 8H3M13 8H14.25M3.6 3.6L4.45 4.45M11.55 11.55L12.4 12.4)"
    R"(M3.6 12.4L4.45 11.55M11.55 4.45L12.4 3.6" fill="none" stroke="currentColor" )"
    R"(stroke-width="1.5" stroke-linecap="round"/>)",
    16};
// Both arcs have radius 5.5 and share their end points, but their opposite sweep flags put them on
// different circles, which makes a crescent.
inline constexpr text::icon::IconSource MOON{
    "playground-moon",
    R"(<path d="M13.25 9.5A5.5 5.5 0 0 1 6.5 2.75A5.5 5.5 0 1 0 13.25 9.5Z" fill="none" )"
    R"(stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/>)",
    16};
inline constexpr text::icon::IconSource CHEVRON_LEFT{
    "playground-chevron-left",
    R"(<path d="M9.5 4L5.5 8L9.5 12" fill="none" stroke="currentColor" stroke-width="1.5" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
inline constexpr text::icon::IconSource CHEVRON_DOWN{
    "playground-chevron-down",
    R"(<path d="M5 6.75L8 9.75L11 6.75" fill="none" stroke="currentColor" stroke-width="1.5" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
// This is CHEVRON_DOWN with x and y swapped, so a header's arrow keeps its size when the group
// folds.
inline constexpr text::icon::IconSource CHEVRON_RIGHT{
    "playground-chevron-right",
    R"(<path d="M6.75 5L9.75 8L6.75 11" fill="none" stroke="currentColor" stroke-width="1.5" )"
    R"(stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
// The circle's stroke reaches left to 10 - 3.25 - 0.75 = 6, clear of the streaks, which end by
// 5.25 with their round caps.
inline constexpr text::icon::IconSource MOTION{
    "playground-motion",
    R"(<circle cx="10" cy="8" r="3.25" fill="none" stroke="currentColor" stroke-width="1.5"/>)"
    R"(<path d="M1.75 5.5H4.5M1.25 8H4M1.75 10.5H4.5" fill="none" stroke="currentColor" )"
    R"(stroke-width="1.5" stroke-linecap="round"/>)",
    16};

}  // namespace quarl::playground::view
