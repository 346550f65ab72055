/*
 * Converts between three forms of a UTC time: the 24-character date text, the calendar fields of a
 * CurrentRecord, and a signed count of seconds whose day 0 is 31 December 1989. parse_date_text
 * takes a text into the fields and fields_to_garmin_seconds packs them into a count;
 * garmin_seconds_to_text goes the other way, filling the fields as it builds the text. The
 * calendar functions underneath work on plain integers. One shared date_state holds the returned
 * text and the memories of the last conversions, so calls must come from one thread at a time.
 */
#include "geo/date_text.h"

#include <charconv>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/run_steps.h"
#include "base/text_helpers.h"
#include "store/record.h"

namespace tesk {

// Index 0 is Sunday, matching the result of day_of_week, and every name has exactly three letters
// because write_date_text copies three bytes.
const char* const kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[13] = {"Bad", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// Julian day number that counts as day 0: day_number subtracts it and date_from_day_number adds it
// back, so both must use the same value.
constexpr int32_t kJulianDay19891231 = 2447892;

struct DateTextState {
    char buffer[64] = {};  // result of garmin_seconds_to_text
    // The last day converted: points of a track mostly share their day.
    bool have_last_day = false;
    // Zero is a real day here, 31 December 1989, so have_last_day and not a special number tells
    // whether the memory is filled.
    int32_t last_day_number = 0;
    CalendarDate last_date;
    // The last stamp parsed by its columns, and its fields: a writer often
    // parses the text its record's decoding has just parsed.
    char last_stamp[24] = {};
    // The 24 bytes above have no terminating zero and are compared with a fixed length; this flag
    // stays false until a stamp has passed the column checks.
    bool have_last_stamp = false;
    int16_t stamp_fields[6] = {};  // month, day, hour, minute, second, year
};

DateTextState date_state;

const char* month_name(int month) { return kMonthNames[(month >= 1 && month <= 12) ? month : 0]; }

// "%s %s %02d %02d:%02d:%02d %04d" without the formatting machinery when every
// field has its ordinary number of digits; printf for anything else.
void write_date_text(char* out, std::size_t size, const char* weekday, int month, int day, int hour, int minute,
                     int second, int year) {
    auto two = [](char* p, int v) {
        p[0] = static_cast<char>('0' + v / 10);
        p[1] = static_cast<char>('0' + v % 10);
    };
    // The fast path writes 24 characters and the terminator, hence size > 24. The month is left
    // out of the test because month_name turns a value outside 1 to 12 into "Bad", which is as
    // wide as the others.
    const bool ordinary = day >= 0 && day <= 99 && hour >= 0 && hour <= 99 && minute >= 0 && minute <= 99 &&
                          second >= 0 && second <= 99 && year >= 0 && year <= 9999 && size > 24;
    if (!ordinary) {
        std::snprintf(out, size, "%s %s %02d %02d:%02d:%02d %04d", weekday, month_name(month), day, hour, minute,
                      second, year);
        return;
    }
    std::memcpy(out, weekday, 3);
    out[3] = ' ';
    std::memcpy(out + 4, month_name(month), 3);
    out[7] = ' ';
    two(out + 8, day);
    out[10] = ' ';
    two(out + 11, hour);
    out[13] = ':';
    two(out + 14, minute);
    out[16] = ':';
    two(out + 17, second);
    out[19] = ' ';
    two(out + 20, year / 100);
    two(out + 22, year % 100);
    out[24] = '\0';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The comparison is case-sensitive and starts at 1, so "Bad", "jan" and a full month name all
// return 0, the value for an unknown month.
int month_number(std::string_view name) {
    if (name.size() != 3) return 0;
    for (int m = 1; m <= 12; ++m) {
        const char* candidate = kMonthNames[m];
        if (name[0] == candidate[0] && name[1] == candidate[1] && name[2] == candidate[2]) return m;
    }
    return 0;
}

// Gregorian weekday with the year starting in March: January and February become months 11 and 12
// of the year before, which puts the leap day at the end.
int day_of_week(int day, int month, int year) {
    int m, y;
    if (month > 2) {
        m = month - 2;
        y = year;
    } else {
        m = month + 10;
        y = year - 1;
    }
    int c = y / 100, r = y % 100;
    // The 77 is a multiple of 7, so it changes no weekday and helps keep the sum positive. For 31
    // December 1989, m is 10, c is 19 and r is 89: 31 + 25 + 89 + 22 + 4 - 38 + 77 = 210,
    // remainder 0, Sunday.
    int w = (day + (13 * m - 1) / 5 + r + r / 4 + c / 4 - 2 * c + 77) % 7;
    // Truncating division can leave a negative remainder for odd inputs; the
    // weekday index must stay inside the name table.
    if (w < 0) w += 7;
    return w;
}

bool date_exists(int day, int month, int year) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Inverse of date_from_day_number. January and February count as months 14 and 15 of the year
// before. 31 December 1989 has y = 1989, m = 13 and a = 19: 726482 + 397 + 31 + 1720997 - 19 + 4 =
// 2447892, which leaves day 0.
int32_t day_number(int month, int day, int year) {
    // There is no year 0 between -1 and 1, so -1 becomes 0 for the arithmetic;
    // date_from_day_number undoes this at its end.
    if (year < 0) ++year;
    double y, m;
    if (month > 2) {
        y = year;
        m = month + 1;
    } else {
        y = year - 1;
        m = month + 13;
    }
    double a = std::trunc(y * 0.01);
    double j = std::floor(365.25 * y) + std::floor(30.6001 * m) + day + 1720997 - a + std::trunc(a * 0.25);
    return static_cast<int32_t>(std::trunc(j)) - kJulianDay19891231;
}

CalendarDate date_from_day_number(int32_t n) {
    if (date_state.have_last_day && date_state.last_day_number == n) return date_state.last_date;
    double z = static_cast<double>(n) + kJulianDay19891231;
    double alpha = std::trunc((z - 1867216.25) / 36524.25);
    double a = z + 1 + alpha - std::trunc(alpha / 4);
    double b = a + 1524;
    double k = std::trunc((b - 2439870 - 122.1) * (1 / 365.25) + 6680);
    double d = std::trunc(365.25 * k);
    double e = std::trunc((b - d) / 30.6001);
    CalendarDate date;
    date.day = static_cast<int>(b - d - std::trunc(30.6001 * e));
    // e numbers the months with January and February last, as 14 and 15. Day 0 gives b - d = 428
    // and e = 13, so day 428 - 397 = 31 and month 12, and k = 6705 yields the year 1989.
    date.month = static_cast<int>(e - 1 > 12 ? e - 13 : e - 1);
    date.year = static_cast<int>(date.month > 2 ? k - 4716 : k - 4715);
    if (date.year <= 0) --date.year;
    date_state.have_last_day = true;
    date_state.last_day_number = n;
    date_state.last_date = date;
    return date;
}

namespace {

// A number of at least width digits, zeros in front (years and clock fields).
void append_zero_padded(std::string& out, int value, int width) {
    char digits[16];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const int length = static_cast<int>(end - digits);
    if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, static_cast<std::size_t>(length));
}

}  // namespace

void append_iso_time_text(std::string& out, int year, int month, int day, int hour, int minute, int second) {
    // Fields within their widths (every real date) are written digit by digit.
    auto two_digits = [](int v) { return v >= 0 && v <= 99; };
    if (year >= 0 && year <= 9999 && two_digits(month) && two_digits(day) && two_digits(hour) && two_digits(minute) &&
        two_digits(second)) {
        char text[20] = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10), '-',
                         static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10), '-',
                         static_cast<char>('0' + day / 10), static_cast<char>('0' + day % 10), 'T',
                         static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10), ':',
                         static_cast<char>('0' + minute / 10), static_cast<char>('0' + minute % 10), ':',
                         static_cast<char>('0' + second / 10), static_cast<char>('0' + second % 10), 'Z'};
        out.append(text, sizeof text);
        return;
    }
    append_zero_padded(out, year, 4);
    out += '-';
    append_zero_padded(out, month, 2);
    out += '-';
    append_zero_padded(out, day, 2);
    out += 'T';
    append_zero_padded(out, hour, 2);
    out += ':';
    append_zero_padded(out, minute, 2);
    out += ':';
    append_zero_padded(out, second, 2);
    out += 'Z';
}

std::string date_text_of(int day, int month, int year, int hour, int minute, int second) {
    char text[64];
    write_date_text(text, sizeof text, kWeekdayNames[day_of_week(day, month, year)], month, day, hour, minute, second,
                    year);
    return text;
}

namespace {

// The three characters of a month name hold no blank, ':' or ';'.
bool month_letters(std::string_view name) {
    // Such a character would make the separator-based parse split the name, so the column parse
    // must refuse it for both ways to give the same fields.
    for (const char c : name)
        if (c == ' ' || c == ':' || c == ';') return false;
    return true;
}

}  // namespace

void parse_date_text(CurrentRecord& current, std::string_view text) {
    DateTextState& state = date_state;
    CurrentRecord& r = current;
    if (state.have_last_stamp && text.size() >= 24 && std::memcmp(text.data(), state.last_stamp, 24) == 0) {
        r.month = state.stamp_fields[0];
        r.day = state.stamp_fields[1];
        r.hour = state.stamp_fields[2];
        r.minute = state.stamp_fields[3];
        r.second = state.stamp_fields[4];
        r.year = state.stamp_fields[5];
        return;
    }
    // A track brings stamp after stamp of the same day: when only the time of
    // day differs from the last stamp (which passed the checks below), the
    // date is the last one and only the time is read.
    if (state.have_last_stamp && text.size() >= 24 && std::memcmp(text.data(), state.last_stamp, 11) == 0 &&
        std::memcmp(text.data() + 19, state.last_stamp + 19, 5) == 0 && text[13] == ':' && text[16] == ':' &&
        is_digit(text[11]) && is_digit(text[12]) && is_digit(text[14]) && is_digit(text[15]) &&
        is_digit(text[17]) && is_digit(text[18])) {
        // Bytes 0 to 10 hold weekday, month and day, bytes 19 to 23 the blank and the year; with
        // those equal, the digits at 11, 14 and 17 are all that is left to read.
        auto two = [&text](std::size_t at) { return static_cast<int16_t>((text[at] - '0') * 10 + (text[at + 1] - '0')); };
        r.month = state.stamp_fields[0];
        r.day = state.stamp_fields[1];
        r.hour = two(11);
        r.minute = two(14);
        r.second = two(17);
        r.year = state.stamp_fields[5];
        // Moves the remembered stamp on to this time, bytes 11 to 18. Its text and its three time
        // fields must change together, or a later exact match would return stale times.
        std::memcpy(state.last_stamp + 11, text.data() + 11, 8);
        state.stamp_fields[2] = r.hour;
        state.stamp_fields[3] = r.minute;
        state.stamp_fields[4] = r.second;
        return;
    }
    // The stamps the program writes itself: every field at its column.
    if (text.size() >= 24 && text[3] == ' ' && text[7] == ' ' && text[10] == ' ' && text[13] == ':' &&
        text[16] == ':' && text[19] == ' ' && is_digit(text[8]) && is_digit(text[9]) && is_digit(text[11]) &&
        is_digit(text[12]) && is_digit(text[14]) && is_digit(text[15]) && is_digit(text[17]) && is_digit(text[18]) &&
        is_digit(text[20]) && is_digit(text[21]) && is_digit(text[22]) && is_digit(text[23]) &&
        month_letters(text.substr(4, 3))) {
        auto two = [&text](std::size_t at) { return static_cast<int16_t>((text[at] - '0') * 10 + (text[at + 1] - '0')); };
        current.month = static_cast<int16_t>(month_number(text.substr(4, 3)));
        current.day = two(8);
        current.hour = two(11);
        current.minute = two(14);
        current.second = two(17);
        current.year = static_cast<int16_t>(two(20) * 100 + two(22));
        std::memcpy(state.last_stamp, text.data(), 24);
        state.stamp_fields[0] = r.month;
        state.stamp_fields[1] = r.day;
        state.stamp_fields[2] = r.hour;
        state.stamp_fields[3] = r.minute;
        state.stamp_fields[4] = r.second;
        state.stamp_fields[5] = r.year;
        state.have_last_stamp = true;
        return;
    }
    // Weekday and blank are skipped; nothing from the 25th character on is read.
    std::string copy(text.substr(0, std::min<std::size_t>(text.size(), 24)));
    if (copy.size() < 4) copy.clear();
    else copy.erase(0, 4);
    FieldSplitter split(copy.data());
    const char* month = split.next(" ");
    const char* day = split.next(" ");
    const char* hour = split.next(":");
    const char* minute = split.next(":");
    const char* second = split.next(" ");
    const char* year = split.next(";");
    // A null field is stored as 0. This path leaves the remembered stamp alone, so it still
    // describes the last text read by columns.
    current.month = static_cast<int16_t>(month ? month_number(month) : 0);
    current.day = static_cast<int16_t>(day ? leading_long(day) : 0);
    current.hour = static_cast<int16_t>(hour ? leading_long(hour) : 0);
    current.minute = static_cast<int16_t>(minute ? leading_long(minute) : 0);
    current.second = static_cast<int16_t>(second ? leading_long(second) : 0);
    current.year = static_cast<int16_t>(year ? leading_long(year) : 0);
}

void format_date_text(CurrentRecord& current) {
    current.date_text = date_text_of(current.day, current.month, current.year, current.hour, current.minute,
                                     current.second);
}

const char* garmin_seconds_to_text(CurrentRecord& current, int32_t seconds) {
    // 90061 seconds give day 1 and a rest of 3661, so 01:01:01 on 1 January 1990. For -1 the
    // division gives day 0 and rest -1, which the step below turns into day -1 and 86399, 23:59:59
    // on 30 December 1989.
    int32_t days = seconds / 86400;
    int32_t rest = seconds - 86400 * days;
    // Times before the epoch (not produced by receivers) count back whole days
    // so that the clock fields stay within a day.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CalendarDate date = date_from_day_number(days);
    current.month = static_cast<int16_t>(date.month);
    current.day = static_cast<int16_t>(date.day);
    current.year = static_cast<int16_t>(date.year);
    current.day_name = kWeekdayNames[day_of_week(date.day, date.month, date.year)];
    current.hour = static_cast<int16_t>(rest / 3600);
    current.minute = static_cast<int16_t>((rest - 3600 * current.hour) / 60);
    current.second = static_cast<int16_t>(rest - 60 * (60 * current.hour + current.minute));
    write_date_text(date_state.buffer, sizeof date_state.buffer, current.day_name.c_str(), current.month, current.day,
                    current.hour, current.minute, current.second, current.year);
    return date_state.buffer;
}

int32_t fields_to_garmin_seconds(CurrentRecord& current) {
    int64_t n = day_number(current.month, current.day, current.year);
    // 64 bits hold the sum for dates past January 2058, where a signed 32-bit count from this
    // epoch ends; the cast below keeps the low 32 bits.
    int64_t s = ((n * 24 + current.hour) * 60 + current.minute) * 60 + current.second;
    // 32-bit arithmetic as the receivers count; wrap instead of overflowing.
    return static_cast<int32_t>(static_cast<uint32_t>(s));
}

int64_t now_unix() {
    // An empty TESK_NOW counts as unset; a value that does not start with a number gives 0, the
    // start of 1970.
    if (const char* fixed = std::getenv("TESK_NOW"); fixed && *fixed) return std::strtoll(fixed, nullptr, 10);
    return static_cast<int64_t>(std::time(nullptr));
}

std::string now_date_text(CurrentRecord& current) {
    // The string returned is a copy of the shared buffer, so it outlives later conversions. The
    // call also overwrites the calendar fields and day_name of current.
    return garmin_seconds_to_text(current, static_cast<int32_t>(now_unix() - kUnixToGarminOffset));
}

void reset_date_text_state() { date_state = DateTextState{}; }

namespace {
const RunResetStep reset_at_start{&reset_date_text_state};
}  // namespace

}  // namespace tesk
