/*
 * Holds a pointer to the run's current record and the helpers that reset it, sign its coordinates
 * and keep its altitude in range. The pointer is not owned and may be null, in which case the
 * reset step does nothing. Altitude goes through one setter, so a value out of range ends up as
 * unknown.
 */
#include "store/record.h"

#include <cmath>

#include "base/run_steps.h"
#include "base/settings.h"
#include "base/text_helpers.h"

namespace tesk {

namespace {
constinit CurrentRecord* run_record = nullptr;
}  // namespace

// Returns the record registered before, so that a caller can put it back before its own record is
// destroyed.
CurrentRecord* register_run_record(CurrentRecord* record) {
    CurrentRecord* const before = run_record;
    run_record = record;
    return before;
}

void reset_current_record() {
    if (run_record) *run_record = CurrentRecord{};
}

namespace {
const RunResetStep reset_at_start{&reset_current_record};
}  // namespace

std::string record_name_text(char type, int format_number, std::string_view ident, std::string_view comment) {
    std::string name(1, type);
    name += ';';
    name += std::to_string(format_number);
    name += ';';
    name += ident;
    name += ';';
    name += comment;
    return name;
}

// The letter alone decides the sign: -12.5 with 'N' becomes 12.5, with 'S' it stays -12.5.
void apply_hemispheres(CurrentRecord& current) {
    current.latitude = std::fabs(current.latitude);
    if (current.lat_hemisphere == 'S') current.latitude = -current.latitude;
    current.longitude = std::fabs(current.longitude);
    if (current.lon_hemisphere == 'W') current.longitude = -current.longitude;
}

// Zero counts as N and E.
void set_hemispheres(CurrentRecord& record) {
    record.lat_hemisphere = record.latitude < 0 ? 'S' : 'N';
    record.lon_hemisphere = record.longitude < 0 ? 'W' : 'E';
}

void reset_record_details(CurrentRecord& current) {
    CurrentRecord& r = current;
    r.format_number = 0;
    r.symbol = static_cast<int16_t>(settings.default_garmin_symbol);
    r.display = 1;
    r.waypoint_class = 255;
    r.subclass.fill(0);
    r.facility.clear();
    r.city.clear();
    r.state.clear();
    r.country_code.clear();
    r.proximity_distance = 0;
    r.sa6_value = 0;
    r.color = 0;
    r.spw_ident.clear();
    r.spw_link.clear();
    r.spw_flag = 0;
    r.extras.clear();
    clear_altitude(current);
}

void set_altitude(CurrentRecord& current, double metres) {
    // Written so that NaN fails the test too.
    if (metres >= kLowestAltitude && metres <= kHighestAltitude) {
        current.altitude = metres;
        current.altitude_known = true;
    } else {
        clear_altitude(current);
    }
}

// The flag tells an unknown altitude from a real 0.
void clear_altitude(CurrentRecord& current) {
    current.altitude = 0;
    current.altitude_known = false;
}

void append_altitude(std::string& out, double metres) {
    const std::size_t start = out.size();
    append_fixed(out, metres, 3);
    // Millimetres are more than any source resolves; trailing zeros say nothing.
    while (out.back() == '0') out.pop_back();
    // The point stops the loop above, so 120.000 becomes 120 and not 12.
    if (out.back() == '.') out.pop_back();
    // A tiny negative can trim down to -0, which loses its sign; -0.5 is longer and keeps it.
    if (out.size() == start + 2 && out[start] == '-' && out[start + 1] == '0') out.erase(start, 1);
}

}  // namespace tesk
