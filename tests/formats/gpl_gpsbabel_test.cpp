// GPS log files against GPSBabel's DeLorme GPL format.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

// Positions whose degrees-and-minutes text is exact, so that tesk's records
// can be compared with GPSBabel's bit for bit; the times cross midnight and
// reach past 2000.
constexpr const char* kTrackGpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="hand" xmlns="http://www.topografix.com/GPX/1/1">
<trk><name>WALK</name><trkseg>
<trkpt lat="47.5" lon="-122.25"><time>2000-03-07T14:05:09Z</time></trkpt>
<trkpt lat="-33.5" lon="151.125"><time>2000-03-07T23:59:59Z</time></trkpt>
<trkpt lat="0.03125" lon="7.75"><time>2000-03-08T00:00:01Z</time></trkpt>
<trkpt lat="-0.5" lon="-0.25"><time>2021-06-30T08:30:00Z</time></trkpt>
</trkseg></trk>
</gpx>
)";

// Records follow one another without a header, so the four points of kTrackGpx make a file of 4 *
// 56 = 224 bytes.
constexpr std::size_t kRecordSize = 56;
constexpr std::size_t kAltitudeOffset = 24;  // GPSBabel keeps an altitude here, tesk zeros
constexpr std::size_t kAltitudeSize = 8;

// Keeps just the track lines, in file order, so other lines in tesk's text output have no effect
// on the comparison. A trailing carriage return is dropped first, so both line endings compare
// equal to plain strings.
std::vector<std::string> track_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("T  ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

class GplGpsbabelTest : public ::testing::Test {
protected:
    // The constructor has already written track.gpx when this runs. Both a skip and a failed
    // assertion here keep the test body from running, so the tests can rely on the conversion to
    // babel.gpl having succeeded.
    void SetUp() override {
        if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
        ASSERT_EQ(dir_.run("gpsbabel -i gpx -f track.gpx -o gpl -F babel.gpl", "gpsbabel"), 0)
            << dir_.read("gpsbabel.log");
    }
    peer::ScratchDir dir_{"gpl"};

public:
    GplGpsbabelTest() { dir_.write("track.gpx", kTrackGpx); }
};

TEST_F(GplGpsbabelTest, GpsbabelsFileReadsWithTheSamePositionsAndTimes) {
    ASSERT_EQ(dir_.run(peer::tesk_command("-i babel.gpl -o tesk.txt"), "tesk"), 0) << dir_.read("tesk.log");
    // Minutes are the fraction of a degree times 60: 0.03125 gives 1.8750 and 151.125 gives
    // 07.5000. The sign becomes the hemisphere letter, so -0.25 keeps its side of the meridian as
    // W000 although its whole degrees are zero.
    EXPECT_EQ(track_lines(dir_.read("tesk.txt")), (std::vector<std::string>{
                                                      "T  N47 30.0000 W122 15.0000 Tue Mar 07 14:05:09 2000",
                                                      "T  S33 30.0000 E151 07.5000 Tue Mar 07 23:59:59 2000",
                                                      "T  N00 01.8750 E007 45.0000 Wed Mar 08 00:00:01 2000",
                                                      "T  S00 30.0000 W000 15.0000 Wed Jun 30 08:30:00 2021",
                                                  }));
}

TEST_F(GplGpsbabelTest, TesksFileMatchesGpsbabelsOutsideTheAltitude) {
    ASSERT_EQ(dir_.run(peer::tesk_command("-i babel.gpl -o tesk.gpl"), "tesk"), 0) << dir_.read("tesk.log");
    const std::string babel = dir_.read("babel.gpl"), ours = dir_.read("tesk.gpl");
    ASSERT_EQ(babel.size(), 4 * kRecordSize);
    // Must hold before the loop, which indexes ours with offsets computed from the size of babel.
    ASSERT_EQ(ours.size(), babel.size());
    for (std::size_t r = 0; r < babel.size() / kRecordSize; ++r) {
        for (std::size_t i = 0; i < kRecordSize; ++i) {
            if (i >= kAltitudeOffset && i < kAltitudeOffset + kAltitudeSize) continue;
            // Byte 48 of the third record (r = 2), for example, is at 2 * 56 + 48 = 160.
            const std::size_t at = r * kRecordSize + i;
            EXPECT_EQ(static_cast<unsigned char>(ours[at]), static_cast<unsigned char>(babel[at]))
                << "record " << r + 1 << ", byte " << i;
        }
        for (std::size_t i = kAltitudeOffset; i < kAltitudeOffset + kAltitudeSize; ++i)
            EXPECT_EQ(ours[r * kRecordSize + i], '\0');
    }
}

}  // namespace
}  // namespace tesk
