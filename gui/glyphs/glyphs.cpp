#include "glyphs/glyphs.h"

namespace oculet_mcp_gui::glyphs {

namespace {

// The common style: outlines 1.7 wide with round ends; a glyph names its exceptions inside.
#define OUTLINE(width, body)                                       \
  "<g fill=\"none\" stroke=\"currentColor\" stroke-width=\"" width \
  "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" body "</g>"
#define DOT(cx, cy, r) \
  "<circle cx=\"" cx "\" cy=\"" cy "\" r=\"" r "\" fill=\"currentColor\" stroke=\"none\"/>"

}  // namespace

const IconSource EYE{"oculet-eye",
                     OUTLINE("1.7",
                             "<path d=\"M2.5 12C4.8 7.6 8.1 5.5 12 5.5s7.2 2.1 9.5 6.5"
                             "c-2.3 4.4-5.6 6.5-9.5 6.5S4.8 16.4 2.5 12z\"/>"
                             "<circle cx=\"12\" cy=\"12\" r=\"3\"/>"),
                     24};
const IconSource APPS{"oculet-apps",
                      OUTLINE("1.7",
                              "<rect x=\"4\" y=\"4\" width=\"6.5\" height=\"6.5\" rx=\"1.8\"/>"
                              "<rect x=\"13.5\" y=\"4\" width=\"6.5\" height=\"6.5\" rx=\"1.8\"/>"
                              "<rect x=\"4\" y=\"13.5\" width=\"6.5\" height=\"6.5\" rx=\"1.8\"/>"
                              "<rect x=\"13.5\" y=\"13.5\" width=\"6.5\" height=\"6.5\" "
                              "rx=\"1.8\"/>"),
                      24};
const IconSource HAND{"oculet-hand",
                      OUTLINE("1.7",
                              "<path d=\"M9 13V4.8a1.6 1.6 0 0 1 3.2 0V11\"/>"
                              "<path d=\"M12.2 10.5a1.6 1.6 0 0 1 3.2 0V12\"/>"
                              "<path d=\"M15.4 11.2a1.6 1.6 0 0 1 3.2 0v3.3c0 3.6-2.4 6-5.8 6"
                              "h-.9c-2.2 0-3.6-.9-4.8-2.5L4.6 14.6a1.5 1.5 0 0 1 2.3-1.9L9 "
                              "14.6\"/>"),
                      24};
const IconSource INFO{"oculet-info",
                      OUTLINE("1.7",
                              "<circle cx=\"12\" cy=\"12\" r=\"8.5\"/>"
                              "<path d=\"M12 11v5.5\"/>" DOT("12", "7.9", "1.1")),
                      24};
const IconSource LOCK{"oculet-lock",
                      OUTLINE("1.7",
                              "<rect x=\"5\" y=\"10.5\" width=\"14\" height=\"10\" rx=\"2.2\"/>"
                              "<path d=\"M8 10.5V7.5a4 4 0 0 1 8 0v3\"/>"),
                      24};
const IconSource ACCESS{
    "oculet-access",
    OUTLINE("1.7", DOT("12", "4.8", "1.9") "<path d=\"M5 9l7 1.5L19 9\"/><path d=\"M12 10.5v4.5\"/>"
                                           "<path d=\"M8.5 20.5L12 15l3.5 5.5\"/>"),
    24};
const IconSource CAMERA{"oculet-camera",
                        OUTLINE("1.7",
                                "<path d=\"M3.5 8.5a2 2 0 0 1 2-2h2.3l1.5-2h5.4l1.5 2h2.3a2 2 "
                                "0 0 1 2 2v9a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z\"/>"
                                "<circle cx=\"12\" cy=\"12.8\" r=\"3.4\"/>"),
                        24};
const IconSource GLINTS{"oculet-glints",
                        OUTLINE("1.7",
                                "<path d=\"M10 3.5l1.6 5.4L17 10.5l-5.4 1.6L10 17.5l-1.6-5.4"
                                "L3 10.5l5.4-1.6z\"/>"
                                "<path d=\"M18 15l.8 2.2L21 18l-2.2.8L18 21l-.8-2.2L15 18"
                                "l2.2-.8z\"/>"),
                        24};
const IconSource LAPTOP{"oculet-laptop",
                        OUTLINE("1.7",
                                "<rect x=\"4.5\" y=\"5\" width=\"15\" height=\"10.5\" rx=\"1.6\"/>"
                                "<path d=\"M2.5 19h19\"/>"),
                        24};
const IconSource PHONE{"oculet-phone",
                       OUTLINE("1.7",
                               "<rect x=\"6.5\" y=\"2.5\" width=\"11\" height=\"19\" rx=\"2.6\"/>"
                               "<path d=\"M10.5 18.5h3\"/>"),
                       24};
const IconSource WATCH{"oculet-watch",
                       OUTLINE("1.7",
                               "<rect x=\"6\" y=\"7\" width=\"12\" height=\"10\" rx=\"3\"/>"
                               "<path d=\"M8.5 7l.7-4h5.6l.7 4\"/>"
                               "<path d=\"M8.5 17l.7 4h5.6l.7-4\"/>"),
                       24};
const IconSource COPY{"oculet-copy",
                      OUTLINE("1.7",
                              "<rect x=\"8.5\" y=\"8.5\" width=\"12\" height=\"12\" rx=\"2.4\"/>"
                              "<path d=\"M15.5 8.5V6a2.4 2.4 0 0 0-2.4-2.4H6A2.4 2.4 0 0 0 3.6 "
                              "6v7.1A2.4 2.4 0 0 0 6 15.5h2.5\"/>"),
                      24};
const IconSource TERMINAL{"oculet-terminal",
                          OUTLINE("1.7",
                                  "<rect x=\"3\" y=\"4.5\" width=\"18\" height=\"15\" rx=\"2.4\"/>"
                                  "<path d=\"M7 9.5l2.8 2.5L7 14.5\"/><path d=\"M12 15h5\"/>"),
                          24};
const IconSource BOOK{"oculet-book",
                      OUTLINE("1.7",
                              "<path d=\"M5 5.5A2.5 2.5 0 0 1 7.5 3H19v15H7.5A2.5 2.5 0 0 0 5 "
                              "20.5z\"/>"
                              "<path d=\"M5 20.5A2.5 2.5 0 0 1 7.5 18H19v3H7.5\"/>"),
                      24};
const IconSource POWER{"oculet-power",
                       OUTLINE("1.7",
                               "<path d=\"M12 3.5v8\"/>"
                               "<path d=\"M7.2 6.6a7.5 7.5 0 1 0 9.6 0\"/>"),
                       24};
const IconSource BRACES{"oculet-braces",
                        OUTLINE("1.7",
                                "<path d=\"M8.5 4H8a2 2 0 0 0-2 2v3.5a2.5 2.5 0 0 1-2.5 2.5 2.5 "
                                "2.5 0 0 1 2.5 2.5V18a2 2 0 0 0 2 2h.5\"/>"
                                "<path d=\"M15.5 4h.5a2 2 0 0 1 2 2v3.5a2.5 2.5 0 0 0 2.5 2.5 "
                                "2.5 2.5 0 0 0-2.5 2.5V18a2 2 0 0 1-2 2h-.5\"/>"),
                        24};
const IconSource CHECK{"oculet-check", OUTLINE("2.4", "<path d=\"M5 12.5l4.5 4.5L19 7.5\"/>"), 24};
const IconSource ALERT{"oculet-alert",
                       OUTLINE("2.4", "<path d=\"M12 5v8.5\"/>" DOT("12", "18.5", "1.5")), 24};
const IconSource CHEVRON{"oculet-chevron", OUTLINE("1.7", "<path d=\"M9.5 6l6 6-6 6\"/>"), 24};
const IconSource GEAR{"oculet-gear",
                      OUTLINE("1.7",
                              "<polygon points=\"19.07,9.81 21.48,10.47 21.48,13.53 19.07,14.19 "
                              "18.55,15.45 19.78,17.62 17.62,19.78 15.45,18.55 14.19,19.07 "
                              "13.53,21.48 10.47,21.48 9.81,19.07 8.55,18.55 6.38,19.78 "
                              "4.22,17.62 5.45,15.45 4.93,14.19 2.52,13.53 2.52,10.47 "
                              "4.93,9.81 5.45,8.55 4.22,6.38 6.38,4.22 8.55,5.45 9.81,4.93 "
                              "10.47,2.52 13.53,2.52 14.19,4.93 15.45,5.45 17.62,4.22 "
                              "19.78,6.38 18.55,8.55\"/>"
                              "<circle cx=\"12\" cy=\"12\" r=\"3.2\"/>"),
                      24};
const IconSource DOC{"oculet-doc",
                     OUTLINE("1.7",
                             "<path d=\"M13.5 3H7.5A2 2 0 0 0 5.5 5v14a2 2 0 0 0 2 2h9a2 2 0 0 "
                             "0 2-2V8z\"/>"
                             "<path d=\"M13.5 3v5h5\"/><path d=\"M9 13h6\"/><path d=\"M9 "
                             "16.5h6\"/>"),
                     24};
const IconSource FRAME{"oculet-frame",
                       OUTLINE("2.2",
                               "<path d=\"M3.5 8.5V6a2.5 2.5 0 0 1 2.5-2.5h2.5\"/>"
                               "<path d=\"M15.5 3.5H18A2.5 2.5 0 0 1 20.5 6v2.5\"/>"
                               "<path d=\"M20.5 15.5V18a2.5 2.5 0 0 1-2.5 2.5h-2.5\"/>"
                               "<path d=\"M8.5 20.5H6A2.5 2.5 0 0 1 3.5 18v-2.5\"/>"),
                       24};
const IconSource TOUCH{"oculet-touch",
                       DOT("12", "12", "2.9") "<circle cx=\"12\" cy=\"12\" r=\"5.4\" fill=\"none\" "
                                              "stroke=\"currentColor\" stroke-width=\"1.3\" "
                                              "opacity=\"0.55\"/>",
                       24};
const IconSource PLAY{"oculet-play",
                      "<path d=\"M8 5.6c0-1.2 1.3-1.9 2.3-1.3l9.2 6.4c.9.6.9 2 0 2.6l-9.2 6.4"
                      "c-1 .7-2.3-.1-2.3-1.3z\" fill=\"currentColor\" stroke=\"none\"/>",
                      24};
const IconSource SPINNER{"oculet-spinner", OUTLINE("2.4", "<path d=\"M12 4a8 8 0 0 1 8 8\"/>"), 24};
const IconSource WINDOW{"oculet-window",
                        OUTLINE("1.7",
                                "<rect x=\"3\" y=\"4.5\" width=\"18\" height=\"15\" rx=\"2.4\"/>"
                                "<path d=\"M3 9h18\"/>"),
                        24};
const IconSource CAR{"oculet-car",
                     OUTLINE("1.7",
                             "<path d=\"M5 11l1.6-4.6A2 2 0 0 1 8.5 5h7a2 2 0 0 1 1.9 1.4L19 "
                             "11\"/>"
                             "<rect x=\"3.5\" y=\"11\" width=\"17\" height=\"6\" rx=\"2\"/>"
                             "<path d=\"M6 17v2.5\"/><path d=\"M18 17v2.5\"/>"
                             "<circle cx=\"7.5\" cy=\"14\" r=\".9\"/><circle cx=\"16.5\" "
                             "cy=\"14\" r=\".9\"/>"),
                     24};
const IconSource VISION{"oculet-vision",
                        OUTLINE("1.7",
                                "<path d=\"M7 7h10a4.5 4.5 0 0 1 4.5 4.5v.5A4.5 4.5 0 0 1 17 "
                                "16.5h-1.4a2.5 2.5 0 0 1-2-1l-.4-.5a1.5 1.5 0 0 0-2.4 0l-.4.5"
                                "a2.5 2.5 0 0 1-2 1H7A4.5 4.5 0 0 1 2.5 12v-.5A4.5 4.5 0 0 1 7 "
                                "7z\"/>"),
                        24};
const IconSource TV{"oculet-tv",
                    OUTLINE("1.7",
                            "<rect x=\"2.5\" y=\"4\" width=\"19\" height=\"12.5\" rx=\"2\"/>"
                            "<path d=\"M8 20h8\"/>"),
                    24};

#undef DOT
#undef OUTLINE

const std::array<const IconSource*, 29> ALL{
    &EYE,   &APPS,  &HAND,     &INFO, &LOCK,    &ACCESS, &CAMERA, &GLINTS, &LAPTOP,  &PHONE,
    &WATCH, &COPY,  &TERMINAL, &BOOK, &POWER,   &BRACES, &CHECK,  &ALERT,  &CHEVRON, &GEAR,
    &DOC,   &FRAME, &TOUCH,    &PLAY, &SPINNER, &WINDOW, &CAR,    &VISION, &TV};

}  // namespace oculet_mcp_gui::glyphs
