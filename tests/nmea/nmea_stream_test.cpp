/*
 * Drives NmeaStream line by line against the global stores and checks what it stores and what it
 * reports. Lines go in through take_line(), finish() completes pending work, and only then are
 * counts, routes and the report on stderr looked at. The fixture resets the run state around each
 * test, because current and stores are shared.
 */
#include "nmea/nmea_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "nmea/nmea_sentences.h"
#include "store/stores.h"
#include "support/test_session.h"

namespace tesk {
namespace {

std::string sentence(const std::string& body) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", sentence_checksum(body));
    return "$" + body + "*" + hex;
}

class NmeaStreamTest : public ::testing::Test {
protected:
    void SetUp() override { reset_run_state(); }
    void TearDown() override { reset_run_state(); }
};

TEST_F(NmeaStreamTest, StreamNotLookedThroughTakesUncheckedSentencesUntilTheFirstChecksum) {
    NmeaStream stream(current, stores, "Sat Jan 01 12:00:00 2000", 0, 0);
    stream.take_line("$GPGGA,120000,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,");
    stream.take_line(sentence("GPGGA,120001,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,"));
    stream.take_line("$GPGGA,120002,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,");
    stream.take_line(sentence("GPGGA,120003,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,"));
    stream.finish();
    // The line of 12:00:00 was taken before any checksum had been seen; the next line brings one,
    // and from then on unchecked sentences are skipped.
    EXPECT_EQ(stream.points(), 3);  // 12:00:02 has no checksum in a log that has them
    ::testing::internal::CaptureStderr();
    stream.report("test");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "test: skipped 1 sentence without a checksum\n");
}

TEST_F(NmeaStreamTest, RoutesResolveTheirWaypointsAtTheEnd) {
    NmeaStream stream(current, stores, "Sat Jan 01 12:00:00 2000", 0, 0);
    // Settles the checksum question beforehand instead of leaving it to the first lines.
    stream.set_checksums(true);
    for (const char* body : {
             "GPRTE,2,1,c,COAST,A,B",
             "GPRTE,2,2,c,COAST,C",
             "GPRTE,2,2,c,COAST,D",  // a piece without its start
             "GPWPL,5000.0000,N,00400.0000,E,A",
             "GPWPL,5001.0000,N,00400.0000,E,B",
             "GPWPL,5001.0000,N,00400.0000,E,B",  // repeated: one copy
             "GPWPL,5002.0000,N,00400.0000,E,C",
             "GPRTE,1,1,c,4,C,A",
         })
        stream.take_line(sentence(body));
    stream.finish();
    // B came twice with the same name and position and counts once, so A, B and C remain.
    EXPECT_EQ(stores.waypoint_count(), 3);
    // COAST takes the first free number, the route called 4 keeps its number.
    EXPECT_FALSE(stores.routes.point(1, 3).empty());
    // COAST ends with its third point: the stray piece with D was not appended, and it is the one
    // damaged line reported below.
    EXPECT_TRUE(stores.routes.point(1, 4).empty());
    EXPECT_FALSE(stores.routes.point(4, 2).empty());
    EXPECT_NE(stores.routes.point(1, 1).find("COAST"), std::string::npos) << stores.routes.point(1, 1);
    ::testing::internal::CaptureStderr();
    stream.report("test");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "test: skipped 1 damaged line\n");
}

}  // namespace
}  // namespace tesk
