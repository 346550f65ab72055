/*
 * Tests the sentence reader in layers: sorting raw lines into kinds, the checksum, the parsers for
 * times, angles and numbers, then the decoding of whole sentences. with_checksum() builds a valid
 * line from a body; decoded() frames and decodes it and returns the data for the test to check.
 * Framing has to come first, since decode_sentence() works from the frame alone. The decoding
 * tests share a list of lines that keeps the text behind the returned data alive.
 */
#include "nmea/nmea_sentences.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <deque>
#include <string>

namespace tesk {
namespace {

// A sentence with its checksum made for it.
std::string with_checksum(const std::string& body) {
    char hex[4];
    // %02X keeps the leading zero of a checksum below 0x10. With a single digit the line would
    // count as damaged.
    std::snprintf(hex, sizeof hex, "%02X", sentence_checksum(body));
    return "$" + body + "*" + hex;
}

TEST(NmeaFrame, KindsOfLine) {
    struct Case {
        std::string line;
        LineKind kind;
    };
    // Lines with a forbidden byte and *00 at the end are expected as damaged, not bad_checksum:
    // damage is reported ahead of a mismatch. Some literals are split after a hex escape, because
    // "\x013" would read the 3 as part of the escape.
    const Case cases[] = {
        {with_checksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), LineKind::sentence},
        {with_checksum("GNRMC,1,A") + "\r", LineKind::sentence},
        {with_checksum("BDGSA,A,3"), LineKind::sentence},
        {"$GPGGA,123519,4807.038,N*00", LineKind::bad_checksum},
        {"$GPGGA,123519,4807.038,N", LineKind::unchecked},
        {"$GPGGA,123519,4807.038,N*4", LineKind::damaged},      // checksum cut short
        {"$GPGGA,123519,4807.038,N*4G", LineKind::damaged},     // not hexadecimal
        {"$GPGGA,1235$GPRMC,1,A*00", LineKind::damaged},        // two '$'
        {"$GPGG", LineKind::damaged},                           // cut inside the address
        {"$gpgga,1", LineKind::damaged},                        // lower-case address
        {"$GPGGA,12\x01" "3*00", LineKind::damaged},            // control byte
        // Bytes out of range in the words read eight at a time and after them.
        {"$GPGGA,123519,48\x7F" "07.038*00", LineKind::damaged},
        {"$GPGGA,123519,4807.038,N,01131.000,E\xFF,1*00", LineKind::damaged},
        {"$GPGGA,123519,4807.038,N,01131.000,E\x80,1*00", LineKind::damaged},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,5$45.4*00", LineKind::damaged},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,\x1f*00", LineKind::damaged},
        {with_checksum("GPGGA,~ !,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), LineKind::sentence},
        {"garbage", LineKind::damaged},
        {"\x01\x02" + with_checksum("GPRMC,1,A"), LineKind::sentence},  // binary before a sentence
        {"\x01\x02$GPRMC,1,A*00", LineKind::damaged},
        {with_checksum("PGRME,9.1,M"), LineKind::proprietary},
        {"# a comment", LineKind::quiet},
        {"!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26", LineKind::quiet},
        {"", LineKind::quiet},
    };
    for (const Case& c : cases) {
        SentenceFrame frame;
        EXPECT_EQ(frame_sentence(c.line, frame), c.kind) << c.line;
    }
    SentenceFrame frame;
    // Held in a named string because the frame refers to the line's text. The address splits into
    // a talker of two letters and a type of three, and fields leaves out the '*' and the checksum.
    const std::string gll = with_checksum("GLGLL,1,N");
    ASSERT_EQ(frame_sentence(gll, frame), LineKind::sentence);
    EXPECT_EQ(frame.talker, "GL");
    EXPECT_EQ(frame.type, "GLL");
    EXPECT_EQ(frame.fields, "1,N");
}

// The checksum, summed a word at a time, is the XOR of every byte.
TEST(NmeaFrame, ChecksumIsTheXorOfEveryByte) {
    std::mt19937 random(7);
    // Lengths 0 to 99 cover the empty text, whose XOR is 0, and every possible remainder after
    // whole eight-byte words.
    for (int length = 0; length < 100; ++length) {
        std::string text;
        uint8_t expected = 0;
        for (int i = 0; i < length; ++i) {
            // The cast keeps the low eight bits, so bytes above 0x7F occur too, where a slip in
            // sign extension would show.
            text += static_cast<char>(random());
            expected = static_cast<uint8_t>(expected ^ static_cast<uint8_t>(text.back()));
        }
        EXPECT_EQ(sentence_checksum(text), expected) << length;
    }
}

TEST(NmeaFields, TimesAnglesNumbers) {
    int32_t ms = 0;
    ASSERT_TRUE(parse_nmea_time("235959", ms));
    // 23 * 3600 + 59 * 60 + 59 = 86399 seconds.
    EXPECT_EQ(ms, 86399000);
    ASSERT_TRUE(parse_nmea_time("000001.25", ms));
    EXPECT_EQ(ms, 1250);
    ASSERT_TRUE(parse_nmea_time("000001.0005", ms));
    // 1.0005 s is 1000.5 ms; the half millisecond rounds up.
    EXPECT_EQ(ms, 1001);
    ASSERT_TRUE(parse_nmea_time("235960", ms));  // a leap second
    // In turn: empty, five digits, hour 24, minute 61, a comma for the point, a letter among the
    // digits, and a fraction that is no number.
    for (const char* bad : {"", "12345", "246000", "126100", "120000,5", "12a000", "120000.x"})
        EXPECT_FALSE(parse_nmea_time(bad, ms)) << bad;

    double degrees = 0;
    ASSERT_TRUE(parse_nmea_angle("4807.038", "N", 90, degrees));
    // The last two digits before the point begin the minutes: 4807.038 is 48 + 7.038/60 = 48.1173.
    EXPECT_NEAR(degrees, 48.1173, 1e-9);
    ASSERT_TRUE(parse_nmea_angle("01131.000", "W", 180, degrees));
    EXPECT_NEAR(degrees, -11.516666666, 1e-8);
    ASSERT_TRUE(parse_nmea_angle("0000.0000", "S", 90, degrees));
    // EXPECT_EQ takes 0 and -0 as equal, so the sign of a zero in the south is left open.
    EXPECT_EQ(degrees, 0);
    struct Bad {
        const char *text, *hemisphere;
        int max;
    };
    // The maximum also settles which letters fit: 90 goes with N and S, 180 with E and W. The
    // other cases are 60 minutes, 91 and 181 degrees, a sign, an empty text or hemisphere, and a
    // letter O in place of a zero.
    for (const Bad& b : {Bad{"4860.000", "N", 90}, Bad{"9100.000", "N", 90}, Bad{"4807.038", "E", 90},
                         Bad{"01131.000", "N", 180}, Bad{"-4807.0", "N", 90}, Bad{"", "N", 90},
                         Bad{"4807.038", "", 90}, Bad{"48O7.0", "N", 90}, Bad{"18100.0", "E", 180}})
        EXPECT_FALSE(parse_nmea_angle(b.text, b.hemisphere, b.max, degrees)) << b.text << b.hemisphere;

    double value = 0;
    ASSERT_TRUE(parse_nmea_number("-13.9", value));
    EXPECT_DOUBLE_EQ(value, -13.9);
    // from_chars would take "1e5" and "nan", but NMEA fields hold plain decimals, so the parser
    // must refuse them.
    for (const char* bad : {"", ".", "1e5", "1.2.3", "nan", "1,2"}) EXPECT_FALSE(parse_nmea_number(bad, value)) << bad;
}

// Numbers read as from_chars reads them, bit for bit: the forms a receiver
// sends, signs, a point at either end, negative zero, and a random sample of
// decimals of up to 17 digits.
TEST(NmeaFields, NumbersReadAsFromChars) {
    // The 20-digit number lies above 2^53, where a double no longer holds every integer, so its
    // reading has to round correctly.
    std::vector<std::string> texts = {"0", "-0", "-0.0", "+1.25", "5.", ".5", "-.5", "4659.98428", "12159.99736",
                                      "000000.00", "299.7", "0.1", "123456789012345", "1234567890123456",
                                      "0.000000000000001", "99999999999999.9", "12345678901234567890"};
    std::mt19937_64 random(28);
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 17);
        // The point goes in before digit number `point`. With three digits, 0 gives ".ddd" and 3
        // is never reached in the loop, which leaves an integer. A point at the very end therefore
        // comes only from the fixed list.
        const int point = static_cast<int>(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double expected = 0, value = 0;
        // from_chars does not accept a leading plus, so the reference reading starts after it.
        const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
        std::from_chars(begin, text.data() + text.size(), expected);
        ASSERT_TRUE(parse_nmea_number(text, value)) << text;
        // Comparing bytes tells -0 from 0, which == would not.
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << " " << value << " " << expected;
    }
}

// The decoded fields are views into their line: the lines are kept.
std::deque<std::string> lines;

SentenceData decoded(const std::string& body, DecodeResult expected = DecodeResult::decoded) {
    SentenceFrame frame;
    // emplace_back on a deque leaves references to earlier elements valid. A vector could move its
    // strings as it grows and leave earlier results with dangling views.
    const std::string& line = lines.emplace_back(with_checksum(body));
    EXPECT_EQ(frame_sentence(line, frame), LineKind::sentence) << line;
    SentenceData data;
    EXPECT_EQ(decode_sentence(frame, data), expected) << body;
    return data;
}

TEST(NmeaSentences, GoodSentencesGiveTheirFields) {
    SentenceData gga = decoded("GPGGA,123519.50,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    EXPECT_TRUE(gga.has_time);
    // 12:35:19.5 is 43200 + 2100 + 19.5 = 45319.5 seconds.
    EXPECT_EQ(gga.time_ms, 45319500);
    EXPECT_TRUE(gga.has_position);
    // The rank orders sources of position: 3 for GGA and GNS, 2 for RMC, 1 for GLL. The higher one
    // is preferred when an epoch has several.
    EXPECT_EQ(gga.position_rank, 3);
    EXPECT_NEAR(gga.latitude, 48.1173, 1e-9);
    EXPECT_EQ(gga.quality, 1);
    EXPECT_EQ(gga.satellites, 8);
    EXPECT_DOUBLE_EQ(gga.hdop, 0.9);
    EXPECT_TRUE(gga.has_altitude);
    EXPECT_DOUBLE_EQ(gga.altitude, 545.4);
    EXPECT_FALSE(gga.no_fix);

    SentenceData rmc = decoded("GNRMC,225446,A,4916.45,N,12311.12,W,000.5,054.7,191194,020.3,E");
    EXPECT_TRUE(rmc.has_date);
    EXPECT_EQ(rmc.year, 1994);
    EXPECT_EQ(rmc.month, 11);
    EXPECT_EQ(rmc.day, 19);
    EXPECT_EQ(rmc.position_rank, 2);
    EXPECT_NEAR(rmc.longitude, -123.18533333, 1e-8);
    EXPECT_TRUE(rmc.has_speed);
    EXPECT_DOUBLE_EQ(rmc.speed_knots, 0.5);
    EXPECT_DOUBLE_EQ(rmc.course, 54.7);
    // RMC years have two digits: 94 above became 1994, while 79 becomes 2079, so the century
    // changes somewhere between the two.
    EXPECT_EQ(decoded("GPRMC,000000,A,4916.45,N,12311.12,W,,,010179,,").year, 2079);

    SentenceData gll = decoded("GLGLL,4916.45,N,12311.12,W,225444,A");
    EXPECT_EQ(gll.position_rank, 1);
    // GLL has its time after the position: 22:54:44 is 79200 + 3240 + 44 = 82484 seconds.
    EXPECT_EQ(gll.time_ms, 82484000);
    EXPECT_TRUE(decoded("GPGLL,4916.45,N,12311.12,W").has_position);  // the form without time

    SentenceData zda = decoded("GPZDA,201530.00,04,07,2002,00,00");
    EXPECT_TRUE(zda.has_date);
    EXPECT_EQ(zda.year, 2002);
    EXPECT_EQ(zda.month, 7);

    SentenceData vtg = decoded("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K");
    EXPECT_DOUBLE_EQ(vtg.speed_knots, 5.5);
    EXPECT_DOUBLE_EQ(vtg.course, 54.7);
    // Here the knots are the third field, not the fifth, so the decoder has to tell the two
    // layouts apart.
    EXPECT_DOUBLE_EQ(decoded("GPVTG,054.7,034.4,005.5,010.2").speed_knots, 5.5);  // the form without letters

    EXPECT_EQ(decoded("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1").fix_mode, 3);
    SentenceData gns = decoded("GNGNS,014035.00,4332.69262,S,17235.48549,E,RR,13,0.9,25.63,11.24,,");
    EXPECT_EQ(gns.position_rank, 3);
    // The altitude is the field before the last number, 11.24, which must not be taken for it.
    EXPECT_DOUBLE_EQ(gns.altitude, 25.63);

    SentenceData wpl = decoded("GPWPL,4807.038,N,01131.000,E,WPTNME");
    EXPECT_EQ(wpl.waypoint_name, "WPTNME");
    SentenceData rte = decoded("GPRTE,2,1,c,0,PBRCPK,PBRTO,PTELGR,PPLAND");
    EXPECT_EQ(rte.route_sentences, 2);
    EXPECT_EQ(rte.route_sentence, 1);
    EXPECT_EQ(rte.route_id, "0");
    ASSERT_EQ(rte.route_name_count, 4);
    EXPECT_EQ(rte.route_names[3], "PPLAND");
}

TEST(NmeaSentences, NoFixSentences) {
    // These sentences are well formed and must decode as such, not as damaged. Coordinates do not
    // count without a fix: several bodies hold a full position, yet has_position stays false. In
    // RMC either the status V or the mode N is enough, even beside a status of A.
    for (const char* body : {
             "GPGGA,123519,4807.038,N,01131.000,E,0,00,,,M,,M,,",  // quality 0
             "GPGGA,,,,,,0,,,,M,,M,,",                               // nothing at all
             "GPGGA,123519,4807.038,N,01131.000,E,6,04,1.0,5.0,M,,M,,",  // dead reckoning
             "GPRMC,225446,V,4916.45,N,12311.12,W,000.5,054.7,191194,020.3,E",
             "GPRMC,225446,A,4916.45,N,12311.12,W,,,191194,,,N",  // mode N
             "GPGLL,4916.45,N,12311.12,W,225444,V",
             "GPGSA,A,1,,,,,,,,,,,,,,,",
             "GNGNS,014035.00,4332.69262,S,17235.48549,E,NN,00,,,,,",
             "GPVTG,,T,,M,,N,,K,N",  // mode N: data not valid
         }) {
        const SentenceData s = decoded(body);
        EXPECT_TRUE(s.no_fix) << body;
        EXPECT_FALSE(s.has_position) << body;
    }
    // A no-fix RMC still gives its date, for the epochs that follow.
    EXPECT_TRUE(decoded("GPRMC,225446,V,,,,,,,191194,,").has_date);
}

TEST(NmeaSentences, DamagedAndUnreadSentences) {
    // Each body gets a correct checksum and passes framing, so the damage is found by
    // decode_sentence() in the fields themselves.
    for (const char* body : {
             "GPGGA,123519,4807.038,N",                                  // too few fields
             "GPGGA,25xx19,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,M,,",  // time
             "GPGGA,123519,4807.038,N,01131.000,E,x,08,0.9,545.4,M,,M,,",  // quality
             "GPRMC,225446,A,4916.45,N,12311.12,W,000.5,054.7,311194,,",  // 31 November
             "GPRMC,225446,A,4916.45,N,12311.12,W,000.5,054.7,2902,,",    // date cut short
             "GPZDA,201530.00,04,13,2002,00,00",                         // month 13
             "GPGSA,A,4",                                                // fix mode 4
             "GPWPL,4807.038,N,01131.000,E,",                            // no name
             "GPWPL,48x7.038,N,01131.000,E,NAME",
             "GPRTE,1,2,c,0,A,B",                                        // sentence 2 of 1
         })
        decoded(body, DecodeResult::damaged);
    // A GSV is intact but its contents are not used, and not_read keeps it apart from damage.
    decoded("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00", DecodeResult::not_read);
    // More fields than any sentence has.
    decoded("GPRTE,1,1,c,0" + std::string(200, ','), DecodeResult::damaged);
}

}  // namespace
}  // namespace tesk
