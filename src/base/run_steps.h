// Steps the modules above the base register for the start and the end of a
// run, so that the run can reset their state and terminate can release what
// they hold (a port, the console mode, a temp file) without knowing them.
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

// Registers a module's reset to the state of a fresh run, the same way:
//   const RunResetStep reset_my_state_at_start{&reset_my_state};
// Resets put back the module's own state only, in no order. A module that is
// not linked into the program has no state to reset.
struct RunResetStep {
    explicit RunResetStep(RunStep step);
};

// Runs every registered reset (the start of each run).
void run_reset_steps();

}  // namespace tesk
