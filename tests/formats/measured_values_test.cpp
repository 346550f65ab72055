// The values fitness devices measure with each point (heart rate, cadence,
// power, speed, temperature, distance) and the names of activity and flight
// tracks, through the FIT, TCX, GPX and IGC readers and the writers that
// hold them.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "formats/fit_bytes.h"
#include "formats/fit_decode.h"
#include "formats/gpx.h"
#include "formats/igc.h"
#include "formats/tcx.h"
#include "store/extras.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"
#include "text/decode.h"
#include "support/test_session.h"

namespace tesk {
namespace {

using namespace fit_test;

// Builds small FIT, TCX, GPX and IGC inputs in memory, reads them into the shared track store and
// checks the extras that each stored point decodes to. Reading goes through a file, then
// decode_track_point fills the shared current record, from which the values are copied out. Round
// trips write the store in another format, reset the run and read back only what the writer put in
// the file, so a value left from the first read cannot pass for a kept one. The first point of a
// track also carries its name and type, which is why names are checked there.
constexpr uint32_t kT0 = 1000000000;  // FIT seconds: 2021-09-08 01:46:40 UTC
constexpr uint8_t kSint8 = 0x01;

// Adds three steps to the file fixture: put bytes through a reader, collect what was stored, and
// send the store through a writer and back. They share the global settings, stores and current
// record, so their order within a test matters.
class MeasuredValuesTest : public FormatFileTest {
protected:
    // Returns what the reader printed to stderr, so a test can compare it with an empty string to
    // require a read without messages. The salvage setting is made on each call, so it also holds
    // for the read that follows the reset in pass_through.
    std::string read_bytes(const std::string& name, const std::string& bytes) {
        settings.salvage = true;
        write_file(name, bytes);
        return stderr_of([&] { read_input(name); });
    }
    // The extras of every stored track point.
    static std::vector<RecordExtras> track_extras() {
        std::vector<RecordExtras> all;
        // Tracks in the temp file are read from its start, so the file is rewound before the loop,
        // and again after it to leave the position where a later reader expects it.
        if (stores.tracks_in_file()) rewind_track_temp_file();
        for (long long i = 1; i <= stores.track_count; ++i) {
            decode_track_point(i, false);
            // Each decode overwrites current, so the extras are copied before the next point.
            // Points count from 1 up to and including track_count.
            all.push_back(current.extras);
        }
        if (stores.tracks_in_file()) rewind_track_temp_file();
        return all;
    }
    // Writes the store with writer, then reads the file alone into a new store.
    void pass_through(const std::string& name, void (*writer)(Session&)) {
        write_output(name, writer);
        // The bytes are taken before the reset and handed to read_bytes, which writes the file
        // anew, so the second read does not depend on the earlier file surviving the reset.
        const std::string bytes = read_file(name);
        reset_run_for_test();
        read_bytes(name, bytes);
    }
};

// Records with every measured field (one with the fields' invalid markers),
// and where the sport is given: in a sport message before the records, in
// the session after them, or nowhere.
enum class SportGiven { before, after, none };

// Values must follow a definition in the order and with the sizes it lists, because a data message
// carries only its local number and raw bytes. The first number given to define is that local
// number and the second the kind of message: 20 for records, 12 for sport, 18 for session.
std::string fit_activity(SportGiven sport) {
    FitBytes f;
    f.define(1, 0, {{0, 1, kEnum}, {4, 4, kUint32}}).data(1).value(kFitFileActivity, 1).value(kT0, 4);
    if (sport == SportGiven::before) f.define(2, 12, {{0, 1, kEnum}}).data(2).value(1, 1);  // running
    f.define(0, 20,
             {{253, 4, kUint32},
              {0, 4, kSint32},
              {1, 4, kSint32},
              {3, 1, kUint8},
              {4, 1, kUint8},
              {5, 4, kUint32},
              {7, 2, kUint16},
              {13, 1, kSint8},
              {73, 4, kUint32}});
    f.data(0).value(kT0, 4).value(semicircles(47.5), 4).value(semicircles(8.25), 4);
    // Stored integers are scaled: 123456 is centimetres and reads as 1234.56 m, 3456 is mm/s and
    // reads as 3.456 m/s. The byte 0xFB is 251 unsigned but -5 as a signed byte, so it shows
    // whether the type kSint8 is respected.
    f.value(150, 1).value(82, 1).value(123456, 4).value(251, 2).value(0xFB, 1).value(3456, 4);  // -5 degrees
    f.data(0).value(kT0 + 1, 4).value(semicircles(47.5001), 4).value(semicircles(8.2501), 4);
    // The invalid marker depends on the type: all bits set for the unsigned fields, but 0x7F for
    // the signed temperature, where 0xFF would be a valid -1.
    f.value(0xFF, 1).value(0xFF, 1).value(0xFFFFFFFF, 4).value(0xFFFF, 2).value(0x7F, 1).value(0xFFFFFFFF, 4);
    if (sport == SportGiven::after)
        f.define(3, 18, {{2, 4, kUint32}, {5, 1, kEnum}}).data(3).value(kT0, 4).value(1, 1);
    return f.file();
}

// Runs the same checks for each place the sport can stand, with the helpers of the fixture and the
// place as the parameter.
class FitSportTest : public MeasuredValuesTest, public ::testing::WithParamInterface<SportGiven> {};

TEST_P(FitSportTest, RecordsKeepTheirValuesAndTheTrackIsNamedBySportAndStart) {
    EXPECT_EQ(read_bytes("run.fit", fit_activity(GetParam())), "");
    const auto points = track_extras();
    ASSERT_EQ(points.size(), 2u);
    const RecordExtras& x = points[0];
    EXPECT_DOUBLE_EQ(x.heart_rate, 150);
    EXPECT_DOUBLE_EQ(x.cadence, 82);
    EXPECT_DOUBLE_EQ(x.distance, 1234.56);
    EXPECT_DOUBLE_EQ(x.power, 251);
    EXPECT_DOUBLE_EQ(x.temperature, -5);
    EXPECT_DOUBLE_EQ(x.speed, 3.456);
    EXPECT_TRUE(x.new_track);
    // Without a sport the word Activity takes its place in the name and the type stays empty; the
    // start time is used either way.
    if (GetParam() == SportGiven::none) {
        EXPECT_EQ(x.group_name, "Activity 2021-09-08T01:46:40Z");
        EXPECT_EQ(x.group_type, "");
    } else {
        EXPECT_EQ(x.group_name, "Running 2021-09-08T01:46:40Z");
        EXPECT_EQ(x.group_type, "Running");
    }
    // Invalid markers are no values: the second point carries nothing.
    EXPECT_TRUE(points[1].empty());
}

INSTANTIATE_TEST_SUITE_P(Sport, FitSportTest,
                         ::testing::Values(SportGiven::before, SportGiven::after, SportGiven::none));

// The same bytes give Running when the track is held in memory, as FitSportTest shows. Here the
// first point is already in the file when the session arrives, so its name stays the one without a
// sport.
TEST_F(MeasuredValuesTest, FitSessionAfterTheRecordsCannotRenameATrackInTheTempFile) {
    stores.track_limit = 0;
    ASSERT_TRUE(open_track_temp_file());
    read_bytes("run.fit", fit_activity(SportGiven::after));
    const auto points = track_extras();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].group_name, "Activity 2021-09-08T01:46:40Z");
    EXPECT_DOUBLE_EQ(points[0].heart_rate, 150);
}

// What devices write: prefixes, the activity extension, a point without values.
constexpr const char* kTcxActivity = R"(<?xml version="1.0" encoding="UTF-8"?>
<TrainingCenterDatabase xmlns="http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2"
    xmlns:ns3="http://www.garmin.com/xmlschemas/ActivityExtension/v2">
 <Activities><Activity Sport="Biking"><Id>2013-04-30T19:23:57Z</Id>
  <Lap StartTime="2013-04-30T19:23:57Z"><Track>
    <Trackpoint><Time>2013-04-30T19:23:57Z</Time>
     <Position><LatitudeDegrees>40.5</LatitudeDegrees><LongitudeDegrees>-73.25</LongitudeDegrees></Position>
     <DistanceMeters>12.5</DistanceMeters><HeartRateBpm><Value>120</Value></HeartRateBpm><Cadence>85</Cadence>
     <Extensions><ns3:TPX><ns3:Speed>5.5</ns3:Speed><ns3:Watts>210</ns3:Watts></ns3:TPX></Extensions>
    </Trackpoint>
  </Track></Lap>
  <Lap StartTime="2013-04-30T19:30:00Z"><Track>
    <Trackpoint><Time>2013-04-30T19:30:00Z</Time>
     <Position><LatitudeDegrees>40.7</LatitudeDegrees><LongitudeDegrees>-73.45</LongitudeDegrees></Position>
    </Trackpoint>
  </Track></Lap>
 </Activity></Activities>
</TrainingCenterDatabase>
)";

// Used on the original read and on the written file alike. The distance of the second point is
// left out because it differs between the two: the writer gives that point the last distance.
void expect_tcx_activity(const std::vector<RecordExtras>& points) {
    // A failed ASSERT leaves only this function, and the calling test goes on. It still keeps
    // points[0] and points[1] from being read out of range.
    ASSERT_EQ(points.size(), 2u);
    const RecordExtras& x = points[0];
    EXPECT_DOUBLE_EQ(x.distance, 12.5);
    EXPECT_DOUBLE_EQ(x.heart_rate, 120);
    EXPECT_DOUBLE_EQ(x.cadence, 85);
    EXPECT_DOUBLE_EQ(x.speed, 5.5);
    EXPECT_DOUBLE_EQ(x.power, 210);
    EXPECT_TRUE(x.new_track);
    EXPECT_EQ(x.group_name, "Biking 2013-04-30T19:23:57Z");
    EXPECT_EQ(x.group_type, "Biking");
    // The second lap is a segment of the same track; its point has no values.
    EXPECT_FALSE(points[1].new_track);
    EXPECT_TRUE(std::isnan(points[1].heart_rate));
}

TEST_F(MeasuredValuesTest, TcxValuesAndSportReadAndWriteBack) {
    EXPECT_EQ(read_bytes("ride.tcx", kTcxActivity), "");
    expect_tcx_activity(track_extras());
    pass_through("again.tcx", write_tcx);
    const std::string written = read_file("again.tcx");
    EXPECT_NE(written.find("<Activity Sport=\"Biking\">"), std::string::npos);
    expect_tcx_activity(track_extras());
    // A point without a distance of its own goes on from the last one given.
    decode_track_point(2, false);
    EXPECT_DOUBLE_EQ(current.extras.distance, 12.5);
}

// Stores two files one after the other, so points 0 and 1 are the run and points 2 and 3 the ride.
TEST_F(MeasuredValuesTest, EachTrackIsAnActivityOfItsOwnInTcx) {
    read_bytes("run.fit", fit_activity(SportGiven::before));
    read_bytes("ride.tcx", kTcxActivity);
    pass_through("both.tcx", write_tcx);
    const std::string tcx = read_file("both.tcx");
    std::string lines;
    // Lines are joined again with a plain line feed, so the two-line patterns below match whatever
    // line ends the writer used.
    for (const std::string& line : lines_of(tcx)) lines += line + "\n";
    const std::size_t running = lines.find("<Activity Sport=\"Running\">\n      <Id>2021-09-08T01:46:40Z</Id>");
    const std::size_t biking = lines.find("<Activity Sport=\"Biking\">\n      <Id>2013-04-30T19:23:57Z</Id>");
    ASSERT_NE(running, std::string::npos) << tcx;
    ASSERT_NE(biking, std::string::npos) << tcx;
    // Activities keep the order of reading, not of time: the run of 2021 stands before the ride of
    // 2013.
    EXPECT_LT(running, biking);
    const auto points = track_extras();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].group_name, "Running 2021-09-08T01:46:40Z");
    EXPECT_EQ(points[2].group_name, "Biking 2013-04-30T19:23:57Z");
    // Each activity counts its distance from its own start.
    EXPECT_DOUBLE_EQ(points[2].distance, 12.5);
}

TEST_F(MeasuredValuesTest, GpxExtensionsOfEitherVersionAndGpx10SpeedAreRead) {
    const std::string gpx = R"(<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"
     xmlns:tp1="http://www.garmin.com/xmlschemas/TrackPointExtension/v1">
 <trk><trkseg>
  <trkpt lat="1" lon="2"><time>2020-01-01T00:00:00Z</time><extensions><power>300</power>
   <tp1:TrackPointExtension><tp1:atemp>21.5</tp1:atemp><tp1:hr>140</tp1:hr><tp1:cad>90</tp1:cad></tp1:TrackPointExtension>
  </extensions></trkpt>
  <trkpt lat="1.1" lon="2"><speed>4.25</speed><course>181.5</course><extensions><tp1:hr>x</tp1:hr></extensions></trkpt>
 </trkseg></trk>
</gpx>
)";
    // The heart rate "x" of the second point must be dropped without a message and without losing
    // the speed and course beside it.
    EXPECT_EQ(read_bytes("in.gpx", gpx), "");
    const auto points = track_extras();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].power, 300);
    EXPECT_DOUBLE_EQ(points[0].temperature, 21.5);
    EXPECT_DOUBLE_EQ(points[0].heart_rate, 140);
    EXPECT_DOUBLE_EQ(points[0].cadence, 90);
    EXPECT_DOUBLE_EQ(points[1].speed, 4.25);
    EXPECT_DOUBLE_EQ(points[1].course, 181.5);
    EXPECT_TRUE(std::isnan(points[1].heart_rate));  // not a number
}

// A FIT activity through GPX into TCX: each keeps what it holds (GPX no
// distance, TCX no temperature).
TEST_F(MeasuredValuesTest, FitThroughGpxIntoTcxKeepsHeartRateCadenceAndPower) {
    read_bytes("run.fit", fit_activity(SportGiven::before));
    pass_through("run.gpx", write_gpx);
    auto points = track_extras();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].heart_rate, 150);
    EXPECT_DOUBLE_EQ(points[0].cadence, 82);
    EXPECT_DOUBLE_EQ(points[0].power, 251);
    EXPECT_DOUBLE_EQ(points[0].temperature, -5);
    EXPECT_DOUBLE_EQ(points[0].speed, 3.456);
    EXPECT_TRUE(std::isnan(points[0].distance));
    EXPECT_TRUE(points[1].empty());
    // This starts from the store read back from GPX, so a value must survive both formats to be
    // found below.
    pass_through("run.tcx", write_tcx);
    points = track_extras();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].heart_rate, 150);
    EXPECT_DOUBLE_EQ(points[0].cadence, 82);
    EXPECT_DOUBLE_EQ(points[0].power, 251);
    EXPECT_DOUBLE_EQ(points[0].speed, 3.456);
    EXPECT_TRUE(std::isnan(points[0].temperature));
    EXPECT_TRUE(std::isnan(points[1].heart_rate));
}

// One case: complete header lines, each with its own line end, and the track name they should
// give.
struct FlightName {
    const char* headers;
    const char* name;
};

// GoogleTest finds this by argument type and prints the expected name for a case instead of its
// raw bytes.
void PrintTo(const FlightName& c, std::ostream* out) { *out << c.name; }

class IgcNameTest : public MeasuredValuesTest, public ::testing::WithParamInterface<FlightName> {};

TEST_P(IgcNameTest, PilotAndGliderNameTheTrack) {
    // The headers go between the date and the fixes. The two B records are one second apart, at
    // 12:00:00 and 12:00:01, and the first lies at 51 degrees 10.179 minutes north, 1 degree 2.644
    // minutes west.
    const std::string file = std::string("AXXX001\r\nHFDTE150423\r\n") + GetParam().headers +
                             "B1200005110179N00102644WA0010000120\r\n"
                             "B1200015110179N00102645WA0010000120\r\n";
    EXPECT_EQ(read_bytes("flight.igc", file), "");
    const auto points = track_extras();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(points[0].new_track);
    EXPECT_EQ(points[0].group_name, GetParam().name);
    EXPECT_TRUE(points[1].empty());
    // Written as the pilot, the name reads back the same.
    pass_through("again.igc", write_igc);
    EXPECT_EQ(track_extras().at(0).group_name, GetParam().name);
}

// The pilot comes first, with glider type and id in brackets after it. Without a pilot the glider
// stands alone and unbracketed, and without headers the name is empty. The cases also cover a
// space trimmed after the pilot and a header line beginning with HO instead of HF.
INSTANTIATE_TEST_SUITE_P(
    Headers, IgcNameTest,
    ::testing::Values(
        FlightName{"HFPLTPILOTINCHARGE: Jane Doe \r\nHFGTYGLIDERTYPE:ASG 29E\r\nHFGIDGLIDERID:D-KGSA\r\n",
                   "Jane Doe (ASG 29E D-KGSA)"},
        FlightName{"HFPLTPILOT:Bill Bloggs\r\n", "Bill Bloggs"},
        FlightName{"HFPLTPILOT:\r\nHFGTYGLIDERTYPE:DUO DISCUS\r\n", "DUO DISCUS"},
        FlightName{"HOPLTPILOT:Old Style\r\nHFGIDGLIDERID:D-1234\r\n", "Old Style (D-1234)"},
        FlightName{"", ""}));

}  // namespace
}  // namespace tesk
