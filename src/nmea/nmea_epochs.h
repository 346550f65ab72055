// The sentences of one epoch (one time of day) merged into one fix, and the
// dates of fixes: carried forward from RMC or ZDA, advanced at midnight,
// back-filled for the fixes before the first date.
#pragma once

#include <cstdint>
#include <vector>

#include "nmea/nmea_sentences.h"

namespace tesk {

// One epoch with a fix.
struct NmeaFix {
    int32_t day = 0;      // day number of the calendar (geo/date_text.h); valid with has_date
    bool has_date = false;  // false only for fixes handed over with finish()'s stand-in day
    int32_t time_ms = 0;  // since midnight UTC
    double latitude = 0, longitude = 0;
    bool has_altitude = false;
    double altitude = 0;
    int fix_dimension = 2;  // 2 or 3
    int satellites = -1;
    double hdop = -1, pdop = -1, vdop = -1;
    bool has_geoid_separation = false;
    double geoid_separation = 0;
    bool has_speed = false;
    double speed_knots = 0;
    bool has_course = false;
    double course = 0;
};

class EpochMerger {
public:
    using Sink = void (*)(const NmeaFix& fix, void* context);
    // Fixes are held back while no date is known; beyond this many they go
    // out with the stand-in day, so memory stays bounded.
    static constexpr std::size_t kMaxUndated = 100000;
    // stand_in_day: the day of fixes of a log that gives no date.
    // max_undated: how many fixes wait for a date before they go out with
    // the stand-in day (0: none waits).
    EpochMerger(Sink sink, void* context, int32_t stand_in_day, std::size_t max_undated = kMaxUndated)
        : sink_(sink), context_(context), stand_in_day_(stand_in_day), max_undated_(max_undated) {}

    // One decoded sentence (WPL and RTE are not epoch sentences: not given here).
    void add(const SentenceData& s);
    // Ends the open epoch; fixes still waiting for a date get the stand-in
    // day (has_date stays false for them).
    void finish();
    // Epochs with a time but without a fix go here (fix_dimension 0, no
    // position); by default nowhere.
    void set_no_fix_sink(Sink sink) { no_fix_sink_ = sink; }
    // Forgets the epoch being gathered (a stop that must not add a point).
    void drop_open_epoch() { epoch_ = Epoch{}; }

    long epochs_without_fix() const { return epochs_without_fix_; }
    long epochs_without_time() const { return epochs_without_time_; }


private:
    // The fix being gathered from the sentences of one epoch, and what the
    // gathering needs to know beyond it.
    struct Epoch : NmeaFix {
        bool open = false;
        bool has_time = false;
        bool no_fix = false;
        int fix_mode = 0;
        int position_rank = 0;
    };

    void close_epoch();
    void emit(const NmeaFix& fix) { sink_(fix, context_); }
    void flush_undated(int32_t day_of_next, int32_t time_of_next, bool dated);
    void release_with_stand_in();

    Sink sink_;
    Sink no_fix_sink_ = nullptr;
    void* context_;
    int32_t stand_in_day_;
    std::size_t max_undated_;
    Epoch epoch_;
    bool date_known_ = false;
    int32_t last_day_ = 0;
    int32_t last_time_ms_ = 0;
    std::vector<NmeaFix> undated_;
    long epochs_without_fix_ = 0;
    long epochs_without_time_ = 0;
};

}  // namespace tesk
