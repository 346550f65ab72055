// GPSBabel's Garmin serial host, an independent implementation of the
// protocol, asks the simulator for its position and reads its PVT stream:
// the simulator's reports are what an outside host expects.
#include <gtest/gtest.h>

#include <string>

#include "formats/gpsbabel_peer.h"
#include "support/simulator.h"

namespace tesk {
namespace {

// A receiver that announces position (A700) and PVT (A800) in its protocol array.
const std::vector<std::string> kPvtReceiver = {
    "--product", "999", "--version", "300", "--description", "eTrex Legend", "--protocols",
    "P000,L001,A010,A100,D108,A201,D202,D108,D210,A301,D310,D301,A500,D501,A600,D600,A700,D700,A800,D800",
    "--position", "47.6042,-122.3311", "--clock", "2000-01-01 12:00:00", "--pvt-interval", "50"};

TEST(GarminReportsGpsbabel, PositionRequestGivesTheSimulatorsPosition) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("garmin_posn");
    test::Simulator sim("garmin_sim", kPvtReceiver, dir.file(""));
    ASSERT_FALSE(sim.device().empty());
    ASSERT_EQ(dir.run("timeout 30 gpsbabel -i garmin,get_posn -f " + sim.device() + " -o gpx -F posn.gpx", "gpsbabel"),
              0)
        << dir.read("gpsbabel.log");
    const std::string gpx = dir.read("posn.gpx");
    EXPECT_NE(gpx.find("<wpt lat=\"47.604200000\" lon=\"-122.331100000\">"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<time>2000-01-01T12:00:00Z</time>"), std::string::npos) << gpx;
    EXPECT_EQ(sim.stop(), 0);
}

TEST(GarminReportsGpsbabel, RealTimeTrackingReadsThePvtStream) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("garmin_pvt");
    test::Simulator sim("garmin_sim", kPvtReceiver, dir.file(""));
    ASSERT_FALSE(sim.device().empty());
    // Real-time tracking runs until it is interrupted.
    dir.run("timeout -s INT 2 gpsbabel -T -i garmin -f " + sim.device() + " -o nmea -F pvt.nmea", "gpsbabel");
    const std::string nmea = dir.read("pvt.nmea");
    // The first two records: 12:00:00 UTC on 2000-01-01, moving north-west.
    EXPECT_NE(nmea.find("$GPRMC,120000.000,A,4736.252,N,12219.866,W,2.96,99.46,010100,"), std::string::npos)
        << nmea << dir.read("gpsbabel.log");
    EXPECT_NE(nmea.find("$GPRMC,120001.000,A,4736.258,N,12219.878,W,"), std::string::npos) << nmea;
    EXPECT_NE(nmea.find("$GPGGA,120000.000,4736.252,N,12219.866,W,1,00,0.0,52.500,M"), std::string::npos) << nmea;
    EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
}  // namespace tesk
