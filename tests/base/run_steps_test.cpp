// The resets run phase by phase, whatever order they were registered in.
#include "base/run_steps.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "app/run.h"
#include "base/charset.h"
#include "base/run_state.h"
#include "base/settings.h"

namespace tesk {
namespace {

// What the resets below saw, in the order they ran (every reset of the test
// process runs them; only the last run is looked at).
char seen[8];
std::size_t seen_count = 0;

void saw(char phase) {
    if (seen_count < sizeof seen) seen[seen_count++] = phase;
}
void saw_module() { saw('m'); }
void saw_release() { saw('r'); }
// The base phase starts a fresh record.
void saw_base() {
    seen_count = 0;
    saw('b');
}

// Registered against their phases' order.
const RunResetStep module_step{&saw_module};
const RunResetStep release_step{&saw_release, ResetPhase::release};
const RunResetStep base_step{&saw_base, ResetPhase::base};

TEST(RunSteps, ResetsRunBaseThenModulesThenRelease) {
    run_reset_steps();
    EXPECT_EQ(std::string(seen, seen_count), "bmr");
}

// The base's own state and the top's are registered as the modules' are.
TEST(RunSteps, ResetPutsTheBaseAndTheTopBack) {
    reset_run_state();
    settings.keep_order = true;
    run.inputs_recognized = 2;
    charsets.output = TextCharset::receiver;
    reset_run_state();
    EXPECT_FALSE(settings.keep_order);
    EXPECT_EQ(run.inputs_recognized, 0);
    EXPECT_EQ(charsets.output, TextCharset::utf8);
}

}  // namespace
}  // namespace tesk
