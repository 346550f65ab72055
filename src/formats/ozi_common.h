// Pieces the OziExplorer, Fugawi and comma-separated readers and writers share:
// cutting a line into comma fields, the OziExplorer day count, the checks a
// foreign record must pass before it becomes a native line, and the text
// rules that keep a name from breaking the comma layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tesk {

// The fields of a comma-separated line, empty fields included ("a,,b" gives
// three). field(n) is 1-based and gives "" for a field the line does not have.
class CommaFields {
public:
    explicit CommaFields(std::string_view line);
    const std::string& field(std::size_t n) const;
    std::size_t size() const { return fields_.size(); }

private:
    std::vector<std::string> fields_;
};

// A data line as these readers take it: cut at its line feed, trimmed of
// blanks and upper-cased.
std::string prepare_upper_line(std::string line);
void prepare_upper_line_in_place(std::string& line);

// OziExplorer dates count days since 1899-12-30 00:00 UTC, the time of day as
// the fraction.
inline constexpr double kOziDateOfUnixEpoch = 25569.0;
inline constexpr double kOziDateOfGarminEpoch = 32873.0;  // 1989-12-31

// The OziExplorer date of the current record's calendar fields.
double ozi_date_of_fields();
// The date text of an OziExplorer date, rounded to the nearest second (the
// six decimals of a waypoint file resolve 0.09 s, so a second could otherwise
// come back one too low). False for 0 (what a missing field reads as), for
// dates before 1899-12-30 and after 9999; the callers use a default instead.
bool ozi_date_to_text(double ozi_date, std::string& text);

// Seconds since 1970 of the current record's calendar fields (UTC), without
// the 32-bit wrap of garmin time.
int64_t unix_seconds_of_fields();
// The date text of seconds since 1970; false outside the years 1 to 9999.
bool unix_seconds_to_text(int64_t seconds, std::string& text);

// A calendar date and time of day that a date text can hold.
bool calendar_fields_valid(long month, long day, long year, long hour, long minute, long second);

// A latitude and longitude that a native line can carry.
bool position_valid(double latitude, double longitude);
// Stores one track point through the native line "T  lat lon date" (a
// "N  New Track Start" line first when a segment start is pending, which it
// then clears); the position must have been checked.
void store_track_point(double latitude, double longitude, const std::string& date, bool& segment_pending);
// A valid position becomes the current record's (with its hemisphere
// letters); any other is reported as skipped ("line"/"record" number) and
// false is returned.
bool take_position(double latitude, double longitude, const char* unit, long number);

// Reports a record of the input file that is not stored:
// "Skipped line 7 of 'a.wpt': position out of range".
void report_skipped(const char* unit, long number, const char* why);

// Commas cannot stand inside a field of these files; OziExplorer's own rule
// writes them as character 209, and the readers turn 209 back into a comma.
std::string comma_safe(std::string_view text);
std::string restore_commas(std::string text);

// A ';' inside a name would split the stored record; it becomes ':'.
std::string semicolon_safe(std::string text);

// Latitude or longitude with six decimals and no padding (what "%12.6lf"
// prints, trimmed).
std::string trimmed_number(double value);

}  // namespace tesk
