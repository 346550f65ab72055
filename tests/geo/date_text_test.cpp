/*
 * Checks date stamps such as "Tue Jan 02 01:01:01 1990" against seconds counted from 31 December
 * 1989, together with ISO times, calendar arithmetic and the clock. Parsing fills the date fields
 * of the current record and formatting turns them back into its date_text. The parser can also
 * carry state from one stamp to the next, which reset_date_text_state clears, and results must not
 * depend on it.
 */
#include "geo/date_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "store/record.h"
#include "support/test_session.h"

namespace tesk {
namespace {

TEST(DateText, GarminSecondsGiveTheStamp) {
    struct Case {
        int32_t seconds;
        const char* text;
    };
    // Second 0 opens 31 December 1989, so 86399 is still that day and 86400 the next. 320716800 is
    // 3712 whole days, the number day_number gives for 29 February 2000.
    const Case cases[] = {
        {0, "Sun Dec 31 00:00:00 1989"},
        {86399, "Sun Dec 31 23:59:59 1989"},
        {86400, "Mon Jan 01 00:00:00 1990"},
        {86400 * 2 + 3661, "Tue Jan 02 01:01:01 1990"},
        {320716800, "Tue Feb 29 00:00:00 2000"},  // a leap day
        {INT32_MAX, "Fri Jan 18 03:14:07 2058"},
    };
    for (const auto& c : cases) EXPECT_STREQ(garmin_seconds_to_text(current, c.seconds), c.text) << c.seconds;
}

TEST(DateText, ParseAndFormatKeepTheFields) {
    reset_current_record();
    parse_date_text(current, "Tue Jan 02 01:01:01 1990");
    EXPECT_EQ(current.month, 1);
    EXPECT_EQ(current.day, 2);
    EXPECT_EQ(current.hour, 1);
    EXPECT_EQ(current.minute, 1);
    EXPECT_EQ(current.second, 1);
    EXPECT_EQ(current.year, 1990);
    format_date_text(current);
    EXPECT_EQ(current.date_text, "Tue Jan 02 01:01:01 1990");
}

// Stamps read one after the other (the same day, the same second, another
// day, times that are no times, other layouts) give the fields each gives
// when it is the first stamp read.
TEST(DateText, StampsInARowReadAsEachAlone) {
    // The order matters: good stamps stand between malformed ones, and neighbours share a date or
    // a time, so anything wrongly kept from the stamp before would show.
    const char* const stamps[] = {
        "Tue Jan 02 01:01:01 1990", "Tue Jan 02 01:01:02 1990", "Tue Jan 02 01:01:02 1990",
        "Tue Jan 02 23:59:59 1990", "Wed Jan 03 00:00:00 1990", "Wed Jan 03 00:00:00 1991",
        "Wed Jan 03 0a:00:00 1991", "Wed Jan 03 00:00:00 1991", "Wed Jan 03 00-00:00 1991",
        "Wed Jan 03 00:00:00 1991", "Wed Jan 03 7:05:09 1991x", "Wed Jan 03 00:00:01 1991 and more",
        "Wed Jan 03 00:00:02", "Wed Jan 03 99:99:99 1991", "Wed Feb 03 00:00:02 1991",
    };
    struct Fields {
        int month, day, year, hour, minute, second;
        bool operator==(const Fields&) const = default;
    };
    auto fields = [] {
        return Fields{current.month, current.day, current.year, current.hour, current.minute, current.second};
    };
    std::vector<Fields> alone;
    for (const char* stamp : stamps) {
        // Clearing both the parser state and the record makes every stamp the first one, which
        // gives the reference values.
        reset_date_text_state();
        reset_current_record();
        parse_date_text(current, stamp);
        alone.push_back(fields());
    }
    // Cleared once only; during the run below each stamp meets whatever its predecessors left, so
    // even one without a year must not inherit theirs.
    reset_date_text_state();
    reset_current_record();
    for (std::size_t i = 0; i < std::size(stamps); ++i) {
        parse_date_text(current, stamps[i]);
        EXPECT_TRUE(fields() == alone[i]) << stamps[i];
    }
}

TEST(DateText, UnknownMonthPrintsBad) {
    // Month names must match exactly: capitals or a trailing dot give month 0.
    for (const char* text : {"Tue JAN 02 01:01:01 1990", "Tue Jun. 02 01:01:01 1990"}) {
        reset_current_record();
        parse_date_text(current, text);
        EXPECT_EQ(current.month, 0) << text;
        format_date_text(current);
        EXPECT_EQ(current.date_text.substr(4, 3), "Bad") << text;
    }
}

TEST(DateText, ShortAndMalformedTextsDoNotReadOutOfBounds) {
    for (const char* text : {"", "Tue", "Tue ", "Tue Jan", "Tue Jan 02", "garbage garbage garbage garbage"}) {
        reset_current_record();
        parse_date_text(current, text);
        format_date_text(current);
        // The output keeps its full width of 24 characters even when there was nothing to read.
        EXPECT_EQ(current.date_text.size(), 24u) << text;
    }
}

TEST(DateText, RoundTripOverTheWholeRange) {
    // Every stamp the program makes reads back to the same second, across
    // 0 to 2^31 - 1 (with a stride that visits every time of day and month).
    for (int64_t s = 0; s <= INT32_MAX; s += 999983) {
        reset_current_record();
        // The counter has 64 bits so that the step past INT32_MAX ends the loop instead of
        // overflowing; within the loop the cast loses nothing.
        std::string text = garmin_seconds_to_text(current, static_cast<int32_t>(s));
        parse_date_text(current, text);
        ASSERT_EQ(fields_to_garmin_seconds(current), s) << text;
    }
    // The stride can step over the edges of a minute, a day and the range, so these are tried by
    // themselves.
    for (int32_t s : {0, 1, 59, 86399, 86400, INT32_MAX - 1, INT32_MAX}) {
        std::string text = garmin_seconds_to_text(current, s);
        parse_date_text(current, text);
        EXPECT_EQ(fields_to_garmin_seconds(current), s) << text;
    }
}

// ISO times with every field zero padded to its width; a field beyond its
// width is written whole.
TEST(DateText, IsoTimeTextPadsEveryField) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* text;
    };
    const Case cases[] = {
        {2000, 1, 2, 3, 4, 5, "2000-01-02T03:04:05Z"},
        {1989, 12, 31, 23, 59, 59, "1989-12-31T23:59:59Z"},
        {0, 0, 0, 0, 0, 0, "0000-00-00T00:00:00Z"},
        {9999, 99, 99, 99, 99, 99, "9999-99-99T99:99:99Z"},
        {12345, 1, 1, 0, 0, 0, "12345-01-01T00:00:00Z"},
        {2000, 1, 1, 0, 0, 100, "2000-01-01T00:00:100Z"},
    };
    for (const Case& c : cases) {
        // Text already in the string must survive, since the function appends.
        std::string out = "t=";
        append_iso_time_text(out, c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(out, std::string("t=") + c.text);
    }
}

TEST(Calendar, DayNumbersAndWeekdays) {
    EXPECT_EQ(day_number(12, 31, 1989), 0);
    EXPECT_EQ(day_number(2, 29, 2000), 3712);
    // The day comes first here, but the month comes first in day_number. Day 0 is a Sunday, and
    // 3712 leaves 2 when divided by 7, a Tuesday.
    EXPECT_EQ(day_of_week(29, 2, 2000), 2);  // Tuesday
    EXPECT_EQ(day_of_week(31, 12, 1989), 0);  // Sunday
    // 59 and 60 are 28 February and 1 March 1990; 24855 is the last day that 2^31 - 1 seconds
    // reach.
    for (int32_t n : {0, 1, 59, 60, 3712, 10000, 24855}) {
        CalendarDate d = date_from_day_number(n);
        EXPECT_EQ(day_number(d.month, d.day, d.year), n) << n;
    }
    EXPECT_EQ(month_number("Dec"), 12);
    EXPECT_EQ(month_number("dec"), 0);
}

TEST(Clock, FixedNowComesFromTheEnvironment) {
    ::setenv("TESK_NOW", "631065600", 1);  // 1989-12-31 00:00:00 UTC
    // This Unix time is second 0 of the Garmin count, so the stamp equals the first one in the
    // seconds test.
    EXPECT_EQ(now_unix(), 631065600);
    EXPECT_EQ(now_date_text(current), "Sun Dec 31 00:00:00 1989");
    ::unsetenv("TESK_NOW");
}

}  // namespace
}  // namespace tesk
