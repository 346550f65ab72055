#include "garmin/garmin_pvt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tesk {
namespace {

template <typename T>
void put(std::vector<uint8_t>& out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

TEST(GarminPvt, DateAndTime) {
    const std::vector<uint8_t> d600 = {2, 29, 0xD0, 0x07, 13, 0, 5, 9};  // 2000-02-29 13:05:09
    GarminDateTime t;
    ASSERT_TRUE(decode_d600(d600.data(), d600.size(), t));
    EXPECT_EQ(d600_date_text(t), "Tue Feb 29 13:05:09 2000");
    EXPECT_EQ(encode_d600(t), d600);
    EXPECT_FALSE(decode_d600(d600.data(), d600.size() - 1, t));

    // The computer's clock as the almanac upload sends it.
    const GarminDateTime now = d600_from_unix(946728000);  // 2000-01-01 12:00:00 UTC
    EXPECT_EQ(encode_d600(now), (std::vector<uint8_t> {1, 1, 0xD0, 0x07, 12, 0, 0, 0}));

    // A receiver without a valid clock: no weekday for a day that does not exist.
    struct Case {
        uint8_t month, day;
        uint16_t year;
        const char* text;
    } cases[] = {
        {2, 29, 2001, "Bad Feb 29 13:05:09 2001"},
        {2, 29, 1900, "Bad Feb 29 13:05:09 1900"},
        {4, 31, 2000, "Bad Apr 31 13:05:09 2000"},
        {13, 1, 2000, "Bad Bad 01 13:05:09 2000"},
        {0, 0, 0, "Bad Bad 00 13:05:09 0000"},
    };
    for (const Case& c : cases) {
        t.month = c.month;
        t.day = c.day;
        t.year = c.year;
        EXPECT_EQ(d600_date_text(t), c.text);
    }
}

TEST(GarminPvt, PositionInDegrees) {
    std::vector<uint8_t> d700;
    put(d700, 0.5);
    put(d700, -2.0);
    GarminPosition p;
    ASSERT_TRUE(decode_d700(d700.data(), d700.size(), p));
    EXPECT_DOUBLE_EQ(p.latitude, 28.64788975654116);
    EXPECT_DOUBLE_EQ(p.longitude, -114.59155902616465);
    EXPECT_FALSE(decode_d700(d700.data(), d700.size() - 1, p));
}

std::vector<uint8_t> d800_bytes() {
    std::vector<uint8_t> b;
    put(b, 123.5f);      // altitude
    put(b, 4.25f);       // position error
    put(b, 3.0f);        // horizontal
    put(b, 2.5f);        // vertical
    put(b, int16_t{3});  // fix type
    put(b, 302400.75);   // time of week
    put(b, 0.8);         // latitude, radians
    put(b, -0.25);       // longitude
    put(b, 1.5f);        // east
    put(b, -0.75f);      // north
    put(b, 0.125f);      // up
    put(b, -17.0f);      // mean sea level height
    put(b, int16_t{13}); // leap seconds
    put(b, int32_t{7305});
    return b;
}

TEST(GarminPvt, PvtLineByteForByte) {
    const auto b = d800_bytes();
    ASSERT_EQ(b.size(), kD800Size);
    GarminPvt p;
    ASSERT_TRUE(decode_d800(b.data(), b.size(), p));
    EXPECT_EQ(pvt_line(p),
              "123.500000,4.250000,3.000000,2.500000,3,302400.750000,45.836624,-14.323945,1.500000,-0.750000,"
              "0.125000,-17.000000,13,7305\n");
    // A packet shorter than the layout is refused without reading past it.
    EXPECT_FALSE(decode_d800(b.data(), b.size() - 1, p));
    // "Not known" values print whole.
    p.altitude = 1.0e25f;
    EXPECT_EQ(pvt_line(p).substr(0, 33), "9999999562023526247432192.000000,");
}

TEST(GarminPvt, Voltages) {
    std::vector<uint8_t> v;
    put(v, int16_t{1234});
    put(v, int16_t{-5});
    GarminVoltages volts;
    ASSERT_TRUE(decode_voltages(v.data(), v.size(), volts));
    EXPECT_EQ(voltages_line(volts), "Int: 12.34,  Ext: -0.05\n");
    EXPECT_FALSE(decode_voltages(v.data(), 3, volts));
    volts.internal = 5.0;
    volts.external = 0;
    EXPECT_EQ(voltages_line(volts), "Int:  5.00,  Ext:  0.00\n");
}

}  // namespace
}  // namespace tesk
