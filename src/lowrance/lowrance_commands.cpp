#include "lowrance/lowrance_commands.h"

#include <cstdio>

namespace tesk {

// Receiver support is not part of this build yet: each entry says so and the
// run goes on with its other inputs and outputs.
namespace {

void not_available(const std::string& what) {
    std::fprintf(stderr, "Lowrance/Eagle receiver functions are not available: %s\n", what.c_str());
}

}  // namespace

void lowrance_read_function(LowranceFunction, long, long, const std::string& word) { not_available("-i " + word); }
void lowrance_upload(const OutputRequest&) { not_available("upload"); }
void lowrance_screen_capture() { not_available("screen capture"); }

}  // namespace tesk
