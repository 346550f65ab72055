#include "base/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "store/record.h"
#include "support/test_session.h"

namespace tesk {
namespace {

// Every field a FieldSplitter gives for the text, then whether it ended (nullptr).
std::vector<std::string> split_all(std::string text, const char* delimiters) {
    std::vector<std::string> fields;
    FieldSplitter split(text.data());
    for (char* f = split.next(delimiters); f; f = split.next(delimiters)) fields.push_back(f);
    return fields;
}

TEST(FieldSplitter, NeverSkipsEmptyFields) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"a;;b", ";", {"a", "", "b"}},
        {";x", ";", {"", "x"}},
        {"abc;", ";", {"abc"}},           // no trailing empty field
        {"", ";", {}},                    // nothing at all
        {";", ";", {""}},
        {"a;b!c;d", ";!", {"a", "b", "c", "d"}},
        {"whole;rest", "", {"whole;rest"}},  // an empty delimiter set takes the rest
    };
    for (const auto& c : cases) EXPECT_EQ(split_all(c.text, c.delimiters), c.fields) << c.text;
}

TEST(FieldSplitter, ContinuesWithOtherDelimitersFromItsPosition) {
    std::string text = "W;0;NAME;comment;Wed May 28 19:44:04 1997!1.5;2.5;";
    FieldSplitter split(text.data());
    EXPECT_STREQ(split.next(";"), "W");
    EXPECT_STREQ(split.next(";"), "0");
    EXPECT_STREQ(split.next(";"), "NAME");
    EXPECT_STREQ(split.next("!"), "comment;Wed May 28 19:44:04 1997");
    EXPECT_STREQ(split.next(";"), "1.5");
    EXPECT_STREQ(split.next(";"), "2.5");
    EXPECT_EQ(split.next(";"), nullptr);
    EXPECT_EQ(split.next(";"), nullptr);
}

TEST(FieldSplitter, SkipsCharactersButNeverPastTheEnd) {
    std::string a = "xxone,two";
    FieldSplitter split(a.data());
    split.skip(2);
    EXPECT_STREQ(split.next(","), "one");
    EXPECT_STREQ(split.next(","), "two");
    std::string c = "ab";
    FieldSplitter short_text(c.data());
    short_text.skip(5);
    EXPECT_EQ(short_text.next(","), nullptr);
}

TEST(TextHelpers, TrimStripAndFind) {
    char text[] = "  ab c  ";
    trim_blanks(text);
    EXPECT_STREQ(text, "ab c");
    char blanks[] = "    ";
    trim_blanks(blanks);
    EXPECT_STREQ(blanks, "");
    std::string tabbed = "\tx \t ";
    trim_blanks(tabbed);
    EXPECT_EQ(tabbed, "\tx \t");  // tabs are kept
    const std::pair<std::string, std::string> trims[] = {
        {"  ab c  ", "ab c"}, {"    ", ""}, {"", ""}, {"x", "x"}, {" x", "x"}, {"x ", "x"}};
    for (const auto& [given, trimmed] : trims) {
        std::string text_copy = given;
        trim_blanks(text_copy);
        EXPECT_EQ(text_copy, trimmed) << "'" << given << "'";
    }

    // Runs of blanks of every length on either side of a text with blanks
    // inside, so that the eight-at-a-time trim meets every word boundary.
    for (std::size_t lead = 0; lead <= 17; ++lead)
        for (std::size_t trail = 0; trail <= 17; ++trail)
            for (const std::string inner : {"", "a", "a b", "a        b", "\tabcdefghi\t"}) {
                const std::string given = std::string(lead, ' ') + inner + std::string(trail, ' ');
                std::string text_copy = given;
                trim_blanks(text_copy);
                EXPECT_EQ(text_copy, inner) << "'" << given << "'";
                EXPECT_EQ(without_blanks(given), inner) << "'" << given << "'";
            }

    char line[] = "first\nsecond\n";
    strip_newlines(line);
    EXPECT_STREQ(line, "first");

    EXPECT_EQ(find_text_nocase("utm", "UTM"), 1u);
    EXPECT_EQ(find_text("xUTM", "UTM"), 2u);
    EXPECT_EQ(find_text("abc", "d"), 0u);
    EXPECT_EQ(find_text("abc", ""), 1u);
    EXPECT_EQ(find_text("", ""), 0u);
}

TEST(TextHelpers, LeadingNumbersReadOnlyDecimalNotation) {
    EXPECT_EQ(leading_long("  -42abc"), -42);
    EXPECT_EQ(leading_long("x1"), 0);
    EXPECT_DOUBLE_EQ(leading_double(" 12.5x"), 12.5);
    EXPECT_DOUBLE_EQ(leading_double("-.5"), -0.5);
    // Words that strtod would take as numbers are not coordinates.
    for (const char* text : {"nan", "inf", "-infinity", "0x1p3", "", ".", "1e999"})
        EXPECT_EQ(leading_double(text), 0.0) << text;
    // A number text without a terminator after it is still read safely.
    std::string_view view("7.25;trailing", 4);
    EXPECT_DOUBLE_EQ(leading_double(view), 7.25);
    // A view of nothing may carry no data pointer (found by fuzzing the text reader).
    EXPECT_EQ(leading_double(std::string_view()), 0.0);
    EXPECT_EQ(leading_long(std::string_view()), 0);
}

// Whole numbers read as strtol reads them, on both sides of the digit count
// that cannot overflow and at the ends of the range.
TEST(TextHelpers, LeadingLongAgreesWithStrtol) {
    for (const char* text : {"0", "-0", "+7", "007", "12;5", "-3.9", "999999999999999999", "1000000000000000000",
                             "-999999999999999999", "9223372036854775807", "9223372036854775808",
                             "-9223372036854775808", "-9223372036854775809", "123456789012345678901234",
                             "-123456789012345678901234", "  42", "4 2", "+", "-x"})
        EXPECT_EQ(leading_long(text), std::strtol(text, nullptr, 10)) << text;
}

TEST(TextHelpers, NumberTextsBeforeConversion) {
    for (const char* text : {"0", "-12.5", "+3", " 47.5 ", ".5", "5.", "007"}) {
        EXPECT_TRUE(is_decimal_text(text)) << text;
    }
    for (const char* text : {"", " ", "-", ".", "1.2.3", "1e5", "12a", "a12", "1 2", "0x10", "nan", "inf", "1,5"}) {
        EXPECT_FALSE(is_decimal_text(text)) << text;
    }
    EXPECT_TRUE(is_integer_text(" -42 "));
    EXPECT_FALSE(is_integer_text("4.2"));
    EXPECT_TRUE(is_blank_text("   "));
    EXPECT_TRUE(is_blank_text(""));
    EXPECT_FALSE(is_blank_text(" x "));
}

TEST(Hemispheres, LettersAreTheAuthorityForSigns) {
    reset_current_record();
    current.latitude = -12.5;
    current.lat_hemisphere = 'N';
    current.longitude = 3.0;
    current.lon_hemisphere = 'W';
    apply_hemispheres(current);
    EXPECT_DOUBLE_EQ(current.latitude, 12.5);
    EXPECT_DOUBLE_EQ(current.longitude, -3.0);

    current.longitude = -0.5;
    current.latitude = 0.0;
    set_hemispheres(current);
    EXPECT_EQ(current.lon_hemisphere, 'W');
    EXPECT_EQ(current.lat_hemisphere, 'N');
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// The short copies of texts take overlapping pieces of fixed sizes: every
// length up to past the longest short one must copy exactly its bytes, and
// an assignment between texts of one length or of two must give the text.
TEST(TextHelpers, ShortCopiesCopyEveryLengthExactly) {
    std::string source;
    for (int i = 0; i < 40; ++i) source += static_cast<char>('A' + i);
    for (std::size_t n = 0; n <= source.size(); ++n) {
        const std::string_view text(source.data(), n);
        std::string out(48, '.');
        EXPECT_EQ(copy_text_into(out.data(), text) - out.data(), static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(out, std::string(text) + std::string(48 - n, '.')) << n;
        for (const std::size_t before : {n, n + 1, std::size_t{0}}) {
            std::string to(before, '#');
            assign_text(to, text);
            EXPECT_EQ(to, text) << n << " over " << before;
        }
    }
    std::string self = "itself";
    assign_text(self, self);
    EXPECT_EQ(self, "itself");
}

// Records and coordinate texts must print exactly as printf's "%.*f" would,
// including values at or next to a rounding tie.
TEST(AppendFixed, PrintsWhatPrintfPrints) {
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, 0.0000005, 0.0000015, 0.0000025, -0.0000005, 123.4567895,
                                  47.6042, -122.3493, 179.9999995, 59.99995, 1e15, -1e300, 1e-300, 0.125, 0.375,
                                  36526.00002315, 36526.5, -777.0, 1e300, HUGE_VAL, -HUGE_VAL};
    uint64_t state = 88172645463325252ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        const double unit = static_cast<double>(next() >> 11) / 9007199254740992.0;
        values.push_back((unit - 0.5) * 360.0);
        // Exact decimal ties and their neighbours, at the decimals printed.
        const double tie = (static_cast<double>(next() % 360000000) + 0.5) / 1e6;
        values.push_back(tie);
        values.push_back(std::nextafter(tie, 0.0));
        values.push_back(std::nextafter(tie, 1000.0));
        // OziExplorer day numbers of a second's steps, altitudes in feet.
        values.push_back(36526.0 + static_cast<double>(next() % 86400) / 86400.0);
        values.push_back((unit - 0.2) * 30000.0 / 0.3048);
    }
    // Each count of decimals has a digit path of its own: the counts the
    // formats print take every value, the others a sample.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        const bool printed = decimals <= 1 || decimals == 4 || decimals == 6 || decimals == 7;
        for (std::size_t i = 0; i < values.size(); i += printed ? 1 : 8) {
            const double v = values[i];
            std::string ours;
            append_fixed(ours, v, decimals);
            char theirs[512];
            std::snprintf(theirs, sizeof theirs, "%.*f", decimals, v);
            ASSERT_EQ(ours, theirs) << "decimals " << decimals;
            // The same written into a buffer, alone and right-aligned.
            char buffer[kFixedTextRoom + 16];
            ASSERT_EQ(std::string(buffer, fixed_into(buffer, v, decimals)), theirs) << "decimals " << decimals;
            for (int width : {0, 11}) {
                std::snprintf(theirs, sizeof theirs, "%*.*f", width, decimals, v);
                ASSERT_EQ(std::string(buffer, fixed_padded_into(buffer, v, static_cast<std::size_t>(width), decimals)),
                          theirs)
                    << "width " << width << " decimals " << decimals;
            }
        }
    }
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// Numbers read from files must be the correctly rounded values strtod gives.
TEST(LeadingDouble, ReadsWhatStrtodReads) {
    std::vector<std::string> texts = {"0", "-0", "1.", ".5", "47.604200", "-122.349300", "179.9999995", "0.000001",
                                      "123456789012345", "1234567890123456", "12345678901234567890", "0.1e3",
                                      "1.5e", "2.2250738585072014e-308", "00000000000000000000001.5", "9.999999999999999",
                                      "36 30.1234", "+7.25", "  3.14;rest"};
    uint64_t state = 2463534242ull;
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(state % 10), static_cast<double>(state % 400000000) / 1e6 - 180);
        texts.push_back(text);
    }
    for (const auto& t : texts) ASSERT_EQ(leading_double(t), std::strtod(t.c_str(), nullptr)) << t;
}

}  // namespace
}  // namespace tesk
