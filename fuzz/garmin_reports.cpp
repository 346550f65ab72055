// libFuzzer target: receiver packets of the report exchanges with arbitrary
// contents. The input is cut into packets (a length byte, then that many
// bytes); the first is taken as a display header, the others as display
// lines and as each of the other report records.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "garmin/garmin_almanac.h"
#include "garmin/garmin_pvt.h"
#include "garmin/garmin_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at < size;) {
        const size_t n = data[at++];
        const size_t take = n < size - at ? n : size - at;
        packets.emplace_back(data + at, data + at + take);
        at += take;
    }
    if (packets.empty()) return 0;
    tesk::DisplayPicture display;
    tesk::start_display_picture(display, packets[0].data(), packets[0].size());
    for (size_t i = 1; i < packets.size(); ++i) {
        const std::vector<uint8_t>& p = packets[i];
        tesk::add_display_line(display, p.data(), p.size());
        tesk::GarminDateTime time;
        if (tesk::decode_d600(p.data(), p.size(), time)) (void)tesk::d600_date_text(time);
        tesk::GarminPosition position;
        tesk::decode_d700(p.data(), p.size(), position);
        tesk::GarminPvt pvt;
        if (tesk::decode_d800(p.data(), p.size(), pvt)) (void)tesk::pvt_line(pvt);
        tesk::GarminVoltages volts;
        if (tesk::decode_voltages(p.data(), p.size(), volts)) (void)tesk::voltages_line(volts);
        tesk::AlmanacRecord almanac;
        for (int type : {500, 501}) {
            if (tesk::decode_almanac(p.data(), p.size(), type, almanac))
                (void)tesk::almanac_listing(almanac, 1, type, true);
        }
    }
    if (display.started && display.lines_received > display.lines) std::abort();
    (void)tesk::display_picture_problem(display);
    return 0;
}
