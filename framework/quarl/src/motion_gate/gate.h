// The gate's evidence of a finished run, as the environment asks for it: a dump of the tracks a
// filter names (MOTION_GATE_DUMP) and a contact sheet around one frame (MOTION_GATE_SHEET).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "motion_gate/check/recording.h"

namespace quarl::motion_gate::gate {

// MOTION_GATE_DUMP, "cell|filter[|first[|end]]", read; none when it names another cell or
// lacks its "|".
struct DumpAsk {
  std::string filter;
  std::size_t first = 0;
  std::size_t end = 0;
};
std::optional<DumpAsk> dump_ask(std::string_view value, std::string_view cell);
// MOTION_GATE_SHEET, "cell|frame[|filter]", read.
struct SheetAsk {
  std::size_t frame = 0;
  std::string filter;
};
std::optional<SheetAsk> sheet_ask(std::string_view value, std::string_view cell);

// Writes the evidence the two variables ask for: beside `base` (".dump", ".sheet.png"); without
// one, the dump goes to standard error and the sheet into a private temporary folder. The error
// names the file that could not be written.
std::expected<void, std::string> evidence(std::string_view cell, const check::Recording& recording,
                                          const std::optional<std::string>& base);

}  // namespace quarl::motion_gate::gate
