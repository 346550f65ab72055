/*
 * Drives the global current record through the push functions and checks what lands in the shared
 * stores: one semicolon-separated text per waypoint, proximity point, icon, track point or route
 * point. Tracks have a second path, a temporary file that is opened, written by the same
 * push_track, rewound, read with TrackTempReader until it returns false, and released. Two tests
 * run past the limits, which end the process with exit status 3, so those pushes run in child
 * processes. Since the record and the stores outlive a test, the fixture resets both before each
 * one.
 */
#include "store/stores.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/io.h"
#include "store/record.h"
#include "support/scratch_dir.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

class StoresTest : public ::testing::Test {
protected:
    // The reset comes first because it would wipe the values set after it. Both coordinates are
    // exact in binary, so the six printed decimals are exactly 47.500000 and 122.250000.
    void SetUp() override {
        reset_run_for_test();
        current.record_name = "W;0;NAME;A COMMENT";
        current.date_text = "Wed May 28 19:44:04 1997";
        current.latitude = 47.5;
        current.longitude = -122.25;
        current.lat_hemisphere = 'N';
        current.lon_hemisphere = 'W';
    }
};

// The distinct values show which field lands where: after the coordinates, 18 and 1 are symbol and
// display, 255 the class, FAC the facility, and the closing 7 and 3 are sa6_value and color.
TEST_F(StoresTest, WaypointLayout) {
    current.symbol = 18;
    current.display = 1;
    current.waypoint_class = 255;
    current.facility = "FAC";
    current.sa6_value = 7;
    current.color = 3;
    push_waypoint(current, stores);
    ASSERT_EQ(stores.waypoint_count(), 1);
    EXPECT_EQ(stores.waypoint(1),
              "W;0;NAME;A COMMENT;Wed May 28 19:44:04 1997!47.500000;-122.250000;0;0;0;0;2;2;18;1;0;255;FAC;;;;7;3;");
}

TEST_F(StoresTest, WaypointSignsFollowTheHemisphereLetters) {
    current.latitude = -47.5;  // unsigned number with an 'N' letter wins
    current.lat_hemisphere = 'N';
    // The number gives only the size and the letter gives the sign: 122.25 with 'W' is stored as
    // -122.250000, just as -47.5 with 'N' becomes 47.500000.
    current.longitude = 122.25;
    current.lon_hemisphere = 'W';
    push_waypoint(current, stores);
    EXPECT_NE(stores.waypoint(1).find("!47.500000;-122.250000;"), std::string::npos);
}

TEST_F(StoresTest, SpwExtensionOnlyForSpwIdents) {
    current.spw_ident = "LINKED";
    current.spw_flag = 0;
    push_waypoint(current, stores);
    // The last five characters are the closing sa6_value and color, both 0. The ident is already
    // set here, so its absence shows that a filled spw_ident alone does not add the extension.
    EXPECT_EQ(stores.waypoint(1).substr(stores.waypoint(1).size() - 5), ";0;0;");
    current.spw_flag = 1;
    current.record_name = "W;105;SPW001;";
    push_waypoint(current, stores);
    EXPECT_EQ(stores.waypoint(2).substr(stores.waypoint(2).size() - 12), ";0;0;LINKED;");
}

TEST_F(StoresTest, RoutePointLayoutAndRouteName) {
    current.route_name = "MY ROUTE";
    current.route_line_color = 1;
    current.route_line_width = 2;
    stores.route_number = 5;
    push_route(current, stores);
    // Routes are addressed by route number and then by point, counted from 1. The 1;2 after the
    // empty fields are the line colour and width.
    EXPECT_EQ(stores.routes.point(5, 1),
              "W;0;NAME;A COMMENT;MY ROUTE;Wed May 28 19:44:04 1997!47.500000;-122.250000;0;0;0;0;2;2;0;0;0;0;;;;;1;2;0;0;0;");
    EXPECT_EQ(current.record_name, "W;0;NAME;A COMMENT;MY ROUTE");  // the first point carries the name

    // The name has to be set again, since push_route appended the route name to the record itself
    // when it stored the first point.
    current.record_name = "W;106;SPW1;C";
    current.spw_flag = 1;
    current.spw_ident = "ID";
    current.spw_link = "LK";
    current.waypoint_class = 3;
    current.subclass[12] = 9;
    push_route(current, stores);
    const std::string& second = stores.routes.point(5, 2);
    EXPECT_EQ(second.substr(0, 13), "W;106;SPW1;C;");
    // After the ident and link come the class, 3, and then the subclass values in index order:
    // twelve zeros for subclass[0] to subclass[11], and the 9 set in subclass[12].
    EXPECT_NE(second.find(";1;2;0;0;0;ID;LK;3;0;0;0;0;0;0;0;0;0;0;0;0;9;"), std::string::npos) << second;
}

TEST_F(StoresTest, RouteNumbersStartAndRestartRoutes) {
    auto push_to = [](int route) {
        // Each push gets a fresh name, because storing the first point of a route changes
        // record_name.
        current.record_name = "W;0;P" + std::to_string(route) + ";";
        stores.route_number = route;
        push_route(current, stores);
    };
    push_to(5);
    push_to(5);
    push_to(5);
    // The index is the number of the point stored last, not of the next free one: three pushes
    // leave it at 3, and the first push to another route leaves it at 1.
    EXPECT_EQ(stores.route_point_index, 3);
    push_to(6);
    EXPECT_EQ(stores.route_point_index, 1);
    push_to(5);  // route 5 again after route 6: it starts afresh
    EXPECT_FALSE(stores.routes.point(5, 1).empty());
    EXPECT_TRUE(stores.routes.point(5, 2).empty());
    EXPECT_TRUE(stores.routes.point(5, 3).empty());

    stores.route_point_index = -7;  // a negative index starts the route, never writes outside it
    push_route(current, stores);
    EXPECT_EQ(stores.route_point_index, 1);

    stores.route_point_index = 0;  // readers restart a route this way too
    stores.route_number = 6;
    // With the previous number equal to the current one, no change of number can cause the
    // restart, so the zero index alone must do it.
    stores.previous_route_number = 6;
    push_route(current, stores);
    EXPECT_EQ(stores.route_point_index, 1);
}

TEST_F(StoresTest, ProximityTrackAndIconLayouts) {
    current.record_name = "P;0;PROX;";
    // 250.5 is exact in a float, so it prints as 250.500000 with no rounding digits.
    current.proximity_distance = 250.5f;
    current.symbol = 18;
    current.display = 1;
    push_proximity(current, stores);
    EXPECT_EQ(stores.proximity(1),
              "P;0;PROX;;Wed May 28 19:44:04 1997!47.500000;-122.250000;250.500000;1;0;0;0;0;0;18;1;0;");

    current.record_name = "N;0;;";
    // The hemisphere letter is still 'N' from SetUp. A waypoint would be stored as 1.25 here,
    // while the track keeps -1.25.
    current.latitude = -1.25;  // tracks keep the sign as it is
    push_track(current, stores);
    // The tracks are read as a plain vector from 0, whereas waypoint(), proximity() and icon()
    // count from 1. The date stands at the end of a track text instead of before the '!'.
    EXPECT_EQ(stores.tracks[0], "N;0;;!-1.250000;-122.250000;0;1;0;Wed May 28 19:44:04 1997;");

    current.record_name = "I;0;;";
    current.symbol = 12;
    current.object_color = 4;
    push_icon(current, stores);
    // An icon text holds no date, and its last value, the object colour, has no semicolon after
    // it.
    EXPECT_EQ(stores.icon(1), "I;0;;!-1.250000;-122.250000;12;4");
}

using StoresDeathTest = StoresTest;

// EXPECT_EXIT runs each block in a child process, so every block starts from the state left by
// SetUp and no pushes pile up in the parent. It can match only standard error, which is why the
// wording is checked in the next test. The loops run to i <= capacity, one push more than fits.
TEST_F(StoresDeathTest, OverflowsEndTheRunWithTheirMessage) {
    EXPECT_EXIT(
        {
            for (long i = 0; i <= kWaypointCapacity; ++i) push_waypoint(current, stores);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            for (long i = 0; i <= kProximityCapacity; ++i) push_proximity(current, stores);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            for (long i = 0; i <= kIconCapacity; ++i) push_icon(current, stores);
        },
        ::testing::ExitedWithCode(3), "");
    // The limit belongs to the native text format, not to the store: push_route takes the points,
    // and check_native_route_point is what ends the run.
    EXPECT_EXIT(
        {
            stores.route_number = 1;
            for (int i = 0; i < kRoutePointSlots; ++i) push_route(current, stores);
            check_native_route_point(stores);
        },
        ::testing::ExitedWithCode(3), "");
    // No point is pushed here: the route number alone is enough for the check to refuse it. The
    // store itself accepts higher numbers, such as the 250 used further down.
    EXPECT_EXIT(
        {
            stores.route_number = 100;
            check_native_route_point(stores);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            stores.route_number = -1;  // a negative number is refused, not stored outside the table
            push_route(current, stores);
        },
        ::testing::ExitedWithCode(3), "");
    // With track_limit_fixed set, the fourth point ends the run. Without it, the same limit of 3
    // only moves the track to the temporary file.
    EXPECT_EXIT(
        {
            stores.track_limit = 3;
            stores.track_limit_fixed = true;
            for (int i = 0; i < 4; ++i) push_track(current, stores);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(StoresDeathTest, OverflowMessagesGoToStandardOutput) {
    // The exact texts, one capacity past each limit.
    struct Case {
        const char* message;
        // The lambdas capture nothing, which lets them convert to a plain function pointer. They
        // reach current and stores as globals.
        void (*overflow)();
    };
    const Case cases[] = {
        {"Too many waypoints read\n"
         "At most 65500 waypoints fit in one run: split the input and convert the parts in separate runs\n",
         [] { for (long i = 0; i <= kWaypointCapacity; ++i) push_waypoint(current, stores); }},
        {"Too many Proximity waypoints read\n",
         [] { for (long i = 0; i <= kProximityCapacity; ++i) push_proximity(current, stores); }},
        {"Too many track points read\n", [] { for (long i = 0; i <= kIconCapacity; ++i) push_icon(current, stores); }},
        {"Too many track points read\n"
         "Without -f (or with -f 0) any number of track points is stored (in a temporary file)\n",
         [] {
             stores.track_limit = 3;
             stores.track_limit_fixed = true;
             for (int i = 0; i < 4; ++i) push_track(current, stores);
         }},
        {"Too many Route points\nA route of a native text file holds at most 99 points: split it into shorter routes\n",
         [] {
             stores.route_number = 0;
             for (int i = 0; i < kRoutePointSlots; ++i) push_route(current, stores);
             check_native_route_point(stores);
         }},
        {"Too many routes read\n", [] { stores.route_number = 100; check_native_route_point(stores); }},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        // The overflow ends the process, so it runs in a fork. The child inherits the captured
        // standard output, and the parent's stores stay unchanged for the next case.
        pid_t pid = fork();
        if (pid == 0) c.overflow();
        int status = 0;
        // Waiting comes before the captured text is fetched, so that the child has exited and all
        // its output has arrived.
        waitpid(pid, &status, 0);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_EQ(out, c.message);
    }
}

TEST_F(StoresTest, TempFileHoldsAnyNumberOfTrackPointsUnderNoName) {
    ScratchDir tmp("store");
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    const auto cwd_before = std::filesystem::current_path();

    ASSERT_TRUE(open_track_temp_file(stores));
    // With the file already open and a limit of 0, the points go straight to the file and the
    // vector stays empty.
    stores.track_limit = 0;
    current.record_name = "T;0;;";
    // 70,000 is more than a 16-bit counter can hold (65,535), so a count that wrapped would show.
    for (int i = 0; i < 70000; ++i) push_track(current, stores);
    EXPECT_EQ(stores.track_count, 70000);
    EXPECT_TRUE(stores.tracks.empty());
    // The file is private: no name for another run or user to open or share.
    EXPECT_EQ(tmp.listing(), "");
    // Writing and reading share one stream, so it must be put back to the start before the reader
    // takes its first record.
    ASSERT_TRUE(rewind_track_temp_file(stores));
    TrackTempReader reader;
    TrackTempRecord record;
    long records = 0;
    while (reader.next(stores.track_temp_file, record)) ++records;
    EXPECT_EQ(records, 70000);
    release_track_temp_file();
    EXPECT_EQ(stores.track_temp_file, nullptr);
    EXPECT_EQ(std::filesystem::current_path(), cwd_before);

    // A temporary directory that cannot be written: no temp file, the caller
    // keeps the tracks in memory.
    ScopedEnv missing("TMPDIR", (tmp.path() / "missing").string());
    EXPECT_FALSE(open_track_temp_file(stores));
}

TEST_F(StoresTest, TrackOutgrowingMemoryMovesToTheTempFileInOrder) {
    ScratchDir tmp("store");
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    stores.track_limit = 3;
    // Two segments: N T T | N T T; the move happens at the fourth point.
    for (int i = 0; i < 6; ++i) {
        // A name starting with N opens a segment, here at i = 0 and i = 3.
        current.record_name = i % 3 == 0 ? "N;0;;" : "T;0;;";
        // The latitude doubles as the point's sequence number, so a point lost or swapped during
        // the move shows in the list read back.
        current.latitude = i;
        push_track(current, stores);
    }
    EXPECT_EQ(stores.track_count, 6);
    EXPECT_TRUE(stores.tracks.empty());
    EXPECT_TRUE(stores.tracks_in_file());
    // The first segment was counted while its points were still in memory and the second begins
    // with the move, so both counts must survive it.
    EXPECT_EQ(stores.temp_file_segments, (std::vector<long long>{3, 3}));
    ASSERT_TRUE(rewind_track_temp_file(stores));
    TrackTempReader reader;
    TrackTempRecord record;
    std::string letters;
    std::vector<double> latitudes;
    while (reader.next(stores.track_temp_file, record)) {
        // append_text adds to the string it is given, so each record needs an empty one.
        std::string line;
        record.append_text(line);
        letters += line[0];
        // The latitude starts right after the '!', and stod stops at the semicolon that follows
        // it.
        latitudes.push_back(std::stod(line.substr(line.find('!') + 1)));
    }
    EXPECT_EQ(letters, "NTTNTT");
    EXPECT_EQ(latitudes, (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

// The temp file is read in large blocks: records across a block's end, a
// text record larger than a block and a file cut short in a record must
// read as the records written, the last one given staying readable.
TEST_F(StoresTest, TempFileReadsInBlocksAsWritten) {
    ScratchDir tmp("store");
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    ASSERT_TRUE(open_track_temp_file(stores));
    stores.track_limit = 0;
    std::vector<std::string> written;
    auto push = [&](int i) {
        current.record_name = i % 1000 == 0 ? "N;0;;" : "T;0;;";
        current.latitude = i * 1e-4;
        // Descriptions of 0 to 36 bytes make the record sizes vary, so block ends fall at many
        // different places within a record.
        current.extras.description = std::string(static_cast<std::size_t>(i % 37), 'd');
        // The expected text is encoded from the same record just before it is pushed, so written
        // holds the points in file order.
        written.push_back(encode_track_point(current));
        push_track(current, stores);
    };
    for (int i = 0; i < 9000; ++i) push(i);
    // Three lines of 100,000 bytes in one text record.
    const std::string long_line(100000, 'x');
    // One write carries three lines joined by newlines, with none after the last. The reader must
    // give them back as three records, so written grows by three.
    std::string text = "T;0;;!1.0;2.0;" + long_line + "\nT;0;;!3.0;4.0;" + long_line + "\nT;0;;!5.0;6.0;" + long_line;
    write_track_temp_record(stores, text);
    for (const char* start : {"T;0;;!1.0;2.0;", "T;0;;!3.0;4.0;", "T;0;;!5.0;6.0;"}) written.push_back(start + long_line);
    for (int i = 9000; i < 12000; ++i) push(i);

    auto read_all = [&](std::size_t expected) {
        EXPECT_TRUE(rewind_track_temp_file(stores));
        TrackTempReader reader;
        TrackTempRecord record;
        std::vector<std::string> texts;
        while (reader.next(stores.track_temp_file, record)) {
            texts.emplace_back();
            record.append_text(texts.back());
        }
        EXPECT_EQ(texts.size(), expected);
        // The last record given is still there after the read that failed.
        std::string last;
        record.append_text(last);
        EXPECT_EQ(last, texts.empty() ? "" : texts.back());
        return texts;
    };
    const std::vector<std::string> texts = read_all(written.size());
    // The sizes must agree before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(texts.size(), written.size());
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(texts[i], written[i]) << i;

    // Cut in the middle of the last record: every record before it reads.
    std::fseek(stores.track_temp_file, 0, SEEK_END);
    const long size = std::ftell(stores.track_temp_file);
    // The three bytes come off the last of 12,003 records. The reader must then give 12,002 and
    // leave out the partial one.
    ASSERT_EQ(ftruncate(fileno(stores.track_temp_file), size - 3), 0);
    read_all(written.size() - 1);
    release_track_temp_file();
}

TEST_F(StoresTest, RoutesOfAnyNumberAndLength) {
    current.route_name = "LONG";
    stores.route_number = 250;
    for (int i = 0; i < 1500; ++i) {
        current.record_name = "W;0;P" + std::to_string(i) + ";";
        push_route(current, stores);
    }
    current.route_name = "SHORT";
    stores.route_number = 3;
    current.record_name = "W;0;S;";
    push_route(current, stores);
    const StoredRoute* route = stores.routes.find(250);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->point_count(), 1500);
    // rfind with position 0 tests for a prefix only. The empty field after P0 is the comment, and
    // the route name follows it.
    EXPECT_EQ(route->point(1).rfind("W;0;P0;;LONG;", 0), 0u);
    EXPECT_EQ(route->point(1500).rfind("W;0;P1499;;", 0), 0u);
    // In ascending number, whatever the order of reading.
    std::vector<int> numbers;
    for (const StoredRoute& r : stores.routes) numbers.push_back(r.number);
    EXPECT_EQ(numbers, (std::vector<int>{3, 250}));
    // The result is one above the highest number in use (250 + 1), although lower numbers such as
    // 4 are unused too.
    EXPECT_EQ(first_free_route_number(stores), 251);
}

}  // namespace
}  // namespace tesk
