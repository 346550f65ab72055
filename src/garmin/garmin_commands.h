// Entry points of the Garmin receiver functions used by the dispatch.
#pragma once

#include <string>

#include "garmin/garmin_words.h"
#include "store/session.h"

namespace tesk {

struct OutputRequest;

// Input words G45x: opens the receiver and runs the function of the letter x
// (one that has a function), n the number of G45Pn / G45Gn (0 when absent).
void garmin_read_function(const GarminLetter& letter, int n);
void garmin_upload(Session& session, const OutputRequest& request);
void garmin_screen_capture();
void garmin_almanac_upload(Session& session);

}  // namespace tesk
