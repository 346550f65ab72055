/*
 * Cuts text into fields, trims, searches and formats it, reads leading numbers from it, and keeps
 * the coordinate signs and hemisphere letters of the global current record in step. The field
 * splitters write terminators into the caller's buffer and remember their place between calls, so
 * a walk starts with a text and continues with nullptr. The number readers report no errors: text
 * without a leading number reads as 0.
 */
#include "geo/text_helpers.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/record.h"

namespace tesk {

namespace {

// One position for each function, so a split_field walk and a split_field_at walk can be
// interleaved. Two nested walks through the same function would overwrite each other's position.
struct SplitState {
    FieldSplitter shared;   // split_field
    FieldSplitter at;       // split_field_at
};

SplitState split_state;

}  // namespace

// Adjacent delimiters give an empty field, unlike strtok, but nothing follows a trailing one:
// "a,,b," split at "," gives "a", "", "b" and then nullptr. The returned pointer refers into the
// caller's buffer, which must outlive it.
char* FieldSplitter::next(const char* delimiters) {
    if (!position_ || *position_ == '\0') return nullptr;
    char* field = position_;
    char* end = field + std::strcspn(field, delimiters);
    if (*end != '\0') {
        *end = '\0';
        position_ = end + 1;
    } else {
        position_ = end;
    }
    return field;
}

void FieldSplitter::skip(std::size_t count) {
    if (!position_) return;
    while (count-- > 0 && *position_ != '\0') ++position_;
}

char* split_field(char* text, const char* delimiters) {
    if (text) split_state.shared = FieldSplitter(text);
    return split_state.shared.next(delimiters);
}

// The skip is applied on every call, continuing ones included, and stops at the end of the text.
char* split_field_at(char* text, const char* delimiters, std::size_t skip) {
    if (text) split_state.at = FieldSplitter(text);
    split_state.at.skip(skip);
    return split_state.at.next(delimiters);
}

void trim_blanks(char* text) {
    std::size_t length = std::strlen(text);
    std::size_t start = 0;
    while (start < length && text[start] == ' ') ++start;
    std::size_t end = length;
    while (end > start && text[end - 1] == ' ') --end;
    // The ranges can overlap when leading spaces are dropped, so memcpy would not do.
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

void trim_blanks(std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        text.clear();
        return;
    }
    std::size_t end = text.find_last_not_of(' ');
    text = text.substr(start, end - start + 1);
}

// Cuts at the first LF and drops whatever follows it; a CR before it stays.
void strip_newlines(char* text) {
    if (char* lf = std::strchr(text, '\n')) *lf = '\0';
}

void strip_newlines(std::string& text) {
    if (auto lf = text.find('\n'); lf != std::string::npos) text.resize(lf);
}

// LF goes before CR so that a "\r\n" ending is removed whole; at most one of each is taken.
void chomp_line_end(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// Gives a position counted from 1, so that 0 can mean not found: "GRID" in "UTM GRID" gives 5. An
// empty pattern gives 1, or 0 if the text is empty too.
std::size_t find_text(std::string_view text, std::string_view pattern) {
    if (text.empty()) return 0;
    auto at = text.find(pattern);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t find_text_nocase(std::string_view text, std::string_view pattern) {
    std::string a(text), b(pattern);
    for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return find_text(a, b);
}

std::string to_upper(std::string_view text) {
    std::string upper(text);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_nocase(text.substr(0, prefix.size()), prefix);
}

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string vformat_text(const char* format, va_list args) {
    char buffer[512];
    va_list copy;
    // The first pass uses up its va_list, so it runs on a copy and leaves args for the second
    // pass.
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return {};
    // 511 characters still fit beside the terminator; a longer text was cut off and is formatted
    // again at full size.
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, n);
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(n);
    return text;
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat_text(format, args);
    va_end(args);
    return text;
}

void append_int(std::string& out, long long value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_fixed(std::string& out, double value, int decimals) {
    // to_chars in fixed notation with a precision gives exactly what printf's
    // "%.*f" gives in the C locale, without the formatting machinery.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Fails when the digits overflow the buffer; the largest double alone takes 309 digits before
    // the point.
    if (result.ec == std::errc()) {
        out.append(buffer, result.ptr);
        return;
    }
    out += format_text("%.*f", decimals, value);
}

namespace {

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

}  // namespace

long leading_long(std::string_view text) {
    const char* p = skip_blanks(text.data(), text.data() + text.size());
    const char* end = text.data() + text.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    unsigned long long magnitude = 0;
    // The sign is already taken, and an unsigned read accepts no second one, so "+-5" gives 0
    // while "-12abc" gives -12.
    auto result = std::from_chars(p, end, magnitude);
    if (result.ptr == p) return 0;
    // Out of range saturates, as strtol does.
    constexpr unsigned long long kMax = static_cast<unsigned long long>(LONG_MAX);
    // The negative range reaches one further than the positive one, which lets LONG_MIN itself
    // through.
    if (result.ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0))
        return negative ? LONG_MIN : LONG_MAX;
    return negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
}

double leading_double(std::string_view text) {
    const char* end = text.data() + text.size();
    const char* p = skip_blanks(text.data(), end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Only decimal notation: no "inf", "nan" or hexadecimal forms.
    const bool digit_first = p < end && std::isdigit(static_cast<unsigned char>(*p));
    const bool point_first = p + 1 < end && *p == '.' && std::isdigit(static_cast<unsigned char>(p[1]));
    if (!digit_first && !point_first) return 0.0;
    if (p + 1 < end && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0;
    double value = 0.0;
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    // A number too large for a double gives 0 here, not infinity and not a saturated value as in
    // leading_long.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return negative ? -value : value;
}

// The hemisphere letter wins over a sign already present: -12.5 with 'N' becomes 12.5. Taking the
// absolute value first also means that a second call changes nothing.
void apply_hemispheres() {
    current.latitude = std::fabs(current.latitude);
    if (current.lat_hemisphere == 'S') current.latitude = -current.latitude;
    current.longitude = std::fabs(current.longitude);
    if (current.lon_hemisphere == 'W') current.longitude = -current.longitude;
}

// Zero counts as north and east.
void set_hemispheres() {
    current.lat_hemisphere = current.latitude < 0 ? 'S' : 'N';
    current.lon_hemisphere = current.longitude < 0 ? 'W' : 'E';
}

}  // namespace tesk
