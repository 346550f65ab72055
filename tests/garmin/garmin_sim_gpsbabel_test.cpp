// GPSBabel's own Garmin host against the receiver simulator: it must
// identify the simulated receiver and finish a waypoint download (of no
// waypoints), once from a protocol array and once from its own table of
// receivers. That shows the simulator speaks the protocol as an independent
// host expects, not only as tesk does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/gpsbabel_peer.h"
#include "support/simulator.h"

namespace tesk {
namespace {

TEST(GarminSimulatorWithGpsbabel, IdentifiesAndDownloadsNoWaypoints) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"protocol array",
         {"--product", "130", "--version", "250", "--protocols",
          "P000,L001,A010,A100,D108,A201,D202,D108,D210,A301,D310,D301,A500,D501,A600,D600,A700,D700,A800,D800"}},
        {"table receiver", {"--product", "77", "--version", "361"}},
    };
    for (const Case& c : cases) {
        peer::ScratchDir dir("garmin_sim");
        test::Simulator sim("garmin_sim", c.args);
        ASSERT_FALSE(sim.device().empty()) << c.what;
        const int code = dir.run("timeout 60 gpsbabel -i garmin -f '" + sim.device() + "' -o gpx -F out.gpx", "gpsbabel");
        EXPECT_EQ(code, 0) << c.what << ":\n" << dir.read("gpsbabel.log");
        const std::string gpx = dir.read("out.gpx");
        EXPECT_NE(gpx.find("<gpx"), std::string::npos) << c.what;
        EXPECT_EQ(gpx.find("<wpt"), std::string::npos) << c.what;
        EXPECT_EQ(sim.stop(), 0) << c.what;
    }
}

}  // namespace
}  // namespace tesk
