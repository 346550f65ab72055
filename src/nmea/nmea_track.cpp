/*
 * Turns one NMEA fix into the shared current record and pushes it to the stores as a track point.
 * push_fix drives the work: it measures the time since the previous fix through the caller's
 * TrackFeed, decides whether a segment starts, then fills in date text, position, altitude and
 * extras before the record goes out. The gap limit comes from the global nmea_settings.
 */
#include "nmea/nmea_track.h"

#include <string>

#include "base/run_steps.h"
#include "base/text_helpers.h"
#include "geo/date_text.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

NmeaSettings nmea_settings;

void reset_nmea_state() { nmea_settings = NmeaSettings{}; }

namespace {
const RunResetStep reset_at_start{&reset_nmea_state};
}  // namespace

// The cast comes before the multiplication because day * 86400 passes the 32-bit range from day
// 24856 on.
int64_t fix_seconds(const NmeaFix& fix) { return static_cast<int64_t>(fix.day) * 86400 + fix.time_ms / 1000; }

void fix_date_text(const NmeaFix& fix, std::string& text) {
    const CalendarDate date = date_from_day_number(fix.day);
    const int32_t seconds = fix.time_ms / 1000;
    // A leap second (23:59:60) is the last second of its day.
    const int32_t clock = seconds >= 86400 ? 86399 : seconds;
    // For example, 45296 seconds split into 12, 34 and 56.
    text = date_text_of(date.day, date.month, date.year, clock / 3600, clock / 60 % 60, clock % 60);
}

std::string fix_fraction(const NmeaFix& fix) {
    int32_t ms = fix.time_ms % 1000;
    // Leaving here on zero guarantees a digit other than 0 below, so the trimming loop stops
    // before the string is empty.
    if (ms == 0) return {};
    // Leading zeros carry weight and stay: 50 ms gives "050", trimmed to "05", while 250 ms gives
    // "25".
    std::string digits = {static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                          static_cast<char>('0' + ms % 10)};
    while (digits.back() == '0') digits.pop_back();
    return digits;
}

void take_fix_extras(const NmeaFix& fix, RecordExtras& extras) {
    extras.fraction = fix_fraction(fix);
    // A negative value means the fix lacks it, so 0 is still stored.
    if (fix.satellites >= 0) extras.satellites = fix.satellites;
    if (fix.hdop >= 0) extras.hdop = fix.hdop;
    if (fix.vdop >= 0) extras.vdop = fix.vdop;
    if (fix.pdop >= 0) extras.pdop = fix.pdop;
    if (fix.has_geoid_separation) extras.geoid_separation = fix.geoid_separation;
    if (fix.fix_dimension == 2 || fix.fix_dimension == 3) extras.fix = fix.fix_dimension;
    if (fix.has_speed) extras.speed = fix.speed_knots * kMetresPerSecondPerKnot;
    if (fix.has_course) extras.course = fix.course;
    keep_exact_position(extras, fix.latitude, fix.longitude);
}

void push_fix(CurrentRecord& current, Stores& stores, const NmeaFix& fix, TrackFeed& feed) {
    const int64_t seconds = fix_seconds(fix);
    const int64_t gap = seconds - feed.last_seconds;
    // With the default of 300, a gap of 300 seconds continues the segment and 301 starts one; a
    // repeated time, gap 0, continues it.
    const bool new_segment = !feed.started || gap < 0 || gap > nmea_settings.segment_gap_seconds;
    feed.started = true;
    feed.last_seconds = seconds;
    ++feed.points;
    CurrentRecord& r = current;
    r.record_type = 'T';
    r.record_name = new_segment ? "N;0;;" : "T;0;;";
    fix_date_text(fix, r.date_text);
    r.latitude = fix.latitude;
    r.longitude = fix.longitude;
    set_hemispheres(current);
    if (fix.has_altitude)
        set_altitude(current, fix.altitude);
    else
        clear_altitude(current);
    take_fix_extras(fix, r.extras);
    stores.first_track_point = false;
    stores.new_segment_pending = false;
    ++stores.records_read;
    push_track(current, stores);
}

}  // namespace tesk
