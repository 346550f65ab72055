// Pieces the OziExplorer, Fugawi and comma-separated readers and writers share:
// cutting a line into comma fields, the OziExplorer day count, the checks a
// foreign record must pass before it becomes a native line, and the text
// rules that keep a name from breaking the comma layout.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tesk {

struct CurrentRecord;
struct Stores;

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

// The first fields of a comma-separated line as CommaFields cuts them, as
// views into the line (which must outlive them): no copies for a reader that
// only reads the fields. field(n) gives "" beyond the line's fields and
// beyond the first kMost.
class CommaFieldViews {
public:
    static constexpr std::size_t kMost = 16;
    explicit CommaFieldViews(std::string_view line);
    // The fields of other cut where those of cuts are: other must have the
    // length of the line cuts was made from and its commas at the same places
    // (the same line upper-cased, say).
    CommaFieldViews(const CommaFieldViews& cuts, std::string_view other);
    std::string_view field(std::size_t n) const {
        return n >= 1 && n <= count_ ? fields_[n - 1] : std::string_view();
    }

private:
    std::array<std::string_view, kMost> fields_;
    std::size_t count_ = 0;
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
double ozi_date_of_fields(CurrentRecord& current);
// The date text of a day count (days as the whole part, the time of day as
// the fraction) whose day days_at_unix_epoch is 1970-01-01: the seconds are
// the count's seconds plus a guard of 0.01 s against a value just below a
// whole second, truncated. False outside the years 1 to 9999. OziExplorer
// and Fugawi dates both take this way.
bool day_count_to_text(double days, double days_at_unix_epoch, std::string& text);
// The date text of an OziExplorer date. False for 0 (what a missing field
// reads as), for dates before 1899-12-30 and after 9999; the callers use a
// default instead.
bool ozi_date_to_text(double ozi_date, std::string& text);
// An OziExplorer date as a waypoint line writes it, with six decimals:
// rounded up to the sixth decimal, never down, so that the truncating reader
// gets back the same second (rounding to the nearest would leave four of ten
// times a little below their second).
double ozi_date_for_six_decimals(double ozi_date);

// Seconds since 1970 of the current record's calendar fields (UTC), without
// the 32-bit wrap of garmin time.
int64_t unix_seconds_of_fields(CurrentRecord& current);
// The date text of seconds since 1970; false outside the years 1 to 9999.
bool unix_seconds_to_text(int64_t seconds, std::string& text);

// A calendar date and time of day that a date text can hold.
bool calendar_fields_valid(long month, long day, long year, long hour, long minute, long second);

// The position of a record of a binary file: in range, not exactly 0,0 (what
// zero bytes give, and what logs write for "no fix"), and each coordinate 0
// or at least 1e-9 degrees (a tenth of a millimetre) away from 0. Bytes that
// are no such record (text read as numbers, for one) give values like 1e-77,
// which would print as 0 and pass for a position at 0,0.
bool record_position_valid(double latitude, double longitude);

// Stores one track point through the native line "T  lat lon date" (a
// "N  New Track Start" line first when a segment start is pending, which it
// then clears); the position must have been checked.
void store_track_point(CurrentRecord& current, Stores& stores, double latitude, double longitude,
                       const std::string& date, bool& segment_pending);
// The latitude and longitude fields of line number, when both are decimal
// numbers and the position is in range, become the current record's position
// (with its hemisphere letters), converted from the input datum to WGS-84.
// Otherwise the line is reported as skipped and false is returned: a line
// without a position is never stored at 0,0.
bool take_position(CurrentRecord& current, std::string_view latitude, std::string_view longitude, long number);

// A numeric field of a line that may be left empty (its default is used then).
struct NumberField {
    std::string_view text;
    bool decimal;     // a '.' is allowed
    const char* why;  // the reason of the skip when it is not a number
};
// The reason of the first field that is neither empty nor a number of its
// form, or nullptr when every field is fine.
const char* first_bad_number(std::initializer_list<NumberField> fields);
// Reports line number as skipped for why; always false, so that a reader can
// end its step with "return skip_line(...)".
bool skip_line(long number, const char* why);

// Commas cannot stand inside a field of these files; OziExplorer's own rule
// writes them as character 209, and the readers turn 209 back into a comma.
std::string comma_safe(std::string_view text);
// Appends the text as comma_safe gives it, on one line: a line feed or a tab
// becomes a blank.
void append_one_line_comma_safe(std::string& out, std::string_view text);
std::string restore_commas(std::string text);
// The same in one pass, with every ';' made ':' as a stored text needs.
std::string restore_commas_semicolon_safe(std::string_view field);

// Latitude or longitude with six decimals and no padding (what "%12.6lf"
// prints, trimmed).
std::string trimmed_number(double value);

}  // namespace tesk
