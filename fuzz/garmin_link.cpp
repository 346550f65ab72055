// libFuzzer target: arbitrary receiver bytes through the Garmin link layer
// and identification.
#include <cstddef>
#include <cstdint>

#include "fuzz/garmin_receiver_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    tesk::feed_garmin_receiver_bytes(data, size);
    return 0;
}
