/*
 * Exercises the conversion between decimal degrees and coordinate text in both directions, for
 * degrees and minutes, UTM with its polar form, and option values. Much of the input and output
 * passes through globals: settings picks the output form, coordinates holds the parse mode and the
 * last degrees and minutes, datum_pair supplies the ellipsoids, and current takes positions and
 * hemisphere letters. The fixture puts them back to defaults before each test, so a test sets only
 * what it varies. One test closes the loop by feeding the writer's text to the reader.
 */
#include "geo/coords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/settings.h"
#include "geo/datum.h"
#include "geo/utm.h"
#include "store/record.h"
#include "support/test_session.h"

namespace tesk {
namespace {

class CoordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_current_record();
        settings = Settings{};
        coordinates = CoordinateState{};
        // The UTM tests compare with a default Ellipsoid{}, which agrees only while the slot in
        // use is on WGS-84.
        set_datum_pair("WGS-84", "WGS-84");
    }
    // Runs after a failed test too, so a UTM setting or a foreign datum does not reach later
    // suites in the same process.
    void TearDown() override {
        settings = Settings{};
        coordinates = CoordinateState{};
        set_datum_pair("WGS-84", "WGS-84");
    }
};

TEST_F(CoordsTest, DmmTextsAndTheFieldsTheyLeave) {
    struct Case {
        double value;
        bool latitude;
        const char* text;
        char letter;
        int degrees;
        double minutes;
    };
    // The sign goes into the letter alone, and negative zero counts as north or east. The carry is
    // decided at the fourth decimal: 59.99996 would print as 60.0000, so 47 becomes 48 and the
    // minutes field 0, while 59.99994 stays in its degree.
    const Case cases[] = {
        {47.604233333, true, "N47 36.2540", 'N', 47, 36.254},
        {-122.33155, false, "W122 19.8930", 'W', 122, 19.893},
        {-33.5, true, "S33 30.0000", 'S', 33, 30.0},
        {7.25, false, "E007 15.0000", 'E', 7, 15.0},
        {-0.0, true, "N00 00.0000", 'N', 0, 0.0},
        {-0.0, false, "E000 00.0000", 'E', 0, 0.0},
        {90.0, true, "N90 00.0000", 'N', 90, 0.0},
        {-180.0, false, "W180 00.0000", 'W', 180, 0.0},
        // Minutes that print as 60.0000 carry into the degrees.
        {47 + 59.99996 / 60, true, "N48 00.0000", 'N', 48, 0.0},
        {-(179 + 59.99999 / 60), false, "W180 00.0000", 'W', 180, 0.0},
        {-(9 + 59.99995 / 60), true, "S10 00.0000", 'S', 10, 0.0},
        // Just below the carry the print rounds down.
        {12 + 59.99994 / 60, true, "N12 59.9999", 'N', 12, 59.99994},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No expected letter is a question mark, so a letter left over from the previous case
        // cannot pass.
        current.lat_hemisphere = current.lon_hemisphere = '?';
        if (c.latitude) {
            EXPECT_STREQ(format_lat_dmm(current, c.value), c.text);
            EXPECT_EQ(current.lat_hemisphere, c.letter);
            EXPECT_EQ(coordinates.lat_degrees, c.degrees);
            EXPECT_NEAR(coordinates.lat_minutes, c.minutes, 1e-6);
        } else {
            EXPECT_STREQ(format_lon_dmm(current, c.value), c.text);
            EXPECT_EQ(current.lon_hemisphere, c.letter);
            EXPECT_EQ(coordinates.lon_degrees, c.degrees);
            EXPECT_NEAR(coordinates.lon_minutes, c.minutes, 1e-6);
        }
    }
    // The minutes field is not rounded by the print.
    format_lat_dmm(current, 10 + 0.123456 / 60);
    // The text shows 0.1235 here, but the field must still hold 0.123456.
    EXPECT_NEAR(coordinates.lat_minutes, 0.123456, 1e-9);
}

TEST_F(CoordsTest, EachFormatterKeepsItsOwnBuffer) {
    const char* lat = format_lat_dmm(current, 1.5);
    const char* lon = format_lon_dmm(current, -2.5);
    // Both texts are compared after both calls; with a shared buffer the first pointer would show
    // the longitude.
    EXPECT_STREQ(lat, "N01 30.0000");
    EXPECT_STREQ(lon, "W002 30.0000");
}

TEST_F(CoordsTest, HugeValuesDoNotOverflowTheFields) {
    EXPECT_EQ(std::string(format_lon_dmm(current, 1e20)).substr(0, 4), "E100");
    // The degree field stops at 32767, the largest signed 16-bit value, although the text begins
    // with the digits of 1e20. The negative value below ends at plus 32767 as well.
    EXPECT_EQ(coordinates.lon_degrees, 32767);
    format_lat_dmm(current, -1e20);
    EXPECT_EQ(coordinates.lat_degrees, 32767);
}

TEST_F(CoordsTest, PositionTextDmmAndUtm) {
    current.latitude = 47.604233333;
    current.longitude = -122.33155;
    const std::string dmm = format_position(current);
    EXPECT_EQ(dmm, "N47 36.2540 W122 19.8930 ");
    EXPECT_EQ(dmm.size(), 25u);

    settings.utm_output = true;
    const std::string utm = format_position(current);
    const UtmPosition expected = utm_forward(current.latitude, current.longitude, Ellipsoid{});
    char text[64];
    // The widths make this as long as the degrees form: 3 + 1 + 9 + 1 + 10 + 1 = 25 characters,
    // the trailing blank included.
    std::snprintf(text, sizeof text, "10T %9.1lf %10.1lf ", expected.easting, expected.northing);
    EXPECT_EQ(utm, text);
    EXPECT_EQ(utm.size(), 25u);
    EXPECT_EQ(utm, "10T  550243.4  5272530.4 ");

    // On the selected datum's ellipsoid, not the input's.
    set_datum_pair("WGS-84", "NAD27_CONUS");
    const UtmPosition clarke =
        utm_forward(current.latitude, current.longitude, Ellipsoid{datum_pair.selected.a, datum_pair.selected.f});
    std::snprintf(text, sizeof text, "10T %9.1lf %10.1lf ", clarke.easting, clarke.northing);
    EXPECT_EQ(std::string(format_position(current)), text);
    // The two ellipsoids must print differently here, or the comparison above could not tell which
    // one was used.
    EXPECT_NE(std::string(text), utm);

    // UTM zones end at 84 N, so this point takes the polar form: zone 00, with Y for the western
    // half of the north.
    current.latitude = 88.0;
    current.longitude = -10.0;
    EXPECT_EQ(std::string(format_position(current)).substr(0, 4), "00Y ");
}

TEST_F(CoordsTest, ParseCoordinateByMode) {
    // valid: the text has the mode's form, so a reader takes the line; the
    // value is what parse_coordinate gives either way, and what
    // read_coordinate gives for a valid text.
    struct Case {
        CoordinateMode mode;
        const char* text;
        double value;
        bool valid;
    };
    // Missing words count as zero, so "12 30" in DMS is 12 + 30/60 = 12.5. A number ends at the
    // first character that does not fit: "47 36,254" gives 47 + 36/60 = 47.6 but is not valid.
    const Case cases[] = {
        {CoordinateMode::DMS, "12 30 36", 12.51, true},
        {CoordinateMode::DMS, "  12   30   36.00 ", 12.51, true},
        {CoordinateMode::DMS, "122 19 53.58", 122 + 19 / 60.0 + 53.58 / 3600, true},
        {CoordinateMode::DMS, "12 30", 12.5, true},
        {CoordinateMode::DMS, "", 0.0, false},
        {CoordinateMode::DMS, "122 19 53.58 1", 122 + 19 / 60.0 + 53.58 / 3600, false},
        {CoordinateMode::DMM, "12  30", 12.5, true},
        {CoordinateMode::DMM, "47 36.2540", 47 + 36.254 / 60, true},
        {CoordinateMode::DMM, "47 36.2540 99", 47 + 36.254 / 60, false},  // a third word is not seconds
        {CoordinateMode::DMM, "47", 47.0, true},
        {CoordinateMode::DMM, "xx 30", 0.5, false},
        {CoordinateMode::DMM, "47 36,254", 47.6, false},
        {CoordinateMode::DDD, "47.6042333", 47.6042333, true},
        {CoordinateMode::DDD, " 122.3315500", 122.33155, true},
        {CoordinateMode::DDD, "abc", 0.0, false},
        {CoordinateMode::DDD, "47 36", 47.0, false},
        {CoordinateMode::DDD, "4.7e1", 47.0, false},
        // The sign in the number is the caller's business (the hemisphere letter).
        {CoordinateMode::DDD, "-5.5", -5.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The three functions below take no mode argument, so the mode has to be set before they
        // are called.
        coordinates.mode = c.mode;
        EXPECT_NEAR(parse_coordinate(c.text), c.value, 1e-12);
        EXPECT_EQ(coordinate_text_valid(c.text), c.valid);
        double value = -1;
        EXPECT_EQ(read_coordinate(c.text, value), c.valid);
        if (c.valid) {
            EXPECT_EQ(value, parse_coordinate(c.text));
        }
    }
    // A zone of one or two digits, an optional letter in either case and two plain numbers make a
    // valid text.
    for (const char* text : {"10T  550243.4  5272530.4", "10 550243.4 5272530.4", "1t 1 2"})
        EXPECT_TRUE(utm_text_valid(text)) << text;
    for (const char* text : {"10T  550243.4", "T10 550243.4 5272530.4", "123T 1 2", "10TT 1 2", "10T 1 2 3", "10T 5x 2"})
        EXPECT_FALSE(utm_text_valid(text)) << text;
}

TEST_F(CoordsTest, UtmTextReadsBackWhatTheWriterPrints) {
    settings.utm_output = true;
    // Both hemispheres, the first zone next to 180 W, the UTM limits at 84 N and 80 S, and a polar
    // point at each end.
    const double points[][2] = {{47.604233333, -122.33155}, {-33.9, 18.4}, {-0.5, -179.5}, {84.0, 0.5},
                                {86.0, -45.0},              {-85.0, 120.0}, {-80.0, 3.0}};
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p[0]) + " " + std::to_string(p[1]));
        current.latitude = p[0];
        current.longitude = p[1];
        const std::string text = format_position(current);
        // Cleared so that a reader that stores nothing cannot pass on the old position.
        current.latitude = current.longitude = 0;
        // The writer works on the selected ellipsoid and the reader on the input one; the trip
        // closes because both are WGS-84.
        parse_utm_position(current, text);
        // Printed to a tenth of a metre.
        EXPECT_NEAR(current.latitude, p[0], 0.1 / 111000);
        // A degree of longitude shrinks with the cosine of the latitude, so the same tenth of a
        // metre allows about 14 times the angle at 86 N.
        EXPECT_NEAR(current.longitude, p[1], 0.1 / (111000 * std::cos(p[0] * M_PI / 180)));
        EXPECT_EQ(current.lat_hemisphere, p[0] < 0 ? 'S' : 'N');
        EXPECT_EQ(current.lon_hemisphere, p[1] < 0 ? 'W' : 'E');
    }
}

TEST_F(CoordsTest, UtmTextBandsAndOddForms) {
    struct Case {
        const char* text;
        bool southern;
    };
    // The letter decides the hemisphere: C and M are south, N and X north, A and B the south polar
    // cap, Y and Z the north one, and no letter means north. Southern northings count from
    // 10000000 at the equator, so 9000000 lies 1000 km south of it.
    const Case cases[] = {
        {"33M  500000.0  9000000.0", true},  {"33N  500000.0  1000000.0", false},
        {"33C  500000.0  2000000.0", true},  {"33X  500000.0  8800000.0", false},
        {"33m  500000.0  9000000.0", true},  {"5T 500000.0 5000000.0", false},
        {"00A 1500000.0 2000000.0", true},   {"00B 2500000.0 2000000.0", true},
        {"00Y 1500000.0 2000000.0", false},  {"00Z 2500000.0 2000000.0", false},
        {"33 500000.0 1000000.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        parse_utm_position(current, c.text);
        EXPECT_EQ(current.latitude < 0, c.southern);
        EXPECT_EQ(current.lat_hemisphere, c.southern ? 'S' : 'N');
    }
    // UPS west of the pole on the easting axis.
    parse_utm_position(current, "00Y 1500000.0 2000000.0");
    // The pole sits at 2000000, 2000000 in UPS, so this point is 500 km to its side with no
    // northing difference, which is exactly 90 W.
    EXPECT_DOUBLE_EQ(current.longitude, -90.0);
    EXPECT_EQ(current.lon_hemisphere, 'W');

    // Only 24 characters count: a northing glued on after them is cut.
    parse_utm_position(current, "33T  500000.0  5000000.0999999");
    const GeoPosition expected = utm_inverse(33, false, 500000.0, 5000000.0, Ellipsoid{});
    EXPECT_DOUBLE_EQ(current.latitude, expected.latitude);
}

TEST_F(CoordsTest, UtmTextOnTheInputDatum) {
    set_datum_pair("NAD27_CONUS", "WGS-84");
    parse_utm_position(current, "14S  500000.0  4427757.2");
    // S is a latitude band north of the equator, not a sign for south, hence false for the
    // southern flag.
    const GeoPosition clarke =
        utm_inverse(14, false, 500000.0, 4427757.2, Ellipsoid{datum_pair.input.a, datum_pair.input.f});
    EXPECT_DOUBLE_EQ(current.latitude, clarke.latitude);
    EXPECT_NE(current.latitude, utm_inverse(14, false, 500000.0, 4427757.2, Ellipsoid{}).latitude);
}

TEST_F(CoordsTest, UtmTextOfGarbageIsSurvived) {
    // Only finite results are asked for; which position comes out is left open. The 1e308 values
    // are there to provoke overflow in the projection.
    const char* texts[] = {"", "   ", "ZZZ", "99Q 1e308 -1e308", "-7 x y", "00Z", "\x01\xff\x80 1 2"};
    for (const char* t : texts) {
        parse_utm_position(current, t);
        EXPECT_TRUE(std::isfinite(current.latitude) && std::isfinite(current.longitude)) << t;
    }
}

TEST_F(CoordsTest, OptionCoordinate) {
    struct Case {
        const char* text;
        double value;
    };
    // The number before d or D is degrees and the one after it minutes, which take the sign of the
    // degrees. A missing number is zero, and "+10d6" is 10 + 6/60 = 10.1.
    const Case cases[] = {
        {"47d36.254", 47 + 36.254 / 60},
        {"-122D19.893", -(122 + 19.893 / 60)},
        {"47", 47.0},
        {"47.5", 47.5},
        {"d30", 0.5},
        // Half a degree west: the sign of a zero degree count still counts.
        {"-0d30", -0.5},
        {"+10d6", 10.1},
        {"junk", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(parse_option_coordinate(c.text), c.value, 1e-12);
    }
}

}  // namespace
}  // namespace tesk
