// One run from start to exit.
#pragma once

#include <vector>
#include <string>

#include "store/session.h"

namespace tesk {

// Start-up initialisation, once before the option scan.
void init();
// Puts every process-wide struct back to its start-of-run state (closing any
// open input, log, datum and track temp file, and dropping the terminate
// hook): the resets every module registered (base/run_steps.h). For harnesses
// and tests that run the program's parts many times in one process.
void reset_run_state();
// Reads every input of run.input_list into the store, cleans the store (sorted
// and de-duplicated waypoints and proximities, proximities checked, the track
// temp file rewound, the map framed for Street Atlas outputs) and writes every
// output of run.output_list, or native text to the console when there is none.
// The inputs go through the input dispatch, or, when reader is given, each
// straight to that reader whatever its name and content (the native text fuzz
// target reads every input as native text).
void convert_store(Session& session, void (*reader)(Session& session) = nullptr);
// The whole run: the option scan, then convert_store; never returns (ends through terminate).
[[noreturn]] void run_program(const std::vector<std::string>& words);

}  // namespace tesk
