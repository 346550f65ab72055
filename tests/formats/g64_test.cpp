/*
 * Compares the text listing with its expected bytes, column by column. Each test fills the global
 * `current`, pushes it as a waypoint, track point or route point, and then writes the whole store
 * out. What a test sets in `current` stays there for later pushes, so a route name is set once for
 * all points of its route.
 */
#include "formats/g64.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/run_state.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"
#include "support/test_state.h"

namespace tesk {
namespace {

class G64Test : public FormatFileTest {
protected:
    std::string write() { return written("out.g64", write_listing); }
    // Fills `current` only; nothing is stored until the test pushes it as a waypoint or route
    // point.
    static void waypoint(const char* ident, const char* comment, double lat, double lon, const char* date) {
        set_point(ident, comment, lat, lon, date);
    }
};

TEST_F(G64Test, ListsWaypointsThenTrackPointsThenRoutes) {
    // Pushed in another order than they are listed.
    stores.route_number = 3;
    current.route_name = "TO THE LAKE";
    waypoint("START", "", 1.0, 2.0, "Wed Mar 08 09:00:00 2000");
    push_route(current, stores);
    waypoint("LAKE", "SWIM", -0.5, -2.75, "Wed Mar 08 10:30:00 2000");
    push_route(current, stores);

    waypoint("WPT1", "CAMP", 47.5, -122.25, "Tue Mar 07 14:05:09 2000");
    push_waypoint(current, stores);
    waypoint("LONGNAME1", "A COMMENT LONGER THAN 16", -33.5, 151.125, "Sun Dec 31 00:00:00 1989");
    push_waypoint(current, stores);

    current.record_name = "N;0;;";
    current.latitude = 0.03125;
    current.longitude = 7.75;
    current.date_text = "Fri Jan 05 23:59:59 2001";
    push_track(current, stores);

    // Idents are padded to 6 columns, comments to 16 and route names to 20. The literals are split
    // after \xb0 because a hex escape takes in the hex digits that follow it, such as the 3 of
    // "30".
    const std::string expected =
        "WPT1   047\xb0" "30.000'N 122\xb0" "15.000'W 00-03-07 14:05 CAMP            \r\n"
        // An ident longer than 6 is printed whole and shifts the rest of its line.
        "LONGNAME1 033\xb0" "30.000'S 151\xb0" "07.500'E 89-12-31 00:00 A COMMENT LONGER THAN 16\r\n"
        "000\xb0" "01.875'N 007\xb0" "45.000'E 01-01-05 23:59\r\n"
        "03 START  001\xb0" "00.000'N 002\xb0" "00.000'E 00-03-08 09:00                  TO THE LAKE         \r\n"
        "03 LAKE   000\xb0" "30.000'S 002\xb0" "45.000'W 00-03-08 10:30 SWIM             TO THE LAKE         \r\n";
    EXPECT_EQ(write(), expected);
}

// 0.999995 degrees are 59.9997 minutes, which three decimals round to 60.000. The listing must
// then show 048 and 00.000, not 047 and 60.000; the western longitude goes from 9 to 10 in the
// same way.
TEST_F(G64Test, MinutesThatRoundTo60CarryIntoTheDegrees) {
    waypoint("EDGE", "", 47.999995, -(9 + 59.99971 / 60.0), "Tue Mar 07 14:05:09 2000");
    push_waypoint(current, stores);
    const std::string text = write();
    EXPECT_NE(text.find("048\xb0" "00.000'N 010\xb0" "00.000'W"), std::string::npos) << text;
}

// Route 99 is a route like any other: leaving it out of the listing would
// lose it silently.
TEST_F(G64Test, Route99IsListed) {
    stores.route_number = 99;
    current.route_name = "LAST ROUTE";
    waypoint("LAST", "", 1.0, 1.0, "Tue Mar 07 14:05:09 2000");
    push_route(current, stores);
    // An empty comment still takes its 16 columns, which keeps the route name in place.
    EXPECT_EQ(write(), "99 LAST   001\xb0" "00.000'N 001\xb0" "00.000'E 00-03-07 14:05                  LAST ROUTE          \r\n");
}

}  // namespace
}  // namespace tesk
