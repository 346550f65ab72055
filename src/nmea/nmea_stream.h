// One NMEA stream read line by line, from a log file or a live receiver:
// epochs merged into track points, WPL waypoints, RTE routes, and counts
// of the lines that were not taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nmea/nmea_epochs.h"
#include "nmea/nmea_track.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

// The lines a stream held that were not taken, for its summary.
struct SkipCounts {
    long bad_checksum = 0;
    long damaged = 0;
    long unchecked = 0;
    long unknown_route_points = 0;
};

class NmeaStream {
public:
    // Called after each fix has been stored as a track point, and for each
    // epoch without a fix (fix_dimension 0, no position).
    using FixHook = void (*)(const NmeaFix& fix, void* context);

    // file_time: the date text of waypoints (WPL has no time); stand_in_day:
    // the day of fixes when the stream gives no date; max_undated: how many
    // fixes wait for a date (0: none wait, they take the stand-in day).
    // The fixes and waypoints are stored through current into stores.
    NmeaStream(CurrentRecord& current, Stores& stores, std::string file_time, int32_t stand_in_day,
               std::size_t max_undated, FixHook hook = nullptr, void* context = nullptr);

    // The whole stream was looked through first: whether it has checksums.
    void set_checksums(bool present);
    void take_line(std::string_view line);
    // A line longer than any sentence.
    void take_overlong_line() { ++skipped_.damaged; }
    // Ends the stream: the open epoch becomes a point (unless drop_open_epoch)
    // and the routes are stored.
    void finish(bool drop_open_epoch = false);
    // One line on the error stream for what was skipped, after the source
    // ("NMEA log 'a.nmea'"); nothing when nothing was.
    void report(const std::string& source) const;

    long sentences() const { return sentences_; }
    long points() const { return feed_.points; }
    bool has_waypoints() const { return !waypoints_.empty(); }

private:
    struct LogRoute {
        std::string id;
        std::vector<std::string> names;
        int sentences = 0;
        int next = 1;
    };
    struct WaypointPosition {
        double latitude, longitude;
    };

    static void on_fix(const NmeaFix& fix, void* context);
    static void on_no_fix(const NmeaFix& epoch, void* context);
    void take_waypoint(const SentenceData& s);
    void take_route_sentence(const SentenceData& s);
    void store_routes();

    CurrentRecord& current;
    Stores& stores;
    EpochMerger merger_;
    TrackFeed feed_;
    SkipCounts skipped_;
    FixHook hook_;
    void* context_;
    bool checksums_known_ = false;
    bool require_checksum_ = false;
    long sentences_ = 0;
    std::string file_time_;
    std::unordered_map<std::string, WaypointPosition> waypoints_;
    LogRoute building_;
    bool route_open_ = false;
    std::vector<LogRoute> routes_;
};

}  // namespace tesk
