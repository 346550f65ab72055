#include "base/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>


namespace tesk {

char* FieldSplitter::next(const char* delimiters) {
    if (!position_ || *position_ == '\0') return nullptr;
    char* field = position_;
    // Stored records are cut at a single delimiter, field after field.
    char* end = delimiters[0] != '\0' && delimiters[1] == '\0' ? std::strchr(field, delimiters[0]) : nullptr;
    if (!end) end = field + std::strcspn(field, delimiters);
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

void trim_blanks(char* text) {
    std::size_t length = std::strlen(text);
    std::size_t start = 0;
    while (start < length && text[start] == ' ') ++start;
    std::size_t end = length;
    while (end > start && text[end - 1] == ' ') --end;
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

namespace {

// The end of text from begin to end without the blanks that end it: the
// columns of fixed-width files end in long runs of them, taken eight at a time.
const char* end_without_blanks(const char* begin, const char* end) {
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    while (end - begin >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, end - 8, sizeof word);
        if (word != kBlanks) break;
        end -= 8;
    }
    while (end > begin && end[-1] == ' ') --end;
    return end;
}

}  // namespace

void trim_blanks(std::string& text) {
    const char* const begin = text.data();
    const char* const end = end_without_blanks(begin, begin + text.size());
    const char* start = begin;
    while (start < end && *start == ' ') ++start;
    text.resize(static_cast<std::size_t>(end - begin));
    if (start != begin) text.erase(0, static_cast<std::size_t>(start - begin));
}

std::string_view without_blanks(std::string_view text) {
    const char* start = text.data();
    const char* const end = end_without_blanks(start, start + text.size());
    while (start < end && *start == ' ') ++start;
    if (start == end) return {};
    return {start, static_cast<std::size_t>(end - start)};
}

void strip_newlines(char* text) {
    if (char* lf = std::strchr(text, '\n')) *lf = '\0';
}

void strip_newlines(std::string& text) {
    if (auto lf = text.find('\n'); lf != std::string::npos) text.resize(lf);
}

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
    // The program runs in the C locale, where only a-z have upper-case forms.
    std::string upper(text);
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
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
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return {};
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
    // Most numbers of a record are one digit (attribute codes, flags).
    if (value >= 0 && value < 10) {
        out += static_cast<char>('0' + value);
        return;
    }
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

namespace {

// Calls f with the count of decimals (0 to 9) as a compile-time constant.
template <typename F>
[[gnu::always_inline]] inline decltype(auto) with_decimals(int decimals, F&& f) {
    switch (decimals) {
        case 0: return f(std::integral_constant<int, 0>());
        case 1: return f(std::integral_constant<int, 1>());
        case 2: return f(std::integral_constant<int, 2>());
        case 3: return f(std::integral_constant<int, 3>());
        case 4: return f(std::integral_constant<int, 4>());
        case 5: return f(std::integral_constant<int, 5>());
        case 6: return f(std::integral_constant<int, 6>());
        case 7: return f(std::integral_constant<int, 7>());
        case 8: return f(std::integral_constant<int, 8>());
        default: return f(std::integral_constant<int, 9>());
    }
}

[[gnu::always_inline]] inline bool scaled_integer(double value, int decimals, unsigned long long& integer) {
    if (decimals < 0 || decimals > 9) return false;
    return with_decimals(decimals, [&](auto d) { return scaled_integer_of<d()>(value, integer); });
}

}  // namespace

namespace {

// Room for the text digits_before writes.
constexpr std::size_t kDigitsRoom = 48;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The text append_fixed_digits appends, written to end at end: returns its
// start. The count of decimals is a constant of each instance. The decimals
// (below 10^9) come left to right from one multiplication: the fraction
// times 2^57 / 10^(decimals - 1 or 2), rounded up, holds the first one or
// two digits above bit 57 and the rest as a binary fraction below it, each
// further pair its top after a multiplication by 100 (for every fraction
// below 10^9 the rounding error never reaches a digit, which was checked
// value by value; the tests go through every fraction of up to seven
// decimals). The whole part (at least "0") and the sign are written
// from the right, two digits at a time.
template <int Decimals>
[[gnu::always_inline]] inline char* digits_before_of(char* end, bool negative, unsigned long long integer) {
    char* p = end;
    if constexpr (Decimals > 0) {
        constexpr uint64_t kScale = [] {
            uint64_t scale = 1;
            for (int i = 0; i < Decimals; ++i) scale *= 10;
            return scale;
        }();
        constexpr int kShift = 57;
        constexpr uint64_t kLow = (uint64_t{1} << kShift) - 1;
        constexpr uint64_t kFirst = Decimals % 2 == 1 ? kScale / 10 : kScale / 100;
        constexpr uint64_t kFactor = ((uint64_t{1} << kShift) + kFirst - 1) / kFirst;
        uint64_t fixed = (integer % kScale) * kFactor;
        integer /= kScale;
        char* q = end - Decimals;
        if constexpr (Decimals % 2 == 1) {
            *q++ = static_cast<char>('0' + (fixed >> kShift));
        } else {
            std::memcpy(q, kDigitPairs + 2 * (fixed >> kShift), 2);
            q += 2;
        }
        auto next_pair = [&fixed, &q] {
            fixed = (fixed & kLow) * 100;
            std::memcpy(q, kDigitPairs + 2 * (fixed >> kShift), 2);
            q += 2;
        };
        [&next_pair]<std::size_t... I>(std::index_sequence<I...>) {
            (((void)I, next_pair()), ...);
        }(std::make_index_sequence<(Decimals - 1) / 2>());
        p = end - Decimals;
        *--p = '.';
    }
    auto put_pair = [&p](uint32_t pair) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * pair, 2);
    };
    for (; integer > 0xFFFFFFFFull; integer /= 100) put_pair(static_cast<uint32_t>(integer % 100));
    uint32_t whole = static_cast<uint32_t>(integer);
    for (; whole >= 100; whole /= 100) put_pair(whole % 100);
    if (whole >= 10)
        put_pair(whole);
    else
        *--p = static_cast<char>('0' + whole);
    if (negative) *--p = '-';
    return p;
}

char* digits_before(char* end, bool negative, unsigned long long integer, int decimals) {
    return with_decimals(decimals, [&](auto d) { return digits_before_of<d()>(end, negative, integer); });
}

}  // namespace

void append_fixed_digits(std::string& out, bool negative, unsigned long long integer, int decimals) {
    char text[kDigitsRoom];
    char* const end = text + sizeof text;
    const char* const start = digits_before(end, negative, integer, decimals);
    out.append(start, static_cast<std::size_t>(end - start));
}

namespace {

// The digits of a scaled value below 10^15 make at most 18 bytes: they are
// moved in one copy of a fixed size, from a buffer with room after them.
constexpr std::size_t kShortCopy = 32;

}  // namespace

namespace {

// What fixed_into writes for a value the integer path does not take: the
// exact conversion.
[[gnu::noinline]] char* exact_fixed_into(char* out, double value, int decimals) {
    const auto result = std::to_chars(out, out + kFixedTextRoom, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) return result.ptr;
    const int length = std::snprintf(out, kFixedTextRoom, "%.*f", decimals, value);
    return out + std::clamp(length, 0, static_cast<int>(kFixedTextRoom) - 1);
}

// text (up to end) right-aligned in width at out; the end of what was written.
char* padded_copy_into(char* out, const char* text, const char* end, std::size_t width) {
    const auto length = static_cast<std::size_t>(end - text);
    if (length < width) {
        std::memset(out, ' ', width - length);
        out += width - length;
    }
    std::memcpy(out, text, length);
    return out + length;
}

// The exact conversion right-aligned in width: out of line, so that the
// common paths that inline their callers keep few registers to save.
[[gnu::noinline]] char* exact_padded_into(char* out, double value, std::size_t width, int decimals) {
    char text[kFixedTextRoom];
    return padded_copy_into(out, text, exact_fixed_into(text, value, decimals), width);
}

template <int Decimals>
[[gnu::always_inline]] inline char* fixed_into_of(char* out, double value) {
    unsigned long long integer = 0;
    const bool negative = std::signbit(value);
    if (scaled_integer_of<Decimals>(negative ? -value : value, integer)) {
        char text[kDigitsRoom + kShortCopy];
        char* const end = text + kDigitsRoom;
        const char* const start = digits_before_of<Decimals>(end, negative, integer);
        std::memcpy(out, start, kShortCopy);
        return out + (end - start);
    }
    return exact_fixed_into(out, value, Decimals);
}

template <int Decimals>
[[gnu::always_inline]] inline char* fixed_padded_into_of(char* out, double value, std::size_t width) {
    char text[kDigitsRoom + kShortCopy];
    unsigned long long integer = 0;
    const bool negative = std::signbit(value);
    if (scaled_integer_of<Decimals>(negative ? -value : value, integer)) {
        char* const end = text + kDigitsRoom;
        const char* const start = digits_before_of<Decimals>(end, negative, integer);
        const auto length = static_cast<std::size_t>(end - start);
        if (length < width) {
            if (width <= kShortCopy)
                std::memset(out, ' ', kShortCopy);
            else
                std::memset(out, ' ', width - length);
            out += width - length;
        }
        std::memcpy(out, start, kShortCopy);
        return out + length;
    }
    return exact_padded_into(out, value, width, Decimals);
}

}  // namespace

char* fixed_into(char* out, double value, int decimals) {
    if (decimals < 0 || decimals > 9) return exact_fixed_into(out, value, decimals);
    return with_decimals(decimals, [&](auto d) { return fixed_into_of<d()>(out, value); });
}

char* fixed_padded_into(char* out, double value, std::size_t width, int decimals) {
    if (decimals < 0 || decimals > 9) return exact_padded_into(out, value, width, decimals);
    return with_decimals(decimals, [&](auto d) { return fixed_padded_into_of<d()>(out, value, width); });
}

void append_fixed(std::string& out, double value, int decimals) {
    // The result must be exactly what printf's "%.*f" prints (the exact binary
    // value rounded to the decimals). Ordinary coordinates take a fast integer
    // path whose rounding is provably the same; anything near a tie, large or
    // negative goes through to_chars, which rounds exactly like printf.
    unsigned long long integer = 0;
    const bool negative = std::signbit(value);
    if (scaled_integer(negative ? -value : value, decimals, integer)) {
        append_fixed_digits(out, negative, integer, decimals);
        return;
    }
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) {
        out.append(buffer, result.ptr);
        return;
    }
    out += format_text("%.*f", decimals, value);
}

unsigned long long rounded_scaled(double value, int decimals) {
    unsigned long long integer = 0;
    if (scaled_integer(value, decimals, integer)) return integer;
    // Near a tie: the digits of the exact conversion.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    integer = 0;
    for (const char* p = buffer; p < result.ptr; ++p)
        if (*p >= '0' && *p <= '9') integer = integer * 10 + static_cast<unsigned>(*p - '0');
    return integer;
}

void append_padded(std::string& out, std::string_view text, std::size_t width, bool left_aligned) {
    const std::size_t fill = text.size() < width ? width - text.size() : 0;
    if (!left_aligned) out.append(fill, ' ');
    out.append(text);
    if (left_aligned) out.append(fill, ' ');
}

namespace {

// Right-aligns to width what was appended to out after its first start bytes.
void pad_appended(std::string& out, std::size_t start, std::size_t width) {
    const std::size_t length = out.size() - start;
    if (length < width) out.insert(start, width - length, ' ');
}

}  // namespace

void append_int_padded(std::string& out, long long value, std::size_t width) {
    char text[24];
    const char* const end = std::to_chars(text, text + sizeof text, value).ptr;
    const auto length = static_cast<std::size_t>(end - text);
    if (length < width) out.append(width - length, ' ');
    out.append(text, length);
}

void append_fixed_padded(std::string& out, double value, std::size_t width, int decimals) {
    // The usual column is built in a buffer and appended at once.
    constexpr std::size_t kWidest = 64;
    if (width <= kWidest) {
        char text[kFixedTextRoom + kWidest];
        out.append(text, fixed_padded_into(text, value, width, decimals));
        return;
    }
    const std::size_t start = out.size();
    append_fixed(out, value, decimals);
    pad_appended(out, start, width);
}

namespace {

// White space as isspace sees it in the C locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && is_space(*p)) ++p;
    return p;
}

}  // namespace

void make_semicolon_safe(std::string& text) {
    for (char& c : text)
        if (c == ';') c = ':';
}

std::string semicolon_safe(std::string text) {
    make_semicolon_safe(text);
    return text;
}

namespace {

bool is_number_text(std::string_view text, bool point_allowed) {
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) return false;
    const std::size_t end = text.find_last_not_of(' ') + 1;
    if (text[at] == '+' || text[at] == '-') ++at;
    bool digit = false, point = false;
    for (; at < end; ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && point_allowed && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

}  // namespace

bool is_decimal_text(std::string_view text) { return is_number_text(text, true); }
bool is_integer_text(std::string_view text) { return is_number_text(text, false); }
bool is_blank_text(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

bool read_decimal(std::string_view text, double& value) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && *p == ' ') ++p;
    while (end > p && end[-1] == ' ') --end;
    if (p == end) return false;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    unsigned long long mantissa = 0;  // wraps harmlessly past 19 digits; such numbers take leading_double
    int digits = 0, decimals = 0;
    bool point = false;
    for (const char* q = p; q < end; ++q) {
        if (*q >= '0' && *q <= '9') {
            mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
            ++(point ? decimals : digits);
        } else if (*q == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits + decimals == 0) return false;
    // leading_double's own exact path for short numbers, without its scan.
    if (digits + decimals <= 15) {
        value = short_decimal_value(mantissa, decimals, negative);
        return true;
    }
    value = leading_double(text);
    return true;
}

long leading_long(std::string_view text) {
    if (text.empty()) return 0;
    const char* p = skip_blanks(text.data(), text.data() + text.size());
    const char* end = text.data() + text.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    unsigned long long magnitude = 0;
    // Up to 18 digits cannot overflow: most numbers are read here.
    const char* q = p;
    for (; q < end && q - p < 18 && *q >= '0' && *q <= '9'; ++q) magnitude = magnitude * 10 + static_cast<unsigned>(*q - '0');
    if (q > p && (q == end || *q < '0' || *q > '9'))
        return negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
    magnitude = 0;
    auto result = std::from_chars(p, end, magnitude);
    if (result.ptr == p) return 0;
    // Out of range saturates, as strtol does.
    constexpr unsigned long long kMax = static_cast<unsigned long long>(LONG_MAX);
    if (result.ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0))
        return negative ? LONG_MIN : LONG_MAX;
    return negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
}

double leading_double(std::string_view text) {
    if (text.empty()) return 0.0;  // a view of nothing may have no data pointer at all
    const char* end = text.data() + text.size();
    const char* p = skip_blanks(text.data(), end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Only decimal notation: no "inf", "nan" or hexadecimal forms.
    const bool digit_first = p < end && *p >= '0' && *p <= '9';
    const bool point_first = p + 1 < end && *p == '.' && p[1] >= '0' && p[1] <= '9';
    if (!digit_first && !point_first) return 0.0;
    if (p + 1 < end && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0;
    // Plain decimals of up to 15 digits: the digits as an integer divided by a
    // power of ten are two exact doubles and one correctly rounded division,
    // so the result is the correctly rounded value from_chars would give.
    {
        unsigned long long mantissa = 0;  // wraps harmlessly past 19 digits; such numbers take from_chars
        int digits = 0, decimals = 0;
        const char* q = p;
        for (; q < end && *q >= '0' && *q <= '9'; ++q, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
        if (q < end && *q == '.') {
            for (++q; q < end && *q >= '0' && *q <= '9'; ++q, ++decimals)
                mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
        }
        const bool exponent = q < end && (*q == 'e' || *q == 'E');
        if (!exponent && digits + decimals <= 15) {
            const double value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
            return negative ? -value : value;
        }
    }
    double value = 0.0;
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return negative ? -value : value;
}

}  // namespace tesk
