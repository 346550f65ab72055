/*
 * Opens the receiver and runs the read function chosen by the input letter. The link and transfer
 * state are reset together, and a static RunResetStep holds that reset for the start of a run.
 */
#include "lowrance/lowrance_commands.h"

#include "base/run_steps.h"
#include "lowrance/lowrance_answers.h"
#include "lowrance/lowrance_ident.h"
#include "lowrance/lowrance_link.h"

namespace tesk {

void lowrance_read_function(Session& session, const LowranceLetter& letter, long first_number, long second_number) {
    lowr_open_device(session.record, session.stores);
    letter.read(session, first_number, second_number);
}

// lowrance_upload and lowrance_screen_capture: lowrance_upload.cpp and
// lowrance_screen.cpp.

void reset_lowrance() {
    reset_lowr_link();
    reset_lowr_state();
}

namespace {
const RunResetStep reset_at_start{&reset_lowrance};
}  // namespace

}  // namespace tesk
