/*
 * Fills the global stores with semicolon-separated record strings, runs the text writer over them
 * and compares the whole output with literal expected text. The fixture resets the shared state
 * and pins the clock before each test, so the date in the header is constant. Each test assigns
 * records and settings first, then calls the fixture's helper, which writes a temporary file,
 * reads it back and returns it with LF line ends. Column widths, line order and rounding are
 * therefore all part of what is checked.
 */
#include "text/decode.h"
#include "text/text_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "base/io.h"
#include "base/settings.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

// Stored degrees come out as degrees and minutes: 0.604233 * 60 = 36.2540, so this latitude prints
// as N47 36.2540, and the longitude's 0.331550 * 60 gives W122 19.8930.
const std::string kDate = "Wed May 28 19:44:04 1997";
const std::string kSeattle = "47.604233;-122.331550";
// The date is the one TESK_NOW stands for in SetUp, 946728000 seconds after the Unix epoch; change
// both together.
const std::string kHeader = "#Sat Jan 01 12:00:00 2000 GMT\nD WGS-84\nM DMM\n";
const std::string kWaypointAttributes = "! -w coblack -w ctblue -w sovs -w stvs -w ane\n";

// A stored waypoint: identity, position, display attributes, symbol pieces,
// class and place texts, and what follows the country code.
std::string waypoint(const std::string& identity, const std::string& attributes = "0;0;0;0;2;2",
                     const std::string& symbol = "18;1;0", const std::string& place = "255;;;;",
                     const std::string& tail = "0;0;") {
    // The identity may carry a comment as its fourth field and a route name as its fifth. The
    // first number of the tail is printed as the third symbol number: symbol 18;1;0 with tail 4;0;
    // gives 18;1;4.
    return identity + ";" + kDate + "!" + kSeattle + ";" + attributes + ";" + symbol + ";" + place + ";" + tail;
}

class TextWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stores and settings are global and the tests never clear the flags they set, so each
        // test relies on this reset.
        reset_run_for_test();
        ::setenv("TESK_NOW", "946728000", 1);
        // The process id keeps test processes running at the same time from sharing a file.
        path_ = std::filesystem::temp_directory_path() / ("tesk_text_writer_" + std::to_string(::getpid()) + ".txt");
    }
    void TearDown() override {
        ::unsetenv("TESK_NOW");
        // Removing a path that does not exist is no error, so a test that never wrote the file
        // passes here too.
        std::filesystem::remove(path_);
    }

    // Writes the store into a file; returns its text with LF line ends after
    // checking that every line ended in CR LF.
    std::string written() {
        // EXPECT is used because the ASSERT macros need a function returning void; after a failure
        // the helper still goes on and returns what it could read.
        Output out;
        EXPECT_TRUE(out.open(path_.string()));
        write_text_file(current, stores, out);
        // Closed before reading, so that no buffered text is missing from the comparison.
        EXPECT_TRUE(out.close());
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str(), plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The test for i > 0 comes first, so an LF at the very start is reported without
            // reading before the string.
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "line end at " << i;
            }
            if (text[i] != '\r') plain += text[i];
        }
        return plain;
    }

    std::filesystem::path path_;
};

// With no records not even the header is written.
TEST_F(TextWriterTest, EmptyStoreWritesNothing) { EXPECT_EQ(written(), ""); }

// B has A's attributes and gets no line of its own; C differs in four of the six fields, which
// brings a new line before it.
TEST_F(TextWriterTest, AttributeLinesOnlyWhenTheAttributesChange) {
    stores.waypoints = {waypoint("W;0;A;first"), waypoint("W;0;B;"), waypoint("W;0;C;red", "0;0;1;3;4;7")};
    const std::string expected =
        kHeader + kWaypointAttributes +
        "W  A               N47 36.2540 W122 19.8930 " + kDate + " first               ;   18;1;0\n"
        "W  B               N47 36.2540 W122 19.8930 " + kDate + "                     ;   18;1;0\n"
        "! -w cored -w ctyellow -w sovs -w stl -w ase\n"
        "W  C               N47 36.2540 W122 19.8930 " + kDate + " red                 ;   18;1;0\n";
    EXPECT_EQ(written(), expected);
    // Each output starts afresh, so a second file carries its attributes too.
    EXPECT_EQ(written(), expected);

    settings.omit_attribute_lines = true;
    EXPECT_EQ(written().find('!'), std::string::npos);
}

TEST_F(TextWriterTest, OmitBitsLeaveOutCommentAndSymbolsButNotOfProximities) {
    stores.waypoints = {waypoint("W;0;A;first", "0;0;0;0;2;2", "18;1;0", "255;;;;", "4;0;")};
    // The stored distance comes right after the position, but is printed last and shortened:
    // 250.500000 becomes 250.5.
    stores.proximities = {"P;0;REEF;rocks;" + kDate + "!" + kSeattle + ";250.500000;1;0;0;0;0;0;7;1;0;"};
    const std::string position = "N47 36.2540 W122 19.8930 " + kDate;
    const std::string proximity = "P  REEF            " + position + " rocks               ;    7;1;0;250.5\n";
    const std::string waypoint_lines[] = {
        "W  A               " + position + " first               ;   18;1;4\n",
        "W  A               " + position + " ;   18;1;4\n",
        "W  A               " + position + " first\n",
        "W  A               " + position + "\n",
    };
    // Bit 1 drops the comment with its padding, bit 2 the symbols, and 3 both, so the value
    // indexes waypoint_lines directly. The proximity line stays the same throughout.
    for (int bits = 0; bits < 4; ++bits) {
        settings.text_omit_bits = bits;
        EXPECT_EQ(written(), kHeader + kWaypointAttributes + waypoint_lines[bits] +
                                 "! -p ly -p fn -p cblack -p tvt -p ablack -p sn\n" + proximity)
            << "-j " << bits;
    }
}

// The nine-letter identity is cut to ABCDEF and its column shrinks to fit; the stored date gives
// way to the fixed zero time.
TEST_F(TextWriterTest, ShortIdentsAndZeroTime) {
    stores.waypoints = {waypoint("W;0;ABCDEFGHI;c")};
    settings.short_idents = true;
    settings.zero_time = true;
    settings.omit_attribute_lines = true;
    EXPECT_EQ(written(), kHeader + "W  ABCDEF N47 36.2540 W122 19.8930 Sun Dec 31 00:00:00 1989 c                   ;   "
                                   "18;1;0\n");
}

TEST_F(TextWriterTest, ContinuationLines) {
    settings.omit_attribute_lines = true;
    stores.waypoints = {
        waypoint("W;151;TOWN;", "0;0;0;0;2;2", "18;1;0", "3;CITY HALL;SEATTLE;WA;US"),
        waypoint("W;105;SPW001;", "0;0;0;0;2;2", "18;1;0", "255;;;;", "0;0;ABC;"),
    };
    // The numbers from 3 to 255 after LINK are printed on the c3 line as two-digit hex, so 10
    // becomes 0A and 255 becomes FF.
    const std::string route_point_tail = "0;1;0;0;0;ID;LINK;3;0;1;2;3;4;5;6;7;8;9;10;11;255;";
    // Only the first point carries the route name, which goes to the R line. Routes are written
    // after proximities, although they are stored first here.
    stores.routes.set_point(2, 1, waypoint("W;106;SPW002;;FIRST", "0;0;0;0;2;2", "18;1;0", "3;;;;", route_point_tail));
    stores.routes.set_point(2, 2, waypoint("W;106;SPW003;", "0;0;0;0;2;2", "18;1;0", "3;;;;", route_point_tail));
    // A proximity waypoint that took the identity of a c4 waypoint gets no c lines.
    stores.proximities = {"P;151;SPW009;;" + kDate + "!" + kSeattle + ";9.000000;1;0;0;0;0;0;7;1;0;"};
    // The 21 spaces are one separator and an empty comment column of 20.
    const std::string at = " N47 36.2540 W122 19.8930 " + kDate + std::string(21, ' ');
    const std::string position = at + ";   18;1;0\n";
    const std::string c123 = "c1 ID\nc2 LINK\nc3 03 00 01 02 03 04 05 06 07 08 09 0A 0B FF\n";
    EXPECT_EQ(written(), kHeader + "W  TOWN           " + position + "c4 CITY HALL;SEATTLE;WA;US;3;151;\n" +
                             "W  SPW001         " + position + "c1 ABC\n" + "P  SPW009         " + at + ";    7;1;0;9.0\n" + "R  02 FIRST\n" + "W  SPW002         " +
                             position + c123 + "W  SPW003         " + position + c123 + "E  02\n");
}

// DSum adds unrounded lengths across track segments: 2.0002 and 1.0001 nm give 3.0004. The gap
// between two segments is not counted, and the sum starts again from zero for routes, where a lone
// point gets no Dist line.
TEST_F(TextWriterTest, TrackSegmentsAndRoutesWithDistances) {
    settings.sum_distances = true;
    settings.omit_attribute_lines = true;
    // An N point starts a segment and yields both the N line and a T line; here the date follows
    // the position, unlike in a waypoint.
    auto point = [](char letter, const char* position) {
        return std::string(1, letter) + ";0;;!" + position + ";0;1;0;" + kDate + ";";
    };
    stores.tracks = {point('N', "0.000000;0.000000"), point('T', "0.016667;0.000000"),
                     point('T', "0.033333;0.000000"), point('N', "1.000000;1.000000"),
                     point('T', "1.016667;1.000000")};
    stores.track_count = 5;
    stores.routes.set_point(3, 1, waypoint("W;0;ONE;;LONE POINT"));
    const std::string date = " " + kDate + "\n";
    const std::string expected =
        kHeader + "N  New Track Start\n" + "T  N00 00.0000 E000 00.0000" + date + "T  N00 01.0000 E000 00.0000" +
        date + "T  N00 02.0000 E000 00.0000" + date + " Dist:   2.0002 nm,   2.3018 sm,   3.7044 km\n" +
        " DSum:   2.0002 nm,   2.3018 sm,   3.7044 km\n" + "N  New Track Start\n" + "T  N01 00.0000 E001 00.0000" +
        date + "T  N01 01.0000 E001 00.0000" + date + " Dist:   1.0001 nm,   1.1509 sm,   1.8523 km\n" +
        " DSum:   3.0004 nm,   3.4528 sm,   5.5567 km\n" + "R  03 LONE POINT\n" + "W  ONE             N47 36.2540 "
        "W122 19.8930 " + kDate + "                     ;   18;1;0\n" + "E  03\n" +
        " DSum:   0.0000 nm,   0.0000 sm,   0.0000 km\n";
    EXPECT_EQ(written(), expected);
}

TEST_F(TextWriterTest, IconsAndUnknownAttributeCodes) {
    stores.icons = {"I;5;;!-12.500000;130.250000;42;3"};
    // Record numbers count from 1, so this decodes the single icon. Its stored 5 becomes format
    // number 20005, and the negative latitude becomes hemisphere S.
    decode_icon(current, stores, 1, false);
    EXPECT_EQ(current.record_type, 'I');
    EXPECT_EQ(current.format_number, 20005);
    EXPECT_EQ(current.lat_hemisphere, 'S');
    EXPECT_EQ(current.symbol, 42);
    EXPECT_EQ(current.object_color, 3);

    // Codes outside the name tables are printed as numbers (the attribute
    // options report them when the file is read back).
    current.text_color = 9;
    // The icon record holds no text colour, so the 9 set in current survives the decoding during
    // the write and appears as ct9.
    EXPECT_EQ(written(), kHeader + "! -w cogreen -w ct9 -w sovs -w stvs -w ane\nI  S12 30.0000 E130 15.0000 ;   42;\n");
}

}  // namespace
}  // namespace tesk
