#include "formats/ozi_common.h"
#include "geo/coords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "formats/fugawi.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "store/record.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

class OziCommonTest : public ::testing::Test {
protected:
    void SetUp() override { reset_run_for_test(); }
};

TEST_F(OziCommonTest, CommaFieldsKeepEmptyFields) {
    const CommaFields fields("A,,B,");
    EXPECT_EQ(fields.size(), 3u);  // no empty field after the last comma
    EXPECT_EQ(fields.field(1), "A");
    EXPECT_EQ(fields.field(2), "");
    EXPECT_EQ(fields.field(3), "B");
    EXPECT_EQ(fields.field(4), "");  // missing fields read as empty
    EXPECT_EQ(fields.field(0), "");
    EXPECT_EQ(CommaFields(",X").field(1), "");
    EXPECT_EQ(CommaFields("").size(), 0u);
}

TEST_F(OziCommonTest, OziDateOfTheCalendarFields) {
    parse_date_text(current, "Sun Dec 31 00:00:00 1989");
    EXPECT_DOUBLE_EQ(ozi_date_of_fields(current), 32873.0);
    parse_date_text(current, "Sat Jan 01 12:00:00 2000");
    EXPECT_DOUBLE_EQ(ozi_date_of_fields(current), 36526.5);
    parse_date_text(current, "Wed Jun 30 08:30:00 2100");  // past the 32-bit garmin time
    EXPECT_NEAR(ozi_date_of_fields(current), 73231.0 + 8.5 / 24, 1e-9);
}

TEST_F(OziCommonTest, OziDatesToText) {
    struct Case {
        double ozi_date;
        const char* text;
    };
    const Case cases[] = {
        {32873.0, "Sun Dec 31 00:00:00 1989"},
        {36526.5, "Sat Jan 01 12:00:00 2000"},
        {1.0, "Sun Dec 31 00:00:00 1899"},
        {18429.25, "Thu Jun 15 06:00:00 1950"},  // before 1970
        {2958465.0, "Fri Dec 31 00:00:00 9999"},
        // 20:26:00.85: the seconds are truncated, as the file's own time
        // column and other programs show it, not rounded to 20:26:01.
        {40507.8513987, "Thu Nov 25 20:26:00 2010"},
        // Just below a whole second: the 0.01 s guard gives that second.
        {36526.5 - 0.005 / 86400, "Sat Jan 01 12:00:00 2000"},
    };
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(ozi_date_to_text(c.ozi_date, text)) << c.ozi_date;
        EXPECT_EQ(text, c.text) << c.ozi_date;
    }
}

TEST_F(OziCommonTest, SixDecimalsGiveBackEverySecond) {
    // Waypoint files keep six decimals of a day (0.0864 s) and the reader
    // truncates: a time read back must be the second that was written, for
    // every second of a day (rounding to the nearest millionth loses one
    // second in three).
    for (int second = 0; second < 86400; ++second) {
        const std::string written = date_text_of(7, 3, 2000, second / 3600, second / 60 % 60, second % 60);
        parse_date_text(current, written);
        const double printed =
            std::strtod(format_text("%11.6lf", ozi_date_for_six_decimals(ozi_date_of_fields(current))).c_str(),
                        nullptr);
        std::string text;
        ASSERT_TRUE(ozi_date_to_text(printed, text));
        ASSERT_EQ(text, written);
    }
    // A whole millionth is written as it is.
    EXPECT_EQ(format_text("%.6lf", ozi_date_for_six_decimals(32873.0)), "32873.000000");
    EXPECT_EQ(format_text("%.6lf", ozi_date_for_six_decimals(36526.5)), "36526.500000");
}

TEST_F(OziCommonTest, DatesThatAreNoDatesAreRefused) {
    std::string text = "unchanged";
    for (double d : {0.0, -1.0, 2958466.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(ozi_date_to_text(d, text)) << d;
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(unix_seconds_to_text(std::numeric_limits<int64_t>::max(), text));
    EXPECT_FALSE(unix_seconds_to_text(std::numeric_limits<int64_t>::min(), text));
}

TEST_F(OziCommonTest, UnixSecondsOfTheFields) {
    parse_date_text(current, "Thu Jan 01 00:00:00 1970");
    EXPECT_EQ(unix_seconds_of_fields(current), 0);
    parse_date_text(current, "Wed Jun 30 08:30:00 2100");
    EXPECT_EQ(unix_seconds_of_fields(current), int64_t{4118027400});
    std::string text;
    ASSERT_TRUE(unix_seconds_to_text(-1, text));
    EXPECT_EQ(text, "Wed Dec 31 23:59:59 1969");
}

TEST_F(OziCommonTest, TrkDayValues) {
    EXPECT_DOUBLE_EQ(trk_day_value(0), 719163.0);
    EXPECT_DOUBLE_EQ(trk_day_value(kUnixToGarminOffset), 726467.0);  // 1989-12-31
    EXPECT_DOUBLE_EQ(trk_day_value(kUnixToGarminOffset + 43200), 726467.5);
}

TEST_F(OziCommonTest, FwpNumbersLoseTheirOuterZeros) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{47.5, "47.5"},   {10.0, "10."},       {0.0, "."},     {-122.25, "-122.25"},
                          {-0.5, "-0.5"},   {100.0, "100."},     {0.03125, ".03125"},
                          {47.604233, "47.604233"}, {-33.000001, "-33.000001"}};
    for (const Case& c : cases) EXPECT_EQ(fwp_number(c.value), c.text) << c.value;
}

TEST_F(OziCommonTest, TextRules) {
    EXPECT_EQ(comma_safe("A,B"), "A\xD1" "B");
    EXPECT_EQ(restore_commas("A\xD1" "B"), "A,B");
    EXPECT_EQ(semicolon_safe("A;B;"), "A:B:");
    EXPECT_EQ(prepare_upper_line("  w,abc  \n rest"), "W,ABC");
    EXPECT_TRUE(position_valid(-90, 180));
    EXPECT_FALSE(position_valid(90.5, 0));
    EXPECT_FALSE(position_valid(0, -180.5));
    EXPECT_FALSE(position_valid(std::nan(""), 0));
    EXPECT_TRUE(calendar_fields_valid(12, 31, 9999, 23, 59, 59));
    EXPECT_FALSE(calendar_fields_valid(0, 1, 2000, 0, 0, 0));
    EXPECT_FALSE(calendar_fields_valid(1, 1, 10000, 0, 0, 0));
    EXPECT_FALSE(calendar_fields_valid(1, 1, 2000, 24, 0, 0));
}

// Only a to z change; every other byte (accented letters of any charset
// included) stays as it is.
TEST_F(OziCommonTest, PreparedLinesUpperCaseOnlyAsciiLetters) {
    std::string line = "x";
    for (int b = 1; b < 256; ++b)
        if (b != '\n') line += static_cast<char>(b);  // a line feed would end the line
    line += 'x';
    std::string expected = line;
    for (char& c : expected)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    prepare_upper_line_in_place(line);
    EXPECT_EQ(line, expected);
}

TEST_F(OziCommonTest, FieldViewsCutAsTheFieldsCut) {
    for (const char* line : {"", ",", ",,", "A", "A,", ",X", "A,,B,", " 47.5, -122.25 ,0,-777, 36000.5",
                             "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                             // Commas at and across eight-byte steps, more fields than kept,
                             // bytes that differ from a comma only in their top bit.
                             "1234567,-abcdef,-", ",,,,,,,,,,,,,,,,,,,,", "\xAC\xAC,\xAC\xAC\xAC\xAC\xAC\xAC\xAC,\xFF",
                             // Sixteen-byte steps: commas at their first and last bytes and beyond.
                             ",234567890123456,890123456789012,", "123456789012345,7890123456789012,4,6",
                             "   1,WP000019      , -26.412230, 173.126467,35578.822269, 3, 1, 4,         0,    65535,"
                             "POINT 20539                             , 0,1,0, -777, 1,2,3"}) {
        const CommaFields fields(line);
        const CommaFieldViews views(line);
        // The same line with other bytes but the commas where they were:
        // cut where the first was, it gives the fields its own cutting gives.
        std::string other = line;
        for (char& c : other)
            if (c != ',') c = static_cast<char>(c ^ 0x20);
        const CommaFieldViews same_cuts(views, other);
        const CommaFieldViews other_views(other);
        for (std::size_t n = 0; n <= CommaFieldViews::kMost + 1; ++n) {
            EXPECT_EQ(views.field(n), n <= CommaFieldViews::kMost ? fields.field(n) : "") << line << " field " << n;
            EXPECT_EQ(same_cuts.field(n), other_views.field(n)) << line << " field " << n;
        }
    }
}

// The text of a day is made once and the time written into it: a day met
// again, a day before or after, and dates that have no text must give what
// a first conversion gives.
TEST_F(OziCommonTest, DateTextsOfSecondsAcrossDays) {
    const int64_t seconds[] = {0,          86399,      86400,     -1,         -86400,    946684799,
                               946684800,  951782400,  951868799, 4102444800, 86399,     0,
                               -62135596800, -62135596801, 253402300799, 253402300800, 951782400 + 3661};
    std::string text;
    for (const int64_t s : seconds) {
        const time_t t = static_cast<time_t>(s);
        std::tm tm{};
        const bool in_calendar = gmtime_r(&t, &tm) && tm.tm_year + 1900 >= 1 && tm.tm_year + 1900 <= 9999;
        ASSERT_EQ(unix_seconds_to_text(s, text), in_calendar) << s;
        if (!in_calendar) continue;
        char expected[64];
        const std::size_t n = std::strftime(expected, sizeof expected, "%a %b %d %H:%M:%S ", &tm);
        std::snprintf(expected + n, sizeof expected - n, "%04d", tm.tm_year + 1900);
        EXPECT_EQ(text, expected) << s;
    }
}

}  // namespace
}  // namespace tesk
