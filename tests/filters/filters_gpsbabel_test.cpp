// The filters beside GPSBabel's filters of the same definition, on the same
// small inputs: the same points where the operation is the same, the same
// number of tracks where it splits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

// A walk of a point every 10 s from 2021-05-01 08:00:00, with a gap of ten
// minutes and one of 300 m after point 60.
const char* const kGpxHead =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";

// The track alone, without the GPX around it.
std::string walk_gpx(int points, int start_seconds, double lat0, const char* name = "WALK") {
    std::string gpx = std::string("<trk><name>") + name + "</name><trkseg>\n";
    double lat = lat0, lon = 10;
    int t = start_seconds;
    for (int i = 0; i < points; ++i) {
        lat += 0.0001 * std::sin(i * 0.3);
        lon += 0.00012 + 0.00005 * std::cos(i * 0.7);
        t += 10;
        if (i == 60) {
            t += 600;
            lon += 0.004;
        }
        char line[200];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.6f\" lon=\"%.6f\"><time>2021-05-01T%02d:%02d:%02dZ</time></trkpt>\n", lat, lon,
                      8 + t / 3600, t / 60 % 60, t % 60);
        gpx += line;
    }
    return gpx + "</trkseg></trk>\n";
}

std::string gpx_of(const std::string& tracks) { return kGpxHead + tracks + "</gpx>\n"; }
std::string one_walk() { return gpx_of(walk_gpx(100, 0, 54.3)); }

struct Outputs {
    std::vector<peer::GpxPoint> tesk, babel;
    int tesk_segments = 0, babel_tracks = 0;
    std::string tesk_text, babel_text;
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs tesk with its filter and gpsbabel with its own on the same GPX.
Outputs run_both(const std::string& name, const std::string& input, const std::string& tesk_filter,
             const std::string& babel_filter) {
    peer::ScratchDir dir("filters_" + name);
    dir.write("in.gpx", input);
    Outputs r;
    EXPECT_EQ(dir.run(peer::tesk_command("-i in.gpx " + tesk_filter + " -o tesk.gpx"), "tesk"), 0) << dir.read("tesk.log");
    EXPECT_EQ(dir.run("gpsbabel -t -r -w -i gpx -f in.gpx " + babel_filter + " -o gpx -F babel.gpx", "babel"), 0)
        << dir.read("babel.log");
    r.tesk_text = dir.read("tesk.gpx");
    r.babel_text = dir.read("babel.gpx");
    r.tesk = peer::gpx_track_points(r.tesk_text);
    r.babel = peer::gpx_track_points(r.babel_text);
    r.tesk_segments = count(r.tesk_text, "<trkseg>");
    r.babel_tracks = count(r.babel_text, "<trk>");
    return r;
}

void expect_same_points(const Outputs& r, double tolerance = 1e-6) {
    ASSERT_EQ(r.tesk.size(), r.babel.size());
    for (std::size_t i = 0; i < r.tesk.size(); ++i) {
        EXPECT_NEAR(r.tesk[i].latitude, r.babel[i].latitude, tolerance) << i;
        EXPECT_NEAR(r.tesk[i].longitude, r.babel[i].longitude, tolerance) << i;
        EXPECT_EQ(r.tesk[i].time, r.babel[i].time) << i;
    }
}

struct PeerCase {
    const char* name;
    const char* tesk;
    const char* babel;
    int tracks;  // the tracks both make (tesk: segments)
};

TEST(FiltersGpsbabel, SameDefinitionSamePoints) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    const PeerCase cases[] = {
        {"shift", "--time-shift=+1h30min", "-x track,move=+1h30m", 1},
        {"shift_back", "--time-shift=-00:00:20", "-x track,move=-20s", 1},
        {"split_time", "--split-track=5min", "-x track,split=5m", 2},
        {"split_distance", "--split-track=200m", "-x track,sdistance=0.2k", 2},
        {"window", "--time-window=2021-05-01T08:05:00,2021-05-01T08:20:00",
         "-x track,start=20210501080500,stop=20210501082000", 1},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outputs r = run_both(c.name, one_walk(), c.tesk, c.babel);
        expect_same_points(r);
        EXPECT_EQ(r.tesk_segments, c.tracks);
        EXPECT_EQ(r.babel_tracks, c.tracks);
    }
}

TEST(FiltersGpsbabel, MergeInTimeOrder) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    // Two walks five seconds apart: their points interleave.
    const std::string input = gpx_of(walk_gpx(30, 0, 54.3, "A") + walk_gpx(30, 5, 54.31, "B"));
    const Outputs r = run_both("merge", input, "--merge-tracks", "-x track,merge");
    expect_same_points(r);
    EXPECT_EQ(r.babel_tracks, 1);
}

TEST(FiltersGpsbabel, InterpolateByTime) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    const Outputs r = run_both("interpolate", one_walk(), "--interpolate=5s", "-x interpolate,time=5");
    // GPSBabel goes straight in degrees, tesk along the great circle: within
    // centimetres on steps of 20 m.
    expect_same_points(r, 2e-6);
    EXPECT_GT(r.tesk.size(), 250u);
}

TEST(FiltersGpsbabel, TransformTracksIntoRoutes) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    const Outputs r = run_both("transform", gpx_of(walk_gpx(50, 0, 54.3)), "--transform=rte=trk,delete",
                           "-x transform,rte=trk,del");
    EXPECT_TRUE(r.tesk.empty());
    EXPECT_TRUE(r.babel.empty());
    EXPECT_EQ(count(r.tesk_text, "<rtept "), 50);
    EXPECT_EQ(count(r.babel_text, "<rtept "), 50);
}

// Waypoints within a radius: GPSBabel takes waypoints alone and sorts them by
// distance (nosort keeps their order); tesk takes tracks too.
TEST(FiltersGpsbabel, WaypointsWithinARadius) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    std::string input = kGpxHead;
    for (int i = 0; i < 40; ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "<wpt lat=\"%.5f\" lon=\"%.5f\"><name>P%02d</name></wpt>\n", 54.3 + i * 0.0013,
                      10 + (i % 7) * 0.002, i);
        input += line;
    }
    input += "</gpx>\n";
    const Outputs r = run_both("radius", input, "--within=54.32,10.005,1.5km", "-x radius,lat=54.32,lon=10.005,distance=1.5K,nosort");
    auto names = [](const std::string& gpx) {
        std::set<std::string> out;
        for (std::size_t at = gpx.find("<wpt "); at != std::string::npos; at = gpx.find("<wpt ", at + 1)) {
            const std::size_t n = gpx.find("<name>", at);
            out.insert(gpx.substr(n + 6, gpx.find("</name>", n) - n - 6));
        }
        return out;
    };
    EXPECT_EQ(names(r.tesk_text), names(r.babel_text));
    EXPECT_GT(names(r.tesk_text).size(), 5u);
    EXPECT_LT(names(r.tesk_text).size(), 40u);
}

// The largest distance (metres, on a local plane) of a point of the input
// from the line through the points kept.
double largest_deviation(const std::vector<peer::GpxPoint>& input, const std::vector<peer::GpxPoint>& kept) {
    constexpr double kMetresPerDegree = 6371008.8 * 3.14159265358979 / 180;
    std::vector<std::size_t> at;
    for (std::size_t i = 0, j = 0; i < input.size() && j < kept.size(); ++i)
        if (input[i].latitude == kept[j].latitude && input[i].longitude == kept[j].longitude) at.push_back(i), ++j;
    EXPECT_EQ(at.size(), kept.size()) << "kept points that are not input points";
    double worst = 0;
    for (std::size_t k = 0; k + 1 < at.size(); ++k) {
        const peer::GpxPoint &a = input[at[k]], &b = input[at[k + 1]];
        const double scale = std::cos(a.latitude * 3.14159265358979 / 180);
        const double bx = (b.longitude - a.longitude) * scale, by = b.latitude - a.latitude;
        for (std::size_t i = at[k] + 1; i < at[k + 1]; ++i) {
            const double px = (input[i].longitude - a.longitude) * scale, py = input[i].latitude - a.latitude;
            const double length = bx * bx + by * by;
            const double t = length > 0 ? std::clamp((px * bx + py * by) / length, 0.0, 1.0) : 0;
            worst = std::max(worst, std::hypot(px - t * bx, py - t * by) * kMetresPerDegree);
        }
    }
    return worst;
}

// GPSBabel removes the point of least cross-track error one at a time and
// the points it drops can end further than the error from its line; tesk
// keeps Douglas-Peucker's points, never further. On this walk GPSBabel keeps
// 499 points of 2000 (5.35 m off at worst), tesk 437 (4.93 m).
TEST(FiltersGpsbabel, SimplifyByCrossTrackError) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    const std::string input = gpx_of(walk_gpx(2000, 0, 54.3));
    const Outputs r = run_both("simplify", input, "--simplify=5m", "-x simplify,crosstrack,error=0.005k");
    ASSERT_GT(r.babel.size(), 10u);
    EXPECT_LE(r.tesk.size(), r.babel.size());
    EXPECT_GT(r.tesk.size(), r.babel.size() * 8 / 10);
    const std::vector<peer::GpxPoint> all = peer::gpx_track_points(input);
    EXPECT_LE(largest_deviation(all, r.tesk), 5.0);
    EXPECT_GT(largest_deviation(all, r.babel), largest_deviation(all, r.tesk));

    // To a count both keep exactly that many, the ends among them.
    const Outputs counted = run_both("simplify_count", input, "--simplify=150", "-x simplify,count=150");
    EXPECT_EQ(counted.tesk.size(), 150u);
    EXPECT_EQ(counted.babel.size(), 150u);
    ASSERT_FALSE(counted.tesk.empty());
    EXPECT_EQ(counted.tesk.front().time, all.front().time);
    EXPECT_EQ(counted.tesk.back().time, all.back().time);
}

}  // namespace
}  // namespace tesk
