#include "base/run_steps.h"

#include <cstddef>
#include <cstdlib>

namespace tesk {

namespace {

// A plain array: registrations run during static initialisation, in an order
// across files that nothing may rely on, and an array with constant
// initialisation is ready before any of them.
constexpr std::size_t kMaxSteps = 32;

struct StepList {
    RunStep steps[kMaxSteps];
    std::size_t count;
};

constinit StepList end_steps{};
constexpr std::size_t kResetPhases = 3;
constinit StepList reset_steps[kResetPhases]{};

void add(StepList& list, RunStep step) {
    if (list.count == kMaxSteps) std::abort();  // a programming error: raise kMaxSteps
    list.steps[list.count++] = step;
}

void run_all(const StepList& list) {
    for (std::size_t i = 0; i < list.count; ++i) list.steps[i]();
}

}  // namespace

RunEndStep::RunEndStep(RunStep step) { add(end_steps, step); }

void run_end_steps() { run_all(end_steps); }

RunResetStep::RunResetStep(RunStep step, ResetPhase phase) {
    add(reset_steps[static_cast<std::size_t>(phase)], step);
}

void run_reset_steps() {
    for (const StepList& phase : reset_steps) run_all(phase);
}

}  // namespace tesk
