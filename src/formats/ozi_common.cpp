#include "formats/ozi_common.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/charset.h"
#include "base/run_state.h"
#include "base/skip_report.h"
#include "geo/datum.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/text_reader.h"

namespace tesk {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kDaysUnixToGarmin = 7304;  // 1970-01-01 to 1989-12-31
constexpr double kOziDateOfYear10000 = 2958466.0;
constexpr char kOziComma = static_cast<char>(209);

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

CommaFields::CommaFields(std::string_view line) {
    fields_.reserve(16);  // every OziExplorer line fits without growing
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            // The text after the last comma is a field only when there is one;
            // "abc," has a single field, as the field splitter gives it.
            if (start < line.size()) fields_.emplace_back(line.substr(start));
            return;
        }
        fields_.emplace_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

const std::string& CommaFields::field(std::size_t n) const {
    static const std::string kMissing;
    return n >= 1 && n <= fields_.size() ? fields_[n - 1] : kMissing;
}

CommaFieldViews::CommaFieldViews(std::string_view line) {
    // Fields are short: rather than a library search per field, eight bytes
    // at a time are tested for commas, and the rest byte by byte.
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* start = begin;
    const auto cut_at = [&](const char* comma) {
        fields_[count_++] = std::string_view(start, static_cast<std::size_t>(comma - start));
        start = comma + 1;
    };
    const char* p = begin;
#ifdef __SSE2__
    // Sixteen bytes at a time where the processor compares them at once.
    const __m128i commas16 = _mm_set1_epi8(',');
    for (; end - p >= 16 && count_ < kMost; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        for (unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, commas16)));
             found != 0 && count_ < kMost; found &= found - 1)
            cut_at(p + std::countr_zero(found));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
        constexpr uint64_t kCommas = 0x2C2C2C2C2C2C2C2CULL;
        for (; end - p >= 8 && count_ < kMost; p += 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            const uint64_t x = word ^ kCommas;
            // The top bit of each byte that was a comma, exactly (no carry
            // crosses a byte).
            uint64_t commas = ~(((x & kLow7) + kLow7) | x | kLow7);
            for (; commas != 0 && count_ < kMost; commas &= commas - 1)
                cut_at(p + std::countr_zero(commas) / 8);
        }
    }
    for (; p < end && count_ < kMost; ++p)
        if (*p == ',') cut_at(p);
    // The text after the last comma is a field only when there is one.
    if (count_ < kMost && start < end) fields_[count_++] = std::string_view(start, static_cast<std::size_t>(end - start));
}

CommaFieldViews::CommaFieldViews(const CommaFieldViews& cuts, std::string_view other) : count_(cuts.count_) {
    const char* const base = cuts.count_ > 0 ? cuts.fields_[0].data() : nullptr;
    for (std::size_t i = 0; i < count_; ++i) {
        const std::size_t at = static_cast<std::size_t>(cuts.fields_[i].data() - base);
        // Never beyond other, were it shorter than the line.
        fields_[i] = at + cuts.fields_[i].size() <= other.size() ? std::string_view(other.data() + at, cuts.fields_[i].size())
                                                                  : std::string_view();
    }
}

void prepare_upper_line_in_place(std::string& line) {
    strip_newlines(line);
    trim_blanks(line);
    upper_case_ascii(line);
}

std::string prepare_upper_line(std::string line) {
    prepare_upper_line_in_place(line);
    return line;
}

double ozi_date_of_fields(CurrentRecord& current) {
    const CurrentRecord& r = current;
    // A track's points come day after day: the day's number is worked out
    // once for each day.
    static int last_month = 0, last_day = 0, last_year = 0;
    static int32_t last_number = day_number(0, 0, 0);
    if (r.month != last_month || r.day != last_day || r.year != last_year) {
        last_number = day_number(r.month, r.day, r.year);
        last_month = r.month;
        last_day = r.day;
        last_year = r.year;
    }
    return last_number + (3600.0 * r.hour + 60.0 * r.minute + r.second) / 86400.0 + kOziDateOfGarminEpoch;
}

bool day_count_to_text(double days, double days_at_unix_epoch, std::string& text) {
    if (!std::isfinite(days)) return false;
    const double seconds = std::floor((days - days_at_unix_epoch) * 86400.0 + 0.01);
    // Far beyond the calendar of a date text: not worth converting.
    if (!(std::fabs(seconds) < 1e15)) return false;
    return unix_seconds_to_text(static_cast<int64_t>(seconds), text);
}

bool ozi_date_to_text(double ozi_date, std::string& text) {
    if (!std::isfinite(ozi_date) || ozi_date <= 0 || ozi_date >= kOziDateOfYear10000) return false;
    return day_count_to_text(ozi_date, kOziDateOfUnixEpoch, text);
}

double ozi_date_for_six_decimals(double ozi_date) {
    if (!std::isfinite(ozi_date)) return ozi_date;
    // A count that is a whole millionth but for the arithmetic's last bits
    // stays that millionth.
    return std::ceil(ozi_date * 1e6 - 1e-3) / 1e6;
}

int64_t unix_seconds_of_fields(CurrentRecord& current) {
    const CurrentRecord& r = current;
    const int64_t days = static_cast<int64_t>(day_number(r.month, r.day, r.year)) + kDaysUnixToGarmin;
    return days * kSecondsPerDay + 3600 * static_cast<int64_t>(r.hour) + 60 * static_cast<int64_t>(r.minute) +
           r.second;
}

bool unix_seconds_to_text(int64_t seconds, std::string& text) {
    // Years 1 to 9999 lie well inside these bounds; anything beyond cannot be
    // a date text of 24 characters.
    constexpr int64_t kLimit = int64_t{400} * 366 * 86400 * 30;
    if (seconds < -kLimit || seconds > kLimit) return false;
    const int64_t days = floor_div(seconds, kSecondsPerDay);
    const int64_t rest = seconds - days * kSecondsPerDay;
    const int hour = static_cast<int>(rest / 3600);
    const int minute = static_cast<int>((rest % 3600) / 60);
    const int second = static_cast<int>(rest % 60);
    // Tracks bring thousands of points a day: the text of a day is made once
    // and the time of day written into it ("Www Mmm DD hh:mm:ss YYYY").
    static int64_t cached_day = INT64_MIN;
    static std::string day_text;
    if (days != cached_day) {
        const CalendarDate date = date_from_day_number(static_cast<int32_t>(days - kDaysUnixToGarmin));
        if (date.year < 1 || date.year > 9999) return false;
        text = date_text_of(date.day, date.month, date.year, hour, minute, second);
        const bool fixed_layout = text.size() == 24 && text[10] == ' ' && text[13] == ':' && text[16] == ':' &&
                                  text[19] == ' ';
        cached_day = fixed_layout ? days : INT64_MIN;
        if (fixed_layout) day_text = text;
        return true;
    }
    text = day_text;
    auto two = [&text](std::size_t at, int value) {
        text[at] = static_cast<char>('0' + value / 10);
        text[at + 1] = static_cast<char>('0' + value % 10);
    };
    two(11, hour);
    two(14, minute);
    two(17, second);
    return true;
}

bool calendar_fields_valid(long month, long day, long year, long hour, long minute, long second) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1 && year <= 9999 && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

bool record_position_valid(double latitude, double longitude) {
    constexpr double kSmallest = 1e-9;
    auto plausible = [](double v) { return v == 0.0 || std::fabs(v) >= kSmallest; };
    return position_valid(latitude, longitude) && !(latitude == 0.0 && longitude == 0.0) && plausible(latitude) &&
           plausible(longitude);
}

void store_track_point(CurrentRecord& current, Stores& stores, double latitude, double longitude,
                       const std::string& date, bool& segment_pending) {
    if (segment_pending) {
        store_line(current, stores, kNewTrackStartLine, PositionShift::none);
        segment_pending = false;
    }
    current.latitude = latitude;
    current.longitude = longitude;
    set_hemispheres(current);
    ++stores.records_read;
    store_dmm_track_point(current, stores, latitude, longitude, date);
}

bool take_position(CurrentRecord& current, std::string_view latitude, std::string_view longitude, long number) {
    double latitude_value = 0, longitude_value = 0;
    if (!read_decimal(latitude, latitude_value) || !read_decimal(longitude, longitude_value))
        return skip_line(number, "position not a number");
    CurrentRecord& r = current;
    r.latitude = latitude_value;
    r.longitude = longitude_value;
    if (!position_valid(r.latitude, r.longitude)) return skip_line(number, "position out of range");
    set_hemispheres(current);
    shift_input_to_wgs84(current);
    if (!position_valid(r.latitude, r.longitude)) return skip_line(number, "position out of range");
    set_hemispheres(current);
    return true;
}

const char* first_bad_number(std::initializer_list<NumberField> fields) {
    for (const NumberField& f : fields) {
        if (is_blank_text(f.text)) continue;
        if (f.decimal ? !is_decimal_text(f.text) : !is_integer_text(f.text)) return f.why;
    }
    return nullptr;
}

bool skip_line(long number, const char* why) {
    report_skipped("line", number, why);
    return false;
}

std::string comma_safe(std::string_view text) {
    std::string safe(text);
    for (char& c : safe)
        if (c == ',') c = kOziComma;
    return safe;
}

void append_one_line_comma_safe(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.append(text);
    // Without a branch per character, so that the loop runs in vector steps.
    for (char *p = out.data() + start, *end = out.data() + out.size(); p < end; ++p) {
        const char c = *p;
        *p = c == ',' ? kOziComma : (c == '\n' || c == '\t') ? ' ' : c;
    }
}

std::string restore_commas(std::string text) {
    for (char& c : text) c = c == kOziComma ? ',' : c;
    return text;
}

std::string restore_commas_semicolon_safe(std::string_view field) {
    std::string text(field);
    // Without a branch per character, so that the loop runs in vector steps.
    for (char& c : text) c = c == kOziComma ? ',' : c == ';' ? ':' : c;
    return text;
}

std::string trimmed_number(double value) {
    std::string text;
    append_fixed(text, value, 6);
    return text;
}

}  // namespace tesk
