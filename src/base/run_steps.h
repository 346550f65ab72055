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

// When a reset runs. Inside a phase the resets run in no order; the phases
// run one after the other:
enum class ResetPhase {
    base,     // the base's own state (run state, settings, charsets...), first,
              // so that the modules' resets see a fresh run's settings
    modules,  // every module above the base puts its own state back
    release,  // last: what an earlier run left registered to undo is done,
              // once the modules have released what they hold
};

// Registers a module's reset to the state of a fresh run, the same way:
//   const RunResetStep reset_my_state_at_start{&reset_my_state};
// Resets put back the module's own state only. A module that is not linked
// into the program has no state to reset.
struct RunResetStep {
    explicit RunResetStep(RunStep step, ResetPhase phase = ResetPhase::modules);
};

// Runs every registered reset, phase by phase (the start of each run).
void run_reset_steps();

}  // namespace tesk
