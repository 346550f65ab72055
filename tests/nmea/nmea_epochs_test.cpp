/*
 * Feeds short NMEA logs through framing, decoding and EpochMerger, and checks the fixes that come
 * out. merged() gives each body its checksum, adds the decoded sentences in list order and calls
 * finish() before it returns the collected fixes. Order matters in these lists: sentences of one
 * time form one epoch, and a step back in time past midnight moves the day on. Dates may come
 * late, so a fix can depend on sentences after it.
 */
#include "nmea/nmea_epochs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geo/date_text.h"

namespace tesk {
namespace {

// fixes is declared before merger because the callback writes to it through the void pointer. The
// lambda captures nothing, so it can serve as a plain function pointer.
std::vector<NmeaFix> merged(const std::vector<std::string>& bodies, int32_t stand_in_day = 0) {
    std::vector<NmeaFix> fixes;
    EpochMerger merger([](const NmeaFix& fix, void* out) { static_cast<std::vector<NmeaFix>*>(out)->push_back(fix); },
                       &fixes, stand_in_day);
    for (const std::string& body : bodies) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", sentence_checksum(body));
        const std::string line = "$" + body + "*" + hex;
        SentenceFrame frame;
        // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns a vector.
        EXPECT_EQ(frame_sentence(line, frame), LineKind::sentence);
        SentenceData data;
        EXPECT_EQ(decode_sentence(frame, data), DecodeResult::decoded) << body;
        merger.add(data);
    }
    merger.finish();
    return fixes;
}

// day_number takes the month first. This wrapper lets the tests give dates as day, month, year.
int32_t day(int d, int m, int y) { return day_number(m, d, y); }

TEST(NmeaEpochs, OneEpochMergesItsSentences) {
    const auto fixes = merged({
        "GPRMC,120000.00,A,5000.0000,N,00400.0000,E,10.0,90.0,010620,,,A",
        "GPVTG,91.0,T,,M,11.0,N,20.4,K,A",
        "GPGGA,120000.00,5000.6000,N,00400.0000,E,1,07,1.2,12.5,M,47.0,M,,",
        "GPGSA,A,3,01,02,03,04,,,,,,,,,2.0,1.1,1.7",
        "GPGLL,5001.0000,N,00400.0000,E,120000.00,A,A",
    });
    ASSERT_EQ(fixes.size(), 1u);
    const NmeaFix& f = fixes[0];
    EXPECT_EQ(f.day, day(1, 6, 2020));
    EXPECT_EQ(f.time_ms, 43200000);
    // GGA gives 50 + 0.6/60 = 50.01, RMC 50.0 and GLL 50 + 1/60 = 50.0167, so the tolerance tells
    // the three apart.
    EXPECT_NEAR(f.latitude, 50.01, 1e-9);  // GGA's position before RMC's and GLL's
    EXPECT_TRUE(f.has_altitude);
    EXPECT_DOUBLE_EQ(f.altitude, 12.5);
    EXPECT_EQ(f.fix_dimension, 3);
    EXPECT_EQ(f.satellites, 7);
    EXPECT_DOUBLE_EQ(f.hdop, 1.1);  // GSA's, the later sentence
    EXPECT_DOUBLE_EQ(f.speed_knots, 11.0);
    EXPECT_DOUBLE_EQ(f.course, 91.0);
}

TEST(NmeaEpochs, PositionFallsBackToRmcThenGll) {
    auto fixes =
        merged({"GPRMC,120000,A,5000.0000,N,00400.0000,E,,,010620,,", "GPGLL,5030.0000,N,00400.0000,E,120000,A"});
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_NEAR(fixes[0].latitude, 50.0, 1e-9);
    EXPECT_FALSE(fixes[0].has_altitude);
    EXPECT_EQ(fixes[0].fix_dimension, 2);
    // ZDA has a date but no position, which leaves GLL's 50 + 30/60 = 50.5.
    fixes = merged({"GPZDA,120000,01,06,2020,,", "GPGLL,5030.0000,N,00400.0000,E,120000,A"});
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_NEAR(fixes[0].latitude, 50.5, 1e-9);
}

TEST(NmeaEpochs, EpochsWithoutFixGiveNoPoint) {
    const auto fixes = merged({
        "GPRMC,120000,A,5000.0000,N,00400.0000,E,,,010620,,",
        "GPGGA,120000,5000.0000,N,00400.0000,E,0,00,,,M,,M,,",  // quality 0 in the same epoch
        "GPRMC,120001,V,5000.0000,N,00400.0000,E,,,010620,,",
        "GPGGA,120002,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",
        "GPGSA,A,1,,,,,,,,,,,,,,,",
        "GPGGA,120003,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",
    });
    // Three epochs drop out: quality 0 cancels the valid RMC of 12:00:00, 12:00:01 is void, and
    // the GSA, which has no time of its own, cancels 12:00:02 with mode 1.
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].time_ms, 43203000);
}

TEST(NmeaEpochs, DatesCarryRollAndBackFill) {
    const auto fixes = merged({
        "GPGGA,235958,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",  // before the first date
        "GPGGA,235959,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",
        "GPGGA,000000,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",
        "GPZDA,000001,01,01,2021,,",
        "GPGGA,000001,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",
        "GPGGA,235959,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",  // carried forward
        "GPGGA,000000,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",  // over midnight
    });
    // Seven sentences give six fixes, as ZDA shares 00:00:01 with the GGA after it.
    ASSERT_EQ(fixes.size(), 6u);
    const int32_t first = day(1, 1, 2021);
    // The first date is 1 January at 00:00:01. Counted back over midnight, 23:59:58 and 23:59:59
    // fall on the day before, while 00:00:00 is already on the first.
    const int32_t days[] = {first - 1, first - 1, first, first, first, first + 1};
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        EXPECT_EQ(fixes[i].day, days[i]) << i;
        EXPECT_TRUE(fixes[i].has_date) << i;
    }
}

TEST(NmeaEpochs, LogWithoutDateTakesTheStandInDay) {
    const int32_t stand_in = day(5, 3, 2000);
    const auto fixes = merged({"GPGGA,235959,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",
                               "GPGGA,000000.5,5000.0000,N,00400.0000,E,1,04,2.0,1.0,M,,M,,"},
                              stand_in);
    ASSERT_EQ(fixes.size(), 2u);
    EXPECT_EQ(fixes[0].day, stand_in);
    EXPECT_EQ(fixes[1].day, stand_in + 1);
    EXPECT_EQ(fixes[1].time_ms, 500);
    EXPECT_FALSE(fixes[0].has_date);
}

TEST(NmeaEpochs, SubSecondEpochsStaySeparate) {
    const auto fixes = merged({"GPRMC,120000.00,A,5000.0000,N,00400.0000,E,,,010620,,",
                               "GPGGA,120000.10,5000.0001,N,00400.0000,E,1,04,2.0,1.0,M,,M,,",
                               "GPGGA,120000.20,5000.0002,N,00400.0000,E,1,04,2.0,1.0,M,,M,,"});
    ASSERT_EQ(fixes.size(), 3u);
    EXPECT_EQ(fixes[2].time_ms, 43200200);
}

}  // namespace
}  // namespace tesk
