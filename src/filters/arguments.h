// The argument forms of the filter options: numbers with units, durations,
// distances, speeds and dates. Each parser takes the whole text or fails.
#pragma once

#include <cstdint>
#include <string_view>

namespace tesk {

bool parse_plain_number(std::string_view text, double& value);
// "90s", "10min", "1.5h", "2d", "1w", "1h30min", or "hh:mm[:ss]"; seconds.
// A bare number is seconds only when bare_seconds.
bool parse_duration(std::string_view text, double& seconds, bool bare_seconds);
// "500m", "2.5km", "3mi", "1nm", "100ft"; metres. A bare number is metres
// only when bare_metres.
bool parse_distance(std::string_view text, double& metres, bool bare_metres);
// "50km/h", "14m/s", "30kn", "40mph"; a bare number is km/h. Metres a second.
bool parse_speed(std::string_view text, double& metres_per_second);
// "YYYY-MM-DD", "YYYY-MM-DDThh:mm[:ss][Z]" (or a blank for the T), UTC;
// seconds since 1970.
bool parse_utc_time(std::string_view text, int64_t& time);

}  // namespace tesk
