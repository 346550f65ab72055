/*
 * These tests move GPS almanac records between three forms: the receiver's D500 and D501 bytes,
 * the AlmanacRecord struct and the text listing. One hand-made D501 record supplies the values for
 * most of them. Decoding and encoding are checked against its bytes, the listing against fixed
 * text. read_almanac_listing then turns listings back into an upload plan of 32 records, returning
 * an empty string on success and a message on failure.
 */
#include "garmin/garmin_almanac.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tesk {
namespace {

// Takes the float's bit pattern by memcpy and sends it lowest byte first, whatever the byte order
// of the host. 1.25f has the pattern 0x3FA00000 and so becomes 00 00 A0 3F.
void put_le_f32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// A D501 record with a different value in every field, laid out by hand.
std::vector<uint8_t> d501_bytes() {
    // Low byte first: 0x042E is 1024 + 46 = 1070. With ten floats of four bytes and the health
    // byte the record comes to 2 + 40 + 1 = 43 bytes.
    std::vector<uint8_t> b = {0x2E, 0x04};  // week 1070
    const float values[] = {319488.0f, 1.5e-4f, -3.5e-12f, 0.0078125f, 5153.625f, 1.25f, -2.5f, 0.75f, -7.5e-9f,
                            0.96875f};
    for (float v : values) put_le_f32(b, v);
    b.push_back(0x3F);  // health
    return b;
}

// The floats are compared for exact equality, which works because decoding moves bits and does no
// arithmetic. Since every field has its own value, two swapped offsets would show up.
TEST(GarminAlmanac, D501FieldsAtTheirOffsets) {
    const auto bytes = d501_bytes();
    ASSERT_EQ(bytes.size(), kD501Size);
    AlmanacRecord r;
    ASSERT_TRUE(decode_almanac(bytes.data(), bytes.size(), 501, r));
    EXPECT_EQ(r.week, 1070);
    EXPECT_EQ(r.time_of_applicability, 319488.0f);
    EXPECT_EQ(r.af0, 1.5e-4f);
    EXPECT_EQ(r.af1, -3.5e-12f);
    EXPECT_EQ(r.eccentricity, 0.0078125f);
    EXPECT_EQ(r.sqrt_a, 5153.625f);
    EXPECT_EQ(r.mean_anomaly, 1.25f);
    EXPECT_EQ(r.argument_of_perigee, -2.5f);
    EXPECT_EQ(r.right_ascension, 0.75f);
    EXPECT_EQ(r.right_ascension_rate, -7.5e-9f);
    EXPECT_EQ(r.inclination, 0.96875f);
    EXPECT_EQ(r.health, 0x3F);
    EXPECT_EQ(encode_almanac(r, 501), bytes);

    // D500 is the same record without the health byte.
    const std::vector<uint8_t> d500(bytes.begin(), bytes.begin() + kD500Size);
    AlmanacRecord r500;
    ASSERT_TRUE(decode_almanac(d500.data(), d500.size(), 500, r500));
    EXPECT_EQ(r500.inclination, 0.96875f);
    // The shorter record has no byte for health, so the field reads 0 after decoding.
    EXPECT_EQ(r500.health, 0);
    EXPECT_EQ(encode_almanac(r500, 500), d500);
}

TEST(GarminAlmanac, ShortRecordsAndOtherTypesAreRefused) {
    const auto bytes = d501_bytes();
    AlmanacRecord r;
    // A marker value: if a refused call had begun to fill the record, the week would no longer be
    // 7.
    r.week = 7;
    // One byte less than the record type needs. The third call below has enough bytes but an
    // unsupported type.
    EXPECT_FALSE(decode_almanac(bytes.data(), kD500Size - 1, 500, r));
    EXPECT_FALSE(decode_almanac(bytes.data(), kD501Size - 1, 501, r));
    EXPECT_FALSE(decode_almanac(bytes.data(), bytes.size(), 550, r));
    EXPECT_EQ(r.week, 7);  // left alone
}

TEST(GarminAlmanac, ListingByteForByte) {
    AlmanacRecord r;
    // The temporary vector lives until the end of the full expression, so its data pointer stays
    // valid during the call.
    decode_almanac(d501_bytes().data(), kD501Size, 501, r);
    // Values are printed with more digits than a float holds exactly, so -7.5e-9 appears as
    // -7.499999732e-09, the nearest float. Health is printed as three hexadecimal digits. The
    // final true marks the first block, which has no blank line before it.
    EXPECT_EQ(almanac_listing(r, 3, 501, true),
              "**** Week 1070 almanac for PRN-03 ***********\n"
              "ID:                          003\n"
              "Health:                      03f\n"
              "Eccentricity:                7.812500000e-03\n"
              "Time of Applicability(s):    3.194880000e+05\n"
              "Orbital Inclination(rad):    9.687500000e-01\n"
              "Rate of Right Ascen(r/s):   -7.499999732e-09\n"
              "SQRT(A) (m^1/2):             5.153625000e+03\n"
              "Right Ascen at TOA(rad):     7.500000000e-01\n"
              "Argument of Perigee(rad):   -2.500000000e+00\n"
              "Mean Anom(rad):              1.250000000e+00\n"
              "Af0(s):                      1.500000071e-04\n"
              "Af1(s/s):                   -3.499999986e-12\n"
              "week:                        1070\n");

    // D500 has no health byte: a negative week says the satellite is unusable.
    AlmanacRecord unusable;
    unusable.week = -1;
    const std::string listing = almanac_listing(unusable, 12, 500, false);
    // With false as the last argument the block opens with a line break. The 49 characters are
    // that break, the heading of 44 characters, its own break and the three of "ID:".
    EXPECT_EQ(listing.substr(0, 49), "\n**** Week  -1 almanac for PRN-12 ***********\nID:");
    EXPECT_NE(listing.find("\nHealth:                      111\n"), std::string::npos);
    EXPECT_NE(listing.find("\nweek:                        -1\n"), std::string::npos);
    unusable.week = 0;
    EXPECT_NE(almanac_listing(unusable, 12, 500, true).find("\nHealth:                      000\n"),
              std::string::npos);
}

// A listing of the satellites given, as "-i G45A" prints it.
std::string listing_of(const std::vector<std::pair<int, AlmanacRecord>>& satellites, int data_type) {
    std::string text;
    // Only the first block is told that it is first, so blocks are parted by a blank line; the
    // newline added at the end closes the listing with another.
    for (std::size_t i = 0; i < satellites.size(); ++i)
        text += almanac_listing(satellites[i].second, satellites[i].first, data_type, i == 0);
    return text + "\n";
}

TEST(GarminAlmanac, ListingReadsBackWithDummiesAndFiller) {
    AlmanacRecord a;
    decode_almanac(d501_bytes().data(), kD501Size, 501, a);
    // Health has to be 0 here: an unhealthy record is changed on its way into the plan and could
    // not be compared with its original bytes.
    a.health = 0;
    AlmanacRecord b = a;
    b.week = 1071;
    b.mean_anomaly = -0.123456789f;
    AlmanacRecord sick = a;
    sick.health = 0x3F;
    // IDs 1, 2, 5: two dummies for 3 and 4, then 27 records to fill up to 32.
    std::vector<AlmanacUploadRecord> plan;
    // The plan has one slot per satellite ID, with ID n at index n - 1. IDs 1, 2 and 5 thus land
    // at 0, 1 and 4, the gap fills 2 and 3, and the tail runs from 5 to 31.
    ASSERT_EQ(read_almanac_listing(listing_of({{1, a}, {2, b}, {5, sick}}, 501), plan), "");
    ASSERT_EQ(plan.size(), 32u);
    // Comparing encoded bytes covers all fields at once. The listing's ten significant digits are
    // enough to bring back each float bit for bit.
    EXPECT_EQ(encode_almanac(plan[0].record, 501), encode_almanac(a, 501));
    EXPECT_EQ(encode_almanac(plan[1].record, 501), encode_almanac(b, 501));
    EXPECT_STREQ(plan[0].label, "Almanac Record good");
    for (int i : {2, 3}) {
        EXPECT_STREQ(plan[i].label, "Almanac Record Dummy");
        EXPECT_EQ(plan[i].record.week, -1);
    }
    // An unhealthy satellite goes out with week -1 and health 0.
    EXPECT_STREQ(plan[4].label, "Almanac Record good");
    EXPECT_EQ(plan[4].record.week, -1);
    EXPECT_EQ(plan[4].record.health, 0);
    // The orbit values of the unhealthy satellite are kept; week and health are what changes.
    EXPECT_EQ(plan[4].record.sqrt_a, a.sqrt_a);
    for (int i = 5; i < 32; ++i) {
        EXPECT_STREQ(plan[i].label, "Almanac record rest");
        EXPECT_EQ(plan[i].record.week, -1);
    }
}

TEST(GarminAlmanac, ListingVariantsThatReadTheSame) {
    AlmanacRecord a;
    decode_almanac(d501_bytes().data(), kD501Size, 501, a);
    a.health = 0;
    // The variants differ in line ends, in the health format and in how the listing closes: a
    // blank line, a line about a missing end, or nothing after the last block.
    std::string lf = listing_of({{1, a}}, 501);
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string d500 = listing_of({{1, a}}, 500);  // health as "000"
    std::string no_eof = lf.substr(0, lf.size() - 1) + "No Almanac EOF received\n";
    std::string no_separator = lf.substr(0, lf.size() - 1);
    for (const std::string* text : {&lf, &crlf, &d500, &no_eof, &no_separator}) {
        std::vector<AlmanacUploadRecord> plan;
        ASSERT_EQ(read_almanac_listing(*text, plan), "");
        ASSERT_EQ(plan.size(), 32u);
        EXPECT_EQ(encode_almanac(plan[0].record, 501), encode_almanac(a, 501));
    }
}

TEST(GarminAlmanac, BadListingsSendNothing) {
    AlmanacRecord a;
    a.week = 1070;
    const std::string good = listing_of({{1, a}, {2, a}}, 501);
    // The first heading stands at offset 0 with no line break before it, so this search finds the
    // second one; the + 1 steps from the break to the first asterisk.
    const std::size_t second_block = good.find("\n**** Week", 1) + 1;
    auto replace_line = [&good](const std::string& label, const std::string& line) {
        std::string t = good;
        const std::size_t at = t.find(label);
        t.replace(at, t.find('\n', at) - at, line);
        return t;
    };
    std::string many;
    for (int id = 1; id <= 33; ++id) many += almanac_listing(a, id, 501, id == 1);
    struct Case {
        const char* name;
        std::string text;
        const char* message_part;
    };
    // Each entry spoils one thing and names a part of the message it must cause. 40000 is a whole
    // number but does not fit a signed 16-bit week, and the last text exceeds the size limit by
    // the length of the good listing.
    const Case cases[] = {
        {"cut short in a block", good.substr(0, good.find("Mean Anom", second_block)), "ends early: 'Mean Anom(rad):'"},
        {"cut after a heading", good.substr(0, good.find("ID:", second_block)), "ends early: 'ID:'"},
        {"non-numeric value", replace_line("Eccentricity:", "Eccentricity:                7.8x-03"),
         "line 4: 'Eccentricity:' needs a number"},
        {"value missing", replace_line("SQRT(A)", "SQRT(A) (m^1/2):"), "needs a number"},
        {"non-numeric week", replace_line("week:", "week:                        ten"), "'week:' needs a whole number"},
        {"week out of range", replace_line("week:", "week:                        40000"), "needs a whole number"},
        {"health not hexadecimal", replace_line("Health:", "Health:                      0g0"), "hexadecimal"},
        {"line out of order", replace_line("Af0(s):", "Af1(s/s):                    1.0e-4"), "'Af0(s):' expected"},
        {"no heading", "ID:                          001\n", "line 1: a satellite heading"},
        {"more than 32 satellites", many, "ID 33 is above 32"},
        {"ID 0", replace_line("ID:", "ID:                          000"), "from 1 to"},
        {"IDs not increasing", listing_of({{4, a}, {2, a}}, 501), "ID 2 after ID 4"},
        {"empty file", "\n\n", "no satellite"},
        {"far too large", good + std::string(kMaxAlmanacListing, '\n'), "larger than 1 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with three records in the plan, so that an empty plan afterwards proves the
        // reader cleared it.
        std::vector<AlmanacUploadRecord> plan(3);
        const std::string message = read_almanac_listing(c.text, plan);
        EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
        EXPECT_TRUE(plan.empty());
    }
}

}  // namespace
}  // namespace tesk
