/*
 * Draws the stored waypoints, routes and tracks as an SVG map with a legend and an elevation
 * profile, alone or inside an HTML page with tables. A first pass over the store gathers
 * statistics, the longitudes in use and the tracks with altitudes; the layout is worked out from
 * these, and the drawing functions then read the store again and append to one shared text buffer.
 * A line's index in the statistics ties its colour, dash pattern, legend entry and profile columns
 * together. Tracks must be drawn before the profile, because that pass also fills the profile's
 * columns. Each decoding overwrites the session's one current record, so its fields have to be
 * used before the next one.
 */
#include "formats/preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/output.h"
#include "base/text_helpers.h"
#include "filters/geometry.h"
#include "filters/simplify.h"
#include "filters/stats.h"
#include "formats/xml_text.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/decode.h"

namespace tesk {

namespace {

// Okabe and Ito's palette, which stays apart for every common kind of colour
// blindness; its black marks the waypoints and its yellow is too pale on
// white for a thin line. Lines take the colours in turn.
constexpr const char* kPalette[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9"};
constexpr std::size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

// The drawing, in pixels: the map fills at most kMapWidth by kMapHeight
// below a heading line, the legend and the elevation profile follow.
constexpr double kWidth = 1000;
constexpr double kMapLeft = 20;
constexpr double kMapTop = 40;
constexpr double kMapWidth = 960;
constexpr double kMapHeight = 640;
// A line running due east would leave the map almost no height; this keeps room for the scale bar
// and the north arrow.
constexpr double kMinMapHeight = 160;
// Kept free on all four sides, so that the points fill at most 912 by 592 pixels of the map.
constexpr double kMapPadding = 24;
constexpr double kLegendColumnWidth = 240;
constexpr int kLegendColumns = 4;
constexpr double kLegendRow = 20;
constexpr std::size_t kLegendLines = 40;  // more tracks and routes are counted, not listed
constexpr int kProfileColumns = 900;      // one column a pixel
constexpr double kProfileLeft = 70;
constexpr double kProfilePlotHeight = 150;
// The plot starts 34 pixels down and is 150 high, its axis labels sit 16 below it, so 20 pixels
// remain of the 220.
constexpr double kProfileBlock = 220;     // heading, plot and axis labels
// Extent of a drawing of a single place (degrees, about 100 m).
constexpr double kMinExtent = 0.001;
// Metres of a degree of latitude on the sphere of the mean earth radius.
constexpr double kMetresPerDegree = 6371008.8 * 3.14159265358979323846 / 180;
// Points of all tracks together the drawing keeps at most: about 12 bytes
// each, so a track of any length stays well under a megabyte.
constexpr double kTrackPointBudget = 40000;
// Lines are simplified until no point lies further than this from them.
constexpr double kTolerancePixels = 0.4;
// Beyond this many waypoints only their dots are drawn, their names stay in
// the hover titles.
constexpr long kMaxWaypointLabels = 500;

// Routes are dashed. Tracks beyond the palette's length take its colours
// again with a pattern, so that two tracks of one colour stay apart.
constexpr const char* kRouteDashes = "8 4";
constexpr const char* kTrackPatterns[] = {"", "12 3 2 3", "2 3"};

const char* colour_of(std::size_t line) { return kPalette[line % kPaletteSize]; }

// The stroke-dasharray attribute of line (a track unless route), or nothing.
void append_pattern(std::string& out, std::size_t line, bool route) {
    const char* pattern = route ? kRouteDashes : kTrackPatterns[line / kPaletteSize % 3];
    // An empty pattern means a solid line, which needs no attribute.
    if (*pattern == '\0') return;
    out += " stroke-dasharray=\"";
    out += pattern;
    out += '"';
}

// One decimal, a tenth of a pixel, is finer than the simplification tolerance and keeps long paths
// short.
void append_number(std::string& out, double value) { append_fixed(out, value, 1); }

void append_attribute(std::string& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_number(out, value);
    out += '"';
}

// Gives "Track 3" or, with a name, "Track 3: name". The name is put in as stored, so callers have
// to escape the result before it goes into the markup.
std::string line_name(const LineStatistics& s) {
    std::string name = s.kind == PointKind::route ? "Route " : "Track ";
    append_int(name, s.number);
    if (!s.name.empty()) {
        name += ": ";
        name += s.name;
    }
    return name;
}

std::string kilometres_text(double metres) {
    std::string text;
    // Short distances get a second decimal: 1500 m becomes "1.50 km", 12300 m becomes "12.3 km".
    append_fixed(text, metres / 1000, metres < 10000 ? 2 : 1);
    text += " km";
    return text;
}

// The current record's position, time, altitude and comment, one a line, for
// a hover title or a table.
void append_position_text(CurrentRecord& current, std::string& out) {
    append_degrees(out, current.latitude);
    out += ", ";
    append_degrees(out, current.longitude);
}

// Describes whatever record was decoded last, so the caller must have decoded the point and
// applied its hemispheres. The name and the comment are escaped here; callers pass them plain.
void append_point_title(CurrentRecord& current, std::string& out, const std::string& name) {
    out += "<title>";
    append_xml_text(out, name);
    out += '\n';
    append_position_text(current, out);
    // The time is built apart from out, so that the line break is written only if the record has a
    // time.
    std::string time;
    if (append_iso_time(current, time)) {
        out += '\n';
        out += time;
    }
    if (current.altitude_known) {
        out += "\naltitude ";
        append_altitude(out, current.altitude);
        out += " m";
    }
    const std::string comment = trimmed(current.comment);
    if (!comment.empty()) {
        out += '\n';
        append_xml_text(out, comment);
    }
    out += "</title>";
}

// Where everything goes: an equirectangular projection scaled by the cosine
// of the middle latitude, fitted to the box of all points, north up.
struct Layout {
    bool empty = true;
    // The box of all points in degrees. Once the box spans the antimeridian, east exceeds 180.
    double west = 0, east = 0, south = 0, north = 0;
    double scale = 1;  // pixels a degree of latitude
    // Width of a degree of longitude relative to one of latitude, 0.5 at 60 degrees north.
    double coslat = 1;
    double origin_x = 0, origin_y = 0;
    double map_height = kMinMapHeight;
    double legend_top = 0;
    // Must equal the number of entries draw_legend places, since the room below the map is
    // reckoned from it.
    int legend_entries = 0;
    bool profile = false;
    double profile_top = 0;
    double height = 0;
    // Longitudes below this are drawn 360 degrees further east, so that what
    // lies on both sides of the antimeridian is drawn as one piece.
    double wrap_below = -1000;
    // By index in the statistics' lines: a track with altitudes, drawn in the profile.
    std::vector<bool> profiled;

    // With wrap_below at -179, a longitude of -179.5 is taken as 180.5 and lands one degree east
    // of 179.5. The default of -1000 lies below any longitude, so nothing is shifted.
    double x(double longitude) const {
        if (longitude < wrap_below) longitude += 360;
        return origin_x + (longitude - west) * coslat * scale;
    }
    // SVG's y grows downwards, hence the distance from the north edge.
    double y(double latitude) const { return origin_y + (north - latitude) * scale; }
    double metres_per_pixel() const { return kMetresPerDegree / scale; }
};

// Which degrees of longitude hold points, and the extremes in each.
class LongitudeBins final : public PointSink {
public:
    void put(FilterPoint& p) override {
        // Bin 0 starts at -180 and bin 359 at 179. A longitude of exactly 180 would give 360 and
        // is clamped into the last bin.
        const auto bin = static_cast<std::size_t>(std::clamp(static_cast<int>(std::floor(p.longitude + 180)), 0, 359));
        // The extremes of a bin mean nothing until used_ is set, so its first point sets them
        // instead of being compared with the initial zeros.
        low_[bin] = used_[bin] ? std::min(low_[bin], p.longitude) : p.longitude;
        high_[bin] = used_[bin] ? std::max(high_[bin], p.longitude) : p.longitude;
        used_[bin] = true;
    }
    void finish() override {}

    // When the widest stretch without points lies inside -180 to 180 rather
    // than across the antimeridian, the box is moved to span the antimeridian.
    void place(Layout& l) const {
        // Example: points at 179.5 and -179.5 use bins 359 and 0. The gap starts at bin 1 and is
        // 358 long, so wrap_below becomes -179, west 179.5 and east 180.5: a box one degree wide
        // instead of 359.
        std::size_t best_start = 0, best_length = 0;
        for (std::size_t start = 0; start < 360; ++start) {
            // A gap starts at an unused bin whose western neighbour, counted round the globe, is
            // used. Thus each gap is measured once and in full, also one that runs across the
            // antimeridian.
            if (used_[start] || !used_[(start + 359) % 360]) continue;
            std::size_t length = 0;
            while (length < 360 && !used_[(start + length) % 360]) ++length;
            // Of gaps of equal length the first one from the west is kept.
            if (length > best_length) best_start = start, best_length = length;
        }
        if (best_length == 0 || best_start + best_length > 360) return;  // the gap is across the antimeridian
        const std::size_t after = best_start + best_length;               // first bin east of the gap
        // A gap touching either edge leaves points on one side of it only, so the plain box is
        // already right. This also keeps best_start - 1 below from wrapping round at zero.
        if (after >= 360 || best_start == 0) return;
        l.wrap_below = -180.0 + static_cast<double>(best_start);
        l.west = low_[after];
        // The last used bin before the gap holds the easternmost point once the western part is
        // moved by 360 degrees.
        l.east = high_[best_start - 1] + 360;
    }

private:
    // Both arrays of extremes are valid only where this flag is set.
    std::array<bool, 360> used_{};
    std::array<double, 360> low_{}, high_{};
};

// One pass over the store for everything the drawing needs before it
// begins: the statistics, which tracks have altitudes and where the points
// lie in longitude.
class Survey final : public PointSink {
public:
    void put(FilterPoint& p) override {
        bins.put(p);
        if (p.kind == PointKind::track) {
            // The second condition opens a track for a first point that lacks the start mark;
            // back() on the next line would otherwise act on an empty vector. Entry n belongs to
            // the nth track in the statistics, which make_layout relies on.
            if (p.line_start || track_altitudes.empty()) track_altitudes.push_back(false);
            if (p.has_altitude) track_altitudes.back() = true;
        }
        statistics.put(p);
    }
    void finish() override { statistics.finish(); }

    // Still needed by make_layout after the statistics have been taken out, so the survey has to
    // outlive the drawing.
    LongitudeBins bins;
    StatisticsBuilder statistics;
    std::vector<bool> track_altitudes;  // a track has a point with an altitude
};

// Turns the surveyed extents into pixel positions, working downwards: map, legend, then the
// profile if there is one. Each block starts where the one above it ends, so a change in one
// height moves everything below.
Layout make_layout(CurrentRecord& current, Stores& stores, const StoreStatistics& st, const Survey& survey) {
    Layout l;
    // The first box replaces the zeros of the fresh layout; merging with them would pull the map
    // towards latitude and longitude 0.
    auto take = [&l](double south, double west, double north, double east) {
        if (l.empty) {
            l.south = south, l.west = west, l.north = north, l.east = east;
            l.empty = false;
            return;
        }
        l.south = std::min(l.south, south), l.north = std::max(l.north, north);
        l.west = std::min(l.west, west), l.east = std::max(l.east, east);
    };
    for (const LineStatistics& s : st.lines) take(s.south, s.west, s.north, s.east);
    // The line statistics hold no waypoints, so their positions are taken from the store here,
    // each as a box without extent.
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
        apply_hemispheres(current);
        take(current.latitude, current.longitude, current.latitude, current.longitude);
    }
    // Without points the projection keeps its defaults and profiled stays empty. write_drawing
    // checks for this and writes a short notice instead of calling the drawing functions.
    if (l.empty) {
        l.height = 120;
        return l;
    }
    // Only a box wider than half the globe can become narrower by spanning the antimeridian.
    if (l.east - l.west > 180) survey.bins.place(l);
    // The lower bound keeps the division by coslat below within reason for points close to a pole.
    l.coslat = std::max(std::cos((l.south + l.north) / 2 * 3.14159265358979323846 / 180), 0.01);
    // Measured in degrees of latitude, so that width and height can share one scale.
    double width = (l.east - l.west) * l.coslat;
    double height = l.north - l.south;
    // A single waypoint has neither width nor height and gets a box of kMinExtent about its
    // middle. At 60 degrees north grow_x is 0.001 / 2 / 0.5 = 0.001 degrees, because west and east
    // are true longitudes while width is already shortened by coslat.
    if (width < kMinExtent && height < kMinExtent) {
        const double grow_x = (kMinExtent - width) / 2 / l.coslat, grow_y = (kMinExtent - height) / 2;
        l.west -= grow_x, l.east += grow_x, l.south -= grow_y, l.north += grow_y;
        width = (l.east - l.west) * l.coslat;
        height = kMinExtent;
    }
    const double inner_w = kMapWidth - 2 * kMapPadding, inner_h = kMapHeight - 2 * kMapPadding;
    // The tighter side decides: a box of 2 by 1 degrees gives min(912 / 2, 592 / 1) = 456 pixels a
    // degree and a map 456 + 48 = 504 high. The tiny lower bounds avoid a division by zero for a
    // line due north or due east, whose box is flat in one direction only.
    l.scale = std::min(inner_w / std::max(width, 1e-12), inner_h / std::max(height, 1e-12));
    l.map_height = std::max(height * l.scale + 2 * kMapPadding, kMinMapHeight);
    // What the drawing leaves free is split evenly, so it sits in the middle of the map both ways.
    l.origin_x = kMapLeft + (kMapWidth - width * l.scale) / 2;
    l.origin_y = kMapTop + (l.map_height - height * l.scale) / 2;
    l.legend_top = kMapTop + l.map_height + 24;
    l.legend_entries = static_cast<int>(std::min(st.lines.size(), kLegendLines)) + 1;  // and the waypoints
    // One more entry for the count of the lines left out. With 45 lines there are 40 + 1 + 1 = 42
    // entries, which take 11 rows of four.
    if (st.lines.size() > kLegendLines) ++l.legend_entries;
    const int rows = (l.legend_entries + kLegendColumns - 1) / kLegendColumns;
    double bottom = l.legend_top + rows * kLegendRow;
    std::size_t track = 0;
    for (const LineStatistics& s : st.lines) {
        // The survey counts tracks only, while the statistics also hold routes, so the track
        // number advances separately. Routes get a false entry, which keeps profiled as long as
        // the lines.
        const bool with_altitude = s.kind == PointKind::track && track < survey.track_altitudes.size() &&
                                   survey.track_altitudes[track];
        if (s.kind == PointKind::track) ++track;
        l.profiled.push_back(with_altitude);
        l.profile = l.profile || with_altitude;
    }
    if (l.profile) {
        l.profile_top = bottom + 8;
        bottom = l.profile_top + kProfileBlock;
    }
    l.height = bottom + 8;
    return l;
}

// One pixel column of the elevation profile: the lowest and highest
// altitude in it, drawn in the order they came.
struct ProfileColumn {
    float low = 0, high = 0;
    // Tells which extreme came last: altitudes of 100, 120 and 90 leave high 120 and low 90 with
    // low_first false, so the line goes from 120 down to 90.
    bool low_first = true;
    int line = -1;  // index in the statistics' lines; -1: no point
};

// Holds references only: the output, the statistics and the layout must outlive it. The drawing
// functions share piece, and whatever they append reaches the output in that order.
struct Drawing {
    Output& out;
    const StoreStatistics& st;
    const Layout& layout;
    std::string piece;
    std::vector<ProfileColumn> profile;

    void flush_if_full() {
        // Text may be cut off anywhere, even within a path, since the output simply continues it.
        // Clearing piece leaves references to it valid, which the callers depend on.
        if (piece.size() >= (1 << 16)) flush();
    }
    void flush() {
        out.text(piece);
        piece.clear();
    }
};

// The points of one track as the drawing keeps them: the first of every
// pixel the line enters (and the track's last point), then Douglas-Peucker
// to the drawing's resolution.
struct TrackLine {
    // Parallel to each other and, after simplify, to keep.
    std::vector<double> latitudes, longitudes;
    int cell_x = 0, cell_y = 0;
    // Whether the latest point added is in the vectors; if not, simplify still has to append it.
    bool last_kept = false;
    double last_latitude = 0, last_longitude = 0;
    bool any_altitude = false;
    double low = 0, high = 0;
    std::vector<Vec3> vectors;
    std::vector<bool> breaks, keep;

    // The pixel and the altitude extremes may stay stale: add ignores the pixel while no point is
    // stored, and add_altitude sets both extremes anew when any_altitude is false.
    void clear() {
        latitudes.clear();
        longitudes.clear();
        last_kept = false;
        any_altitude = false;
    }

    // Points at pixels (10.2, 5.1), (10.8, 5.9) and (11.3, 5.5) leave the first and the third, as
    // the second is still in pixel (10, 5). Only the latest pixel is compared, so a track coming
    // back to an earlier one is stored there again.
    void add(const Layout& l, double latitude, double longitude) {
        const int cx = static_cast<int>(std::floor(l.x(longitude)));
        const int cy = static_cast<int>(std::floor(l.y(latitude)));
        last_latitude = latitude, last_longitude = longitude;
        if (!latitudes.empty() && cx == cell_x && cy == cell_y) {
            last_kept = false;
            return;
        }
        cell_x = cx, cell_y = cy;
        latitudes.push_back(latitude);
        longitudes.push_back(longitude);
        last_kept = true;
    }

    void add_altitude(double metres) {
        if (!any_altitude) low = high = metres;
        low = std::min(low, metres);
        high = std::max(high, metres);
        any_altitude = true;
    }

    // Marks in keep the points to draw, at most budget of them.
    void simplify(const Layout& l, std::size_t budget) {
        // Without this a track would end where it entered its last pixel. To be called once per
        // track, as a second call would append the point again.
        if (!last_kept && !latitudes.empty()) {
            latitudes.push_back(last_latitude);
            longitudes.push_back(last_longitude);
        }
        const std::size_t n = latitudes.size();
        keep.assign(n, true);
        // With one or two points there is nothing to leave out, and keep stays true for them.
        if (n < 3) return;
        vectors.resize(n);
        for (std::size_t i = 0; i < n; ++i) vectors[i] = to_ecef(latitudes[i], longitudes[i]);
        // The vectors hold one track, so the only break is at its first point.
        breaks.assign(n, false);
        breaks[0] = true;
        // The tolerance is passed in metres: at 456 pixels a degree a pixel is about 244 m, so
        // points may lie about 98 m off the line.
        simplify_line(vectors, breaks, kTolerancePixels * l.metres_per_pixel(), 0, keep);
        // Only if the tolerance leaves too many points is the line thinned by number instead, at
        // the price of visible detail.
        if (static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true)) > budget)
            simplify_line(vectors, breaks, 0, budget, keep);
    }
};

// Ends one track: simplifies what add has collected, then writes it with a hover title. The
// title's altitudes come from the points streamed through; its times, point count and length come
// from the statistics and cover the whole track, not just the points drawn.
void write_track_line(Drawing& d, TrackLine& t, std::size_t line_index) {
    if (line_index >= d.st.lines.size()) return;
    const LineStatistics& s = d.st.lines[line_index];
    long long total = 0;
    for (const LineStatistics& other : d.st.lines)
        if (other.kind == PointKind::track) total += other.points;
    // The budget is shared out by the number of points: a track with 30000 of 120000 points may
    // keep 10000 of the 40000. Very short tracks still get 16.
    const double share = total > 0 ? static_cast<double>(s.points) / static_cast<double>(total) : 1;
    t.simplify(d.layout, static_cast<std::size_t>(std::max(16.0, kTrackPointBudget * share)));
    std::string& p = d.piece;
    // Only a track of a single point ends up with one stored position, because simplify appends a
    // last point that was left out. A path of one point would have no length, so a dot is drawn.
    const bool single = t.latitudes.size() == 1;
    if (single) {
        p += "<circle r=\"3\"";
        append_attribute(p, "cx", d.layout.x(t.longitudes[0]));
        append_attribute(p, "cy", d.layout.y(t.latitudes[0]));
        // The group around the tracks sets fill to none, so the dot has to name its own.
        p += " fill=\"";
    } else {
        p += "<path stroke=\"";
    }
    p += colour_of(line_index);
    p += "\"";
    if (!single) {
        append_pattern(p, line_index, false);
        p += " d=\"M";
        bool first = true;
        for (std::size_t i = 0; i < t.latitudes.size(); ++i) {
            if (!t.keep[i]) continue;
            if (!first) p += ' ';
            first = false;
            append_number(p, d.layout.x(t.longitudes[i]));
            p += ' ';
            append_number(p, d.layout.y(t.latitudes[i]));
            d.flush_if_full();
        }
        p += "\"";
    }
    p += "><title>";
    append_xml_text(p, line_name(s));
    if (s.has_time) {
        p += '\n';
        p += iso_time(s.start);
        p += " to ";
        p += iso_time(s.end);
    }
    if (t.any_altitude) {
        p += "\naltitude ";
        append_altitude(p, t.low);
        p += " to ";
        append_altitude(p, t.high);
        p += " m";
    }
    p += '\n';
    append_int(p, s.points);
    p += " points, ";
    p += kilometres_text(s.length);
    // Must close the element opened above, a circle or a path.
    p += single ? "</title></circle>\n" : "</title></path>\n";
    d.flush_if_full();
}

// The track points stream through once: each track is drawn when it ends,
// and the points with altitudes go to the profile's columns.
void draw_tracks(CurrentRecord& current, Stores& stores, Drawing& d) {
    // Leaves the profile's columns unassigned, which draw_profile checks for.
    if (stores.track_count == 0) return;
    // From this index on, each new track in the store moves one line further, so the statistics
    // must hold the tracks together and in stored order.
    std::size_t first_track = 0;
    while (first_track < d.st.lines.size() && d.st.lines[first_track].kind != PointKind::track) ++first_track;
    // The profile lays the tracks with altitudes end to end, so their lengths together make up its
    // full width.
    double profile_length = 0;
    for (std::size_t i = 0; i < d.st.lines.size(); ++i)
        if (d.layout.profiled[i]) profile_length += d.st.lines[i].length;
    if (d.layout.profile) d.profile.assign(kProfileColumns, ProfileColumn{});

    d.piece += "<g id=\"tracks\" fill=\"none\" stroke-width=\"2.5\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
    // The survey has already read the file through, so reading has to start again at its
    // beginning.
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
    TrackLine track;
    std::size_t line = first_track;
    bool started = false;
    bool profiled = false;
    double distance_before = 0, distance = 0;  // along the profiled tracks
    double previous_latitude = 0, previous_longitude = 0;
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, false);
        apply_hemispheres(current);
        // A first point without a segment start opens a track as well, so each point is added to a
        // track.
        if (current.segment_start || !started) {
            if (started) {
                write_track_line(d, track, line);
                ++line;
            }
            started = true;
            track.clear();
            // profiled still describes the track that has just ended, so this has to come before
            // it is set for the new one.
            if (profiled) distance_before += distance;
            distance = 0;
            profiled = line < d.layout.profiled.size() && d.layout.profiled[line];
        } else if (profiled) {
            // The step between two tracks is not counted, because this branch is skipped for the
            // first point of each.
            distance += surface_distance(previous_latitude, previous_longitude, current.latitude, current.longitude);
        }
        previous_latitude = current.latitude, previous_longitude = current.longitude;
        track.add(d.layout, current.latitude, current.longitude);
        // A point without altitude has still moved the line and the distance on; it only leaves no
        // mark in the profile.
        if (!current.altitude_known) continue;
        track.add_altitude(current.altitude);
        if (!profiled) continue;
        // With 10000 m in all, 4000 m before this track and 1500 m into it, the share is 0.55 and
        // the column 495. The very end gives 900 and is clamped to 899.
        const double at = profile_length > 0 ? (distance_before + distance) / profile_length : 0;
        const int column = std::clamp(static_cast<int>(at * kProfileColumns), 0, kProfileColumns - 1);
        ProfileColumn& c = d.profile[static_cast<std::size_t>(column)];
        const auto altitude = static_cast<float>(current.altitude);
        // A column keeps the line of its first point, even if the next track starts within the
        // same column.
        if (c.line < 0) {
            c.low = c.high = altitude;
            c.line = static_cast<int>(line);
        } else if (altitude < c.low) {
            c.low = altitude;
            c.low_first = false;
        } else if (altitude > c.high) {
            c.high = altitude;
            c.low_first = true;
        }
    }
    // No segment start follows the last track, so it is written here.
    if (started) write_track_line(d, track, line);
    d.piece += "</g>\n";
}

// Writes each route as a dashed polyline with a dot for each point. The current record changes
// with each slot, so the dots and their titles are made while the points are read.
void draw_routes(CurrentRecord& current, Stores& stores, Drawing& d) {
    std::string& p = d.piece;
    p += "<g id=\"routes\" stroke-width=\"2\" stroke-linejoin=\"round\">\n";
    std::size_t line = 0;
    // Collected apart, because SVG paints in document order: the polyline has to be written first
    // for the dots to lie on top of it.
    std::string points, marks;
    for (const StoredRoute& stored_route : stores.routes) {
        points.clear();
        marks.clear();
        bool any = false;
        for (long slot = 1; slot <= stored_route.slots(); ++slot) {
            const std::string& text = stored_route.point(slot);
            // Slots count from 1 and may be empty; the line then runs straight on to the next
            // filled one.
            if (text.empty()) continue;
            decode_record(current, stores, 0, slot == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                          DecodeShift::none, &text);
            apply_hemispheres(current);
            const double x = d.layout.x(current.longitude), y = d.layout.y(current.latitude);
            if (any) points += ' ';
            any = true;
            append_number(points, x);
            points += ',';
            append_number(points, y);
            marks += "<circle r=\"3\"";
            append_attribute(marks, "cx", x);
            append_attribute(marks, "cy", y);
            marks += '>';
            append_point_title(current, marks, trimmed(current.ident));
            marks += "</circle>\n";
        }
        // A route without any filled slot must not use up a line of the statistics, or the routes
        // after it would get the wrong name and colour.
        if (!any) continue;
        while (line < d.st.lines.size() && d.st.lines[line].kind != PointKind::route) ++line;
        if (line >= d.st.lines.size()) break;
        const LineStatistics& s = d.st.lines[line];
        p += "<g stroke=\"";
        p += colour_of(line);
        p += "\"><title>";
        append_xml_text(p, line_name(s));
        p += '\n';
        append_int(p, s.points);
        p += " points, ";
        p += kilometres_text(s.length);
        p += "</title>\n<polyline fill=\"none\"";
        append_pattern(p, line, true);
        p += " points=\"";
        p += points;
        // White dots whose rim takes the route's colour from the group around them.
        p += "\"/>\n<g fill=\"#ffffff\">\n";
        p += marks;
        p += "</g></g>\n";
        ++line;
        d.flush_if_full();
    }
    p += "</g>\n";
}

void draw_waypoints(CurrentRecord& current, Stores& stores, Drawing& d) {
    std::string& p = d.piece;
    const bool labels = stores.waypoint_count() <= kMaxWaypointLabels;
    // With paint-order set to stroke, the white outline lies beneath the black letters and keeps
    // the names readable where they cross lines.
    p += "<g id=\"waypoints\" fill=\"#000000\" stroke=\"#ffffff\" stroke-width=\"1.5\" paint-order=\"stroke\">\n";
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
        apply_hemispheres(current);
        const double x = d.layout.x(current.longitude), y = d.layout.y(current.latitude);
        const std::string name = trimmed(current.ident);
        // Dot and label share a group, so that the title shows when the pointer is over either of
        // them.
        p += "<g>";
        append_point_title(current, p, name);
        p += "<circle r=\"4\"";
        append_attribute(p, "cx", x);
        append_attribute(p, "cy", y);
        p += "/>";
        if (labels && !name.empty()) {
            p += "<text stroke-width=\"3\"";
            append_attribute(p, "x", x + 7);
            append_attribute(p, "y", y + 4);
            p += '>';
            append_xml_text(p, name);
            p += "</text>";
        }
        p += "</g>\n";
        d.flush_if_full();
    }
    p += "</g>\n";
}

// A bar of a round length near a sixth of the map's width, bottom left, and
// an arrow to the north, top right.
void draw_scale_and_north(Drawing& d) {
    const Layout& l = d.layout;
    // At about 244 m a pixel, 160 pixels are some 39 km. The power of ten below is 10 km; five
    // times that is too long, twice fits, so the bar stands for 20 km and is 82 pixels long. Steps
    // of 1, 2 and 5 keep it between 64 and 160 pixels.
    const double wanted = kMapWidth / 6 * l.metres_per_pixel();
    double length = std::pow(10.0, std::floor(std::log10(wanted)));
    if (length * 5 <= wanted) length *= 5;
    else if (length * 2 <= wanted) length *= 2;
    const double pixels = length / l.metres_per_pixel();
    const double x = kMapLeft + 14, y = kMapTop + l.map_height - 14;
    std::string& p = d.piece;
    p += "<g id=\"scale-bar\"><path fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\" d=\"M";
    append_number(p, x);
    p += ' ';
    append_number(p, y - 5);
    // Relative moves: 5 down, along the bar, 5 up, which gives it a tick at each end.
    p += " v5 h";
    append_number(p, pixels);
    p += " v-5\"/><text";
    append_attribute(p, "x", x);
    append_attribute(p, "y", y - 9);
    p += '>';
    if (length >= 1000) {
        append_int(p, static_cast<long long>(std::llround(length / 1000)));
        p += " km";
    } else {
        append_int(p, static_cast<long long>(std::llround(std::max(length, 1.0))));
        p += " m";
    }
    p += "</text></g>\n";
    const double cx = kMapLeft + kMapWidth - 26, top = kMapTop + 10;
    p += "<g id=\"north-arrow\"><path fill=\"#000000\" d=\"M";
    append_number(p, cx);
    p += ' ';
    append_number(p, top);
    p += " l8 24 l-8 -6 l-8 6 z\"/><text text-anchor=\"middle\" font-weight=\"bold\"";
    append_attribute(p, "x", cx);
    append_attribute(p, "y", top + 40);
    p += ">N</text></g>\n";
}

// Entries run from left to right in rows of four: the lines in the order of the statistics, the
// count of those left out, then the waypoints. make_layout has reserved the rows, so an entry
// added here must be counted there too.
void draw_legend(Stores& stores, Drawing& d) {
    const Layout& l = d.layout;
    std::string& p = d.piece;
    p += "<g id=\"legend\">\n";
    int entry = 0;
    // Entry 5 goes to the second column of the second row: x = 20 + 240 and y = legend_top + 20.
    auto place = [&](double& x, double& y) {
        x = kMapLeft + (entry % kLegendColumns) * kLegendColumnWidth;
        y = l.legend_top + (entry / kLegendColumns) * kLegendRow;
        ++entry;
    };
    double x = 0, y = 0;
    for (std::size_t i = 0; i < d.st.lines.size() && i < kLegendLines; ++i) {
        const LineStatistics& s = d.st.lines[i];
        place(x, y);
        p += "<line stroke-width=\"3\" stroke=\"";
        p += colour_of(i);
        p += '"';
        // Same index and kind as on the map, so the sample has the line's own colour and dashes.
        append_pattern(p, i, s.kind == PointKind::route);
        append_attribute(p, "x1", x);
        append_attribute(p, "y1", y);
        append_attribute(p, "x2", x + 24);
        append_attribute(p, "y2", y);
        p += "/><text";
        append_attribute(p, "x", x + 30);
        append_attribute(p, "y", y + 4);
        p += '>';
        append_xml_text(p, line_name(s));
        p += " (";
        p += kilometres_text(s.length);
        p += ")</text>\n";
    }
    if (d.st.lines.size() > kLegendLines) {
        place(x, y);
        p += "<text";
        append_attribute(p, "x", x);
        append_attribute(p, "y", y + 4);
        p += ">and ";
        append_int(p, static_cast<long long>(d.st.lines.size() - kLegendLines));
        p += " more</text>\n";
    }
    place(x, y);
    p += "<circle r=\"4\" fill=\"#000000\"";
    append_attribute(p, "cx", x + 12);
    append_attribute(p, "cy", y);
    p += "/><text";
    append_attribute(p, "x", x + 30);
    append_attribute(p, "y", y + 4);
    p += ">Waypoints (";
    append_int(p, stores.waypoint_count());
    p += ")</text>\n</g>\n";
}

// The altitudes the profile spans and where an altitude is drawn: at least
// 10 m from bottom to top, so that a flat track is not drawn as a cliff.
struct ProfileScale {
    float low = 0, high = 0;
    // The altitudes at the lower and upper edge of the plot, which lie beyond low and high when
    // the span was widened.
    double bottom_value = 0, top_value = 0, plot_top = 0, plot_bottom = 0;
    // For altitudes of 100 to 104 m the plot spans 97 to 107, so 104 lies 7 / 10 * 150 = 105
    // pixels above the bottom. The two values must differ, which draw_profile sees to.
    double y_of(double altitude) const {
        return plot_bottom - (altitude - bottom_value) / (top_value - bottom_value) * kProfilePlotHeight;
    }
};

// The heading with the figures, the frame, the altitude and distance labels.
void draw_profile_frame(Drawing& d, const ProfileScale& scale, double climb, double descent, double length) {
    const Layout& l = d.layout;
    const float low = scale.low, high = scale.high;
    const double plot_top = scale.plot_top, plot_bottom = scale.plot_bottom;
    auto y_of = [&scale](double altitude) { return scale.y_of(altitude); };
    std::string& p = d.piece;
    p += "<g id=\"profile\">\n<text font-weight=\"bold\"";
    append_attribute(p, "x", kMapLeft);
    append_attribute(p, "y", l.profile_top + 16);
    p += ">Elevation profile: minimum ";
    append_int(p, std::llround(low));
    p += " m, maximum ";
    append_int(p, std::llround(high));
    p += " m, climb ";
    append_int(p, std::llround(climb));
    p += " m, descent ";
    append_int(p, std::llround(descent));
    p += " m</text>\n<rect fill=\"none\" stroke=\"#999999\"";
    append_attribute(p, "x", kProfileLeft);
    append_attribute(p, "y", plot_top);
    append_attribute(p, "width", kProfileColumns);
    append_attribute(p, "height", kProfilePlotHeight);
    p += "/>\n<g text-anchor=\"end\"><text";
    append_attribute(p, "x", kProfileLeft - 6);
    // The labels stand at the height of the true extremes, which on a flat track is inside the
    // frame and not at its corners.
    append_attribute(p, "y", y_of(high) + 4);
    p += '>';
    append_int(p, std::llround(high));
    p += " m</text><text";
    append_attribute(p, "x", kProfileLeft - 6);
    append_attribute(p, "y", y_of(low) + 4);
    p += '>';
    append_int(p, std::llround(low));
    p += " m</text></g>\n<text";
    append_attribute(p, "x", kProfileLeft);
    append_attribute(p, "y", plot_bottom + 16);
    p += ">0 km</text><text text-anchor=\"end\"";
    append_attribute(p, "x", kProfileLeft + kProfileColumns);
    append_attribute(p, "y", plot_bottom + 16);
    p += '>';
    p += kilometres_text(length);
    p += "</text>\n";
}

// One polyline per run of columns of the same line, in its colour, with the
// line's climb and descent as its hover title.
void draw_profile_lines(Drawing& d, const ProfileScale& scale) {
    std::string& p = d.piece;
    auto y_of = [&scale](double altitude) { return scale.y_of(altitude); };
    p += "<g fill=\"none\" stroke-width=\"1.5\" stroke-linejoin=\"round\">\n";
    // No polyline is open while this is negative, so the first call of close_line writes nothing.
    int open_line = -1;
    // Ends the polyline of open_line with its hover title.
    auto close_line = [&] {
        if (open_line < 0) return;
        const LineStatistics& s = d.st.lines[static_cast<std::size_t>(open_line)];
        p += "\"><title>";
        append_xml_text(p, line_name(s));
        p += ": climb ";
        append_int(p, std::llround(s.climb));
        p += " m, descent ";
        append_int(p, std::llround(s.descent));
        p += " m</title></polyline>\n";
    };
    for (int i = 0; i < kProfileColumns; ++i) {
        const ProfileColumn& c = d.profile[static_cast<std::size_t>(i)];
        // Columns without a point, such as those of a long straight stretch, are passed over and
        // the polyline bridges them.
        if (c.line < 0) continue;
        if (c.line != open_line) {
            close_line();
            p += "<polyline stroke=\"";
            p += colour_of(static_cast<std::size_t>(c.line));
            p += "\" points=\"";
            open_line = c.line;
        } else {
            p += ' ';
        }
        // The middle of the pixel column.
        const double x = kProfileLeft + i + 0.5;
        // Drawing the two extremes in the order they came lets the line leave the column near the
        // side it really went on from.
        const double first = c.low_first ? c.low : c.high, second = c.low_first ? c.high : c.low;
        append_number(p, x);
        p += ',';
        append_number(p, y_of(first));
        if (second != first) {
            p += ' ';
            append_number(p, x);
            p += ',';
            append_number(p, y_of(second));
        }
    }
    // The last polyline has no change of line after it to close it.
    close_line();
    p += "</g>\n";
}


// Altitude over distance along the tracks that have altitudes, each in its
// colour, with the lowest and highest altitude, the climb and the descent.
void draw_profile(Drawing& d) {
    const Layout& l = d.layout;
    // The columns are filled by draw_tracks; without that call there is nothing to draw.
    if (!l.profile || d.profile.empty()) return;
    ProfileScale scale;
    // Each starts at the far end of the range, so any altitude replaces both. lowest() is needed
    // because min() of a float is a small positive number.
    float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
    for (const ProfileColumn& c : d.profile) {
        if (c.line < 0) continue;
        low = std::min(low, c.low);
        high = std::max(high, c.high);
    }
    // Still crossed over if no column holds a point.
    if (low > high) return;
    // Totals over the profiled tracks only, the same ones whose lengths make up the distance axis.
    double climb = 0, descent = 0, length = 0;
    for (std::size_t i = 0; i < d.st.lines.size(); ++i) {
        if (!l.profiled[i]) continue;
        const LineStatistics& s = d.st.lines[i];
        climb += s.climb, descent += s.descent, length += s.length;
    }
    scale.low = low, scale.high = high;
    scale.bottom_value = low, scale.top_value = high;
    if (scale.top_value - scale.bottom_value < 10) {
        const double middle = (scale.top_value + scale.bottom_value) / 2;
        scale.bottom_value = middle - 5, scale.top_value = middle + 5;
    }
    scale.plot_top = l.profile_top + 34, scale.plot_bottom = scale.plot_top + kProfilePlotHeight;
    draw_profile_frame(d, scale, climb, descent, length);
    draw_profile_lines(d, scale);
    d.piece += "</g>\n";
}

// Consists of numbers and fixed words only, so callers put it into the markup without escaping.
std::string summary_text(Stores& stores, const StoreStatistics& st) {
    long long routes = 0, tracks = 0;
    // Both choices are variables of the same type, so the conditional names the counter itself and
    // the addition goes to it.
    for (const LineStatistics& s : st.lines) (s.kind == PointKind::route ? routes : tracks) += 1;
    std::string text;
    append_int(text, stores.waypoint_count());
    text += stores.waypoint_count() == 1 ? " waypoint, " : " waypoints, ";
    append_int(text, routes);
    text += routes == 1 ? " route, " : " routes, ";
    append_int(text, tracks);
    text += tracks == 1 ? " track" : " tracks";
    return text;
}

// The <svg> element of the whole drawing.
void write_drawing(CurrentRecord& current, Stores& stores, Output& out, const StoreStatistics& st,
                   const Survey& survey) {
    const Layout layout = make_layout(current, stores, st, survey);
    Drawing d{out, st, layout, {}, {}};
    // Twice the size at which it is flushed, so that the buffer seldom has to grow between two
    // checks.
    d.piece.reserve(1 << 17);
    std::string& p = d.piece;
    p += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
    append_attribute(p, "width", kWidth);
    append_attribute(p, "height", layout.height);
    // The view box has the same size as the drawing, so coordinates are pixels; the page's style
    // sheet can still shrink the whole to fit.
    p += " viewBox=\"0 0 ";
    append_number(p, kWidth);
    p += ' ';
    append_number(p, layout.height);
    p += "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>";
    p += summary_text(stores, st);
    p += "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n<text font-size=\"16\" font-weight=\"bold\"";
    append_attribute(p, "x", kMapLeft);
    append_attribute(p, "y", 26);
    p += '>';
    p += summary_text(stores, st);
    p += "</text>\n";
    if (layout.empty) {
        p += "<text x=\"20\" y=\"70\">Nothing to draw: no waypoints, routes or tracks.</text>\n</svg>\n";
        d.flush();
        return;
    }
    p += "<rect id=\"map-frame\" fill=\"#fbfbf8\" stroke=\"#bbbbbb\"";
    append_attribute(p, "x", kMapLeft);
    append_attribute(p, "y", kMapTop);
    append_attribute(p, "width", kMapWidth);
    append_attribute(p, "height", layout.map_height);
    p += "/>\n";
    // Later elements cover earlier ones: routes lie over tracks, and waypoints over both.
    // draw_profile has to come after draw_tracks, which fills its columns.
    draw_tracks(current, stores, d);
    draw_routes(current, stores, d);
    draw_waypoints(current, stores, d);
    draw_scale_and_north(d);
    draw_legend(stores, d);
    draw_profile(d);
    p += "</svg>\n";
    d.flush();
}

// Escapes the text itself, so cells take it plain. The class n aligns numbers to the right through
// the page's style sheet.
void append_cell(std::string& out, std::string_view text, bool number = false) {
    out += number ? "<td class=\"n\">" : "<td>";
    append_xml_text(out, text);
    out += "</td>";
}

void write_line_table(Output& out, const StoreStatistics& st) {
    std::string p =
        "<h2>Tracks and routes</h2>\n<table id=\"lines\">\n<tr><th>Colour</th><th>Name</th><th>Points</th>"
        "<th>Length</th><th>Start</th><th>Duration</th><th>Moving time</th><th>Average speed (moving)</th>"
        "<th>Maximum speed</th><th>Climb</th><th>Descent</th></tr>\n";
    const std::string none = "\xE2\x80\x93";  // an en dash
    for (std::size_t i = 0; i < st.lines.size(); ++i) {
        const LineStatistics& s = st.lines[i];
        p += "<tr><td><span class=\"swatch\" style=\"background:";
        // The row's index is the line's index in the drawing, so the swatch matches the map and
        // the legend. Dash patterns are not shown here.
        p += colour_of(i);
        p += "\"></span></td>";
        append_cell(p, line_name(s));
        append_cell(p, format_text("%lld", s.points), true);
        append_cell(p, kilometres_text(s.length), true);
        // Figures that rest on times or altitudes are zero or meaningless without them, so a dash
        // stands in their place.
        append_cell(p, s.has_time ? iso_time(s.start) : none);
        append_cell(p, s.has_time ? hours_text(s.duration()) : none, true);
        append_cell(p, s.has_time ? hours_text(s.moving_time) : none, true);
        // Speeds are held in metres a second; 2.5 becomes 9.0 km/h.
        append_cell(p, s.has_time ? format_text("%.1f km/h", s.average_speed() * 3.6) : none, true);
        append_cell(p, s.has_time ? format_text("%.1f km/h", s.max_speed * 3.6) : none, true);
        append_cell(p, s.has_altitude ? format_text("%.0f m", s.climb) : none, true);
        append_cell(p, s.has_altitude ? format_text("%.0f m", s.descent) : none, true);
        p += "</tr>\n";
    }
    p += "</table>\n";
    out.text(p);
}

// Decodes the waypoints once more, one row each, and passes the text on in pieces so that a long
// list is not held in memory whole.
void write_waypoint_table(CurrentRecord& current, Stores& stores, Output& out) {
    std::string p =
        "<h2>Waypoints</h2>\n<table id=\"waypoints\">\n<tr><th>Name</th><th>Position</th><th>Time</th>"
        "<th>Altitude</th><th>Comment</th></tr>\n";
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
        apply_hemispheres(current);
        p += "<tr>";
        append_cell(p, trimmed(current.ident));
        std::string text;
        append_position_text(current, text);
        append_cell(p, text, true);
        text.clear();
        // Leaves text empty for a waypoint without a time. The cell is written all the same, as a
        // missing one would shift the rest of the row.
        append_iso_time(current, text);
        append_cell(p, text);
        text.clear();
        if (current.altitude_known) {
            append_altitude(text, current.altitude);
            text += " m";
        }
        append_cell(p, text, true);
        append_cell(p, trimmed(current.comment));
        p += "</tr>\n";
        if (p.size() >= (1 << 16)) {
            out.text(p);
            p.clear();
        }
    }
    p += "</table>\n";
    out.text(p);
}

}  // namespace

// Writes the drawing as a document of its own. The store is read once for the survey before the
// first byte goes out, since the height in the opening tag depends on all points. If the output
// can't be opened, nothing is read or written.
void write_svg(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    Survey survey;
    read_store(stores, survey);
    const StoreStatistics st = survey.statistics.take();
    out.text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    write_drawing(current, stores, out, st, survey);
    out.close();
}

// Writes the same drawing as write_svg, but within a page and followed by the tables. The svg
// element stands directly in the body, so the XML declaration is left out here.
void write_html(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    Survey survey;
    read_store(stores, survey);
    const StoreStatistics st = survey.statistics.take();
    // Well-formed XML as well as HTML: every element closed, every text
    // escaped, so that XML tools read the page too.
    std::string head =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
        "<meta charset=\"utf-8\"/>\n<title>GPS data: ";
    head += summary_text(stores, st);
    head +=
        "</title>\n<style>\n"
        "body { font-family: sans-serif; margin: 1em; color: #222222; }\n"
        "table { border-collapse: collapse; margin-bottom: 1.5em; }\n"
        "th, td { border: 1px solid #cccccc; padding: 2px 8px; text-align: left; }\n"
        "td.n { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }\n"
        ".swatch { display: inline-block; width: 2em; height: 0.8em; }\n"
        "svg { display: block; max-width: 100%; height: auto; }\n"
        "</style>\n</head>\n<body>\n<h1>GPS data</h1>\n";
    out.text(head);
    // The survey must still be alive here: its bins and altitude flags are used for the layout
    // although its statistics have been taken.
    write_drawing(current, stores, out, st, survey);
    write_line_table(out, st);
    write_waypoint_table(current, stores, out);
    out.text("</body>\n</html>\n");
    out.close();
}

}  // namespace tesk
