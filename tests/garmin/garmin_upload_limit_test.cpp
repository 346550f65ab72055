// A whole run against the simulated receiver with a full waypoint store: the
// input is generated here rather than kept as a 5 MB case file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "formats/gpsbabel_peer.h"
#include "support/simulator.h"

namespace tesk {
namespace {

TEST(GarminUploadLimit, AFullWaypointStoreSendsTheFirst750) {
    peer::ScratchDir dir("garmin_65500");
    std::string store;
    store.reserve(65500 * 90);
    char line[128];
    for (int i = 0; i < 65500; ++i) {
        std::snprintf(line, sizeof line,
                      "W  W%05d          N45 %02d.%04d W090 %02d.0000 Sat Jan 01 12:00:00 2000 C%d\n",
                      i, i % 60, i % 10000, i / 1200, i);
        store += line;
    }
    dir.write("store.txt", store);
    dir.write("records.txt", "types waypoint=103\n");

    test::Simulator sim("garmin_sim",
                        {"--product", "95", "--version", "300", "--records", "records.txt", "--uploads", "uploads.txt"},
                        dir.path().string());
    ASSERT_FALSE(sim.device().empty());
    const int code = dir.run("TESK_COM1=" + sim.device() + " " + peer::tesk_command("-i store.txt -o G45"), "tesk");
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(code, 0) << dir.read("tesk.log");
    EXPECT_NE(dir.read("tesk.log").find("Too many waypoints for a Garmin GPS receiver.\n  Sending first 750\n"),
              std::string::npos);

    // The receiver is told 750 and gets 750, then the end of the transfer.
    std::istringstream uploads(dir.read("uploads.txt"));
    std::string first, last;
    long waypoints = 0;
    for (std::string l; std::getline(uploads, l);) {
        if (first.empty()) first = l;
        if (l.rfind("waypoints D103 ", 0) == 0) ++waypoints;
        last = l;
    }
    EXPECT_EQ(first, "records 750");
    EXPECT_EQ(waypoints, 750);
    EXPECT_EQ(last, "end 7");
}

}  // namespace
}  // namespace tesk
