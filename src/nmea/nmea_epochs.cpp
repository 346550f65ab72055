#include "nmea/nmea_epochs.h"

#include "geo/date_text.h"

namespace tesk {

namespace {

constexpr int32_t kHalfDayMs = 12 * 3600 * 1000;

}  // namespace

void EpochMerger::add(const SentenceData& s) {
    // A sentence with another time of day than the open epoch starts the
    // next one; sentences without a time (GSA, VTG) join the open epoch.
    if (epoch_.open && s.has_time && epoch_.has_time && s.time_ms != epoch_.time_ms) close_epoch();
    Epoch& e = epoch_;
    e.open = true;
    if (s.has_time && !e.has_time) {
        e.has_time = true;
        e.time_ms = s.time_ms;
    }
    if (s.has_date) {
        e.has_date = true;
        e.day = day_number(s.month, s.day, s.year);
    }
    if (s.no_fix) e.no_fix = true;
    if (s.fix_mode) e.fix_mode = s.fix_mode;
    if (s.has_position && s.position_rank > e.position_rank) {
        e.position_rank = s.position_rank;
        e.latitude = s.latitude;
        e.longitude = s.longitude;
    }
    if (s.has_altitude) {
        e.has_altitude = true;
        e.altitude = s.altitude;
    }
    if (s.satellites >= 0) e.satellites = s.satellites;
    if (s.hdop >= 0) e.hdop = s.hdop;
    if (s.pdop >= 0) e.pdop = s.pdop;
    if (s.vdop >= 0) e.vdop = s.vdop;
    if (s.has_geoid_separation) {
        e.has_geoid_separation = true;
        e.geoid_separation = s.geoid_separation;
    }
    if (s.has_speed) {
        e.has_speed = true;
        e.speed_knots = s.speed_knots;
    }
    if (s.has_course) {
        e.has_course = true;
        e.course = s.course;
    }
}

void EpochMerger::close_epoch() {
    Epoch e = epoch_;
    epoch_ = Epoch{};
    if (!e.open) return;
    if (!e.has_time) {
        // Nothing to place it in time: sentences that say where but not when.
        if (e.position_rank > 0 && !e.no_fix) ++epochs_without_time_;
        return;
    }
    // The date of the epoch: its own, else the one carried forward, one day
    // on when the time of day went back past midnight.
    int32_t day = e.day;
    bool dated = e.has_date;
    if (!dated && date_known_) {
        day = last_day_;
        if (e.time_ms + kHalfDayMs < last_time_ms_) ++day;
        dated = true;
    }
    if (dated) {
        if (!date_known_ && !undated_.empty()) flush_undated(day, e.time_ms, true);
        date_known_ = true;
        last_day_ = day;
        last_time_ms_ = e.time_ms;
    }
    if (e.no_fix || e.position_rank == 0) {
        ++epochs_without_fix_;
        if (no_fix_sink_) {
            NmeaFix none;
            none.day = day;
            none.has_date = dated;
            none.time_ms = e.time_ms;
            none.fix_dimension = 0;
            none.satellites = e.satellites;
            no_fix_sink_(none, context_);
        }
        return;
    }
    NmeaFix fix = e;
    fix.day = day;
    fix.has_date = dated;
    // An altitude comes with a GGA or GNS position (in a 2D fix it is the
    // value the receiver holds; it is kept as the receiver gave it).
    fix.has_altitude = e.has_altitude && e.position_rank == 3;
    fix.fix_dimension = e.fix_mode == 2 || e.fix_mode == 3 ? e.fix_mode : (fix.has_altitude ? 3 : 2);
    if (dated) {
        emit(fix);
        return;
    }
    undated_.push_back(fix);
    // Waited long enough for a date: what is held goes out with the stand-in.
    if (undated_.size() >= max_undated_) release_with_stand_in();
}

void EpochMerger::flush_undated(int32_t day_of_next, int32_t time_of_next, bool dated) {
    // Back from the first dated epoch: a time of day later than the one
    // after it lies before a midnight.
    int32_t day = day_of_next, later = time_of_next;
    for (std::size_t i = undated_.size(); i-- > 0;) {
        NmeaFix& fix = undated_[i];
        if (fix.time_ms > later + kHalfDayMs) --day;
        later = fix.time_ms;
        fix.day = day;
        fix.has_date = dated;
    }
    for (const NmeaFix& fix : undated_) emit(fix);
    undated_.clear();
}

void EpochMerger::release_with_stand_in() {
    if (undated_.empty()) return;
    // Forward from the stand-in day, advancing at each midnight.
    int32_t day = stand_in_day_, earlier = undated_.front().time_ms;
    for (NmeaFix& fix : undated_) {
        if (fix.time_ms + kHalfDayMs < earlier) ++day;
        earlier = fix.time_ms;
        fix.day = day;
        fix.has_date = false;
    }
    stand_in_day_ = day;
    for (const NmeaFix& fix : undated_) emit(fix);
    undated_.clear();
}

void EpochMerger::finish() {
    close_epoch();
    release_with_stand_in();
}

}  // namespace tesk
