// The number paths that skip a text must give what the text would have
// given: rounding as printf rounds, reading as the checked two-step read
// reads, DMM positions as their DMM texts read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "geo/coords.h"
#include "store/record.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

// A fixed xorshift sequence: the same sample on every run.
struct Sample {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Values at, beside and away from the ties of every decimal count printed.
std::vector<double> values_with_ties(uint64_t seed, int count, double range) {
    Sample s{seed};
    std::vector<double> values = {0.0, 0.5, 1.5, 2.5, 0.00005, 0.00015, 59.99995, 59.999949999999, 59.99994999,
                                  59.9999, 60.0, 0.125, 0.375, 1e14 + 0.5, 999999.9999995};
    for (int i = 0; i < count; ++i) {
        values.push_back(s.unit() * range);
        const int decimals = static_cast<int>(s.next() % 8);
        const double scale = std::pow(10.0, decimals);
        const double tie = (std::floor(s.unit() * range * scale) + 0.5) / scale;
        values.push_back(tie);
        values.push_back(std::nextafter(tie, 0.0));
        values.push_back(std::nextafter(tie, 1e300));
    }
    return values;
}

TEST(RoundedScaled, GivesTheDigitsPrintfPrints) {
    for (const double v : values_with_ties(88172645463325252ull, 50000, 1000.0)) {
        for (const int decimals : {0, 1, 4, 6, 7, 9}) {
            if (!(v * std::pow(10.0, decimals) < 1e17)) continue;
            char text[512];
            std::snprintf(text, sizeof text, "%.*f", decimals, v);
            std::string digits;
            for (const char* p = text; *p; ++p)
                if (*p != '.') digits += *p;
            ASSERT_EQ(rounded_scaled(v, decimals), std::strtoull(digits.c_str(), nullptr, 10))
                << text << " decimals " << decimals;
        }
    }
}

// The compact track records keep a position as the digits of its stored
// text and read it back as those digits over a power of ten: the text the
// digits print and the value they give must be the stored text's, signs and
// zeros included.
TEST(RoundedScaled, DigitsStandForTheStoredText) {
    std::vector<double> values = values_with_ties(2463534242ull, 50000, 360.0);
    for (double v : {-0.0, -0.0000004, -0.0004, 999999999.9999994, 1e8 + 0.0000005}) values.push_back(v);
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i) values.push_back(-values[i] + 180.0 * static_cast<double>(i % 2));
    for (const double v : values) {
        if (!(std::fabs(v) < 1e9)) continue;  // the compact form keeps such values as text
        for (const int decimals : {3, 6}) {
            std::string text;
            append_fixed(text, v, decimals);
            const bool negative = std::signbit(v);
            const unsigned long long digits = rounded_scaled(std::fabs(v), decimals);
            std::string from_digits;
            append_fixed_digits(from_digits, negative, digits, decimals);
            ASSERT_EQ(from_digits, text) << decimals;
            double value = static_cast<double>(digits) / std::pow(10.0, decimals);
            if (negative) value = -value;
            const double read = leading_double(text);
            ASSERT_EQ(std::signbit(value), std::signbit(read)) << text;
            ASSERT_EQ(value, read) << text;
        }
    }
}

// The decimals of a text come from one multiplication, not digit by digit:
// every fraction of up to seven decimals (and a stride through eight and
// nine, with the ends of each range) must print as its digits do, with the
// whole parts and signs around it.
TEST(FixedDigits, EveryFractionPrintsItsDigits) {
    auto reference = [](bool negative, unsigned long long whole, unsigned long long fraction, int decimals) {
        std::string text = negative ? "-" : "";
        text += std::to_string(whole);
        if (decimals == 0) return text;
        std::string digits = std::to_string(fraction);
        return text + "." + std::string(static_cast<std::size_t>(decimals) - digits.size(), '0') + digits;
    };
    unsigned long long scale = 1;
    for (int decimals = 0; decimals <= 9; ++decimals, scale *= 10) {
        const unsigned long long step = decimals <= 7 ? 1 : 9973;
        std::vector<unsigned long long> fractions;
        for (unsigned long long f = 0; f < scale; f += step) fractions.push_back(f);
        for (unsigned long long f : {scale - 1, scale / 2, scale / 2 - 1}) fractions.push_back(f % scale);
        std::size_t i = 0;
        for (const unsigned long long f : fractions) {
            // Whole parts of every length up to the largest the integer path takes.
            static constexpr unsigned long long kWholes[] = {0, 7, 42, 179, 36526, 4294967295ull, 4294967296ull,
                                                             999999999999999ull};
            const unsigned long long whole = kWholes[i++ % std::size(kWholes)] / (decimals > 4 ? scale / 10000 : 1);
            const bool negative = i % 3 == 0;
            std::string text;
            append_fixed_digits(text, negative, whole * scale + f, decimals);
            ASSERT_EQ(text, reference(negative, whole, f, decimals)) << decimals << " decimals, fraction " << f;
        }
    }
}

TEST(ReadDecimal, IsTheCheckAndTheReadInOne) {
    std::vector<std::string> texts = {"",        " ",        "-",     "+",      ".",         "-.",     "1.",
                                      ".5",      "+.5",      "-0",    "-0.000", "  47.5  ",  "4 7",    "1.2.3",
                                      "1e5",     "0x10",     "12a",   "\t1",    "1\t",       "--1",    "+-1",
                                      "-122.349300", "1234567890123456", "123456789012345.6", "00000000000000001.25",
                                      "0.0000000000000000001", "179.9999995"};
    Sample s{2463534242ull};
    for (int i = 0; i < 100000; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%.*f%s", s.next() % 5 == 0 ? " " : "", static_cast<int>(s.next() % 12),
                      (s.unit() - 0.5) * 400.0, s.next() % 7 == 0 ? "  " : "");
        texts.push_back(text);
    }
    for (const std::string& t : texts) {
        double value = 12345;
        const bool ok = read_decimal(t, value);
        ASSERT_EQ(ok, is_decimal_text(t)) << '"' << t << '"';
        if (!ok) continue;
        const double expected = leading_double(t);
        ASSERT_EQ(value, expected) << t;
        ASSERT_EQ(std::signbit(value), std::signbit(expected)) << t;
    }
}

class DmmValueTest : public ::testing::Test {
protected:
    void SetUp() override { reset_run_for_test(); }
};

// The value, sign and hemisphere letter read_coordinate and apply_hemispheres
// make of the DMM text.
double read_back(const std::string& text) {
    const std::string_view t(text);
    double value = 0;
    EXPECT_TRUE(read_coordinate(t.substr(1), value)) << text;
    value = std::fabs(value);
    return t[0] == 'S' || t[0] == 'W' ? -value : value;
}

TEST_F(DmmValueTest, PositionsAreWhatTheirTextsReadBack) {
    std::vector<double> values = {0.0, -0.0, 1e-9, -1e-9, 90.0, -90.0, 180.0, -180.0, 47.604233, -122.33155,
                                  // minutes that print as 60.0000 carry into the degrees
                                  47 + 59.99995 / 60, -(47 + 59.99995 / 60), 179 + 59.99996 / 60,
                                  std::nextafter(12 + 59.99995 / 60, 0.0), 89.99999999};
    Sample s{977};
    for (int i = 0; i < 100000; ++i) {
        values.push_back((s.unit() - 0.5) * 360.0);
        // A four-decimal minutes tie in a random degree.
        const double tie = std::floor(s.unit() * 180) + (std::floor(s.unit() * 600000) + 0.5) / 1e4 / 60;
        values.push_back(s.next() % 2 ? tie : -tie);
        values.push_back(std::nextafter(tie, 0.0));
    }
    for (const double v : values) {
        const double lat = std::clamp(v, -90.0, 90.0);
        const std::string lat_text = format_lat_dmm(current, lat);
        const char lat_letter = current.lat_hemisphere;
        const double lat_value = dmm_latitude(current, lat);
        ASSERT_EQ(current.lat_hemisphere, lat_letter) << lat;
        const double lat_expected = read_back(lat_text);
        ASSERT_EQ(lat_value, lat_expected) << lat_text;
        ASSERT_EQ(std::signbit(lat_value), std::signbit(lat_expected)) << lat_text;

        const std::string lon_text = format_lon_dmm(current, v);
        const double lon_value = dmm_longitude(current, v);
        const double lon_expected = read_back(lon_text);
        ASSERT_EQ(lon_value, lon_expected) << lon_text;
        ASSERT_EQ(std::signbit(lon_value), std::signbit(lon_expected)) << lon_text;
    }
}

// The DMM texts are "%c%0*.0f %07.4f" of the letter, the whole degrees and
// the minutes, with minutes that print as 60.0000 carried into the degrees.
TEST_F(DmmValueTest, TextsAreWhatPrintfPrints) {
    auto reference = [](double value, int width, char positive, char negative) {
        const double magnitude = std::fabs(value);
        double degrees = std::floor(magnitude);
        double minutes = (magnitude - degrees) * 60.0;
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", minutes);
        if (std::string(text) == "60.0000") {
            degrees += 1;
            minutes = 0;
        }
        std::snprintf(text, sizeof text, "%c%0*.0f %07.4f", value < 0 ? negative : positive, width, degrees, minutes);
        return std::string(text);
    };
    Sample s{4242};
    std::vector<double> values = {0.0, -0.0, 1e-9, -1e-9, 9.5, 99.999999, 100.0, 179 + 59.99995 / 60, -180.0};
    for (int i = 0; i < 100000; ++i) {
        values.push_back((s.unit() - 0.5) * 360.0);
        values.push_back(std::floor(s.unit() * 180) + (std::floor(s.unit() * 600000) + 0.5) / 1e4 / 60);
    }
    for (const double v : values) {
        const double lat = std::clamp(v, -90.0, 90.0);
        ASSERT_EQ(format_lat_dmm(current, lat), reference(lat, 2, 'N', 'S')) << lat;
        ASSERT_EQ(format_lon_dmm(current, v), reference(v, 3, 'E', 'W')) << v;
    }
}

}  // namespace
}  // namespace tesk
