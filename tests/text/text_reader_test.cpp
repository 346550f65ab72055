/*
 * Feeds small native text files, held in memory, to the text reader and compares what they leave
 * behind: the stored record texts, the counters, the current record, the coordinate mode, the
 * datum pair and the messages printed. All of that is shared global state, so the fixture resets
 * it and fixes the clock before each test. Reading adds to the stores, so tests that loop over
 * independent cases reset again for each one. A few tests go past the file and call the line
 * converter or the line store directly.
 */
#include "text/text_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "base/settings.h"
#include "geo/coords.h"
#include "geo/datum.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_state.h"
#include "support/test_session.h"

namespace tesk {
namespace {

// A native line with its columns laid out as the writer lays them out.
std::string data_line(char type, const std::string& ident, const std::string& position, const std::string& rest) {
    std::string line(1, type);
    line += "  ";
    line += ident;
    // Pads or cuts to 18 characters, so the position starts at index 19 whatever the ident. "W
    // home" has 7 characters and gets 11 blanks; an ident of more than 15 would lose its end here.
    line.resize(18, ' ');
    line += ' ';
    line += position;
    return line + rest;
}

// 24 characters, and used both in the input lines and in the expected records, since a full date
// is stored as it was read.
const std::string kDate = "Wed May 28 19:44:04 1997";
// Ends in a blank because the date is appended directly. In degrees: 36.2540 / 60 = 0.604233 and
// 19.8930 / 60 = 0.331550, which gives the stored text below.
const std::string kSeattle = "N47 36.2540 W122 19.8930 ";
// The stored text of that position.
const std::string kSeattleStored = "47.604233;-122.331550;";

// Gives each test empty stores and a fixed present time, and a way to read a string as if it were
// the input file.
class TextReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        ::setenv("TESK_NOW", "946728000", 1);
    }
    void TearDown() override {
        // read() sets the pointer to null after closing, so this closes only a stream that an
        // early exit from read() left open, and none twice.
        if (run.input_file) std::fclose(run.input_file);
        run.input_file = nullptr;
        ::unsetenv("TESK_NOW");
    }

    // Reads text as a native file.
    void read(const std::string& text) {
        // The stream works on this buffer without a copy of its own, so the text is kept in a
        // member that lives as long as the stream does.
        buffer_ = text;
        run.input_file = ::fmemopen(buffer_.data(), buffer_.size(), "r");
        // A failed ASSERT leaves only read(), not the test that called it; it keeps the reader
        // from running on a null stream.
        ASSERT_NE(run.input_file, nullptr);
        read_text_file(test_session());
        std::fclose(run.input_file);
        run.input_file = nullptr;
    }

    std::string buffer_;
};

TEST_F(TextReaderTest, WaypointLineIsStoredWithItsPieces) {
    // The line ends in CR LF, and the 7 before it must be stored without the CR. The blanks in
    // front of 150 are dropped too.
    read(data_line('W', "home", kSeattle, kDate + " My house;  150;2;7\r\n"));
    ASSERT_EQ(stores.waypoint_count(), 1);
    // Record names are upper-cased; the pieces after ';' are symbol, display
    // and the sa6 value; a file gives no waypoint class (255).
    EXPECT_EQ(stores.waypoint(1),
              "W;0;HOME;MY HOUSE;" + kDate + "!" + kSeattleStored + "0;0;0;0;2;2;150;2;0;255;;;;;7;0;");
    EXPECT_EQ(stores.records_read, 1);
}

TEST_F(TextReaderTest, PositionFormsReadToTheSamePoint) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The same point in each form: 0.2540 minutes are 15.24 seconds, and 36.2540 minutes are
    // 0.6042333 degrees. The short name row has its position at index 10 instead of 19, and the
    // mode words count in either letter case.
    const Case cases[] = {
        {"DMM", data_line('W', "A", kSeattle, kDate)},
        {"short name", "W  A      " + kSeattle + kDate},
        {"DMS", "M dms\n" + data_line('W', "A", "N47 36 15.24 W122 19 53.58 ", kDate)},
        {"DDD", "M DDD\n" + data_line('W', "A", "N47.6042333 W122.3315500 ", kDate)},
    };
    for (const auto& c : cases) {
        // The fixture resets once per test, not per case; without this the second case would find
        // two waypoints.
        reset_run_for_test();
        read(c.text);
        ASSERT_EQ(stores.waypoint_count(), 1) << c.name;
        // None of the lines has a symbol or display piece, so the 18 and the 1 in the record are
        // the values used when they are absent.
        EXPECT_EQ(stores.waypoint(1), "W;0;A;;" + kDate + "!" + kSeattleStored + "0;0;0;0;2;2;18;1;0;255;;;;;0;0;")
            << c.name;
        EXPECT_EQ(coordinates.mode, CoordinateMode::DMM) << c.name << ": the mode is DMM again after the file";
    }
}

TEST_F(TextReaderTest, UtmPositionsAreDetectedOrNamed) {
    const std::string utm = data_line('W', "A", "10T  550243.4  5272530.4 ", kDate);
    const std::string dmm = data_line('W', "A", kSeattle, kDate);
    struct Case {
        const char* name;
        std::string text;
        bool last_is_seattle;  // else the UTM triple was no DMM position and nothing was stored
    };
    // The first row has no M line, and only the digit in the place of the hemisphere letter tells
    // UTM from DMM. In the last two rows a faulty line comes first, and the good DMM line after it
    // must still be read as DMM.
    const Case cases[] = {
        {"detected from the zone digit", utm, true},
        {"named by an M line", "M utm\n" + utm, true},
        // An M line with an unknown word keeps DMM and stops the detection.
        {"unknown M word", "M XYZ\n" + utm, false},
        // A line whose latitude letter is wrong is no reason to read the rest as UTM.
        {"bad hemisphere letter", data_line('W', "B", "X47 36.2540 W122 19.8930 ", kDate) + "\n" + dmm, true},
        // Nor is a line shifted by one column, with a digit where the letter belongs.
        {"shifted line", data_line('W', "B", "4N7 36.2540 W122 19.8930 ", kDate) + "\n" + dmm, true},
    };
    for (const auto& c : cases) {
        reset_run_for_test();
        read(c.text);
        if (!c.last_is_seattle) {
            EXPECT_EQ(stores.waypoint_count(), 0) << c.name;
            continue;
        }
        // Greater than zero is enough, as only the last record is examined; the count is also its
        // number, because waypoints are numbered from 1.
        ASSERT_GT(stores.waypoint_count(), 0) << c.name;
        // Unpacks the record text into current, so that the position can be compared as numbers.
        // UTM metres with one decimal do not give back the same last digits, hence the tolerance
        // of 0.00001 degrees, about a metre of latitude.
        decode_record(stores.waypoint_count(), DecodeKind::waypoint, DecodeShift::none);
        // The UTM triple and the DMM text name the same point.
        EXPECT_NEAR(current.latitude, 47.604233, 1e-5) << c.name;
        EXPECT_NEAR(current.longitude, -122.331550, 1e-5) << c.name;
    }
}

TEST_F(TextReaderTest, TrackPointsStartSegments) {
    read("T  " + kSeattle + kDate + "\n" + "T  " + kSeattle + kDate + "\n" + "N  New Track Start\n" + "T  " + kSeattle +
         kDate + "\n");
    // Has to stop the test on failure, since the lines below index the vector directly, from 0,
    // unlike the waypoint numbers.
    ASSERT_EQ(stores.track_count, 3);
    // The first point of a run and the first after an N line begin a segment.
    EXPECT_EQ(stores.tracks[0], "N;0;;!" + kSeattleStored + "0;1;0;" + kDate + ";");
    EXPECT_EQ(stores.tracks[1][0], 'T');
    EXPECT_EQ(stores.tracks[2][0], 'N');
    // Three points and the N line: a segment start counts as a record read although it adds no
    // point of its own.
    EXPECT_EQ(stores.records_read, 4);
}

TEST_F(TextReaderTest, RouteLinesGiveRoutePointsThatAreAlsoWaypoints) {
    // A and B fall into route 5, the E line closes it so that C is a plain waypoint, and R 7 opens
    // another route whose points count from 1 again.
    read("R  05 MY ROUTE\n" + data_line('W', "A", kSeattle, kDate) + "\n" + data_line('W', "B", kSeattle, kDate) +
         "\nE  05\n" + data_line('W', "C", kSeattle, kDate) + "\nR  7\n" + data_line('W', "D", kSeattle, kDate) + "\n");
    // rfind with start 0 matches only at the very beginning, so this reads as "starts with". The
    // first point of a route carries an extra field with the route name, which the second point
    // below lacks.
    EXPECT_EQ(stores.routes.point(5, 1).rfind("W;0;A;;MY ROUTE;" + kDate + "!", 0), 0u) << stores.routes.point(5, 1);
    EXPECT_EQ(stores.routes.point(5, 2).rfind("W;0;B;;" + kDate + "!", 0), 0u) << stores.routes.point(5, 2);
    EXPECT_TRUE(stores.routes.point(5, 3).empty());
    EXPECT_EQ(stores.routes.point(7, 1).rfind("W;0;D;; ;", 0), 0u) << "a route without a name gets a blank one";
    ASSERT_EQ(stores.waypoint_count(), 4);  // A, B, C (after the route) and D
    EXPECT_EQ(stores.waypoint(1).rfind("W;0;A;;" + kDate + "!", 0), 0u) << "the waypoint has no route name";
    // A, B and D; C came after the E line and is not counted.
    EXPECT_EQ(stores.route_point_total, 3);
}

TEST_F(TextReaderTest, ProximityLineGivesProximityAndWaypoint) {
    // The distance is the fourth piece after the comment, behind symbol, display and one more. The
    // second line stops after two pieces.
    read(data_line('P', "DANGER", kSeattle, kDate + " Reef;    7;1;0;250.5\n") +
         data_line('P', "NODIST", kSeattle, kDate + " Reef;    7;1\n"));
    ASSERT_EQ(stores.proximity_count(), 2);
    EXPECT_EQ(stores.proximity(1),
              "P;0;DANGER;REEF;" + kDate + "!" + kSeattleStored + "250.500000;1;0;0;0;0;0;7;1;0;");
    // Both searches give the same place only if the position and a zero distance follow the first
    // '!' directly.
    EXPECT_EQ(stores.proximity(2).find("!" + kSeattleStored + "0.000000;"), stores.proximity(2).find('!'))
        << "a P line without its distance piece stores 0";
    ASSERT_EQ(stores.waypoint_count(), 2);
    EXPECT_EQ(stores.waypoint(1).rfind("W;0;DANGER;REEF;", 0), 0u);
}

TEST_F(TextReaderTest, ContinuationLinesBelongToTheWaypointBeforeThem) {
    // One waypoint has c1 and c2 lines, the next has none and the last has a c4 line, so values
    // carried over from either side would show in the middle record.
    read(data_line('W', "SPW001", kSeattle, kDate) + "\nc1 ABC\nc2 DEF\n\n" +
         data_line('W', "PLAIN", kSeattle, kDate) + "\n" + data_line('W', "TOWN", kSeattle, kDate) +
         "\nc4 CITY HALL;SEATTLE;WA;US;3;151;\n");
    ASSERT_EQ(stores.waypoint_count(), 3);
    // c1/c2 give format 106 and the route-waypoint ident after the record.
    EXPECT_EQ(stores.waypoint(1).rfind("W;106;SPW001;", 0), 0u) << stores.waypoint(1);
    // The last nine characters of the record, so the c1 text is its final field.
    EXPECT_EQ(stores.waypoint(1).substr(stores.waypoint(1).size() - 9), ";0;0;ABC;");
    // Nothing of the c lines passes to the next waypoint.
    EXPECT_EQ(stores.waypoint(2), "W;0;PLAIN;;" + kDate + "!" + kSeattleStored + "0;0;0;0;2;2;18;1;0;255;;;;;0;0;");
    // The last number of the c4 line becomes the format, 151, and the 3 before it takes the place
    // of the 255 that waypoints without such a line get.
    EXPECT_EQ(stores.waypoint(3),
              "W;151;TOWN;;" + kDate + "!" + kSeattleStored + "0;0;0;0;2;2;18;1;0;3;CITY HALL;SEATTLE;WA;US;0;0;");
}

TEST_F(TextReaderTest, C3LineGivesClassBytesOfARoutePoint) {
    // Fourteen hexadecimal bytes in mixed letter case, stored as decimal numbers: 0a becomes 10,
    // 0B becomes 11 and FF becomes 255.
    read("R  01 R\n" + data_line('W', "SPW9", kSeattle, kDate) +
         "\nc1 ID\nc2 LINK\nc3 03 00 01 02 03 04 05 06 07 08 09 0a 0B FF\nE  01\n");
    const std::string& point = stores.routes.point(1, 1);
    EXPECT_EQ(point.substr(point.find(";ID;")), ";ID;LINK;3;0;1;2;3;4;5;6;7;8;9;10;11;255;");
}

TEST_F(TextReaderTest, MalformedC3LineEndsTheRun) {
    // Thirteen bytes, one fewer than the line accepted in the test above.
    const std::string text = data_line('W', "A", kSeattle, kDate) + "\nc3 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D\n";
    // Runs the read in a child process, as the reader ends the program with status 9. The pattern
    // has to match only a part of the error output, so the message may go on after these bytes.
    EXPECT_EXIT(read(text), ::testing::ExitedWithCode(9), "c3 line error: c3 01 02 03");
}

TEST_F(TextReaderTest, CommandLinesActAsOptionsAndNeverEndTheRun) {
    testing::internal::CaptureStdout();
    // A tab separates options as a blank does. The unknown -x is passed over in silence, since the
    // output below must hold the -b message and nothing else.
    read("! -s -j 3\t-d -x -b Q -e\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid -b parameter: -b Q\n");
    EXPECT_TRUE(settings.keep_order);
    EXPECT_EQ(settings.text_omit_bits, 3);
    EXPECT_TRUE(settings.sum_distances);
    EXPECT_TRUE(settings.omit_attribute_lines);  // after the bad -b and the unknown -x
}

TEST_F(TextReaderTest, DatumLines) {
    testing::internal::CaptureStderr();
    // A number without a name gives an empty datum name, hence the empty quotes in the message and
    // the fall back to WGS-84. The later lines show a name after a number and a name alone.
    read("D 12\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Datum '' not valid.  Using WGS-84.\n");
    EXPECT_EQ(datum_pair.input.name, "WGS-84");
    read("D 3 NAD27_CONUS\n");
    EXPECT_EQ(datum_pair.input.name, "NAD27_CONUS");
    read("D WGS-84\n");
    EXPECT_EQ(datum_pair.input.name, "WGS-84");
}

TEST_F(TextReaderTest, DatumLineConvertsToWgs84WhateverTheSelectedDatum) {
    const std::string line = data_line('W', "A", "N40 00.0000 W100 00.0000 ", kDate);
    read("D NAD27_CONUS\n" + line);
    // A copy, because the reset below empties the store before the two results are compared.
    const std::string converted = stores.waypoint(1);
    EXPECT_EQ(converted.find("40.000000;-100.000000;"), std::string::npos) << "NAD27 positions move";

    reset_run_for_test();
    // Must follow the reset, which could otherwise undo it. The D line then replaces the input
    // datum only, and the selected one stays Tokyo.
    set_datum_pair("WGS-84", "Tokyo");
    read("D NAD27_CONUS\n" + line);
    EXPECT_EQ(stores.waypoint(1), converted) << "the store holds WGS-84 also with another selected datum";
    EXPECT_EQ(datum_pair.selected.name, "Tokyo");
}

TEST_F(TextReaderTest, DegreeSignLinesAreRewritten) {
    // Kept in a string of its own: in a literal like "47\xb036" the digits after the sign would be
    // taken as part of the hexadecimal escape.
    const std::string d = "\xb0";
    const std::string track = "T47" + d + "36.254'N 122" + d + "19.893'W 97-05-28 19:44";
    const std::string waypoint = "HOME01  47" + d + "36.254'N 122" + d + "19.893'W 97-05-28 19:44 My house";
    // The three digits in front are the route number and the name stands at the end, behind the
    // comment. S and E here check that the hemisphere letters are carried over and not assumed.
    const std::string route_point =
        "003WPT001  47" + d + "36.254'S 122" + d + "19.893'E 97-05-28 19:44 Corner shop      MY ROUTE";
    struct Case {
        std::string line;
        std::string converted;
        bool in_route;
    };
    // The hemisphere letter moves in front of its number, 36.254 gets a fourth decimal, and the
    // short date gains a weekday and zero seconds. The last row, no degree line, must come back
    // unchanged.
    const Case cases[] = {
        {track, "T  N47 36.2540 W122 19.8930 Wed May 28 19:44:00 1997", false},
        {waypoint, "W  HOME01 N47 36.2540 W122 19.8930 Wed May 28 19:44:00 1997 My house", false},
        {route_point, "W  WPT001 S47 36.2540 E122 19.8930 Wed May 28 19:44:00 1997 Corner shop      MY ROUTE", true},
        {"W  NOT A DEGREE LINE AT ALL, NOT ONE", "W  NOT A DEGREE LINE AT ALL, NOT ONE", false},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        // Starts from the opposite of the expected value, so the check passes only if the
        // conversion itself sets the flag.
        stores.in_route = !c.in_route;
        convert_degree_line(line);
        EXPECT_EQ(line, c.converted);
        if (c.converted != c.line) {
            EXPECT_EQ(stores.in_route, c.in_route) << c.line;
        }
    }
    // These come from the route point, the last degree line among the cases; the line after it is
    // not converted and leaves them alone.
    EXPECT_EQ(stores.route_number, 3);
    EXPECT_EQ(current.route_name, "MY ROUTE");

    reset_run_for_test();
    read(route_point + "\n" + track + "\n" + waypoint + "\n");
    // The route name appears twice: as the end of the comment, which the conversion leaves whole,
    // and as the name field of a first route point.
    EXPECT_EQ(stores.routes.point(3, 1).rfind("W;0;WPT001;CORNER SHOP      MY ROUTE;MY ROUTE;Wed May 28 19:44:00 1997!", 0),
              0u)
        << stores.routes.point(3, 1);
    EXPECT_EQ(stores.track_count, 1);
    // The route point is stored as a waypoint as well, which makes HOME01 number 2.
    ASSERT_EQ(stores.waypoint_count(), 2);
    EXPECT_EQ(stores.waypoint(2), "W;0;HOME01;MY HOUSE;Wed May 28 19:44:00 1997!" + kSeattleStored +
                                      "0;0;0;0;2;2;18;1;0;255;;;;;0;0;");
}

TEST_F(TextReaderTest, LinesThatAreNotRecordsAreSkipped) {
    read("# comment\n"
         "W\n"                             // too short
         "Wx  FOO\n"                       // no blanks in columns 1 and 2
         "X  FOO\n"                        // not a line type
         "\n"
         "   W  LEADING BLANKS\n" +
         data_line('W', "END", kSeattle, kDate) + "\x7f\n");
    ASSERT_EQ(stores.waypoint_count(), 1);
    EXPECT_EQ(stores.waypoint(1).rfind("W;0;END;;" + kDate + "!", 0), 0u) << "the DEL byte at the end is dropped";
    // Skipped lines do not count as records read, so only END is counted.
    EXPECT_EQ(stores.records_read, 1);
}

TEST_F(TextReaderTest, DataLinesWithoutNumbersOfTheirFormAreSkippedWithAMessage) {
    struct Case {
        const char* name;
        std::string text;  // one line, or a mode line and the line
        const char* why;
    };
    // Each row spoils one thing. N95 00.0000 is a well-formed number and fails only by its range;
    // in the wrong hemisphere row the two letters are swapped; in the DMM row a stray blank makes
    // three words of the latitude.
    const Case cases[] = {
        {"no position at all", data_line('W', "SHORT", "", ""), "hemisphere letter not valid"},
        {"letters for digits", data_line('W', "JUNK", "N4x 36.2540 W122 19.8930 ", kDate), "position not a number"},
        {"wrong hemisphere", data_line('W', "JUNK", "E47 36.2540 N122 19.8930 ", kDate), "hemisphere letter not valid"},
        {"a third word in DMM", data_line('W', "JUNK", "N4 36 1.500 W122 19.8930 ", kDate), "position not a number"},
        {"latitude beyond 90", data_line('W', "FAR", "N95 00.0000 W122 19.8930 ", kDate), "position out of range"},
        {"DMM numbers in a DMS file", "M DMS\n" + data_line('W', "MIX", kSeattle, kDate), "hemisphere letter not valid"},
        {"bad UTM triple", "M UTM\n" + data_line('W', "U", "10T  55x243.4  5272530.4 ", kDate), "position not a number"},
        {"symbol piece", data_line('W', "SYM", kSeattle, kDate + " C;abc;1"), "symbol not a number"},
        {"display piece", data_line('W', "DISP", kSeattle, kDate + " C;18;x"), "display not a number"},
        {"proximity distance", data_line('P', "PROX", kSeattle, kDate + " C;18;1;0;far"), "distance not a number"},
        {"icon symbol", "I  N47 36.2540 W122 19.8930 ;  1x;", "symbol not a number"},
        {"icon position", "I  N47 36.25x0 W122 19.8930 ;   18;", "position not a number"},
        {"track point", "T  N47 36.2540 W12x 19.8930 " + kDate, "position not a number"},
        {"route number", "R  x1 ROUTE", "route number not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_run_for_test();
        // The message quotes this path, so it is set after the reset.
        run.input_path = "in.txt";
        // No row ends in a line break, so a break inside the text means that a mode line comes
        // first and the faulty line is the second.
        const long line_number = c.text.find('\n') == std::string::npos ? 1 : 2;
        ::testing::internal::CaptureStderr();
        read(c.text + "\n");
        // Compares the entire error output: one message for the line, with the first reason found,
        // and nothing more.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Skipped line " + std::to_string(line_number) + " of 'in.txt': " + c.why + "\n");
        EXPECT_EQ(stores.waypoint_count() + stores.track_count + stores.icon_count() + stores.proximity_count(), 0);
        EXPECT_EQ(stores.records_read, 0);
    }
}

TEST_F(TextReaderTest, WaypointLookAheadStopsAtEveryRecordOrModeLine) {
    // Each line follows a W line directly and must be read for itself.
    const std::string dms = "W  DMS             N47 36 15.24 W122 19 53.58 " + kDate;
    // The literals are split after the degree sign so that the digits behind it do not join the
    // hexadecimal escape.
    const std::string degrees = "HOME01  47\xB0" "38.736'N 122\xB0" "20.064'W 97-06-14 13:20 Gas works";
    const std::string first = data_line('W', "FIRST", kSeattle, kDate) + "\n";
    // Stored in order: FIRST, DMS, FIRST, HOME01, FIRST, LAST. The lines checked below are thus
    // numbers 2, 4 and 6, and a line swallowed while looking for c lines would lower the count.
    read(first + "M DMS\n" + dms + "\nM DMM\n" + first + degrees + "\n" + first + "junk dropped\n" +
         data_line('W', "LAST", kSeattle, kDate) + "\n");
    ASSERT_EQ(stores.waypoint_count(), 6);
    EXPECT_EQ(stores.waypoint(2).rfind("W;0;DMS;;" + kDate + "!" + kSeattleStored, 0), 0u) << stores.waypoint(2);
    EXPECT_EQ(stores.waypoint(4).rfind("W;0;HOME01;GAS WORKS;", 0), 0u) << stores.waypoint(4);
    EXPECT_EQ(stores.waypoint(6).rfind("W;0;LAST;", 0), 0u) << stores.waypoint(6);
}

TEST_F(TextReaderTest, SeparatorsInTextsKeepTheRecordWhole) {
    // An ident with ';' in the ident columns: stored as one field, with the
    // pieces after the comment still read as symbol and display.
    read(data_line('W', "A;B", kSeattle, kDate + " NICE VIEW!;42;5") + "\n" +
         data_line('W', "C;D!", kSeattle, kDate) + "\nR  07 NAME;WITH;SEMIS\n" +
         data_line('W', "RP", kSeattle, kDate) + "\n");
    ASSERT_EQ(stores.waypoint_count(), 3);
    EXPECT_EQ(stores.waypoint(1), "W;0;A:B;NICE VIEW!;" + kDate + "!" + kSeattleStored + "0;0;0;0;2;2;42;5;0;255;;;;;0;0;");
    // Decoding shows that the '!' in the ident does not shift the date: both come back whole.
    decode_record(2, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, "C:D!");
    EXPECT_EQ(current.date_text, kDate);
    // The record is handed over by pointer, as it lies in the route store and has no waypoint
    // number.
    decode_record(0, DecodeKind::first_route_point, DecodeShift::none, &stores.routes.point(7, 1));
    EXPECT_EQ(current.route_name, "NAME:WITH:SEMIS");
    EXPECT_EQ(current.date_text, kDate);
}

TEST_F(TextReaderTest, DataLineWithoutDateGetsThePresentLocalTime) {
    // The time comes from TESK_NOW, set by the fixture, so the expected date is the same on every
    // run.
    read(data_line('W', "NODATE", kSeattle, "") + "\n");
    EXPECT_EQ(stores.waypoint(1).rfind("W;0;NODATE;;Sat Jan 01 12:00:00 2000!", 0), 0u) << stores.waypoint(1);
}

TEST_F(TextReaderTest, LongLinesAreSkippedWhole) {
    // A line longer than a read takes is skipped as a whole: no piece of it
    // becomes a record of its own, and the line after it is read as usual.
    // Cut at 254 characters, the rest of the long line would pass for a
    // waypoint PIECE.
    std::string long_line = data_line('W', "LONG", kSeattle, kDate + " ");
    // The line so far has 69 characters, and 185 x's fill it up to 254. PIECE then starts exactly
    // where a cut at that length would begin a new line.
    long_line.resize(254, 'x');
    long_line += data_line('W', "PIECE", kSeattle, kDate);
    read(long_line + "\n" + data_line('W', "NEXT", kSeattle, kDate) + "\n");
    ASSERT_EQ(stores.waypoint_count(), 1);
    EXPECT_EQ(stores.waypoint(1).rfind("W;0;NEXT;", 0), 0u);
}

TEST_F(TextReaderTest, OtherReadersStoreLinesWithoutDatumShift) {
    set_datum_pair("NAD27_CONUS", "WGS-84");
    // Goes straight to the line store, without a file. The position stays as written although the
    // input datum is NAD27, and the class field is 0 where a line read from a file gets 255.
    store_line(data_line('W', "a", kSeattle, kDate + " c;  7"), PositionShift::none);
    EXPECT_EQ(stores.waypoint(1), "W;0;A;C;" + kDate + "!" + kSeattleStored + "0;0;0;0;2;2;7;1;0;0;;;;;0;0;");
}

}  // namespace
}  // namespace tesk
