/*
 * Checks that stored_place reads the degrees in a record exactly as std::from_chars does, and
 * refuses the same texts. Each pair of texts goes through both readers, first a list of edge cases
 * and then random numbers.
 */
#include "store/same_point.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace tesk {
namespace {

// The place as the whole-field from_chars reading of each degree text gives it.
bool reference_place(const std::string& latitude, const std::string& longitude, Place& place) {
    double degrees[2];
    const std::string* texts[2] = {&latitude, &longitude};
    for (int i = 0; i < 2; ++i) {
        const char* end = texts[i]->data() + texts[i]->size();
        const auto result = std::from_chars(texts[i]->data(), end, degrees[i]);
        // A text counts only if it is used up: "12a" stops at the a and is refused.
        if (result.ec != std::errc() || result.ptr != end) return false;
    }
    place = place_of(degrees[0], degrees[1]);
    return true;
}

void expect_as_reference(const std::string& latitude, const std::string& longitude) {
    SCOPED_TRACE(latitude + " " + longitude);
    Place expected, got;
    const bool expected_ok = reference_place(latitude, longitude, expected);
    const bool got_ok = stored_place("W;0;ID;COMMENT;Tue Jan 02 01:01:01 1990!" + latitude + ";" + longitude + ";0;",
                                     got);
    ASSERT_EQ(got_ok, expected_ok);
    // When the reference refuses a text, expected was never filled, so there are no bytes to
    // compare.
    if (!expected_ok) return;
    // Bit for bit.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
}

TEST(SamePointTest, DegreeTextsReadAsFromCharsReadsThem) {
    const char* const texts[] = {"-26.412230", "0.000000", "-0.000000", "90.000000", "-179.999999", "12", "0012.5",
                                 "12.", ".5", "-.5", "+5", "1e2", "-", "", "1.2.3", "12a", "inf", "nan",
                                 "123456789.123456", "1234567.12345678", "0.1", "179.1234565"};
    for (const char* a : texts)
        for (const char* b : {"151.250000", "-0.5"}) {
            expect_as_reference(a, b);
            // Both orders, so each text is read once as latitude and once as longitude.
            expect_as_reference(b, a);
        }
    // The fixed seed gives the same generator sequence on each run.
    std::mt19937_64 random(28);
    std::uniform_real_distribution<double> degrees(-180.0, 180.0);
    for (int i = 0; i < 20000; ++i) {
        char text[64];
        // 0 to 9 decimals; with 0, a small negative value prints as "-0".
        const int decimals = static_cast<int>(random() % 10);
        std::snprintf(text, sizeof text, "%.*f", decimals, degrees(random));
        expect_as_reference(text, "45.000001");
    }
}

}  // namespace
}  // namespace tesk
