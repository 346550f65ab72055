/*
 * Fills the global stores through small helpers, writes them to a Street Atlas file in the
 * temporary directory and compares what a test-side parser finds in it. The helpers prepare
 * current and push it into a store, so a field that a helper does not set carries over from
 * earlier calls. The fixture's write() sets the output name and counts segments and route points
 * before the writer runs, because the writer builds on them. Item numbers, the colour cycle and
 * the header template go on from file to file, so several writes in one test affect each other
 * until the run is reset.
 */
#include "streetatlas/sa_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "base/io.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "base/text_helpers.h"
#include "support/test_session.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "streetatlas/sa_bytes.h"
#include "streetatlas/sa_format.h"
#include "streetatlas/sa_reader.h"
#include "support/test_state.h"

namespace tesk {
namespace {

using sa_test::SaFile;

// Stored with each point that set_point prepares; the .SA3 track labels show it when date labels
// are on.
constexpr const char* kDate = "Sat Jan 01 12:00:00 2000";

// Prepares the fields common to all record types without storing anything. The name must already
// carry its type letter and separators. set_hemispheres takes the whole record, so it comes after
// the coordinates. Symbol 18 is the waypoint dot, which the writer turns into object 46.
void set_point(const std::string& name, double lat, double lon) {
    current.record_name = name;
    current.date_text = kDate;
    current.latitude = lat;
    current.longitude = lon;
    set_hemispheres(current);
    current.symbol = 18;
}

// Display and mask are set on every call, so the mask of an earlier point does not reach this one.
void add_waypoint(const char* ident, const char* comment, double lat, double lon, int display = 1, int mask = 0) {
    current.record_type = 'W';
    set_point(format_text("W;0;%s;%s", ident, comment), lat, lon);
    current.display = static_cast<int16_t>(display);
    current.sa_text_mask = static_cast<int16_t>(mask);
    push_waypoint(current, stores);
}

// The route number has to be set before the push, which appends the point to that route: the first
// call fills slot 1, the next slot 2. Mask and route name fall back to 0 and empty, so a name is
// given with the point that should carry it.
void add_route_point(int route, const char* ident, const char* comment, double lat, double lon,
                     const char* route_name = "", int mask = 0) {
    current.record_type = 'W';
    set_point(format_text("W;0;%s;%s", ident, comment), lat, lon);
    current.display = 1;
    current.sa_text_mask = static_cast<int16_t>(mask);
    current.route_name = route_name;
    stores.route_number = route;
    push_route(current, stores);
}

// N opens a segment and T continues it. The colour matters on the opening point:
// TrackSegmentsAndColourCycling gives the continuations 0 and still expects the whole line in
// colour 2.
void add_track_point(bool segment_start, double lat, double lon, int colour = 0) {
    set_point(segment_start ? "N;0;;" : "T;0;;", lat, lon);
    current.track_line_color = static_cast<int16_t>(colour);
    push_track(current, stores);
}

// The record has no ident; the label "Icon" comes from the writer.
void add_icon(double lat, double lon) {
    current.record_type = 'I';
    set_point("I;0;;", lat, lon);
    push_icon(current, stores);
}

void add_proximity(double lat, double lon, float metres) {
    current.record_type = 'P';
    set_point("P;0;NEAR;", lat, lon);
    current.proximity_distance = metres;
    push_proximity(current, stores);
}

class SaWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        // The process id keeps test runs of other builds from sharing the files.
        path_ = ::testing::TempDir() + "sa_writer_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // Tries all four extensions whatever the test wrote. Removing a file that does not exist
    // merely fails, and the result is ignored.
    void TearDown() override {
        for (const char* ext : {".sa3", ".sa4", ".sa5", ".sa6"}) std::remove((path_ + ext).c_str());
    }

    // The enumerator's value serves as the digit of the extension, so it has to match the list in
    // TearDown for the files to be removed.
    std::string name(SaKind kind) const { return path_ + ".sa" + std::to_string(static_cast<int>(kind)); }

    // Writes the store as the dispatch does and parses the file.
    SaFile write(SaKind kind) {
        // The name and both counts must be in place before write_street_atlas. Its messages are
        // kept in err_ for tests that look at them. Writing the same kind again replaces the
        // earlier file.
        run.current_output_name = name(kind);
        if (stores.track_count != 0) count_track_segments(stores);
        count_route_points(stores);
        testing::internal::CaptureStderr();
        write_street_atlas(current, stores, kind);
        err_ = testing::internal::GetCapturedStderr();
        SaFile f = sa_test::parse_sa(sa_test::read_file_bytes(name(kind)), static_cast<int>(kind));
        // GoogleTest's ASSERT macros need a function returning void, so a failed parse does not
        // stop here. Callers should check the number of items before indexing them.
        EXPECT_TRUE(f.ok);
        return f;
    }
    // Lines and circles are left out, so the list can be compared without regard to drawn items.
    std::vector<std::string> labels(const SaFile& f) {
        std::vector<std::string> out;
        for (const auto& item : f.items)
            if (item.code == kSaSymbol) out.push_back(item.label);
        return out;
    }

    std::string path_;
    std::string err_;
};

TEST_F(SaWriterTest, WaypointLabelsFollowTheTextMaskAndMinusN) {
    struct Case {
        int mask;
        bool no_names;
        const char* label;
    };
    // Bit 1 drops the comment and bit 4 the display. An empty field keeps its separator while
    // something follows it: mask 1 gives "ABC;;1", but 5 = 1 + 4 leaves plain "ABC". Without names
    // the item stays and its label is empty.
    const Case cases[] = {
        {0, false, "ABC;XYZ;1"}, {1, false, "ABC;;1"}, {5, false, "ABC"},   {4, false, "ABC;XYZ"},
        {2, false, "ABC;XYZ;1"},  // bits 2, 8 and 16 are for route points only
        {0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        reset_run_for_test();
        settings.sa_no_names = c.no_names;
        add_waypoint("ABC", "XYZ", 40, -105, 1, c.mask);
        const SaFile f = write(SaKind::sa4);
        ASSERT_EQ(f.items.size(), 1u);
        EXPECT_EQ(f.items[0].label, c.label);
        EXPECT_EQ(f.items[0].object, 46);
        EXPECT_EQ(f.items[0].flags, 0x8000);
    }
}

TEST_F(SaWriterTest, RoutePointsAreLabelledAndDrawn) {
    struct Case {
        int mask;
        const char* first;
    };
    // For route points bit 2 drops the comment, 4 the display, 8 the route name and 16 the
    // (route:point) prefix. With 4 the display's separator stays, because the route name follows.
    const Case cases[] = {{0, "(05:01)A;CA;1;MY ROUTE"},
                          {2, "(05:01)A;;1;MY ROUTE"},
                          {4, "(05:01)A;CA;;MY ROUTE"},
                          {8, "(05:01)A;CA;1"},
                          {16, "A;CA;1;MY ROUTE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        reset_run_for_test();
        // Set before the points are stored; it comes back as the first attribute of the drawn
        // line.
        current.route_line_color = 3;
        // Just the first point gets the mask and the name, so the other two labels are the same in
        // every case.
        add_route_point(5, "A", "CA", 40, -105, "MY ROUTE", c.mask);
        add_route_point(5, "B", "", 40.5, -104.5);
        add_route_point(5, "C", "", 41, -104);
        const SaFile f = write(SaKind::sa4);
        ASSERT_EQ(f.items.size(), 4u);
        EXPECT_EQ(labels(f), (std::vector<std::string>{c.first, "(05:02)B;;1", "(05:03)C;;1"}));
        EXPECT_EQ(f.items[3].code, kSaLine);
        ASSERT_EQ(f.items[3].points.size(), 3u);
        EXPECT_NEAR(f.items[3].points[2].second, -104, 1e-6);
        EXPECT_EQ(f.items[3].attributes, (std::vector<int16_t>{3, 1, 0}));
    }
    // .SA3 files draw no lines.
    EXPECT_EQ(write(SaKind::sa3).items.size(), 3u);
}

TEST_F(SaWriterTest, RouteZeroIsLabelledAsRouteZero) {
    add_route_point(0, "HOME", "", 40, -105);
    add_route_point(0, "CAMP", "", 41, -104);
    add_route_point(7, "LAST", "", 42, -103);  // the route state now says route 7
    EXPECT_EQ(labels(write(SaKind::sa3)), (std::vector<std::string>{"(00:01)HOME;;1", "(00:02)CAMP;;1", "(07:01)LAST;;1"}));
}

TEST_F(SaWriterTest, RouteZeroAsSa5) {
    // HOME and CAMP are the ends; the two points called S0000 between them become vias. Latitudes
    // run from 40.1 to 40.4 in travel order.
    for (int i = 1; i <= 4; ++i)
        add_route_point(0, i == 1 ? "HOME" : i == 4 ? "CAMP" : "S0000", i == 4 ? "END" : "", 40 + i * 0.1, -105,
                        i == 1 ? "TRIP" : "");
    const SaFile f = write(SaKind::sa5);
    ASSERT_EQ(f.items.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.items[i].code, kSaSymbol);
    EXPECT_EQ(f.items[4].code, kSaLine);
    EXPECT_EQ(f.items[4].points.size(), 4u);
    ASSERT_TRUE(f.has_route);
    EXPECT_EQ(f.route_name, "TRIP");
    ASSERT_EQ(f.section.size(), 4u);
    // The section lists start, end and then the vias, so the latitudes appear as 40.1, 40.4, 40.2,
    // 40.3. RouteSection in the reader tests undoes this order.
    EXPECT_EQ(f.section[0].label, "HOME;;");
    EXPECT_NEAR(f.section[0].lat, 40.1, 1e-6);
    EXPECT_EQ(f.section[1].label, "CAMP;END;");
    EXPECT_NEAR(f.section[1].lat, 40.4, 1e-6);
    EXPECT_NEAR(f.section[2].lat, 40.2, 1e-6);
    EXPECT_NEAR(f.section[3].lat, 40.3, 1e-6);
    EXPECT_EQ(static_cast<uint8_t>(f.section_header[40]), 0x7E);
    EXPECT_EQ(static_cast<uint8_t>(f.section_header[41]), 0x8E);
    // The length is given because the text contains null bytes, at the first of which a plain
    // literal would end.
    EXPECT_EQ(f.rest, std::string("\xB1\x7F\x39\x05\0\0\0\0\0", 9));
}

TEST_F(SaWriterTest, ViaPointsCarryTheirSa6Value) {
    add_route_point(0, "A", "", 40, -105, "");
    // The value is stored with the point that is pushed next, so it must return to 0 before C. B
    // is the via and therefore comes third in the section, behind both ends.
    current.sa6_value = 77;
    add_route_point(0, "B", "", 40.5, -104.5);
    current.sa6_value = 0;
    add_route_point(0, "C", "", 41, -104);
    const SaFile f = write(SaKind::sa6);
    ASSERT_EQ(f.section.size(), 3u);
    EXPECT_EQ(f.route_name, " ");  // a route without a name
    EXPECT_EQ(f.section[2].sa6_value, 77);
    EXPECT_EQ(f.section[0].sa6_value, 0);
    // The via record holds the sum of its two coordinate words.
    sa_test::Cursor c(f.section[2].record);
    // Declarators are evaluated from left to right, so the longitude word is read first. The two
    // words after the latitude are skipped to reach the sum.
    const uint32_t lon = c.u32(), lat = c.u32();
    c.u32();
    c.u32();
    EXPECT_EQ(c.u32(), lon + lat);
    EXPECT_EQ(f.rest, std::string(8, '\0') + std::string("\xB1\x7F\x39\x05\0\0\0\0\0", 9));
}

TEST_F(SaWriterTest, RouteSlotsNeedNotBeContiguous) {
    add_route_point(0, "A", "", 40, -105);
    add_route_point(0, "B", "", 40.1, -105);
    // Slot 5 gets a copy of B renamed to E, leaving 3 and 4 empty. The end of the route is then
    // the last filled slot, not the slot equal to the number of points.
    stores.routes.set_point(0, 5, stores.routes.point(0, 2));
    std::string e = stores.routes.point(0, 5);
    stores.routes.set_point(0, 5, e.replace(e.find(";B;"), 3, ";E;"));
    const SaFile f = write(SaKind::sa4);
    // Labels show the slot number, so E is point 05 although it is the third one written.
    EXPECT_EQ(labels(f), (std::vector<std::string>{"(00:01)A;;1", "(00:02)B;;1", "(00:05)E;;1"}));
    ASSERT_EQ(f.section.size(), 3u);
    EXPECT_EQ(f.section[1].label, "E;;");
    EXPECT_EQ(f.section[2].label, "B;;");
}

TEST_F(SaWriterTest, IconsAreWrittenAsIconsAndReadBackAsIcons) {
    add_icon(40, -105);
    const SaFile f = write(SaKind::sa4);
    ASSERT_EQ(f.items.size(), 1u);
    EXPECT_EQ(f.items[0].label, "Icon");
    // Empties the stores so that the counts below come from the file alone. The file itself stays
    // until TearDown.
    reset_stores();
    const std::string data = sa_test::read_file_bytes(name(SaKind::sa4));
    ByteReader in(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // The header is read while the arguments are evaluated, hence before the first item, and its
    // return value serves as the item count.
    read_sa_items(current, stores, in, read_sa3_header(in, "x"), SaKind::sa4, "x");
    EXPECT_EQ(stores.icon_count(), 1);
    EXPECT_EQ(stores.waypoint_count(), 0);
}

TEST_F(SaWriterTest, ProximityRimLiesNorthOfTheCentre) {
    add_proximity(40, -105, 500);
    const SaFile f = write(SaKind::sa4);
    ASSERT_EQ(f.items.size(), 1u);
    EXPECT_EQ(f.items[0].code, kSaCircle);
    // 500 metres over 0.00449134 degree makes about 111,325 metres to the degree. The reader tests
    // compute about 111,333, so the two figures cannot be exchanged at this tolerance.
    EXPECT_NEAR(f.items[0].rim_lat - 40, 0.00449134, 2e-7);
    EXPECT_NEAR(f.items[0].rim_lon, -105, 1e-6);
    EXPECT_EQ(f.items[0].attributes, (std::vector<int16_t>{1, 0, 0, 0, 0, 0, 0, 2}));
}

TEST_F(SaWriterTest, TrackSegmentsAndColourCycling) {
    for (int s = 0; s < 5; ++s) {
        add_track_point(true, 40 + s, -105, 2);
        add_track_point(false, 40.5 + s, -105);
    }
    for (bool cycle : {false, true}) {
        SCOPED_TRACE(cycle);
        settings.sa_cycle_colors = cycle;
        const SaFile f = write(SaKind::sa4);
        ASSERT_EQ(f.items.size(), 5u);
        // The cycle starts at 1 and the fifth segment gets 0. Without cycling each line keeps the
        // stored colour 2.
        const int16_t expected[] = {1, 2, 3, 4, 0};
        for (int s = 0; s < 5; ++s) {
            EXPECT_EQ(f.items[s].points.size(), 2u);
            EXPECT_EQ(f.items[s].attributes[0], cycle ? expected[s] : 2) << s;
        }
    }
    // The colour count goes on over the whole run.
    EXPECT_EQ(write(SaKind::sa4).items[0].attributes[0], 1);
}

TEST_F(SaWriterTest, Sa3TrackPointsAreLabelledWithTheirItemNumbers) {
    add_track_point(true, 40, -105);
    add_track_point(false, 41, -104);
    // Each track point becomes a labelled symbol instead of part of a line. Numbering goes on with
    // the next file, which is why the dated labels start at 3.
    EXPECT_EQ(labels(write(SaKind::sa3)), (std::vector<std::string>{"1", "2"}));
    settings.sa_date_labels = true;
    EXPECT_EQ(labels(write(SaKind::sa3)),
              (std::vector<std::string>{std::string("3      ") + kDate, std::string("4      ") + kDate}));
}

TEST_F(SaWriterTest, LongSegmentsAndPointsBeforeTheFirstSegmentStart) {
    // Points that do not start with a segment start still form a line.
    set_point("T;0;;", 39, -105);
    push_track(current, stores);
    // A line's point count is a signed 16-bit number, so a segment is split after 32767 points:
    // 40000 = 32767 + 7233, with no point repeated at the joint. The lone T point before it makes
    // the first of the three items.
    for (int i = 0; i < 40000; ++i) add_track_point(i == 0, 40 + i * 1e-5, -105);
    settings.sa_cycle_colors = true;
    const SaFile f = write(SaKind::sa4);
    ASSERT_EQ(f.items.size(), 3u);
    EXPECT_EQ(f.items[0].points.size(), 1u);
    EXPECT_EQ(f.items[1].points.size(), 32767u);
    EXPECT_EQ(f.items[2].points.size(), 40000u - 32767u);
    EXPECT_EQ(f.items[1].attributes[0], f.items[2].attributes[0]);  // one segment, one colour
    EXPECT_NEAR(f.items[2].points.back().first, 40 + 39999 * 1e-5, 1e-6);
}

TEST_F(SaWriterTest, OutputSwitches) {
    struct Case {
        const char* what;
        // Points to the switch that is turned off for the row; null leaves all of them on.
        bool Settings::*flag;
        long sa5_items, sa3_items;
        bool route_section;
    };
    // With all on, .SA5 holds 1 icon, 2 waypoints, 1 circle, 2 track lines, 4 points and a line
    // for route 0, 3 points and a line for route 1: 15. The .SA3 file holds 2 waypoints, 5 track
    // points and 7 route points, 14 in all, without icon or circle; the route switches do not
    // change that number.
    const Case cases[] = {
        {"all on", nullptr, 15, 14, true},
        {"-w n", &Settings::sa_opt_w, 13, 12, true},
        {"-p n", &Settings::sa_opt_p, 14, 14, true},
        {"-t n", &Settings::sa_opt_t, 13, 9, true},
        {"-r wn", &Settings::sa_opt_rw, 12, 14, true},
        {"-r n", &Settings::sa_opt_r, 14, 14, true},
        {"-r 0wn", &Settings::sa_opt_r0w, 11, 14, true},
        {"-r 0n", &Settings::sa_opt_r0, 14, 14, false},
        {"-r 0ln", &Settings::sa_opt_r0l, 14, 14, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also turns the switch of the previous row back on.
        reset_run_for_test();
        add_icon(40, -105);
        add_waypoint("W1", "", 40.1, -105);
        add_waypoint("W2", "", 40.2, -105);
        add_proximity(40.3, -105, 100);
        add_track_point(true, 40.4, -105);
        add_track_point(false, 40.5, -105);
        add_track_point(true, 40.6, -105);
        add_track_point(false, 40.7, -105);
        add_track_point(false, 40.8, -105);
        for (int i = 0; i < 4; ++i) add_route_point(0, format_text("Z%d", i).c_str(), "", 41 + i * 0.1, -105);
        for (int i = 0; i < 3; ++i) add_route_point(1, format_text("O%d", i).c_str(), "", 42 + i * 0.1, -105);
        if (c.flag) settings.*c.flag = false;
        count_track_segments(stores);  // as the dispatch does before every output
        count_route_points(stores);
        EXPECT_EQ(sa_item_count(stores, SaKind::sa5), c.sa5_items);
        const SaFile f = write(SaKind::sa5);
        EXPECT_EQ(static_cast<long>(f.items.size()), c.sa5_items);
        EXPECT_EQ(f.has_route, c.route_section);
        EXPECT_EQ(static_cast<long>(write(SaKind::sa3).items.size()), c.sa3_items);
        // .SA4 files never draw route 0 as a line.
        EXPECT_EQ(sa_item_count(stores, SaKind::sa4),
                  c.sa5_items - (settings.sa_opt_r0 && settings.sa_opt_r0l ? 1 : 0));
    }
}

TEST_F(SaWriterTest, HiddenRoutePointsLoseTheirWaypointLabels) {
    add_waypoint("HOME", "X", 40, -105);
    add_waypoint("OTHER", "Y", 40, -105);
    add_route_point(0, "HOME", "", 40, -105);
    settings.sa_opt_r0w = false;
    // HOME is also the name of a hidden route point, so its waypoint stays in the file with an
    // empty label. OTHER lies at the same position and keeps its label, so position alone does not
    // decide. The route point itself is not written.
    EXPECT_EQ(labels(write(SaKind::sa4)), (std::vector<std::string>{"", "OTHER;Y;1"}));
}

TEST_F(SaWriterTest, NothingToWriteRemovesTheFile) {
    add_waypoint("ABC", "", 40, -105);
    settings.sa_opt_w = false;
    // The fixture's write() would try to parse the result, so the writer is called directly. An
    // older file of that name must be removed, not left behind as if it were the new output.
    run.current_output_name = name(SaKind::sa4);
    { std::ofstream(name(SaKind::sa4)) << "old"; }
    testing::internal::CaptureStderr();
    write_street_atlas(current, stores, SaKind::sa4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No output to: " + name(SaKind::sa4) + ", file skipped.\n");
    EXPECT_FALSE(std::ifstream(name(SaKind::sa4)).good());
}

TEST_F(SaWriterTest, ItemNumbersRunOnOverTheRun) {
    add_waypoint("A", "", 40, -105);
    add_waypoint("B", "", 41, -104);
    // Stored numbers start at 0, one below the numbers in .SA3 track labels. The first file uses 0
    // and 1, and the second goes on with 2 and 3 even though its kind differs.
    EXPECT_EQ(write(SaKind::sa4).items[1].number, 1);
    const SaFile second = write(SaKind::sa3);
    EXPECT_EQ(second.items[0].number, 2);
    EXPECT_EQ(second.items[1].number, 3);
}

TEST_F(SaWriterTest, HeaderFromTemplateAndSettings) {
    add_waypoint("A", "", 40, -105);
    // No framing: the template's centre and magnitude.
    SaFile f = write(SaKind::sa3);
    EXPECT_EQ(f.version, 0x0100);
    EXPECT_EQ(f.creator, "tesk_win");
    EXPECT_EQ(f.centre_lat, 0x80000000u);
    EXPECT_EQ(f.grid, 1);
    // The literal is split because a hex escape runs on over hex digits, and the c of chain is
    // one. The byte 9 is the length of the name that follows.
    EXPECT_EQ(f.display.substr(110, 10), "\x09" "chain.chn");
    EXPECT_EQ(f.rest.size(), 16u);

    settings.map_centre_lat = 1;
    settings.map_centre_lon = -100;
    settings.map_magnitude = 12;
    settings.sa_no_grid = true;
    f = write(SaKind::sa6);
    EXPECT_EQ(f.version, 0x0102);
    EXPECT_EQ(f.centre_lat, 0x7F800001u);
    EXPECT_EQ(f.centre_lon, 0x80000000u - 838860700u);  // 100 degrees west, stored west-positive
    EXPECT_EQ(f.magnitude, 12);
    EXPECT_EQ(f.grid, 0);
    EXPECT_EQ(f.display[106], 6);
    EXPECT_EQ(f.display.substr(110, 10), "\x09" "Chain.chn");
    EXPECT_EQ(f.block.substr(18), "\x02\x01");
    // The later-version changes stay in the template.
    f = write(SaKind::sa3);
    EXPECT_EQ(f.version, 0x0102);
    // The version stays at 0x0102 after the .SA6 output, while these two bytes of the block differ
    // again for .SA3. The explicit length keeps the leading null byte.
    EXPECT_EQ(f.block.substr(18), std::string("\x00\x01", 2));
}

TEST_F(SaWriterTest, ReadHeaderBlocksAreWrittenAgain) {
    sa_test::Bytes b;
    // Reading this header fills the template, and no map settings override it, so its magnitude 7
    // reappears. The comparison of all 134 display bytes works on an .SA3 file; .SA6 output alters
    // some of them.
    b.header(0, 0x0100, 0x5A);
    ByteReader in(reinterpret_cast<const uint8_t*>(b.data.data()), b.data.size());
    ASSERT_EQ(read_sa3_header(in, "x"), 0);
    add_waypoint("A", "", 40, -105);
    const SaFile f = write(SaKind::sa3);
    EXPECT_EQ(f.display, std::string(134, '\x5A'));
    EXPECT_EQ(f.magnitude, 7);
}

TEST_F(SaWriterTest, LongLabelsAreCutToTheLengthByte) {
    // Prefix and fields take 13 characters, so the full label would have 267. A label's length is
    // stored in one byte, which leaves 255: the 13 characters and 242 of the 254 letters.
    add_route_point(3, "A", "B", 40, -105, std::string(254, 'R').c_str());
    const SaFile f = write(SaKind::sa3);
    ASSERT_EQ(f.items.size(), 1u);
    EXPECT_EQ(f.items[0].label.size(), 255u);
    EXPECT_EQ(f.items[0].label.substr(0, 13), "(03:01)A;B;1;");
}

TEST_F(SaWriterTest, AFileHoldsAtMost65535Items) {
    // 65500 waypoints and 36 icons make 65536 items, one more than a 16-bit count can hold. Icons
    // are written first, so the cut falls on the last waypoint: 36 icons plus W00000 to W65498 are
    // 65535.
    for (int i = 0; i < 65500; ++i) add_waypoint(format_text("W%05d", i).c_str(), "", 40, -105);
    for (int i = 0; i < 36; ++i) add_icon(41, -104);
    const SaFile f = write(SaKind::sa4);
    ASSERT_EQ(f.items.size(), 65535u);
    EXPECT_EQ(f.items[0].label, "Icon");
    EXPECT_EQ(f.items.back().label, "W65498;;1");  // the last waypoint is left out
    EXPECT_NE(err_.find("65535"), std::string::npos) << err_;
    EXPECT_FALSE(f.has_route);
}

}  // namespace
}  // namespace tesk
