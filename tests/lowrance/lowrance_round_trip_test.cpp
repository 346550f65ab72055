// The upload cases send a store to the simulator, which saves what it
// received; the download cases read that back from the same unit. Their
// expected texts, which those cases hold tesk to, must give back the store
// uploaded: the same waypoints (names, times, positions within the metre the
// receivers' coordinates keep), routes, icons and trails. Comments do not
// travel (the receivers have none), trail points come back with the time of
// the download, and a trail longer than the unit's buffer comes back cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_state.h"
#include "text/text_reader.h"
#include "text/text_writer.h"
#include "support/test_session.h"

namespace tesk {
namespace {

struct Place {
    std::string name;
    double latitude = 0, longitude = 0;
    std::string date;
    int symbol = 0;
};

struct Store {
    std::vector<Place> waypoints;  // route points included, as the reader stores them
    struct Route {
        int number;
        std::string name;
        std::vector<std::string> points;
    };
    std::vector<Route> routes;
    std::vector<Place> icons;
    std::vector<std::vector<Place>> tracks;
};

Store read_store(Stores& stores, const std::string& path) {
    reset_run_for_test();
    Store s;
    run.input_file = std::fopen(path.c_str(), "rb");
    if (!run.input_file) {
        ADD_FAILURE() << "cannot read " << path;
        return s;
    }
    read_text_file(test_session());
    std::fclose(run.input_file);
    run.input_file = nullptr;
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(i, DecodeKind::waypoint, DecodeShift::none);
        s.waypoints.push_back({current.ident, current.latitude, current.longitude, current.date_text, current.symbol});
    }
    for (int r = 1; r < kRouteNumbers; ++r) {
        std::vector<std::string> points;
        std::string name;
        for (int i = 1; i <= kRoutePointSlots; ++i) {
            const std::string& line = stores.routes.point(r, i);
            if (line.empty()) continue;
            decode_record(r, points.empty() ? DecodeKind::first_route_point : DecodeKind::route_point, DecodeShift::none, &line);
            if (points.empty()) name = current.route_name;
            points.push_back(current.ident);
        }
        if (!points.empty()) s.routes.push_back({r, name, points});
    }
    for (long i = 1; i <= stores.icon_count(); ++i) {
        decode_icon(i, false);
        s.icons.push_back({"", current.latitude, current.longitude, "", current.symbol});
    }
    count_track_segments();
    long long index = 1;
    for (long long k = 1; k <= stores.segment_count; ++k) {
        std::vector<Place> points;
        for (long long n = 0; n < stores.segment_lengths[k]; ++n, ++index) {
            decode_track_point(index, false);
            points.push_back({"", current.latitude, current.longitude, "", 0});
        }
        s.tracks.push_back(points);
    }
    reset_run_for_test();
    return s;
}

// A position within the 1 m the receivers' whole-metre coordinates keep
// (and the 0.0001 minute of the text), in degrees.
bool near(const Place& a, const Place& b) {
    return std::fabs(a.latitude - b.latitude) < 2e-5 && std::fabs(a.longitude - b.longitude) < 2e-5;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string case_file(const std::string& name) { return std::string(TESK_TEST_DATA) + "/cli/cases/" + name; }

void expect_same_places(const std::vector<Place>& sent, const std::vector<Place>& back, bool with_names) {
    ASSERT_EQ(sent.size(), back.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_TRUE(near(sent[i], back[i])) << i << ": " << sent[i].latitude << "," << sent[i].longitude << " came back as "
                                            << back[i].latitude << "," << back[i].longitude;
        if (!with_names) continue;
        EXPECT_EQ(sent[i].name, back[i].name);
        EXPECT_EQ(sent[i].date, back[i].date) << sent[i].name;
    }
}

// Every point sent comes back, in order; points between them are those the
// upload put on the straight line of a jump too long for one delta.
void expect_points_in_order(const std::vector<Place>& sent, const std::vector<Place>& back, std::size_t inserted) {
    EXPECT_EQ(back.size(), sent.size() + inserted);
    std::size_t j = 0;
    for (const Place& p : sent) {
        while (j < back.size() && !near(p, back[j])) ++j;
        ASSERT_LT(j, back.size()) << "point " << p.latitude << "," << p.longitude << " did not come back";
        ++j;
    }
}

struct RoundTrip {
    const char* upload;
    const char* download;
    const char* input;
    bool memory;
};

TEST(LowrRoundTrip, DownloadsGiveBackTheStoreUploaded) {
    const RoundTrip trips[] = {
        {"lowrance_upload_memory_trails", "lowrance_download_memory_trails", "store.txt", true},
        {"lowrance_upload_origin_trails", "lowrance_download_origin_trails", "store.txt", false},
    };
    for (const RoundTrip& t : trips) {
        SCOPED_TRACE(t.upload);
        const Store sent = read_store(stores, case_file(t.upload) + "/in/" + t.input);
        const Store back = read_store(stores, case_file(t.download) + "/expect/stdout");

        // Each side holds route points as waypoints too, and a waypoint that
        // is also a route point is written only in its route: the waypoints
        // by name.
        auto by_name = [](std::vector<Place> v) {
            std::stable_sort(v.begin(), v.end(), [](const Place& a, const Place& b) { return a.name < b.name; });
            v.erase(std::unique(v.begin(), v.end(), [](const Place& a, const Place& b) { return a.name == b.name; }),
                    v.end());
            return v;
        };
        expect_same_places(by_name(sent.waypoints), by_name(back.waypoints), true);

        ASSERT_EQ(sent.routes.size(), back.routes.size());
        for (std::size_t r = 0; r < sent.routes.size(); ++r) {
            EXPECT_EQ(sent.routes[r].number, back.routes[r].number);
            EXPECT_EQ(upper(sent.routes[r].name), back.routes[r].name);
            EXPECT_EQ(sent.routes[r].points, back.routes[r].points);
        }

        expect_same_places(sent.icons, back.icons, false);
        ASSERT_EQ(sent.icons.size(), back.icons.size());
        for (std::size_t i = 0; i < sent.icons.size(); ++i) EXPECT_EQ(sent.icons[i].symbol, back.icons[i].symbol);

        ASSERT_EQ(sent.tracks.size(), 2u);
        ASSERT_EQ(back.tracks.size(), 2u);
        expect_same_places(sent.tracks[0], back.tracks[0], false);
        if (t.memory) {
            // 100 points and a jump split in 7 more deltas, in a buffer of 79:
            // the first 80 points come back, the 50 before the jump as sent.
            ASSERT_EQ(back.tracks[1].size(), 80u);
            for (std::size_t i = 0; i < 50; ++i) EXPECT_TRUE(near(sent.tracks[1][i], back.tracks[1][i])) << i;
        } else {
            expect_points_in_order(sent.tracks[1], back.tracks[1], 7);
        }
    }
}

TEST(LowrRoundTrip, ShortTrailsComeBackAsSent) {
    const Store sent = read_store(stores, case_file("lowrance_upload_memory_trails_short") + "/in/tracks.txt");
    const Store back = read_store(stores, case_file("lowrance_download_memory_trails_short") + "/expect/stdout");
    ASSERT_EQ(sent.tracks.size(), 2u);
    EXPECT_EQ(sent.tracks[0].size(), 1u);  // nothing sent, trail 1 stays empty
    ASSERT_EQ(back.tracks.size(), 1u);
    expect_same_places(sent.tracks[1], back.tracks[0], false);
}

}  // namespace
}  // namespace tesk
