#include "formats/ozi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "geo/datum.h"
#include "support/format_file_fixture.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace tesk {
namespace {

constexpr const char* kWaypointHeader =
    "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
constexpr const char* kRouteHeader = "OziExplorer Route File Version 1.0\r\nWGS 84\r\nReserved 1\r\nReserved 2\r\n";
constexpr const char* kTrackHeader =
    "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
    "0,2,255,Track,0,0,2,8421376\r\n0\r\n";

// A stored route point of the layout the route store keeps.
std::string route_point(const std::string& ident, const std::string& route_name = "") {
    std::string name = "W;0;" + ident + ";C";
    if (!route_name.empty()) name += ";" + route_name;
    return name + ";Tue Mar 07 14:05:09 2000!47.500000;-122.250000;0;0;0;0;2;2;18;1;0;255;;;;;0;1;0;0;0;";
}

class OziTest : public FormatFileTest {};

TEST_F(OziTest, RouteWithEmptySlotsIsWrittenAsOneRunOfPoints) {
    // Slots 1 and 2 empty: the points are renumbered from 1, and with no
    // first point the route has no name to carry.
    stores.routes.set_point(7, 3, route_point("THIRD"));
    stores.routes.set_point(7, 5, route_point("FIFTH"));
    stores.routes.set_point(0, 1, route_point("ZERO", "HOME"));
    write_output("r.rte", write_ozi_routes);
    const std::vector<std::string> lines = lines_of(read_file("r.rte"));
    ASSERT_EQ(lines.size(), 4u + 5u);
    EXPECT_EQ(lines[4], "R,  0,HOME          ,,255");
    EXPECT_EQ(lines[5].substr(0, 28), "W,  0,  1,  1,ZERO          ");
    EXPECT_EQ(lines[6], "R,  7,              ,,255");
    EXPECT_EQ(lines[7].substr(0, 28), "W,  7,  1,  1,THIRD         ");
    EXPECT_EQ(lines[8].substr(0, 28), "W,  7,  2,  2,FIFTH         ");

    // Read back: one route of two points.
    reset_stores();
    read_input("r.rte");
    EXPECT_FALSE(stores.routes.point(7, 1).empty());
    EXPECT_FALSE(stores.routes.point(7, 2).empty());
    EXPECT_TRUE(stores.routes.point(7, 3).empty());
}

TEST_F(OziTest, WaypointLineLayout) {
    stores.waypoints.push_back(
        "W;0;CAMP;BASE;Tue Mar 07 14:05:09 2000!-33.500000;151.125000;0;0;0;0;2;2;18;5;0;255;;;;;0;0;");
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(format_ozi_waypoint(current, 12),
              "  12,CAMP          , -33.500000, 151.125000,36592.586910, 3, 1, 4,         0,    65535,"
              "BASE                                    , 0,2,0, -777");
}

TEST_F(OziTest, TwelveXlIconNumbersWithOptionOne) {
    settings.ozi_12xl_icons = true;
    // Boat ramp has 12XL icon 5; the white bell has none and is written as 0.
    write_file("w.wpt", std::string(kWaypointHeader) + "1,RAMP,1,2,36592.5,5\r\n");
    read_input("w.wpt");
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.symbol, 150);
    current.symbol = 1;
    EXPECT_EQ(format_ozi_waypoint(current, 1).substr(56, 3), ", 0");
}

TEST_F(OziTest, WaypointFileEndsARouteLeftOpen) {
    // A native file whose route has no end line, then a waypoint file: the
    // waypoints are not route points.
    write_file("open.txt", "R  03 OPEN\r\nW  A               N01 00.0000 E001 00.0000 Tue Mar 07 14:05:09 2000 A\r\n");
    read_input("open.txt");
    ASSERT_EQ(stores.route_point_total, 1);
    write_file("w.wpt", std::string(kWaypointHeader) + "1,B,2,2,36592.5,5\r\n");
    read_input("w.wpt");
    EXPECT_EQ(stores.route_point_total, 1);
    EXPECT_EQ(stores.waypoint_count(), 2);
}

TEST_F(OziTest, RouteFileLinesOutsideARoute) {
    // A W line before the first R line is a waypoint only; the last route
    // ends with the file, so a later input's waypoints stay waypoints.
    write_file("r.rte", std::string(kRouteHeader) +
                            "W,1,1,1,LOOSE,1,1,,0,1,4,0,65535,,0,1,0,-777\r\n"
                            "R,4,Four,,255\r\n"
                            "W,4,1,1,IN,2,2,,0,1,4,0,65535,,0,1,0,-777\r\n"
                            "X,ignored\r\n");
    read_input("r.rte");
    EXPECT_EQ(stores.route_point_total, 1);
    EXPECT_EQ(stores.waypoint_count(), 2);
    write_file("w.txt", "W  LATER           N03 00.0000 E003 00.0000 Tue Mar 07 14:05:09 2000 L\r\n");
    read_input("w.txt");
    EXPECT_EQ(stores.route_point_total, 1);
    EXPECT_EQ(stores.waypoint_count(), 3);
}

TEST_F(OziTest, SegmentStartOnASkippedPointPassesOn) {
    write_file("t.plt", std::string(kTrackHeader) +
                            "10.0,20.0,1,-777,36592.5\r\n"
                            "99.0,20.0,1,-777,36592.5\r\n"
                            "11.0,21.0,0,-777,36592.5\r\n"
                            "12.0,22.0,0,-777,36592.5\r\n");
    ::testing::internal::CaptureStderr();
    read_input("t.plt");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Skipped line 8 of '" + path("t.plt") +
                                                            "': position out of range\n");
    ASSERT_EQ(stores.track_count, 3);
    EXPECT_EQ(stores.tracks[0][0], 'N');
    EXPECT_EQ(stores.tracks[1][0], 'N');
    EXPECT_EQ(stores.tracks[2][0], 'T');
}

TEST_F(OziTest, DescriptionWithSymbolNumber) {
    write_file("w.wpt", std::string(kWaypointHeader) + "1,TOP,1,2,36592.5,5,1,4,0,65535,Peak;8200,0,1,0,-777\r\n" +
                            "2,TWO,1,2,36592.5,5,1,4,0,65535,Parking; free,0,1,0,-777\r\n");
    read_input("w.wpt");
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.comment, "PEAK");
    EXPECT_EQ(current.symbol, 8200);  // taken as it is, not converted
    // A ';' before text is no symbol number: the text stays, as one field.
    decode_record(current, stores, 2, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.comment, "PARKING: FREE");
    EXPECT_NE(current.symbol, 0);
}

// One waypoint at lat, lon in a waypoint file whose line 2 names datum.
std::string waypoint_file_on(const std::string& datum, double lat, double lon) {
    return "OziExplorer Waypoint File Version 1.1\r\n" + datum + "\r\nReserved 2\r\nReserved 3\r\n1,P," +
           std::to_string(lat) + "," + std::to_string(lon) + ",36592.5,0,1,4,0,65535,,0,1,0,-777\r\n";
}

TEST_F(OziTest, DatumLineIsReadAndConvertedToWgs84) {
    struct Case {
        const char* line;
        double lat, lon;                  // in the file
        double wgs84_lat, wgs84_lon;      // what the store holds
        const char* message;              // on the error stream
    };
    const Case cases[] = {
        {"WGS 84", 40.0, -100.0, 40.0, -100.0, ""},
        {"  wgs 84  ", 40.0, -100.0, 40.0, -100.0, ""},
        {"", 40.0, -100.0, 40.0, -100.0, ""},
        // NAD27 CONUS moves a point in Kansas by some 30 m (GPSBabel agrees, see its peer test).
        {"NAD27 CONUS", 40.0, -100.0, 40.0000093, -100.0004178, ""},
        // A name OziExplorer writes with blanks where the table has underscores.
        {"NAD27 Alaska", 61.0, -150.0, 60.9994302, -150.0022071, ""},
        {"Mars 2030", 40.0, -100.0, 40.0, -100.0, "Error: datum Mars 2030 not recognized. Defaulting to WGS-84\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        reset_run_for_test();
        write_file("d.wpt", waypoint_file_on(c.line, c.lat, c.lon));
        ::testing::internal::CaptureStderr();
        read_input("d.wpt");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        ASSERT_EQ(stores.waypoint_count(), 1);
        decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
        // The native line keeps four decimals of a minute: 0.2 m.
        EXPECT_NEAR(current.latitude, c.wgs84_lat, 2e-6);
        EXPECT_NEAR(current.longitude, c.wgs84_lon, 2e-6);
    }
}

TEST_F(OziTest, DatumLineOfEveryFileKind) {
    const std::string datum = "NAD27 CONUS";
    write_file("d.rte", "OziExplorer Route File Version 1.0\r\n" + datum +
                            "\r\nReserved 1\r\nReserved 2\r\nR,  1,ROUTE,,255\r\n"
                            "W,  1,  1,  1,P,40.0,-100.0,36592.5,0,1,4,0,65535,,0,0,0,-777\r\n");
    write_file("d.plt", "OziExplorer Track Point File Version 2.1\r\n" + datum +
                            "\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,255,Track,0,0,2,8421376\r\n1\r\n"
                            "40.0,-100.0,1,-777,36592.5\r\n");
    write_file("d.evt", "OziExplorer Event File Version 1.0\r\n" + datum +
                            "\r\nReserved 2\r\nReserved 3\r\n1,40.0,-100.0,5,0,255,16777215\r\n");
    read_input("d.rte");
    read_input("d.plt");
    read_input("d.evt");
    decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &stores.routes.point(1, 1));
    EXPECT_NEAR(current.longitude, -100.0004178, 2e-6);
    decode_track_point(current, stores, 1, false);
    EXPECT_NEAR(current.longitude, -100.0004178, 2e-6);
    decode_icon(current, stores, 1, false);
    EXPECT_NEAR(current.longitude, -100.0004178, 2e-6);
}

TEST_F(OziTest, EventColoursStayWithTheirEvents) {
    // A waypoint read after an event file does not take the last event's colour.
    write_file("e.evt", "OziExplorer Event File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n"
                        "1,10.0,20.0,5,0,65535,16777215\r\n");
    write_file("w.wpt", waypoint_file_on("WGS 84", 1, 2));
    const int16_t option_colour = current.object_color;
    read_input("e.evt");
    read_input("w.wpt");
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.object_color, option_colour);
}

}  // namespace
}  // namespace tesk
