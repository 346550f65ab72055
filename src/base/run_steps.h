// Steps the modules above the base register for the end of a run, so that
// terminate can release what they hold (a port, the console mode, a temp file)
// without knowing them.
#pragma once

namespace tesk {

using RunStep = void (*)();

// Registers a step at static initialisation: a namespace-scope
//   const RunEndStep close_my_things{&close_my_things_now};
// in the module's .cpp. Steps must not depend on each other's order.
struct RunEndStep {
    explicit RunEndStep(RunStep step);
};

// Runs every registered end step (terminate does, before the exit actions).
void run_end_steps();

}  // namespace tesk
