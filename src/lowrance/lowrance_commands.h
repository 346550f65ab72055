// Entry points of the Lowrance/Eagle receiver functions used by the dispatch.
#pragma once

#include <string>

namespace tesk {

struct OutputRequest;

void lowrance_read_function(int function, long first_number, long second_number, const std::string& word);
void lowrance_upload(const OutputRequest& request);
void lowrance_screen_capture();

}  // namespace tesk
