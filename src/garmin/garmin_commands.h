// Entry points of the Garmin receiver functions used by the dispatch.
#pragma once

#include <string>

namespace tesk {

struct OutputRequest;

// Input words G45x: function number as selected by the dispatch, n the number
// of G45Pn / G45Gn (0 when absent).
void garmin_read_function(int function, int n, const std::string& word);
void garmin_upload(const OutputRequest& request);
void garmin_screen_capture();
void garmin_almanac_upload();

}  // namespace tesk
