/*
 * Finds the rectangle around the stored points that are to be drawn and turns it into a map centre
 * and zoom level in settings. frame_map does both steps in order: positions are read from the text
 * records into a MapExtent, then the centre and magnitude are filled in where they are still
 * unset.
 */
#include "streetatlas/framing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/settings.h"
#include "base/text_helpers.h"
#include "store/stores.h"

namespace tesk {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr int kDefaultMagnitude = 16;  // when no zoom level fits the extent
constexpr int kFallbackMagnitude = 4;

// The two numbers after the '!' of a stored record, as stored (no datum shift).
bool stored_position(std::string_view record, double& latitude, double& longitude) {
    const std::size_t bang = record.find('!');
    if (bang == std::string_view::npos) return false;
    const std::string_view numbers = record.substr(bang + 1);
    const std::size_t semicolon = numbers.find(';');
    latitude = leading_double(numbers);
    // A record without a semicolon counts as longitude 0; one without '!' is skipped altogether.
    longitude = semicolon == std::string_view::npos ? 0.0 : leading_double(numbers.substr(semicolon + 1));
    return true;
}

// The most detailed zoom level, from 18 down to 4, whose half map height
// (latitude) or half map width (longitude) still holds the half extent.
int latitude_magnitude(double half_height) {
    // An extent 0.02 degrees high gives a half height of 0.7. Level 16 holds about 0.40 and level
    // 15 about 0.81, so 15 is chosen.
    for (int n = 18; n >= 4; --n)
        if (26500 / std::ldexp(1.0, n) > half_height) return n;
    return kDefaultMagnitude;
}

int longitude_magnitude(double half_width, double centre_lat) {
    // Scales the limit by latitude: at 60 degrees the cosine is 0.5, so a level holds twice the
    // half width.
    const double c = std::cos(centre_lat * kRadiansPerDegree);
    for (int n = 18; n >= 4; --n)
        if (29800 / std::ldexp(1.0, n) / c > half_width) return n;
    return kDefaultMagnitude;
}

}  // namespace

void MapExtent::widen(std::string_view record) {
    double latitude = 0, longitude = 0;
    if (!stored_position(record, latitude, longitude)) return;
    // The four tests are independent, so a single point can set both the minimum and the maximum.
    if (latitude <= min_lat) min_lat = latitude;
    if (latitude >= max_lat) max_lat = latitude;
    if (longitude <= min_lon) min_lon = longitude;
    if (longitude >= max_lon) max_lon = longitude;
}

MapExtent drawable_extent(Stores& stores) {
    const Settings& s = settings;
    MapExtent extent;
    if (s.sa_opt_w)
        for (const std::string& record : stores.waypoints) extent.widen(record);
    for (const std::string& record : stores.icons) extent.widen(record);
    if (s.sa_opt_t) {
        if (!stores.tracks_in_file()) {
            for (const std::string& record : stores.tracks) extent.widen(record);
        } else if (stores.track_temp_file) {
            flush_track_temp_file(stores);
            std::rewind(stores.track_temp_file);
            TrackTempReader reader;
            TrackTempRecord record;
            std::string line;
            while (reader.next(stores.track_temp_file, record)) {
                // The line is reused, so it must be emptied before the next record is appended.
                line.clear();
                record.append_text(line);
                extent.widen(line);
            }
            std::rewind(stores.track_temp_file);
        }
    }
    if (s.sa_opt_p)
        for (const std::string& record : stores.proximities) extent.widen(record);
    for (const StoredRoute& stored_route : stores.routes) {
        const int r = stored_route.number;
        // Route 0 has its own switch; the others are drawn when either of two options is set.
        if (r == 0 ? !s.sa_opt_r0 : !(s.sa_opt_rw || s.sa_opt_r)) continue;
        for (long i = 1; i <= stored_route.slots(); ++i)
            if (!stored_route.point(i).empty()) extent.widen(stored_route.point(i));
    }
    return extent;
}

void frame_extent(const MapExtent& e) {
    Settings& s = settings;
    const double half_height = (e.max_lat - e.min_lat) * 0.5 * 70;
    const int lat_magnitude = latitude_magnitude(half_height);

    const double centre_lat = (e.min_lat + e.max_lat) * 0.5;
    const double half_width = (e.max_lon - e.min_lon) * 0.5;  // times 70 below, as ten plus sixty
    const int lon_magnitude = longitude_magnitude(half_width * 10 + half_width * 60, centre_lat);

    if (s.map_centre_lat == kCentreNotSet) s.map_centre_lat = centre_lat;
    if (s.map_centre_lon == kCentreNotSet) s.map_centre_lon = (e.min_lon + e.max_lon) * 0.5;
    if (s.map_centre_lon == 0) {
        s.map_centre_lon = 100.0;
        s.map_magnitude = kFallbackMagnitude;
    }
    if (s.map_centre_lat == 0) {
        s.map_centre_lat = 40.0;
        s.map_magnitude = kFallbackMagnitude;
    } else if (s.map_magnitude == 0) {
        // The lower level shows more area, so both directions fit: 15 and 13 give 13. A magnitude
        // already set, including the fallback for longitude above, is kept.
        s.map_magnitude = std::min(lat_magnitude, lon_magnitude);
    }
    if (s.map_magnitude < 1) s.map_magnitude = 1;
}

void frame_map(Stores& stores) { frame_extent(drawable_extent(stores)); }

}  // namespace tesk
