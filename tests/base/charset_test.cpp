#include "base/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace tesk {
namespace {

TEST(CharsetTest, ConversionsBetweenUtf8AndTheFormatsCharsets) {
    struct Case {
        const char* utf8;
        const char* windows_1252;  // from_utf8 to Windows-1252
        const char* receiver;      // from_utf8 for a receiver
        bool reads_back;           // to_utf8 of the Windows-1252 text gives utf8
    };
    const Case cases[] = {
        {"CAMP 1", "CAMP 1", "CAMP 1", true},
        {"Reykjavík", "Reykjav\xEDk", "Reykjavik", true},
        {"Café Crème", "Caf\xE9 Cr\xE8me", "Cafe Creme", true},
        {"Győr", "Gyor", "Gyor", false},  // ő is not in Windows-1252
        {"Straße Æ", "Stra\xDF" "e \xC6", "Strasse AE", true},
        {"€5 “x”", "\x80" "5 \x93x\x94", "EUR5 \"x\"", true},  // Windows-1252's own characters
        {"Москва", "??????", "", false},                        // nothing to transliterate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(from_utf8(c.utf8, TextCharset::windows_1252), c.windows_1252);
        EXPECT_EQ(from_utf8(c.utf8, TextCharset::receiver), c.receiver);
        if (c.reads_back) {
            EXPECT_EQ(to_utf8(c.windows_1252, TextCharset::windows_1252), c.utf8);
        }
    }
}

TEST(CharsetTest, ReceiverIdentsKeepLettersDigitsBlanksAndHyphens) {
    EXPECT_EQ(receiver_ident("Reykjavík's café-2"), "REYKJAVIKS CAFE-2");
    EXPECT_EQ(receiver_ident("Ærøskøbing_1.5"), "AEROSKOBING15");
}

TEST(CharsetTest, ReadingTakesUtf8AsItIsAndUndefinedBytesAsQuestionMarks) {
    // A file an earlier version wrote in UTF-8 is not converted twice.
    EXPECT_EQ(to_utf8("Reykjav\xC3\xADk", TextCharset::windows_1252), "Reykjavík");
    // 0x81 and 0x9D have no character in Windows-1252.
    EXPECT_EQ(to_utf8("A\x81" "B\x9D", TextCharset::windows_1252), "A?B?");
    // Bytes that are no UTF-8 pass to Windows-1252 unchanged.
    EXPECT_EQ(from_utf8("A\xE9", TextCharset::windows_1252), "A\xE9");
}

TEST(CharsetTest, UpperCaseKeepsTheLength) {
    struct Case {
        const char* text;
        const char* upper;
    };
    const Case cases[] = {
        {"reykjavík", "REYKJAVÍK"}, {"ÿ ß ő ł", "Ÿ ß Ő Ł"}, {"αβγ ς", "ΑΒΓ Σ"},
        {"москва ё", "МОСКВА Ё"},   {"a\xE9z", "A\xE9Z"},     // not UTF-8: only a-z
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        upper_case_utf8(text);
        EXPECT_EQ(text, c.upper) << c.text;
    }
}

// A byte beyond ASCII is found wherever it stands, in texts shorter and
// longer than the steps the check takes.
TEST(CharsetTest, AsciiCheckSeesEveryByte) {
    for (std::size_t length = 0; length <= 20; ++length) {
        const std::string ascii(length, '\x7F');
        EXPECT_TRUE(is_ascii(ascii)) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string text = ascii;
            text[at] = '\x80';
            EXPECT_FALSE(is_ascii(text)) << length << " at " << at;
        }
    }
}

TEST(CharsetTest, CutsNeverSplitACharacter) {
    struct Case {
        const char* text;
        std::size_t max;
        std::size_t length;
    };
    const Case cases[] = {
        {"Refuge du Goûter", 13, 12},  // û is bytes 12 and 13
        {"Refuge du Goûter", 14, 14},
        {"abc", 5, 3},
        {"€€", 4, 3},
        {"€€", 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_prefix_length(c.text, c.max), c.length) << c.text << " " << c.max;
}

}  // namespace
}  // namespace tesk
