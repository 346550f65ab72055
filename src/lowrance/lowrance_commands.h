// Entry points of the Lowrance/Eagle receiver functions used by the dispatch.
#pragma once

#include <string>

#include "lowrance/lowrance_words.h"
#include "store/session.h"

namespace tesk {

struct OutputRequest;

// Input words LWRx: opens the receiver and runs the function of the letter x.
void lowrance_read_function(const LowranceLetter& letter, long first_number, long second_number);
void lowrance_upload(Session& session, const OutputRequest& request);
void lowrance_screen_capture();
// Puts the Lowrance/Eagle link and transfer state back to that of a fresh run.
void reset_lowrance();

}  // namespace tesk
