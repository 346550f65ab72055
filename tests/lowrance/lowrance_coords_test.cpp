/*
 * Checks the conversion of degrees to 32-bit integer grid units and back, with separate functions
 * for latitude and longitude, by worked values, round trips and degrees far beyond the integer
 * range.
 */
#include "lowrance/lowrance_coords.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tesk {
namespace {

TEST(LowrCoords, WorkedPositions) {
    struct ToLowr {
        double degrees;
        bool latitude;
        int32_t expected;
    };
    // Longitude grows evenly, about 110946.26 units a degree, but latitude is stretched: 45
    // degrees gives 5602673 units, where the same longitude would give about 4992581.
    const ToLowr to_lowr[] = {
        {0.0, true, 0},          {0.0, false, 0},
        {45.0, true, 5602673},   {-122.5, false, -13590916},  // truncated, not rounded (-13590916.56)
        {-45.0, true, -5602673}, {100.0, false, 11094625},
    };
    for (const auto& c : to_lowr)
        EXPECT_EQ(c.latitude ? LatToLowr(c.degrees) : LonToLowr(c.degrees), c.expected) << c.degrees;

    struct FromLowr {
        int32_t units;
        bool northing;
        const char* expected;  // "%.5f"
    };
    const FromLowr from_lowr[] = {
        {0, true, "0.00000"},
        {0, false, "0.00000"},
        {5000000, true, "41.03036"},
        {11094626, false, "100.00000"},
        {-5000000, true, "-41.03036"},
    };
    for (const auto& c : from_lowr) {
        char text[32];
        std::snprintf(text, sizeof text, "%.5f", c.northing ? LowrToLat(c.units) : LowrToLon(c.units));
        EXPECT_STREQ(text, c.expected) << c.units;
    }
}

TEST(LowrCoords, RoundTripsToTheMetreAndHoldsAtTheRangeEnds) {
    for (int32_t y : {-9000000, -33109, 1, 33109, 5602673, 9000000}) {
        const int32_t back = LatToLowr(LowrToLat(y));
        // Truncation can lose a unit when the product lands just below a whole number.
        EXPECT_LE(std::abs(back - y), 1) << y;
    }
    // About 1.1e14 units cannot fit, and converting such a double to int32_t is undefined in C++,
    // so the result must stop at the limit.
    EXPECT_EQ(LonToLowr(1e9), INT32_MAX);
    EXPECT_EQ(LonToLowr(-1e9), INT32_MIN);
}

}  // namespace
}  // namespace tesk
