/*
 * Builds and runs a chain of filters over the stored waypoints, routes and tracks. queue_filter
 * looks up an option in kFilters, has its maker parse the argument, and appends the resulting
 * stage to filter_state. apply_filters later links the stages in the order queued, with a
 * StoreSink at the end, and has rebuild_store drive the points through them. Each stage receives
 * points by put and hands them to the next one; stages that hold points back release them at the
 * latest in finish. A point passed to put may be moved from or swapped, so callers must not rely
 * on it afterwards.
 */
#include "filters/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "filters/arguments.h"
#include "filters/geometry.h"
#include "filters/simplify.h"
#include "filters/stats.h"
#include "filters/store_adapter.h"
#include "base/run_steps.h"
#include "base/text_helpers.h"
#include "geo/date_text.h"
#include "store/stores.h"

namespace tesk {

namespace {

constexpr int64_t kWeek = 7 * 86400;

// One filter of the chain: passes every point on unless it changes it.
class Stage : public PointSink {
public:
    // Has to be called before the first put or finish, which use next_ without a check. The stage
    // does not own the sink it points to.
    void connect(PointSink* next) { next_ = next; }
    void put(FilterPoint& p) override { next_->put(p); }
    void finish() override { next_->finish(); }

protected:
    PointSink* next_ = nullptr;
};

// Routes and tracks are lines, made of points whose order and start marks matter; waypoints stand
// alone.
bool is_line(PointKind kind) { return kind != PointKind::waypoint; }

// A filter that needs a whole route or track at once: the points of one
// line are held, handed to process(), and passed on.
class LineStage : public Stage {
public:
    LineStage(bool routes, bool tracks) : routes_(routes), tracks_(tracks) {}
    void put(FilterPoint& p) override {
        if (!takes(p.kind)) {
            // The held line goes out before the point that is passed through, which keeps the
            // points in their order of arrival.
            flush();
            next_->put(p);
            return;
        }
        // A line ends at a start mark or at a change of kind. Without the second test a route
        // followed directly by a track could be processed as one line.
        if (!line_.empty() && (p.line_start || p.kind != line_.front().kind)) flush();
        line_.push_back(std::move(p));
    }
    // No further point comes to end the last line, so it is flushed here, before the next stage is
    // told that the input is over.
    void finish() override {
        flush();
        next_->finish();
    }

protected:
    // May reorder, change or shorten the line in place; whatever is left in the vector is passed
    // on. It is not called with an empty line.
    virtual void process(std::vector<FilterPoint>& line) = 0;

private:
    bool takes(PointKind kind) const { return (kind == PointKind::route && routes_) || (kind == PointKind::track && tracks_); }
    void flush() {
        if (line_.empty()) return;
        process(line_);
        for (FilterPoint& q : line_) next_->put(q);
        line_.clear();
    }
    bool routes_, tracks_;
    std::vector<FilterPoint> line_;
};

// ---- time shift and week rollover

class TimeShift final : public Stage {
public:
    explicit TimeShift(int64_t seconds) : seconds_(seconds) {}
    void put(FilterPoint& p) override {
        if (p.has_time) p.time += seconds_;
        next_->put(p);
    }

private:
    int64_t seconds_;
};

// Repairs dates that are too early by whole cycles of 1024 weeks, the span after which the GPS
// ten-bit week number starts again. A time is moved forward until it is no more than 512 weeks
// before the reference; later times are left alone.
class WeekRollover final : public Stage {
public:
    explicit WeekRollover(int64_t reference) : reference_(reference) {}
    void put(FilterPoint& p) override {
        const int64_t earliest = reference_ - 512 * kWeek;
        if (p.has_time && p.time < earliest) {
            // Rounds up to whole cycles. For a time 1024 weeks before the reference, earliest -
            // p.time is 512 weeks, so the division gives (512 + 1024) / 1024, less one second,
            // which is 1, and the time lands on the reference itself.
            const int64_t cycles = (earliest - p.time + 1024 * kWeek - 1) / (1024 * kWeek);
            p.time += cycles * 1024 * kWeek;
        }
        next_->put(p);
    }

private:
    int64_t reference_;
};

// ---- selections: what lies inside is kept

// Keeps the points inside(); a track that leaves and comes back goes on as a
// new track, and a route or track whose first point is dropped begins at its
// first point kept.
class Selection : public Stage {
public:
    void put(FilterPoint& p) override {
        // Waypoints do not touch kind_, so the state of a line survives a waypoint that comes
        // between its points.
        if (is_line(p.kind) && (p.line_start || p.kind != kind_)) {
            kind_ = p.kind;
            line_pending_ = true;
            segment_pending_ = false;
        }
        if (!is_line(p.kind)) {
            if (inside(p)) next_->put(p);
            return;
        }
        if (!inside(p)) {
            // Remembers a break, either because this point began a segment or because the line was
            // being kept until now. The mark is handed to the next point kept.
            if (p.segment_start || kept_in_line_) segment_pending_ = true;
            kept_in_line_ = false;
            return;
        }
        // The first point kept takes over the start of the line, since the point that carried the
        // mark may have been dropped. Only tracks get a segment mark.
        if (line_pending_) {
            p.line_start = true;
            p.segment_start = p.kind == PointKind::track;
            line_pending_ = false;
        } else if (segment_pending_ && p.kind == PointKind::track) {
            // For track points in, out, in, the third becomes the start of a new track, so no line
            // is drawn across the part left out. A route with the same pattern stays one route.
            p.line_start = true;
            p.segment_start = true;
        }
        segment_pending_ = false;
        kept_in_line_ = true;
        next_->put(p);
    }

protected:
    // Decides for one point alone, without regard to its neighbours; the start marks are repaired
    // by put.
    virtual bool inside(const FilterPoint& p) const = 0;

private:
    PointKind kind_ = PointKind::waypoint;
    bool line_pending_ = true;
    bool segment_pending_ = false;
    bool kept_in_line_ = false;
};

class TimeWindow final : public Selection {
public:
    TimeWindow(int64_t start, int64_t end) : start_(start), end_(end) {}

private:
    // Both ends belong to the window. A point without a time is dropped, even when the window is
    // open at both ends.
    bool inside(const FilterPoint& p) const override { return p.has_time && p.time >= start_ && p.time <= end_; }
    int64_t start_, end_;
};

class Within final : public Selection {
public:
    Within(double latitude, double longitude, double radius) : latitude_(latitude), longitude_(longitude), radius_(radius) {}

private:
    bool inside(const FilterPoint& p) const override {
        // The radius is in metres and a point exactly on the circle is kept.
        return surface_distance(latitude_, longitude_, p.latitude, p.longitude) <= radius_;
    }
    double latitude_, longitude_, radius_;
};

class Box final : public Selection {
public:
    Box(double south, double west, double north, double east) : south_(south), west_(west), north_(north), east_(east) {}

private:
    bool inside(const FilterPoint& p) const override {
        if (p.latitude < south_ || p.latitude > north_) return false;
        // West beyond east: the box crosses the antimeridian.
        if (west_ <= east_) return p.longitude >= west_ && p.longitude <= east_;
        // With west 170 and east -170, longitudes 175 and -175 are inside and 0 is outside.
        return p.longitude >= west_ || p.longitude <= east_;
    }
    double south_, west_, north_, east_;
};

// ---- split

// The time zone of the day boundaries, set while the local day of a time is
// worked out.
class ZoneScope {
public:
    // An empty zone makes the scope inactive, and days then follow the time zone the process
    // already has.
    explicit ZoneScope(const std::string& zone) : active_(!zone.empty()) {
        if (!active_) return;
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            // The old value is copied into a string because the pointer from getenv may no longer
            // be valid once setenv changes the variable.
            old_ = old;
        }
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (!active_) return;
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would restore the environment a second time from its own destructor.
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    bool active_, had_ = false;
    std::string old_;
};

// The local day of a time: a number that changes at every local midnight.
// The day last found is remembered, so the zone is consulted once a day.
class LocalDays {
public:
    explicit LocalDays(std::string zone) : zone_(std::move(zone)) {}
    int64_t day_of(int64_t t) {
        // The remembered day runs from begin_ up to but not including end_. Both start at 0, an
        // empty range, so the first call always does the full work.
        if (t >= begin_ && t < end_) return key_;
        ZoneScope scope(zone_);
        const std::time_t when = static_cast<std::time_t>(t);
        std::tm local{};
        if (!::localtime_r(&when, &local)) return t / 86400;
        // tm_yday is at most 365, so a factor of 400 keeps the days of different years apart. The
        // numbers have gaps between years and serve only to be compared for equality.
        key_ = static_cast<int64_t>(local.tm_year) * 400 + local.tm_yday;
        std::tm midnight = local;
        midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
        // Lets mktime find out whether summer time applies at that midnight. Copying the flag from
        // the time itself would be wrong on a day when the clocks change.
        midnight.tm_isdst = -1;
        std::tm next = midnight;
        // mktime normalises the day after the last of a month, and working from the calendar
        // instead of adding 86400 seconds gives days of 23 or 25 hours their true length.
        ++next.tm_mday;
        begin_ = std::mktime(&midnight);
        end_ = std::mktime(&next);
        // The empty range turns the memory off for this day, and the next call works the day out
        // anew.
        if (!(t >= begin_ && t < end_)) begin_ = end_ = 0;  // a zone whose midnight is skipped
        return key_;
    }

private:
    std::string zone_;
    int64_t begin_ = 0, end_ = 0, key_ = 0;
};

enum class Measure { time, distance, day };

// Starts a new track, or with segments_only_ just a new segment, where two neighbouring track
// points are too far apart in time or distance or lie on different local days. It changes marks
// only; no point is added or dropped.
class Split final : public Stage {
public:
    Split(Measure measure, double limit, std::string zone, bool segments_only)
        : measure_(measure), limit_(limit), days_(std::move(zone)), segments_only_(segments_only) {}
    void put(FilterPoint& p) override {
        if (p.kind != PointKind::track) {
            have_previous_ = false;
            next_->put(p);
            return;
        }
        // The first point of a track has no predecessor in it, so the gap to the track before is
        // not measured.
        if (have_previous_ && !p.line_start && gap_exceeded(p)) {
            p.segment_start = true;
            if (!segments_only_) p.line_start = true;
        }
        have_previous_ = true;
        // The values needed for the next comparison are saved before put, because the stages
        // behind may move from p.
        latitude_ = p.latitude;
        longitude_ = p.longitude;
        has_time_ = p.has_time;
        time_ = p.time;
        next_->put(p);
    }

private:
    bool gap_exceeded(const FilterPoint& p) {
        switch (measure_) {
            // The limit itself is still allowed: with 30min a gap of 1800 seconds does not split
            // and one of 1801 does. Points that go back in time give a negative gap and do not
            // split either.
            case Measure::time: return has_time_ && p.has_time && static_cast<double>(p.time - time_) > limit_;
            case Measure::distance: return surface_distance(latitude_, longitude_, p.latitude, p.longitude) > limit_;
            case Measure::day: return has_time_ && p.has_time && days_.day_of(p.time) != days_.day_of(time_);
        }
        return false;
    }
    Measure measure_;
    double limit_;
    LocalDays days_;
    bool segments_only_;
    bool have_previous_ = false, has_time_ = false;
    double latitude_ = 0, longitude_ = 0;
    int64_t time_ = 0;
};

// ---- interpolate

class Interpolate final : public Stage {
public:
    Interpolate(Measure measure, double step) : measure_(measure), step_(step) {}
    void put(FilterPoint& p) override {
        if (p.kind != PointKind::track) {
            have_previous_ = false;
            next_->put(p);
            return;
        }
        // Gaps between segments or tracks are real breaks and are not filled.
        if (have_previous_ && !p.segment_start && !p.line_start) fill_gap(p);
        // A full copy is taken before p is passed on, since the next stage may empty it.
        previous_ = p;
        have_previous_ = true;
        next_->put(p);
    }

private:
    void fill_gap(const FilterPoint& p) {
        const FilterPoint& a = previous_;
        double gap = 0;
        if (measure_ == Measure::time) {
            if (!a.has_time || !p.has_time) return;
            gap = static_cast<double>(p.time - a.time);
        } else {
            gap = surface_distance(a.latitude, a.longitude, p.latitude, p.longitude);
        }
        // A gap equal to the step needs nothing added.
        if (!(gap > step_)) return;
        // Rounding up keeps each piece no longer than the step. A gap of 25 seconds with a step of
        // 10 gives 3 pieces, so two points are added, 8 and 17 seconds after the first.
        const double needed = std::ceil(gap / step_);
        // Tested while the count is still a double, before the cast to an integer, so that a huge
        // gap with a tiny step cannot flood the stages behind. The message appears once per stage.
        if (needed > kMostPointsInAGap) {
            if (!warned_) std::fprintf(stderr, "--interpolate: a gap needs more than %.0f points; it is left open\n", kMostPointsInAGap);
            warned_ = true;
            return;
        }
        const auto pieces = static_cast<long long>(needed);
        for (long long k = 1; k < pieces; ++k) {
            const double f = static_cast<double>(k) / static_cast<double>(pieces);
            // Copied afresh on every round, because the put at the end of the last round may have
            // moved from added_. Fields not set below keep the values of the point before the gap.
            added_ = a;
            added_.line_start = added_.segment_start = false;
            interpolate_position(a.latitude, a.longitude, p.latitude, p.longitude, f, added_.latitude, added_.longitude);
            if (a.has_time && p.has_time)
                added_.time = a.time + static_cast<int64_t>(std::llround(f * static_cast<double>(p.time - a.time)));
            // Rounds to three decimals, which keeps the noise of the floating-point division out
            // of the stored altitude.
            if (a.has_altitude && p.has_altitude)
                added_.altitude = std::round((a.altitude + f * (p.altitude - a.altitude)) * 1000) / 1000;
            next_->put(added_);
        }
    }
    static constexpr double kMostPointsInAGap = 1e7;
    Measure measure_;
    double step_;
    bool have_previous_ = false, warned_ = false;
    FilterPoint previous_, added_;
};

// ---- outliers

double speed_between(double lat1, double lon1, int64_t t1, double lat2, double lon2, int64_t t2) {
    const double distance = surface_distance(lat1, lon1, lat2, lon2);
    const int64_t dt = t2 > t1 ? t2 - t1 : t1 - t2;
    // Two points at the same second have no finite speed. Up to half a metre apart they count as
    // standing still, further apart as infinitely fast, which is above every finite limit.
    if (dt == 0) return distance > 0.5 ? std::numeric_limits<double>::infinity() : 0;
    return distance / static_cast<double>(dt);
}

// A point whose speed from the point before it and to the point after it
// (in the same segment) are both above the limit is a spike and is dropped.
class DropOutliers final : public Stage {
public:
    explicit DropOutliers(double limit) : limit_(limit) {}
    void put(FilterPoint& p) override {
        if (p.kind != PointKind::track) {
            flush();
            next_->put(p);
            return;
        }
        if (have_pending_) {
            // A new segment closes the old one: the held point was its last, has no point after
            // it, and is kept. Clearing have_kept_ makes the new segment start without a
            // predecessor.
            if (p.segment_start || p.line_start) {
                emit_pending();
                // Has to follow emit_pending, which sets the flag.
                have_kept_ = false;
            } else if (have_kept_ && spike(p)) {
                // dropped
            } else {
                emit_pending();
            }
        }
        // p becomes the new held point. The old one, already passed on or dropped, goes back to
        // the caller in p, which saves copying its strings.
        std::swap(pending_, p);
        have_pending_ = true;
    }
    void finish() override {
        flush();
        next_->finish();
    }

private:
    bool spike(const FilterPoint& after) const {
        const FilterPoint& q = pending_;
        // All three points need a time; otherwise no speed can be worked out and the point stays.
        if (!kept_has_time_ || !q.has_time || !after.has_time) return false;
        // Both speeds have to be too high. After a real fast move to a new place only the first is
        // high, so the point is kept. The first is measured from the last point kept, not from a
        // spike dropped in between.
        return speed_between(kept_latitude_, kept_longitude_, kept_time_, q.latitude, q.longitude, q.time) > limit_ &&
               speed_between(q.latitude, q.longitude, q.time, after.latitude, after.longitude, after.time) > limit_;
    }
    void emit_pending() {
        // The position and time are noted before put, because the next stage may move from
        // pending_.
        kept_latitude_ = pending_.latitude;
        kept_longitude_ = pending_.longitude;
        kept_has_time_ = pending_.has_time;
        kept_time_ = pending_.time;
        have_kept_ = true;
        next_->put(pending_);
    }
    void flush() {
        if (have_pending_) emit_pending();
        have_pending_ = have_kept_ = false;
    }
    double limit_;
    FilterPoint pending_;
    bool have_pending_ = false, have_kept_ = false, kept_has_time_ = false;
    double kept_latitude_ = 0, kept_longitude_ = 0;
    int64_t kept_time_ = 0;
};

// ---- reverse, simplify, merge

class Reverse final : public LineStage {
public:
    Reverse() : LineStage(true, true) {}

private:
    void process(std::vector<FilterPoint>& line) override {
        const std::size_t n = line.size();
        // The marks are saved before the reversal, which would carry each one to the wrong end of
        // its segment.
        std::vector<bool> starts(n + 1, true);
        for (std::size_t i = 0; i < n; ++i) starts[i] = line[i].segment_start || line[i].line_start;
        std::reverse(line.begin(), line.end());
        // A segment of the reversed line begins where one ended.
        for (std::size_t j = 0; j < n; ++j) {
            line[j].line_start = j == 0;
            // Point j was at n - 1 - j, and the point now before it was at n - j; if that one
            // began a segment, the break lies between them. With five points and starts at 0 and
            // 3, the reversed segments begin at j = 0 and at j = 2, where starts[3] is set.
            line[j].segment_start = line[j].kind == PointKind::track && (j == 0 || starts[n - j]);
        }
    }
};

// Thins each route or track by an error limit or to a number of points. The maker sets one of the
// two and leaves the other at 0.
class Simplify final : public LineStage {
public:
    Simplify(double tolerance, std::size_t count) : LineStage(true, true), tolerance_(tolerance), count_(count) {}

private:
    void process(std::vector<FilterPoint>& line) override {
        // The vectors are members so that their memory is used again for the next line.
        points_.clear();
        breaks_.clear();
        for (const FilterPoint& p : line) {
            points_.push_back(to_ecef(p.latitude, p.longitude));
            breaks_.push_back(p.segment_start);
        }
        simplify_line(points_, breaks_, tolerance_, count_, keep_);
        std::size_t out = 0;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (keep_[i]) {
                // Kept points are moved down over the dropped ones in place; the test avoids
                // moving a point onto itself.
                if (out != i) line[out] = std::move(line[i]);
                ++out;
            }
        line.resize(out);
    }
    double tolerance_;
    std::size_t count_;
    std::vector<Vec3> points_;
    std::vector<bool> breaks_, keep_;
};

// All tracks into one, in time order; a point at the same time and position
// as the point before it is dropped. The starts of the tracks merged stay
// as segment starts. The merged track follows everything else, so tracks
// an earlier filter made after the waypoints are merged too.
class MergeTracks final : public Stage {
public:
    void put(FilterPoint& p) override {
        if (p.kind != PointKind::track) {
            next_->put(p);
            return;
        }
        // Everything is held until finish, since a later track may contain earlier times. Memory
        // therefore grows with the number of track points.
        points_.push_back(std::move(p));
    }
    void finish() override {
        flush();
        next_->finish();
    }

private:
    void flush() {
        if (points_.empty()) return;
        // Points without a time get the largest key and go to the end. The stable sort leaves
        // them, and points with equal times, in their order of arrival.
        auto key = [](const FilterPoint& p) { return p.has_time ? p.time : std::numeric_limits<int64_t>::max(); };
        std::stable_sort(points_.begin(), points_.end(),
                         [&](const FilterPoint& a, const FilterPoint& b) { return key(a) < key(b); });
        const FilterPoint* last = nullptr;
        bool first = true;
        for (FilterPoint& p : points_) {
            // The comparison is with the last point passed on, not the last one seen. Points
            // without a time are not treated as duplicates.
            if (last && p.has_time && last->has_time && p.time == last->time && p.latitude == last->latitude &&
                p.longitude == last->longitude)
                continue;
            p.segment_start = p.segment_start || p.line_start || first;
            p.line_start = first;
            first = false;
            last_ = p;  // kept for the comparison: the sink may move from p
            last = &last_;
            next_->put(p);
        }
        points_.clear();
    }
    std::vector<FilterPoint> points_;
    FilterPoint last_;
};

// ---- transform

const char* const kKindNames[] = {"wpt", "rte", "trk"};

// Makes points of one kind from those of another and, when asked, drops the source. Copies are
// held while source points keep coming and are sent out as soon as another kind arrives or the
// input ends.
class Transform final : public Stage {
public:
    Transform(PointKind from, PointKind to, bool remove) : from_(from), to_(to), remove_(remove) {}
    void put(FilterPoint& p) override {
        if (p.kind != from_) {
            flush();
            // With the routes removed, a waypoint that matches a removed route point in name and
            // exact position goes too. This is not done when the routes are turned into waypoints.
            if (p.kind == PointKind::waypoint && from_ == PointKind::route && remove_ && to_ != PointKind::waypoint &&
                was_removed_route_point(p))
                return;
            next_->put(p);
            return;
        }
        FilterPoint copy = p;
        copy.kind = to_;
        // Waypoints carry no line marks, so the first copy after a flush starts the line, and each
        // unbroken run of waypoints becomes one route or track.
        const bool starts = from_ == PointKind::waypoint ? copies_.empty() : p.line_start;
        copy.line_start = starts;
        copy.segment_start = to_ == PointKind::track && (starts || (from_ == PointKind::track && p.segment_start));
        copy.route_number = -1;
        // Waypoints and route points get a made-up name when they have none: T00001, T00002 and so
        // on, counted over the whole stage. Track points may stay unnamed.
        if (to_ != PointKind::track && copy.name.empty()) copy.name = format_text("T%05ld", ++made_names_);
        if (from_ != PointKind::route && to_ == PointKind::route) copy.route_name.clear();
        copies_.push_back(std::move(copy));
        // What cannot be stored ends the run now, not after holding a long
        // track's copies.
        if (to_ == PointKind::waypoint) check_waypoint_room(static_cast<long long>(copies_.size()));
        if (remove_) {
            // Noted for the later comparison with waypoints, which needs only the name and the
            // position.
            if (from_ == PointKind::route) removed_.push_back({p.name, p.latitude, p.longitude});
            return;
        }
        next_->put(p);
    }
    void finish() override {
        flush();
        next_->finish();
    }

private:
    struct Removed {
        std::string name;
        double latitude, longitude;
    };
    // The waypoint a reader stored beside a route point of a removed route.
    bool was_removed_route_point(const FilterPoint& p) const {
        for (const Removed& r : removed_)
            if (r.name == p.name && r.latitude == p.latitude && r.longitude == p.longitude) return true;
        return false;
    }
    // The new points follow all the points they were made from, so that the
    // lines of both kinds stay whole for the stages after this one.
    void flush() {
        for (FilterPoint& c : copies_) next_->put(c);
        copies_.clear();
    }
    PointKind from_, to_;
    bool remove_;
    long made_names_ = 0;
    std::vector<FilterPoint> copies_;
    std::vector<Removed> removed_;
};

// ---- the table of filters

using Maker = std::unique_ptr<Stage> (*)(const std::string& argument, const char*& expected);

// Empty parts are kept, so "a,,b" gives three parts and an empty text gives one; callers may use
// parts[0] without a check. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

std::unique_ptr<Stage> make_time_shift(const std::string& a, const char*& expected) {
    expected = "a duration with its sign and units s, min, h, d, w (+1h30min, -90s) or [+-]hh:mm[:ss]";
    std::string_view text = a;
    bool negative = false;
    // The sign is taken off here because parse_duration accepts none. It covers the whole
    // duration: "-1h30min" is -5400 seconds.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double seconds = 0;
    // Within three centuries either way every date stays a four-digit year.
    if (!parse_duration(text, seconds, true) || seconds > 1e10) return nullptr;
    return std::make_unique<TimeShift>(static_cast<int64_t>(std::llround(negative ? -seconds : seconds)));
}

std::unique_ptr<Stage> make_week_rollover(const std::string& a, const char*& expected) {
    expected = "a reference date YYYY-MM-DD";
    // With an empty argument the reference is the current time.
    int64_t reference = now_unix();
    if (!a.empty() && !parse_utc_time(a, reference)) return nullptr;
    return std::make_unique<WeekRollover>(reference);
}

std::unique_ptr<Stage> make_time_window(const std::string& a, const char*& expected) {
    expected = "START,END as YYYY-MM-DD[Thh:mm[:ss]] in UTC, either may be empty";
    const auto parts = split_commas(a);
    if (parts.size() != 2) return nullptr;
    // An empty side leaves its limit at the end of the integer range, which makes the window open
    // there.
    int64_t start = std::numeric_limits<int64_t>::min(), end = std::numeric_limits<int64_t>::max();
    if (!parts[0].empty() && !parse_utc_time(parts[0], start)) return nullptr;
    if (!parts[1].empty()) {
        if (!parse_utc_time(parts[1], end)) return nullptr;
        // A date alone as the end takes in the whole day.
        if (parts[1].size() == 10) end += 86399;
    }
    if (start > end) return nullptr;
    return std::make_unique<TimeWindow>(start, end);
}

bool latitude_text(std::string_view text, double& value) {
    return parse_plain_number(text, value) && value >= -90 && value <= 90;
}
bool longitude_text(std::string_view text, double& value) {
    return parse_plain_number(text, value) && value >= -180 && value <= 180;
}

std::unique_ptr<Stage> make_within(const std::string& a, const char*& expected) {
    expected = "LAT,LON,RADIUS in degrees and metres (or a unit m, km, mi, nm, ft)";
    const auto parts = split_commas(a);
    double latitude = 0, longitude = 0, radius = 0;
    if (parts.size() != 3 || !latitude_text(parts[0], latitude) || !longitude_text(parts[1], longitude) ||
        !parse_distance(parts[2], radius, true))
        return nullptr;
    return std::make_unique<Within>(latitude, longitude, radius);
}

std::unique_ptr<Stage> make_box(const std::string& a, const char*& expected) {
    expected = "S,W,N,E in degrees, south not above north";
    const auto parts = split_commas(a);
    double s = 0, w = 0, n = 0, e = 0;
    // South above north is refused, but west beyond east is allowed, since that is how a box
    // across the antimeridian is written.
    if (parts.size() != 4 || !latitude_text(parts[0], s) || !longitude_text(parts[1], w) ||
        !latitude_text(parts[2], n) || !longitude_text(parts[3], e) || s > n)
        return nullptr;
    return std::make_unique<Box>(s, w, n, e);
}

// "TIME" or "DISTANCE" (units required to tell them apart).
bool time_or_distance(std::string_view text, Measure& measure, double& value) {
    // Trying durations first is unambiguous because the two unit tables share no name: "5min" is a
    // time, while "5m" fails as a duration and is then read as metres. Bare numbers are refused by
    // both, and so is zero, which would be useless as a step.
    if (parse_duration(text, value, false)) {
        measure = Measure::time;
        return value > 0;
    }
    if (parse_distance(text, value, false)) {
        measure = Measure::distance;
        return value > 0;
    }
    return false;
}

// A zone name of the system's time zone database, or UTC.
bool known_zone(std::string_view zone) {
    // Names are checked here because the C library does not report an unknown TZ value. Refusing
    // ".." and a leading slash keeps the path below the zone directory, and the test for a regular
    // file refuses a bare region such as "Europe".
    if (zone == "UTC") return true;
    if (zone.empty() || zone.find("..") != std::string_view::npos || zone[0] == '/') return false;
    struct stat info {};
    const std::string path = "/usr/share/zoneinfo/" + std::string(zone);
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::unique_ptr<Stage> make_split(const std::string& a, const char*& expected) {
    expected = "TIME (30min, 2h), DISTANCE (500m, 2km) or day[,ZONE], then ,segment for new segments";
    auto parts = split_commas(a);
    bool segments = false;
    // The trailing word is removed first, so that "day,segment" is not taken for a zone named
    // "segment". A lone "segment" stays in parts and fails below.
    if (parts.size() > 1 && parts.back() == "segment") {
        segments = true;
        parts.pop_back();
    }
    Measure measure = Measure::time;
    double limit = 0;
    std::string zone;
    if (parts[0] == "day") {
        measure = Measure::day;
        if (parts.size() > 2) return nullptr;
        if (parts.size() == 2) {
            if (!known_zone(parts[1])) return nullptr;
            zone.assign(parts[1]);
        }
    } else if (parts.size() != 1 || !time_or_distance(parts[0], measure, limit)) {
        return nullptr;
    }
    return std::make_unique<Split>(measure, limit, zone, segments);
}

std::unique_ptr<Stage> make_interpolate(const std::string& a, const char*& expected) {
    expected = "TIME (10s, 1min) or DISTANCE (100m, 1km)";
    Measure measure = Measure::time;
    double step = 0;
    if (!time_or_distance(a, measure, step)) return nullptr;
    return std::make_unique<Interpolate>(measure, step);
}

std::unique_ptr<Stage> make_simplify(const std::string& a, const char*& expected) {
    expected = "ERROR with a unit (5m, 0.1km) or a COUNT of points (at least 2)";
    double value = 0;
    // A unit decides the meaning: "5m" is an error limit of 5 metres with count 0, while "100"
    // fails here and is read below as a count with limit 0.
    if (parse_distance(a, value, false)) return value >= 0 ? std::make_unique<Simplify>(value, 0) : nullptr;
    // A count must be a whole number, and the upper bound keeps the cast to size_t within range.
    if (!parse_plain_number(a, value) || value < 2 || value != std::floor(value) || value > 1e15) return nullptr;
    return std::make_unique<Simplify>(0, static_cast<std::size_t>(value));
}

std::unique_ptr<Stage> make_drop_outliers(const std::string& a, const char*& expected) {
    expected = "SPEED in km/h, or with a unit km/h, m/s, kn, mph";
    double limit = 0;
    if (!parse_speed(a, limit) || !(limit > 0)) return nullptr;
    return std::make_unique<DropOutliers>(limit);
}

// These two take no argument, do not look at what they are given, and cannot fail, so expected is
// left alone.
std::unique_ptr<Stage> make_merge(const std::string&, const char*&) { return std::make_unique<MergeTracks>(); }
std::unique_ptr<Stage> make_reverse(const std::string&, const char*&) { return std::make_unique<Reverse>(); }

bool kind_name(std::string_view text, PointKind& kind) {
    for (int i = 0; i < 3; ++i)
        if (text == kKindNames[i]) {
            // The index is cast to the kind, so the names in kKindNames have to stand in the order
            // of PointKind.
            kind = static_cast<PointKind>(i);
            return true;
        }
    return false;
}

std::unique_ptr<Stage> make_transform(const std::string& a, const char*& expected) {
    expected = "TO=FROM of wpt, rte, trk (trk=rte makes a track of each route), then ,delete to drop the source";
    auto parts = split_commas(a);
    bool remove = false;
    if (parts.size() == 2 && (parts[1] == "delete" || parts[1] == "del")) {
        remove = true;
        parts.pop_back();
    }
    const std::size_t equals = parts[0].find('=');
    // As an assignment, the way GPSBabel writes it: the kind made on the left.
    PointKind from = PointKind::waypoint, to = PointKind::waypoint;
    // In "trk=rte" the left side is the result and the right side the source. Equal kinds are
    // refused, which Transform relies on when it tells source points from the others.
    if (parts.size() != 1 || equals == std::string_view::npos || !kind_name(parts[0].substr(0, equals), to) ||
        !kind_name(parts[0].substr(equals + 1), from) || from == to)
        return nullptr;
    return std::make_unique<Transform>(from, to, remove);
}

// A maker returns the finished stage, or nullptr for a bad argument after setting expected to a
// description of the right form.
struct FilterRow {
    const char* name;  // the long option
    Maker make;
};

constexpr FilterRow kFilters[] = {
    {"transform", make_transform},       {"split-track", make_split},   {"merge-tracks", make_merge},
    {"simplify", make_simplify},         {"interpolate", make_interpolate}, {"time-shift", make_time_shift},
    {"fix-week-rollover", make_week_rollover}, {"time-window", make_time_window}, {"within", make_within},
    {"box", make_box},                   {"drop-outliers", make_drop_outliers}, {"reverse", make_reverse},
};

// Holds what the options have asked for until the stores are filled. The chain owns its stages.
struct FilterState {
    std::vector<std::unique_ptr<Stage>> chain;
    bool statistics = false;
};

FilterState filter_state;

}  // namespace

// Returns nullptr on success and otherwise a text for the error message, which is a string literal
// and need not be freed. Each call adds one stage, so the same filter can be queued more than once
// and runs at each of its places.
const char* queue_filter(std::string_view name, const std::string& argument) {
    for (const FilterRow& row : kFilters) {
        if (name != row.name) continue;
        const char* expected = "";
        std::unique_ptr<Stage> stage = row.make(argument, expected);
        if (!stage) return expected;
        filter_state.chain.push_back(std::move(stage));
        return nullptr;
    }
    return "no such filter";
}

void request_statistics() { filter_state.statistics = true; }
bool statistics_requested() { return filter_state.statistics; }
bool filters_queued() { return !filter_state.chain.empty(); }

void apply_filters(CurrentRecord& current, Stores& stores) {
    auto& chain = filter_state.chain;
    if (!chain.empty()) {
        // The stages keep a plain pointer to this local object, so the chain must be cleared
        // before the block ends.
        StoreSink end(current, stores);
        for (std::size_t i = 0; i < chain.size(); ++i)
            chain[i]->connect(i + 1 < chain.size() ? static_cast<PointSink*>(chain[i + 1].get()) : &end);
        rebuild_store(stores, *chain.front(), end);
        // Destroys the stages with the points they hold; filters_queued is false from here on, and
        // a second call does nothing.
        chain.clear();
    }
}

void print_requested_statistics(Stores& stores) {
    // Reads the stores as they are at the time of the call, so it has to come after apply_filters
    // if the figures are to show the filtered data.
    if (filter_state.statistics) print_statistics(stdout, store_statistics(stores));
}

namespace {
// Assigning a fresh state destroys stages still queued and clears the statistics request, so
// nothing carries over into the next run in the same process.
void reset_filters() { filter_state = FilterState{}; }
const RunResetStep reset_at_start{&reset_filters};
}  // namespace

}  // namespace tesk
