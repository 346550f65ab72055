// One run from start to exit.
#pragma once

#include <vector>
#include <string>

namespace tesk {

// Start-up initialisation, once before the option scan.
void init();
// The whole run; never returns (ends through terminate).
[[noreturn]] void run_program(const std::vector<std::string>& words);

}  // namespace tesk
