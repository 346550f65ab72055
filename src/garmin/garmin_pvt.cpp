/*
 * Converts the receiver's small binary records to structs and back, and formats those structs as
 * text. The decoders read little-endian fields in the order they are sent and return false for
 * data that is too short, leaving the caller's struct as it was. Angles are turned from radians
 * into degrees and voltages from hundredths into volts while decoding, so the formatting functions
 * print values as they find them. The functions share no state and can be called in any order.
 */
#include "garmin/garmin_pvt.h"

#include <cstdio>
#include <ctime>

#include "base/io.h"
#include "geo/date_text.h"

namespace tesk {

bool decode_d600(const uint8_t* data, std::size_t size, GarminDateTime& time) {
    ByteReader in(data, size);
    GarminDateTime t;
    // The order of the reads is the record layout: month, day, two bytes of year, two of hour,
    // minute, second, 8 bytes in all. Swapping two reads would shift the fields.
    if (!in.u8(t.month) || !in.u8(t.day) || !in.u16le(t.year) || !in.i16le(t.hour) || !in.u8(t.minute) ||
        !in.u8(t.second))
        return false;
    time = t;
    return true;
}

std::vector<uint8_t> encode_d600(const GarminDateTime& time) {
    const uint16_t hour = static_cast<uint16_t>(time.hour);
    // Mirrors decode_d600(), low byte first: the year 2024 is 0x07E8 and goes out as E8 07.
    return {time.month,
            time.day,
            static_cast<uint8_t>(time.year & 0xFF),
            static_cast<uint8_t>(time.year >> 8),
            static_cast<uint8_t>(hour & 0xFF),
            static_cast<uint8_t>(hour >> 8),
            time.minute,
            time.second};
}

GarminDateTime d600_from_unix(int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm utc {};
    ::gmtime_r(&t, &utc);
    GarminDateTime d;
    // tm counts months from 0 and years from 1900, so second 0 gives tm_mon 0 and tm_year 70,
    // stored as month 1 and year 1970.
    d.month = static_cast<uint8_t>(utc.tm_mon + 1);
    d.day = static_cast<uint8_t>(utc.tm_mday);
    d.year = static_cast<uint16_t>(utc.tm_year + 1900);
    d.hour = static_cast<int16_t>(utc.tm_hour);
    d.minute = static_cast<uint8_t>(utc.tm_min);
    d.second = static_cast<uint8_t>(utc.tm_sec);
    return d;
}

std::string d600_date_text(const GarminDateTime& time) {
    if (date_exists(time.day, time.month, time.year))
        return date_text_of(time.day, time.month, time.year, time.hour, time.minute, time.second);
    char text[64];
    // Month 13, day 5 of 2024 at 10:07:09 becomes "Bad Bad 05 10:07:09 2024". Entry 0 of
    // kMonthNames stands in for a month outside 1-12, which would otherwise index past the names.
    std::snprintf(text, sizeof text, "Bad %s %02d %02d:%02d:%02d %04d",
                  kMonthNames[time.month >= 1 && time.month <= 12 ? time.month : 0], time.day, time.hour, time.minute,
                  time.second, time.year);
    return text;
}

bool decode_d700(const uint8_t* data, std::size_t size, GarminPosition& position) {
    ByteReader in(data, size);
    double latitude = 0, longitude = 0;
    if (!in.f64le(latitude) || !in.f64le(longitude)) return false;
    position.latitude = latitude * kDegreesPerRadian;
    position.longitude = longitude * kDegreesPerRadian;
    return true;
}

bool decode_d800(const uint8_t* data, std::size_t size, GarminPvt& pvt) {
    // The fields below add up to exactly these 64 bytes, so the one check covers every read and
    // their results need no testing. A field added below must be counted in kD800Size. Bytes
    // beyond 64 are ignored.
    if (size < kD800Size) return false;
    ByteReader in(data, size);
    GarminPvt p;
    in.f32le(p.altitude);
    in.f32le(p.position_error);
    in.f32le(p.horizontal_error);
    in.f32le(p.vertical_error);
    in.i16le(p.fix_type);
    in.f64le(p.time_of_week);
    in.f64le(p.latitude);
    in.f64le(p.longitude);
    in.f32le(p.east_velocity);
    in.f32le(p.north_velocity);
    in.f32le(p.up_velocity);
    in.f32le(p.mean_sea_level_height);
    in.i16le(p.leap_seconds);
    in.i32le(p.week_number_days);
    p.latitude *= kDegreesPerRadian;
    p.longitude *= kDegreesPerRadian;
    pvt = p;
    return true;
}

std::string pvt_line(const GarminPvt& p) {
    // A field of "not known" (1.0e25) or a corrupt time of week prints with
    // many digits: the line is as long as it needs to be.
    auto print = [&p](char* out, std::size_t size) {
        return std::snprintf(out, size, "%f,%f,%f,%f,%d,%lf,%lf,%lf,%f,%f,%f,%f,%d,%ld\n", p.altitude,
                             p.position_error, p.horizontal_error, p.vertical_error, p.fix_type, p.time_of_week,
                             p.latitude, p.longitude, p.east_velocity, p.north_velocity, p.up_velocity,
                             p.mean_sea_level_height, p.leap_seconds, static_cast<long>(p.week_number_days));
    };
    // With a null buffer of size 0, snprintf only returns the length, without the terminator.
    std::string line(static_cast<std::size_t>(print(nullptr, 0)), '\0');
    // The + 1 makes room for the terminator, which lands on the string's own; without it the
    // closing LF would be cut off.
    print(line.data(), line.size() + 1);
    return line;
}

bool decode_voltages(const uint8_t* data, std::size_t size, GarminVoltages& voltages) {
    ByteReader in(data, size);
    int16_t internal = 0, external = 0;
    if (!in.i16le(internal) || !in.i16le(external)) return false;
    // The raw value is signed: 1234 becomes 12.34 V and -50 becomes -0.50 V.
    voltages.internal = internal * 0.01;
    voltages.external = external * 0.01;
    return true;
}

std::string voltages_line(const GarminVoltages& v) {
    char line[128];
    std::snprintf(line, sizeof line, "Int: %5.2lf,  Ext: %5.2lf\n", v.internal, v.external);
    return line;
}

}  // namespace tesk
