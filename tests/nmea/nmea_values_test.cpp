// What an NMEA fix says besides its position and time (the fraction of its
// second, satellites, DOPs, geoid separation, fix mode, speed, course): kept
// with the track point when read, and written back as GGA, RMC and VTG.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "formats/tcx.h"
#include "nmea/nmea_file.h"
#include "store/extras.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"
#include "text/decode.h"

namespace tesk {
namespace {

class NmeaValuesTest : public FormatFileTest {
protected:
    RecordExtras read_one_point(const std::string& log) {
        write_file("in.nmea", log);
        stderr_of([&] { read_input("in.nmea"); });
        EXPECT_EQ(stores.track_count, 1);
        decode_track_point(current, stores, 1, false);
        return current.extras;
    }
};

constexpr double kNone = NAN;

struct SentenceCase {
    const char* what;
    const char* log;
    const char* fraction;
    double satellites, hdop, pdop, vdop, geoid, fix, speed, course;
};

void PrintTo(const SentenceCase& c, std::ostream* out) { *out << c.what; }

class NmeaSentenceValues : public NmeaValuesTest, public ::testing::WithParamInterface<SentenceCase> {};

void expect_value(const char* name, double got, double want) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << name << " " << got;
    else
        EXPECT_NEAR(got, want, 1e-9) << name;
}

TEST_P(NmeaSentenceValues, AreKeptWithThePoint) {
    const SentenceCase& c = GetParam();
    const RecordExtras x = read_one_point(c.log);
    EXPECT_EQ(x.fraction, c.fraction);
    expect_value("satellites", x.satellites, c.satellites);
    expect_value("hdop", x.hdop, c.hdop);
    expect_value("pdop", x.pdop, c.pdop);
    expect_value("vdop", x.vdop, c.vdop);
    expect_value("geoid separation", x.geoid_separation, c.geoid);
    expect_value("fix", x.fix, c.fix);
    expect_value("speed", x.speed, c.speed);
    expect_value("course", x.course, c.course);
}

constexpr double kKnot = 1852.0 / 3600.0;

INSTANTIATE_TEST_SUITE_P(
    Sentences, NmeaSentenceValues,
    ::testing::Values(
        SentenceCase{"GGA with satellites, HDOP and geoid separation; RMC speed and course; GSA DOPs",
                     "$GPGGA,123519.25,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\n"
                     "$GPRMC,123519.25,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W\n"
                     "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1\n",
                     "25", 8, 1.3, 2.5, 2.1, 46.9, 3, 22.4 * kKnot, 84.4},
        SentenceCase{"a whole second written with decimals has no fraction; a 2D GSA",
                     "$GPGGA,123519.000,4807.038,N,01131.000,E,1,4,2.0,,M,-3.5,M,,\n"
                     "$GPGSA,A,2,04,05,09,,,,,,,,,,3.0,2.0,\n",
                     "", 4, 2.0, 3.0, kNone, -3.5, 2, kNone, kNone},
        SentenceCase{"milliseconds; VTG speed and course without RMC",
                     "$GPGGA,000000.125,0000.000,S,00000.000,W,2,12,,10.0,M,,M,,\n"
                     "$GPVTG,359.9,T,,M,1.0,N,1.852,K,A\n",
                     "125", 12, kNone, kNone, kNone, kNone, 3, kKnot, 359.9},
        SentenceCase{"RMC alone: a 2D fix with speed only, to a tenth of a second",
                     "$GPRMC,235959.5,A,4807.038,N,01131.000,E,0.0,,230394,,\n",
                     "5", kNone, kNone, kNone, kNone, kNone, 2, 0, kNone}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(NmeaValuesTest, TrackIsWrittenAsGgaRmcAndVtgWithTheStoredValues) {
    write_file("in.nmea",
               "$GPGGA,123519.25,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\n"
               "$GPRMC,123519.25,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W\n"
               "$GPGGA,123520,4807.038,N,01131.000,E,1,,,,M,,M,,\n"
               "$GPRMC,123520,A,4807.038,N,01131.000,E,,,230394,,\n");
    stderr_of([&] { read_input("in.nmea"); });
    ASSERT_EQ(stores.track_count, 2);
    // The positions as the log gave them (11 degrees 31 minutes is no
    // number of six decimals), checksums as computed outside the program.
    EXPECT_EQ(lines_of(written("out.nmea", write_nmea)),
              (std::vector<std::string>{
                  "$GPGGA,123519.25,4807.03800,N,01131.00000,E,1,08,0.9,545.4,M,46.9,M,,*6E",
                  "$GPRMC,123519.25,A,4807.03800,N,01131.00000,E,22.4,84.4,230394,,,A,V*2F",
                  "$GPVTG,84.4,T,,M,22.4,N,41.485,K,A*3D",
                  // Without speed there is no VTG; without values their fields stay empty.
                  "$GPGGA,123520.00,4807.03800,N,01131.00000,E,1,,,,M,,M,,*77",
                  "$GPRMC,123520.00,A,4807.03800,N,01131.00000,E,,,230394,,,A,V*2E",
              }));
}

// TCX holds the fraction of the second and the speed, not the receiver's
// values: through it and back the NMEA times and speeds are the same.
TEST_F(NmeaValuesTest, FractionsAndSpeedsSurviveATcxRoundTrip) {
    write_file("in.nmea",
               "$GPGGA,235959.75,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\n"
               "$GPRMC,235959.75,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W\n"
               "$GPGGA,000000.5,4807.040,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\n"
               "$GPRMC,000000.5,A,4807.040,N,01131.000,E,010.0,084.4,240394,003.1,W\n");
    stderr_of([&] { read_input("in.nmea"); });
    write_output("out.tcx", write_tcx);
    const std::string tcx = read_file("out.tcx");
    EXPECT_NE(tcx.find("<Time>1994-03-23T23:59:59.75Z</Time>"), std::string::npos) << tcx;
    reset_run_for_test();
    write_file("back.tcx", tcx);
    stderr_of([&] { read_input("back.tcx"); });
    ASSERT_EQ(stores.track_count, 2);
    const char* fractions[] = {"75", "5"};
    const double knots[] = {22.4, 10.0};
    for (int i = 0; i < 2; ++i) {
        decode_track_point(current, stores, i + 1, false);
        EXPECT_EQ(current.extras.fraction, fractions[i]);
        // TCX gives speeds to the millimetre a second.
        EXPECT_NEAR(current.extras.speed, knots[i] * 1852 / 3600, 5e-4);
    }
    // The lap's first point is a waypoint too: its WPL comes first.
    const std::vector<std::string> lines = lines_of(written("again.nmea", write_nmea));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1].substr(0, 17), "$GPGGA,235959.75,");
    EXPECT_EQ(lines[2].substr(0, 17), "$GPRMC,235959.75,");
    EXPECT_EQ(lines[4].substr(0, 17), "$GPGGA,000000.50,");
    EXPECT_EQ(lines[5].substr(0, 17), "$GPRMC,000000.50,");
}

}  // namespace
}  // namespace tesk
