// One run from start to exit.
#pragma once

#include <vector>
#include <string>

namespace tesk {

// Start-up initialisation, once before the option scan.
void init();
// Puts every process-wide struct back to its start-of-run state (closing any
// open input); for harnesses that run the program's parts many times.
void reset_run_state();
// The whole run; never returns (ends through terminate).
[[noreturn]] void run_program(const std::vector<std::string>& words);

}  // namespace tesk
