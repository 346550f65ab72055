// libFuzzer target: an almanac listing read for an upload. Whatever the
// bytes, the reader either refuses them with a message and nothing to send,
// or gives exactly the 32 records of a whole almanac.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "garmin/garmin_almanac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<tesk::AlmanacUploadRecord> records;
    const std::string message =
        tesk::read_almanac_listing(std::string_view(reinterpret_cast<const char*>(data), size), records);
    const bool refused = !message.empty() && records.empty();
    const bool whole = message.empty() && records.size() == static_cast<std::size_t>(tesk::kAlmanacSatellites);
    if (!refused && !whole) std::abort();
    for (const auto& r : records) {
        const auto bytes = tesk::encode_almanac(r.record, 501);
        tesk::AlmanacRecord back;
        if (!tesk::decode_almanac(bytes.data(), bytes.size(), 501, back) || back.week != r.record.week) std::abort();
    }
    return 0;
}
