// The small records a Garmin receiver reports about itself: date and time
// (D600), position (D700), the position-velocity-time stream (D800) and the
// supply voltages, with the lines the program prints for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tesk {

inline constexpr double kDegreesPerRadian = 57.29577951308232;

inline constexpr std::size_t kD600Size = 8;
inline constexpr std::size_t kD700Size = 16;
inline constexpr std::size_t kD800Size = 64;
inline constexpr std::size_t kVoltagesSize = 4;

// D600: the receiver's clock (UTC).
struct GarminDateTime {
    uint8_t month = 0;  // 1-12
    uint8_t day = 0;
    uint16_t year = 0;
    int16_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

bool decode_d600(const uint8_t* data, std::size_t size, GarminDateTime& time);
std::vector<uint8_t> encode_d600(const GarminDateTime& time);
// The clock fields of a time in seconds since 1970 (UTC).
GarminDateTime d600_from_unix(int64_t unix_seconds);
// "Www Mmm DD hh:mm:ss YYYY"; the weekday is "Bad" for a date that does not
// exist and the month "Bad" for one outside 1-12.
std::string d600_date_text(const GarminDateTime& time);

// D700: latitude and longitude, converted from radians to degrees.
struct GarminPosition {
    double latitude = 0;
    double longitude = 0;
};

bool decode_d700(const uint8_t* data, std::size_t size, GarminPosition& position);

// D800: one position-velocity-time report, angles in degrees.
struct GarminPvt {
    float altitude = 0;
    float position_error = 0;
    float horizontal_error = 0;
    float vertical_error = 0;
    int16_t fix_type = 0;
    double time_of_week = 0;
    double latitude = 0;
    double longitude = 0;
    float east_velocity = 0;
    float north_velocity = 0;
    float up_velocity = 0;
    float mean_sea_level_height = 0;
    int16_t leap_seconds = 0;
    int32_t week_number_days = 0;
};

bool decode_d800(const uint8_t* data, std::size_t size, GarminPvt& pvt);
// The comma-separated line of one report, ending in LF.
std::string pvt_line(const GarminPvt& pvt);

// Voltages in volts (the receiver sends hundredths).
struct GarminVoltages {
    double internal = 0;
    double external = 0;
};

bool decode_voltages(const uint8_t* data, std::size_t size, GarminVoltages& voltages);
// "Int: %5.2lf,  Ext: %5.2lf" and LF.
std::string voltages_line(const GarminVoltages& voltages);

}  // namespace tesk
