#include "store/symbols.h"

#include <gtest/gtest.h>

#include "base/settings.h"

namespace tesk {
namespace {

class SymbolsTest : public ::testing::Test {
protected:
    void SetUp() override { settings = Settings{}; }
    void TearDown() override { settings = Settings{}; }
};

TEST_F(SymbolsTest, WaypointDotInEveryNumbering) {
    EXPECT_EQ(symbol_to_lowrance(18, 40), 3);
    EXPECT_EQ(symbol_to_12xl(18), 0);
    EXPECT_EQ(symbol_to_sa(18), 46);
    settings.symbol_family = SymbolFamily::garmin;
    EXPECT_EQ(symbol_to_ozi(18), 46);
    settings.symbol_family = SymbolFamily::lowrance;
    EXPECT_EQ(symbol_to_ozi(18), 3);

    EXPECT_EQ(symbol_from_lowrance(3), 18);
    EXPECT_EQ(symbol_from_12xl(0), 18);
    EXPECT_EQ(symbol_from_sa(46), 18);
    EXPECT_EQ(symbol_from_ozi(3), 18);  // Lowrance family: the Lowrance column
    settings.symbol_family = SymbolFamily::garmin;
    EXPECT_EQ(symbol_from_ozi(46), 18);
}

TEST_F(SymbolsTest, FallbacksForSymbolsWithoutCounterpart) {
    settings.default_lowrance_icon = 5;
    settings.default_sa_object = 33;
    settings.default_12xl_icon = 9;
    settings.default_garmin_symbol = 150;
    // Green diamond (2) has no counterpart anywhere.
    EXPECT_EQ(symbol_to_lowrance(2, 40), 5);
    EXPECT_EQ(symbol_to_12xl(2), -1);  // the row is there: its "none" is passed on
    EXPECT_EQ(symbol_to_ozi(2), 0);
    EXPECT_EQ(symbol_to_sa(2), 33);
    // Garmin numbers that no row holds.
    EXPECT_EQ(symbol_to_lowrance(9999, 40), 5);
    EXPECT_EQ(symbol_to_12xl(9999), 9);
    EXPECT_EQ(symbol_to_ozi(9999), 0);
    EXPECT_EQ(symbol_to_sa(-3), 33);
    // Numbers that no row holds, the other way.
    EXPECT_EQ(symbol_from_lowrance(99), 150);
    EXPECT_EQ(symbol_from_12xl(99), 150);
    EXPECT_EQ(symbol_from_ozi(99), 150);
    EXPECT_EQ(symbol_from_sa(99), 150);
    // "None" is no number: -1 does not find the first row without a counterpart.
    EXPECT_EQ(symbol_from_lowrance(-1), 150);
    EXPECT_EQ(symbol_from_12xl(-1), 150);
    settings.symbol_family = SymbolFamily::garmin;
    EXPECT_EQ(symbol_from_ozi(-1), 150);
}

TEST_F(SymbolsTest, FirstRowWinsWhereNumbersRepeat) {
    // Lowrance 27 is both white buoy waypoint (17) and trail head (175).
    EXPECT_EQ(symbol_from_lowrance(27), 17);
    EXPECT_EQ(symbol_to_lowrance(175, 40), 27);
    // A Lowrance family OziExplorer number goes through the Lowrance column.
    EXPECT_EQ(symbol_to_ozi(175), 27);
    EXPECT_EQ(symbol_from_ozi(27), 17);
}

TEST_F(SymbolsTest, LowranceNumbersAreReducedByTheReceiversIconCount) {
    EXPECT_EQ(symbol_to_lowrance(0, 40), 25);   // white anchor
    EXPECT_EQ(symbol_to_lowrance(0, 10), 5);
    EXPECT_EQ(symbol_to_lowrance(0, 25), 0);
    // A negative default still gives a remainder in range.
    settings.default_lowrance_icon = -3;
    EXPECT_EQ(symbol_to_lowrance(2, 10), 7);
    // A receiver that reported no icon symbols: the number is not reduced.
    EXPECT_EQ(symbol_to_lowrance(0, 0), 25);
    EXPECT_EQ(symbol_to_lowrance(2, 0), -3);
}

TEST_F(SymbolsTest, StreetAtlasPairComesAheadOfTheTable) {
    settings.sa_pair_garmin = 10;
    settings.sa_pair_object = 7;
    EXPECT_EQ(symbol_to_sa(10), 7);     // the table says 25 (Home)
    EXPECT_EQ(symbol_from_sa(7), 10);   // the table says 6 (white dollar)
    EXPECT_EQ(symbol_to_sa(6), 7);      // other symbols still use the table
    EXPECT_EQ(symbol_from_sa(25), 10);
    // An object number is one byte: 256 + 7 is object 7.
    EXPECT_EQ(symbol_from_sa(263), 10);
    EXPECT_EQ(symbol_from_sa(-1), settings.default_garmin_symbol);  // 255: none

    settings = Settings{};
    EXPECT_EQ(symbol_to_sa(10), 25);
    EXPECT_EQ(symbol_from_sa(7), 6);
    EXPECT_EQ(symbol_from_sa(256 + 46), 18);
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

TEST_F(SymbolsTest, GpxNamesReadInEitherSpellingAndAnyCase) {
    struct Case {
        const char* name;
        int garmin;
    };
    const Case cases[] = {
        {"Waypoint", 18},       {"Boat Ramp", 150},       {"BOAT RAMP", 150}, {"  campground ", 151},
        {"Flag, Blue", 8284},   {"flag", 178},            {"waypoint dot", 18}, {"Skull and Crossbones", 14},
        {"Summit", 8246},       {"sUMMIT", 8246},         {"House", 10},        {"Hotel", 173},
        {"Geocache Found", 8256}, {"Contact, Afro", 8262}, {"Custom 0", 7680},
        {"white knife & fork", 11}, {"City (Capitol)", 8203}, {"Seaplane Base", 16402},
        {"No Such Symbol", 18}, {"", 18},
    };
    for (const Case& c : cases) EXPECT_EQ(symbol_from_gpx(c.name), c.garmin) << c.name;
    settings.default_garmin_symbol = 10;
    EXPECT_EQ(symbol_from_gpx("Flag, Pink"), 10);
}

TEST_F(SymbolsTest, GpxNamesWrittenAsGarminWritesThem) {
    EXPECT_STREQ(symbol_to_gpx(18), "Waypoint");
    EXPECT_STREQ(symbol_to_gpx(7), "Fishing Area");
    EXPECT_STREQ(symbol_to_gpx(16384), "Airport");
    // Of several names of one number the first is written.
    EXPECT_STREQ(symbol_to_gpx(10), "Residence");
    EXPECT_STREQ(symbol_to_gpx(173), "Lodging");
    EXPECT_STREQ(symbol_to_gpx(8246), "Summit");
    // A number without a row takes the default symbol's name.
    EXPECT_STREQ(symbol_to_gpx(9999), "Waypoint");
    settings.default_garmin_symbol = 151;
    EXPECT_STREQ(symbol_to_gpx(9999), "Campground");
}

// A name no table knows travels with the record as the file wrote it; a
// known one is written as the table names the record's symbol.
TEST_F(SymbolsTest, RecordKeepsTheNameOfAnUnknownSymbol) {
    CurrentRecord r;
    set_symbol_from_gpx(r, " Trailhead Kiosk ");
    EXPECT_EQ(r.symbol, 18);
    EXPECT_EQ(r.extras.symbol_name, "Trailhead Kiosk");
    EXPECT_EQ(gpx_symbol_of(r), "Trailhead Kiosk");

    set_symbol_from_gpx(r, "CAMPGROUND");
    EXPECT_EQ(r.symbol, 151);
    EXPECT_EQ(r.extras.symbol_name, "");
    EXPECT_EQ(gpx_symbol_of(r), "Campground");

    // A known name kept by another reader follows the record's number.
    r.extras.symbol_name = "Summit";
    r.symbol = 0;
    EXPECT_EQ(gpx_symbol_of(r), "Anchor");
}

}  // namespace
}  // namespace tesk
