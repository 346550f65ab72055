// NMEA fixes as track points of the store, and the settings the NMEA
// reader and the live receiver share.
#pragma once

#include <cstdint>
#include <string>

#include "nmea/nmea_epochs.h"
#include "store/extras.h"

namespace tesk {

struct CurrentRecord;
struct Stores;

struct NmeaSettings {
    long segment_gap_seconds = 300;  // a longer gap between fixes starts a new segment
    long live_points = 0;            // live receiver: stop after this many points (0: no limit)
    long live_duration_seconds = 0;  // live receiver: stop after this long (0: no limit)
};
extern NmeaSettings nmea_settings;

// Back to the start of a run.
void reset_nmea_state();

// What the feed keeps between the fixes of one input.
struct TrackFeed {
    bool started = false;  // the first fix of the input starts a segment
    int64_t last_seconds = 0;
    long points = 0;
};

// Seconds since the calendar's day 0 of a fix (its fraction dropped).
int64_t fix_seconds(const NmeaFix& fix);

// The date text of a fix, to the second.
void fix_date_text(const NmeaFix& fix, std::string& text);

inline constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

// The digits of a fix's time after the second's point, trailing zeros
// dropped: "5" for .500, "" for a whole second.
std::string fix_fraction(const NmeaFix& fix);

// What a fix says besides its position and time, as a stored record keeps it:
// the fraction of its second, satellites, DOPs, geoid separation, fix mode,
// speed and course.
void take_fix_extras(const NmeaFix& fix, RecordExtras& extras);

// Pushes a fix as a track point: a gap longer than the segment gap (or a
// time going back) starts a segment.
void push_fix(CurrentRecord& current, Stores& stores, const NmeaFix& fix, TrackFeed& feed);

}  // namespace tesk
