// Date texts ("Www Mmm DD hh:mm:ss YYYY"), calendar day numbers and garmin
// time (seconds since 1989-12-31 00:00:00 UTC). Pure calendar arithmetic:
// no time-zone rules; every record time is UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tesk {

struct CurrentRecord;

inline constexpr int64_t kUnixToGarminOffset = 631065600;    // 1970-01-01 to 1989-12-31
inline constexpr int64_t kLowranceToGarminOffset = 63158400; // 1989-12-31 to 1992-01-01
inline constexpr const char* kGarminEpochText = "Sun Dec 31 00:00:00 1989";
inline constexpr const char* kDefaultRecordDate = "Wed May 28 19:44:04 1997";

struct CalendarDate {
    int month = 0;
    int day = 0;
    int year = 0;
};

extern const char* const kWeekdayNames[7];
extern const char* const kMonthNames[13];  // [0] is "Bad"

// Sets month, day, hour, minute, second and year of the current record.
void parse_date_text(CurrentRecord& current, std::string_view text);
// Writes date_text of the current record from its calendar fields.
void format_date_text(CurrentRecord& current);
// Appends the calendar fields as an ISO 8601 UTC time, "2003-06-14T09:02:10Z".
void append_iso_time_text(std::string& out, int year, int month, int day, int hour, int minute, int second);
// The date text of the calendar fields given (weekday computed).
std::string date_text_of(int day, int month, int year, int hour, int minute, int second);
// Sets the calendar fields and day_name of the current record and returns the
// date text; date_text itself is left unchanged.
const char* garmin_seconds_to_text(CurrentRecord& current, int32_t seconds);
int32_t fields_to_garmin_seconds(CurrentRecord& current);

int32_t day_number(int month, int day, int year);
// Whether the day exists in the Gregorian calendar (29 February in leap years).
bool date_exists(int day, int month, int year);
CalendarDate date_from_day_number(int32_t n);
int day_of_week(int day, int month, int year);
int month_number(std::string_view name);

// The present time as seconds since 1970. The environment variable TESK_NOW
// (seconds since 1970) fixes it, so that whole outputs can be compared in tests.
int64_t now_unix();
// The present time as a date text (UTC).
std::string now_date_text(CurrentRecord& current);

// Forgets the last day converted.
void reset_date_text_state();

}  // namespace tesk
