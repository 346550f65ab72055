/*
 * Checks parse_number in two ways: random plain decimals must match std::from_chars bit for bit,
 * and a fixed table covers signs, blanks, exponents and refused text. Both compare through
 * same_bits, since == would take -0.0 for 0.0.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "formats/point_records.h"

namespace tesk {
namespace {

// The same double, bit for bit (the sign of a zero included).
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double from_chars_of(const std::string& text) {
    double value = 0;
    // from_chars takes neither a leading '+' nor blanks, so callers may pass only digits, a point
    // and a '-'. The ptr check below fails if any of the text is left unread.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ec, std::errc()) << text;
    EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
    return value;
}

// Plain decimals take a short way; every one must still be the double
// from_chars reads, whatever its digits and their number.
TEST(ParseNumberTest, PlainDecimalsAreWhatFromCharsReads) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 random(20260425);
    for (int i = 0; i < 200000; ++i) {
        const int whole = static_cast<int>(random() % 10);
        const int decimals = static_cast<int>(random() % 12);
        std::string text = random() % 2 ? "-" : "";
        for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + random() % 10);
        // With no whole digits a point and at least one decimal are forced: whole 0 and decimals 0
        // still give a text like ".7", never an empty one. The longest has 9 + 11 = 20 digits.
        if (decimals > 0 || whole == 0) {
            text += '.';
            for (int k = 0; k < decimals || k == 0; ++k) text += static_cast<char>('0' + random() % 10);
        }
        double value = 0;
        ASSERT_TRUE(parse_number(text, value)) << text;
        ASSERT_TRUE(same_bits(value, from_chars_of(text))) << text;
    }
}

TEST(ParseNumberTest, EdgeForms) {
    struct Case {
        const char* text;
        bool number;
        double value;
    };
    // The expected values are literals because from_chars itself refuses some accepted forms, such
    // as "+12.25".
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, -0.0},
        {"-0.000", true, -0.0},
        {"5.", true, 5},
        {".5", true, 0.5},
        {"-.5", true, -0.5},
        {"+12.25", true, 12.25},
        {" \t12.25\r\n", true, 12.25},
        {"123456789012345", true, 123456789012345.0},
        // More digits than the short way takes: from_chars reads them.
        {"1234567890.123456789", true, 1234567890.123456789},
        {"0.30000000000000004441", true, 0.30000000000000004441},
        {"12345678901234567890123", true, 12345678901234567890123.0},
        {"1e5", true, 1e5},
        {"-2.5E-3", true, -2.5e-3},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {"+", false, 0},
        {"1.2.3", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"--1", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 0;
        EXPECT_EQ(parse_number(c.text, value), c.number);
        // For refused text only the return value is checked, not what value then holds.
        if (c.number) {
            EXPECT_TRUE(same_bits(value, c.value)) << value;
        }
    }
}

}  // namespace
}  // namespace tesk
