// The single working record of a run. Readers fill it and push it into a store;
// writers decode stored records back into it. Nothing is reset between records:
// a field that a reader does not set keeps the value of the previous record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/extras.h"

namespace tesk {

struct CurrentRecord {
    char record_type = 'W';  // W waypoint, T/N track point, P proximity, I icon
    int16_t format_number = 0;
    std::string ident;
    std::string comment;
    std::string route_name;
    std::string record_name;  // "type;format;ident;comment", first field of a stored record
    std::string date_text;    // "Www Mmm DD hh:mm:ss YYYY"

    double latitude = 0;   // decimal degrees, north positive
    double longitude = 0;  // decimal degrees, east positive
    char lat_hemisphere = 'N';
    char lon_hemisphere = 'E';

    // Calendar fields behind date_text.
    int16_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    std::string day_name;

    // Street Atlas display attributes.
    int16_t sa_object = 0;
    int16_t object_size = 0, object_color = 0;
    int16_t text_size = 0, text_color = 2;
    int16_t text_alignment = 2;
    int16_t symbol = 0;
    int16_t display = 0;
    int16_t sa_text_mask = 0;

    // Garmin waypoint details.
    uint8_t waypoint_class = 0;  // 255: the source gave none
    std::array<uint8_t, 13> subclass{};
    std::string facility, city, state, country_code;
    // Altitude in metres above mean sea level. altitude_known tells a known
    // altitude (0 included) from none: formats without an altitude leave it
    // unknown, and a record stores the altitude only when it is known.
    double altitude = 0;
    bool altitude_known = false;
    std::string address, cross_road;

    int16_t route_line_color = 0, route_line_width = 1, route_line_style = 0;
    int16_t track_line_color = 0, track_line_width = 1, track_line_style = 0;

    float proximity_distance = 0;
    bool segment_start = false;
    int16_t prox_outline = 1, prox_fill = 0, prox_line_color = 0;
    int16_t prox_line_width = 0, prox_fill_color = 0, prox_line_style = 0;

    int32_t sa6_value = 0;
    uint8_t color = 0;
    std::string spw_ident, spw_link;
    int16_t spw_flag = 0;

    // Everything else the source held (full name, description, links, no
    // time, track starts, measured values): stored only when present.
    RecordExtras extras;
};


// Altitudes a record can hold: finite and within a band that any point on or
// above the earth lies in (metres).
inline constexpr double kLowestAltitude = -100000.0;
inline constexpr double kHighestAltitude = 1000000.0;

// Gives the current record a known altitude, or none when the value lies
// outside the band above (a damaged field reads as "not known").
void set_altitude(CurrentRecord& current, double metres);
void clear_altitude(CurrentRecord& current);

// Metres with up to three decimals and no trailing zeros ("1234.5", "0").
void append_altitude(std::string& out, double metres);

// The record the run's reset step puts back to its start-of-run defaults:
// set by the owner of the run's record (nullptr: none). The reset at the
// start of a run has no session to take it from. Returns the one registered
// before.
CurrentRecord* register_run_record(CurrentRecord* record);

// The registered record back to the start-of-run defaults (tests, and init);
// nothing when none is registered.
void reset_current_record();

// The record name of a stored waypoint, proximity, icon or trail record:
// "type;format;ident;comment".
std::string record_name_text(char type, int format_number, std::string_view ident = {},
                             std::string_view comment = {});

// latitude/longitude of the current record take their signs from the
// hemisphere letters (S and W negative).
void apply_hemispheres(CurrentRecord& current);
// The hemisphere letters of the current record (or of record) follow the signs.
void set_hemispheres(CurrentRecord& record);

// Every reader calls this before each record it reads: the fields that only
// some formats carry (the details of continuation lines, the pieces after
// ';', symbol, display, the altitude) take their defaults, so that a record
// never inherits them from the record read before it. The symbol is the default
// symbol (-w dG), display 1, the waypoint class 255 ("not set"). Attributes
// set by options are left as they are.
void reset_record_details(CurrentRecord& current);

}  // namespace tesk
