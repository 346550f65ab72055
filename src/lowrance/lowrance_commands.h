// Entry points of the Lowrance/Eagle receiver functions used by the dispatch.
#pragma once

#include <string>

#include "lowrance/lowrance_words.h"

namespace tesk {

struct OutputRequest;

void lowrance_read_function(LowranceFunction function, long first_number, long second_number, const std::string& word);
void lowrance_upload(const OutputRequest& request);
void lowrance_screen_capture();
// Puts the Lowrance/Eagle link and transfer state back to that of a fresh run.
void reset_lowrance();

}  // namespace tesk
