// Small text helpers shared by every reader: the field splitter, trimming,
// newline stripping, searching, number texts.
#pragma once

#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace tesk {

// A splitter that never skips delimiters: two adjacent delimiters give an empty
// field and a text that starts with a delimiter gives an empty first field.
// It works in place: each delimiter found is overwritten by a terminator.
class FieldSplitter {
public:
    FieldSplitter() = default;
    explicit FieldSplitter(char* text) : position_(text) {}
    // Next field, or nullptr when nothing is left. An empty delimiter set
    // returns the whole rest of the text.
    char* next(const char* delimiters);
    // Skips up to count characters (not past the terminator).
    void skip(std::size_t count);
    char* position() const { return position_; }

private:
    char* position_ = nullptr;
};

// Removes leading and trailing blanks (spaces only; tabs are kept).
void trim_blanks(char* text);
void trim_blanks(std::string& text);
// The text without the blanks around it (a view into it).
std::string_view without_blanks(std::string_view text);
// Ends the text at its first line feed.
void strip_newlines(char* text);
void strip_newlines(std::string& text);

// 1-based position of the first occurrence of pattern in text, 0 when none.
std::size_t find_text(std::string_view text, std::string_view pattern);
std::size_t find_text_nocase(std::string_view text, std::string_view pattern);

std::string to_upper(std::string_view text);
bool starts_with_nocase(std::string_view text, std::string_view prefix);
bool equals_nocase(std::string_view a, std::string_view b);

// printf into a std::string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_text(const char* format, va_list args);

// Appends a number as printf's "%lld" would print it.
void append_int(std::string& out, long long value);
// Appends a real as printf's "%.*f" would print it (decimals 0 to 17).
void append_fixed(std::string& out, double value, int decimals);
// What append_fixed prints for a value whose magnitude times 10^decimals
// rounds to integer (at most 9 decimals, integer below 10^15): its digits
// with the point before the last decimals of them, "-" first when negative.
void append_fixed_digits(std::string& out, bool negative, unsigned long long integer, int decimals);

// The same written into a buffer of the caller's: the text append_fixed
// appends, from out on, and that text right-aligned in width as "%*.*f"
// prints it. out needs kFixedTextRoom bytes of room, and the width more;
// bytes after the end returned may be overwritten. Each returns the end of
// the text.
inline constexpr std::size_t kFixedTextRoom = 400;
char* fixed_into(char* out, double value, int decimals);
char* fixed_padded_into(char* out, double value, std::size_t width, int decimals);

// value (finite, not negative) times 10^decimals (0 to 9) rounded to a
// whole number exactly as printf's "%.*f" rounds it: the digits "%.*f"
// prints, without the point (which must stay below 1e19).
unsigned long long rounded_scaled(double value, int decimals);

// value times 10^Decimals (0 to 9) rounded to the nearest integer, when
// that rounding is certainly the one the exact decimal expansion gives: the
// value is not negative, the scaled value small enough to be computed
// within a fraction of a unit and not close to a half. False otherwise (the
// caller then uses exact conversion).
template <int Decimals>
[[gnu::always_inline]] inline bool scaled_integer_of(double value, unsigned long long& integer) {
    static_assert(Decimals >= 0 && Decimals <= 9);
    constexpr double kScale = [] {
        double scale = 1;
        for (int i = 0; i < Decimals; ++i) scale *= 10;
        return scale;
    }();
    if (!(value >= 0)) return false;
    const double scaled = value * kScale;
    if (!(scaled < 1e15)) return false;
    // Below 1e15 (under 2^53) the conversion truncates exactly: the floor,
    // without a call into the maths library (and signed, which is one
    // instruction where an unsigned one is several).
    const auto floor_integer = static_cast<long long>(scaled);
    const double fraction = scaled - static_cast<double>(floor_integer);
    if (__builtin_fabs(fraction - 0.5) < 1e-5) return false;
    integer = static_cast<unsigned long long>(floor_integer) + (fraction > 0.5 ? 1 : 0);
    return true;
}

// rounded_scaled for a count of decimals known where it is called: the
// common case without a call.
template <int Decimals>
inline unsigned long long rounded_scaled_of(double value) {
    unsigned long long integer = 0;
    return scaled_integer_of<Decimals>(value, integer) ? integer : rounded_scaled(value, Decimals);
}

// Copies text to out, which has room for it; the end of the copy is
// returned. A short text (a date, a record name) goes in two copies of a
// fixed size that overlap in the middle, rather than through a call.
inline char* copy_text_into(char* out, std::string_view text) {
    const char* const from = text.data();
    const std::size_t n = text.size();
    auto two = [out, from, n](auto size) {
        std::memcpy(out, from, size());
        std::memcpy(out + n - size(), from + n - size(), size());
    };
    if (n > 32)
        std::memcpy(out, from, n);
    else if (n >= 16)
        two(std::integral_constant<std::size_t, 16>());
    else if (n >= 8)
        two(std::integral_constant<std::size_t, 8>());
    else if (n >= 4)
        two(std::integral_constant<std::size_t, 4>());
    else
        for (std::size_t i = 0; i < n; ++i) out[i] = from[i];
    return out + n;
}

// to = from; when both have one length (the dates of a track, point after
// point) the bytes are copied in place by copy_text_into.
inline void assign_text(std::string& to, std::string_view from) {
    if (to.data() == from.data() && to.size() == from.size()) return;
    if (to.size() == from.size())
        copy_text_into(to.data(), from);
    else
        to.assign(from);
}

// printf's "%*s" (right-aligned) and "%-*s" (left-aligned): blanks up to the
// width, nothing cut.
void append_padded(std::string& out, std::string_view text, std::size_t width, bool left_aligned);
// printf's "%*lld" and "%*.*f".
void append_int_padded(std::string& out, long long value, std::size_t width);
void append_fixed_padded(std::string& out, double value, std::size_t width, int decimals);

// C-library style leading-number readers: optional blanks and sign, then digits;
// 0 when there is none. They never read past the end of the text.
long leading_long(std::string_view text);
double leading_double(std::string_view text);

// The powers of ten a double holds exactly.
inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a decimal text of at most 15 digits in all, given as those
// digits read as one integer and the count of them after the point: two
// exact doubles and one correctly rounded division, which is the value
// from_chars gives the text.
inline double short_decimal_value(unsigned long long digits, int decimals, bool negative) {
    const double magnitude = static_cast<double>(digits) / kPowersOfTen[decimals];
    return negative ? -magnitude : magnitude;
}

// A plain decimal text from p to end ("-12.5", "302"; of up to 15 digits,
// as every coordinate and altitude of a real file) as short_decimal_value
// reads it: the value from_chars gives. False when the text is of another form.
inline bool parse_plain_decimal(const char* p, const char* end, double& value) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    unsigned long long mantissa = 0;
    int digits = 0, decimals = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10 && digits < 16; ++p, ++digits)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p < end && *p == '.') {
        for (++p; p < end && static_cast<unsigned>(*p - '0') < 10 && digits + decimals < 16; ++p, ++decimals)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p != end || digits + decimals == 0 || digits + decimals > 15) return false;
    value = short_decimal_value(mantissa, decimals, negative);
    return true;
}

// is_decimal_text and leading_double in one pass: false when the text is no
// decimal text, else its value (the one leading_double gives) in value.
bool read_decimal(std::string_view text, double& value);

// Stored records separate their fields with ';': a ';' inside a text that is
// stored (a name, a comment) becomes ':', so that the text stays one field.
std::string semicolon_safe(std::string text);
void make_semicolon_safe(std::string& text);

// Checks of a field before it is converted. A decimal text is an optional
// sign and digits with at most one '.', at least one digit, blanks around it
// allowed; no exponent and nothing else. An integer text has no '.'.
bool is_decimal_text(std::string_view text);
bool is_integer_text(std::string_view text);
// Empty, or blanks only.
bool is_blank_text(std::string_view text);


}  // namespace tesk
