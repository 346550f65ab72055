// NMEA 0183 sentences: the framing of one line (start, talker, checksum) and
// a table of the sentences a track, waypoints and routes are read from, each
// with its smallest field count and its decoder.
#pragma once

#include <cstdint>
#include <string_view>

namespace tesk {

// What one line of a log is.
enum class LineKind {
    sentence,      // a sentence whose checksum is right
    unchecked,     // a sentence without a checksum
    bad_checksum,  // a sentence whose checksum is wrong
    damaged,       // cut short, two '$', bytes no sentence holds, junk
    proprietary,   // "$P...": a maker's own sentence, passed over quietly
    quiet,         // empty, a comment ('#'), an AIS line ('!'): passed over quietly
};

// The parts of a framed sentence; views into the line.
struct SentenceFrame {
    std::string_view talker;  // "GP", "GN", "BD"...
    std::string_view type;    // "GGA", "RMC"...
    std::string_view fields;  // what follows the address, without the checksum
};

// Frames one line (its line end already removed).
LineKind frame_sentence(std::string_view line, SentenceFrame& frame);

// The checksum of a sentence's text between '$' and '*'.
uint8_t sentence_checksum(std::string_view text);

// Most fields a sentence of the table has (RTE names included).
inline constexpr int kMaxSentenceFields = 40;
inline constexpr int kMaxRouteNames = kMaxSentenceFields - 4;

// What one sentence says. Flags tell which parts it gave.
struct SentenceData {
    bool has_time = false;
    int32_t time_ms = 0;  // milliseconds since midnight UTC
    bool has_date = false;
    int16_t year = 0, month = 0, day = 0;
    bool has_position = false;
    int position_rank = 0;  // which source wins in an epoch: 3 GGA/GNS, 2 RMC, 1 GLL
    double latitude = 0, longitude = 0;
    bool no_fix = false;  // the sentence says the receiver has no fix
    int fix_mode = 0;     // GSA: 1 none, 2 2D, 3 3D; 0 not given
    int quality = -1;     // GGA fix quality; -1 not given
    bool has_altitude = false;
    double altitude = 0;  // metres above mean sea level
    int satellites = -1;
    double hdop = -1, pdop = -1, vdop = -1;
    bool has_geoid_separation = false;
    double geoid_separation = 0;  // metres, the geoid above the ellipsoid
    bool has_speed = false;
    double speed_knots = 0;
    bool has_course = false;
    double course = 0;  // degrees true
    // WPL
    std::string_view waypoint_name;
    // RTE
    int route_sentences = 0, route_sentence = 0;
    std::string_view route_id;
    int route_name_count = 0;
    std::string_view route_names[kMaxRouteNames];
};

// One row of the sentence table.
struct SentenceRow {
    const char* type;
    int min_fields;  // fewer fields: the sentence is damaged
    // False when a field that must be read is not of its form.
    bool (*decode)(const std::string_view* fields, int count, SentenceData& out);
};

// The row of a sentence type, or nullptr for a type the program does not read.
const SentenceRow* find_sentence_row(std::string_view type);

enum class DecodeResult { decoded, not_read, damaged };

// Splits the frame's fields and runs the decoder of its type.
DecodeResult decode_sentence(const SentenceFrame& frame, SentenceData& out);

// The field forms, for the decoders and their tests.
// "hhmmss" or "hhmmss.sss" as milliseconds since midnight.
bool parse_nmea_time(std::string_view text, int32_t& ms);
// "ddmm.mmmm" with its hemisphere letter as signed degrees (max_degrees 90 or 180).
bool parse_nmea_angle(std::string_view text, std::string_view hemisphere, int max_degrees, double& degrees);
// A plain decimal number (sign, digits, one '.').
bool parse_nmea_number(std::string_view text, double& value);

}  // namespace tesk
