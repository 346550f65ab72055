/*
 * These tests feed TCX text through the program's own file reader and writer and check what lands
 * in the stores. The fixture's read_text puts the text in a file, reads it and hands back whatever
 * was printed to stderr, so an empty string stands for a read without a message. The results stay
 * in globals (stores, current, run, settings), from which track() decodes the stored track points.
 * A test that reads twice into one set of expectations therefore calls reset_run_for_test()
 * between the reads.
 */
#include "formats/tcx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "formats/gpx.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"
#include "text/decode.h"

namespace tesk {
namespace {

class TcxTest : public FormatFileTest {
protected:
    std::string read_text(const std::string& text, const std::string& name = "in.tcx") {
        settings.salvage = true;  // a damaged input would end the run
        write_file(name, text);
        return stderr_of([&] { read_input(name); });
    }
    struct Point {
        double latitude, longitude;
        std::string date_text;
        bool has_altitude;
        bool segment_start;
        double heart_rate, power;  // NaN when not measured
    };
    // Copies the stored track into plain structs, because decode_track_point delivers each record
    // through the one shared current and the next call overwrites it. Records count from 1 and the
    // vector from 0, so record 1 is points[0]. Calling this changes current, which matters to a
    // test that fills current by hand.
    static std::vector<Point> track() {
        std::vector<Point> points;
        for (long long i = 1; i <= stores.track_count; ++i) {
            decode_track_point(i, false);
            points.push_back(
                {current.latitude, current.longitude, current.date_text, current.altitude_known, current.segment_start,
                 current.extras.heart_rate, current.extras.power});
        }
        return points;
    }
};

// Leading blanks, namespace prefixes, an indoor trackpoint, two laps and the
// activity extension: what devices and Garmin Connect write.
constexpr const char* kActivity = R"(   <?xml version="1.0" encoding="UTF-8"?>
<tcx:TrainingCenterDatabase xmlns:tcx="http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2"
    xmlns:ns3="http://www.garmin.com/xmlschemas/ActivityExtension/v2">
 <tcx:Activities><tcx:Activity Sport="Biking"><tcx:Id>2013-04-30T19:23:57Z</tcx:Id>
  <tcx:Lap StartTime="2013-04-30T19:23:57Z"><tcx:TotalTimeSeconds>9</tcx:TotalTimeSeconds>
   <tcx:Track>
    <tcx:Trackpoint><tcx:Time>2013-04-30T19:23:57.000Z</tcx:Time>
     <tcx:Position><tcx:LatitudeDegrees>40.5</tcx:LatitudeDegrees><tcx:LongitudeDegrees>-73.25</tcx:LongitudeDegrees></tcx:Position>
     <tcx:AltitudeMeters>58.2</tcx:AltitudeMeters><tcx:HeartRateBpm><tcx:Value>120</tcx:Value></tcx:HeartRateBpm>
     <tcx:Extensions><ns3:TPX><ns3:Speed>5.5</ns3:Speed><ns3:Watts>210</ns3:Watts></ns3:TPX></tcx:Extensions>
    </tcx:Trackpoint>
    <tcx:Trackpoint><tcx:Time>2013-04-30T19:23:58Z</tcx:Time><tcx:HeartRateBpm><tcx:Value>121</tcx:Value></tcx:HeartRateBpm></tcx:Trackpoint>
    <tcx:Trackpoint><tcx:Time>2013-04-30T21:23:59+02:00</tcx:Time>
     <tcx:Position><tcx:LatitudeDegrees>40.6</tcx:LatitudeDegrees><tcx:LongitudeDegrees>-73.35</tcx:LongitudeDegrees></tcx:Position>
    </tcx:Trackpoint>
   </tcx:Track>
  </tcx:Lap>
  <tcx:Lap StartTime="2013-04-30T19:30:00Z"><tcx:Track>
    <tcx:Trackpoint><tcx:Time>2013-04-30T19:30:00Z</tcx:Time>
     <tcx:Position><tcx:LatitudeDegrees>40.7</tcx:LatitudeDegrees><tcx:LongitudeDegrees>-73.45</tcx:LongitudeDegrees></tcx:Position>
    </tcx:Trackpoint>
  </tcx:Track></tcx:Lap>
 </tcx:Activity></tcx:Activities>
</tcx:TrainingCenterDatabase>
)";

// Of the four trackpoints in the text, the second has a time and a heart rate but no position.
// Three points remain, so points[1] below is the third trackpoint of the file and points[2] the
// one in the second lap.
TEST_F(TcxTest, ActivityLapsAreSegmentsAndIndoorPointsArePassedOver) {
    // Found by its content too: the extension is not .tcx.
    EXPECT_EQ(read_text(kActivity, "activity.xml"), "");
    const auto points = track();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(points[0].latitude, 40.5);
    EXPECT_DOUBLE_EQ(points[0].longitude, -73.25);
    EXPECT_EQ(points[0].date_text, "Tue Apr 30 19:23:57 2013");
    EXPECT_TRUE(points[0].has_altitude);
    EXPECT_TRUE(points[0].segment_start);
    // The file says 21:23:59+02:00; two hours less gives 19:23:59, on the same scale as the points
    // written with Z.
    EXPECT_EQ(points[1].date_text, "Tue Apr 30 19:23:59 2013");  // the zone offset taken off
    EXPECT_FALSE(points[1].has_altitude);
    // The passed-over point lies between points[0] and points[1], yet it must not break the
    // segment: a new one begins with the lap.
    EXPECT_FALSE(points[1].segment_start);
    // What one point measured stays with it.
    EXPECT_EQ(points[0].heart_rate, 120);
    EXPECT_EQ(points[0].power, 210);
    // The passed-over point before this one carried 121 and the first carried 120. NaN shows that
    // neither value was carried forward to a point that measured nothing.
    EXPECT_TRUE(std::isnan(points[1].heart_rate));
    EXPECT_TRUE(std::isnan(points[1].power));
    EXPECT_TRUE(points[2].segment_start);
    // Each lap's first point is a waypoint too.
    ASSERT_EQ(stores.waypoint_count(), 2);
    // With a start position of 0, rfind can match at the very beginning only, so this is a prefix
    // test.
    EXPECT_EQ(stores.waypoint(1).rfind("W;0;LAP001;", 0), 0u) << stores.waypoint(1);
}

// A course of three points becomes a route, unlike the 150 points of the next test. Summit lies at
// 28.1, -16.5, exactly on the second trackpoint. Water has the same time but lies at 29, -16, so
// the expected name can't be picked by time alone.
TEST_F(TcxTest, ShortCourseIsARouteWithItsCoursePointNames) {
    std::string text = R"(<TrainingCenterDatabase xmlns="http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2">
<Courses><Course><Name>Ridge</Name><Lap><TotalTimeSeconds>0</TotalTimeSeconds></Lap><Track>)";
    // Gives the seconds 00, 01 and 02 and the latitudes 28.0, 28.1 and 28.2; the digit must stay
    // below 10 for the times to remain valid.
    for (int i = 0; i < 3; ++i)
        text += "<Trackpoint><Time>2012-01-04T00:00:0" + std::to_string(i) +
                "Z</Time><Position><LatitudeDegrees>28." + std::to_string(i) +
                "</LatitudeDegrees><LongitudeDegrees>-16.5</LongitudeDegrees></Position></Trackpoint>";
    text += R"(</Track>
<CoursePoint><Name>Summit</Name><Time>2012-01-04T00:00:01Z</Time>
<Position><LatitudeDegrees>28.1</LatitudeDegrees><LongitudeDegrees>-16.5</LongitudeDegrees></Position>
<PointType>Summit</PointType></CoursePoint>
<CoursePoint><Name>Water</Name><Time>2012-01-04T00:00:01Z</Time>
<Position><LatitudeDegrees>29</LatitudeDegrees><LongitudeDegrees>-16</LongitudeDegrees></Position>
<PointType>Water</PointType></CoursePoint></Course></Courses></TrainingCenterDatabase>)";
    EXPECT_EQ(read_text(text), "");
    EXPECT_EQ(stores.track_count, 0);
    // Route points are addressed by route number and position, both from 1. The third point is
    // required first, so that a shorter route stops the test here.
    ASSERT_FALSE(stores.routes.point(1, 3).empty());
    EXPECT_NE(stores.routes.point(1, 1).find(";Ridge"), std::string::npos) << stores.routes.point(1, 1);
    EXPECT_EQ(stores.routes.point(1, 2).rfind("W;0;Summit;", 0), 0u) << stores.routes.point(1, 2);
    EXPECT_EQ(stores.waypoint_count(), 5);  // two course points, three route points
}

TEST_F(TcxTest, LongCourseIsATrack) {
    std::string text = "<TrainingCenterDatabase><Courses><Course><Name>Long</Name><Track>";
    // 150 points lie well above the limit of 99. They carry no time and the elements no namespace,
    // which must not keep them from being read.
    for (int i = 0; i < 150; ++i)
        text += "<Trackpoint><Position><LatitudeDegrees>" + std::to_string(i * 0.001) +
                "</LatitudeDegrees><LongitudeDegrees>1</LongitudeDegrees></Position></Trackpoint>";
    text += "</Track></Course></Courses></TrainingCenterDatabase>";
    EXPECT_NE(read_text(text).find("has more than 99 points: it is read as a track"), std::string::npos);
    EXPECT_EQ(stores.track_count, 150);
    EXPECT_TRUE(stores.routes.point(1, 1).empty());
}

// Separates two kinds of trouble: damage to the file as a whole, which sets run.input_failure, and
// a single unusable point, which is skipped with a message and leaves the run's result at 0.
TEST_F(TcxTest, BadInputIsReported) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
        bool damaged;
        long long points;
    };
    const Case cases[] = {
        {"cut short",
         "<TrainingCenterDatabase><Activities><Activity><Lap><Track><Trackpoint><Position><LatitudeDegrees>1"
         "</LatitudeDegrees><LongitudeDegrees>2</LongitudeDegrees></Position></Trackpoint><Trackpoint>",
         "is damaged at line 1", true, 1},
        {"position no number",
         "<TrainingCenterDatabase><Activities><Activity><Lap><Track>\n<Trackpoint><Position><LatitudeDegrees>no"
         "</LatitudeDegrees><LongitudeDegrees>2</LongitudeDegrees></Position></Trackpoint></Track></Lap>"
         "</Activity></Activities></TrainingCenterDatabase>",
         "Skipped line 2 of", false, 0},
        {"other root", "<gpx></gpx>", "Not a TCX file", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Points and the failure code of one case would otherwise still be there for the next, and
        // both are compared with exact values below.
        reset_run_for_test();
        const std::string errors = read_text(c.text);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(run.input_failure, c.damaged ? kExitBadInput : 0);
        EXPECT_EQ(stores.track_count, c.points);
    }
}

// Sends a track and a route through the writer and the reader again. The route is built by hand,
// since the activity text holds none.
TEST_F(TcxTest, WrittenActivityAndCourseReadBack) {
    ASSERT_EQ(read_text(kActivity), "");
    set_point("START", "", 10, 20, "Wed Jan 04 00:00:00 2012");
    current.route_name = "Loop";
    stores.route_number = 1;
    push_route();
    set_point("END", "", 10.5, 20.5, "Wed Jan 04 00:10:00 2012");
    push_route();
    // Taken before the reset, which empties the stores, and after the route is pushed, because
    // decoding the track overwrites the current record that push_route stores.
    const auto before = track();
    write_output("out.tcx", write_tcx);
    const std::string text = read_file("out.tcx");
    EXPECT_NE(text.find("<Name>START</Name>"), std::string::npos) << text;

    reset_run_for_test();
    ASSERT_EQ(read_text(text, "again.tcx"), "");
    const auto after = track();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        // 1e-7 degrees is about a centimetre of latitude, which leaves room for rounding in the
        // written decimals but not for a lost digit of practical size.
        EXPECT_NEAR(after[i].latitude, before[i].latitude, 1e-7);
        EXPECT_NEAR(after[i].longitude, before[i].longitude, 1e-7);
        EXPECT_EQ(after[i].date_text, before[i].date_text);
        EXPECT_EQ(after[i].segment_start, before[i].segment_start);
    }
    ASSERT_FALSE(stores.routes.point(1, 2).empty());
    EXPECT_EQ(stores.routes.point(1, 2).rfind("W;0;END;", 0), 0u) << stores.routes.point(1, 2);
}

}  // namespace
}  // namespace tesk
