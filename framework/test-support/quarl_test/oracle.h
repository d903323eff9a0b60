// Runs a small python3 program as an independent reference: the program reads `input` on standard
// input and its standard output is returned. A failing program fails the calling test.
#pragma once

#include <string>
#include <string_view>

namespace quarl_test {

std::string python(std::string_view program, std::string_view input = {});

}  // namespace quarl_test
