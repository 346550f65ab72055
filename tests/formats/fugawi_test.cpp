/*
 * Runs the .fwp waypoint and .trk track formats through the shared stores and checks both
 * directions. The writing tests put record text straight into the stores and compare what is
 * written; the reading tests write a small file, read it in and decode stored records into the
 * global `current` before looking at its fields. Since `current` holds one record at a time, a
 * value needed later has to be copied out before the next decode.
 */
#include "formats/fugawi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/io.h"
#include "support/format_file_fixture.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {
namespace {

class FugawiTest : public FormatFileTest {};

// Hour 0 is written as 12 AM and hour 12 as 12 PM; later hours lose 12, so 14:05:09 becomes
// 2:05:09 PM. Month and hour have no leading zero, while day, minutes, seconds and the two-digit
// year keep theirs.
TEST_F(FugawiTest, TwelveHourClock) {
    struct Case {
        const char* date;
        const char* written;
    };
    const Case cases[] = {
        {"Tue Mar 07 00:00:00 2000", "3/07/00 12:00:00 AM"},  // midnight
        {"Tue Mar 07 00:30:05 2000", "3/07/00 12:30:05 AM"},
        {"Tue Mar 07 11:59:59 2000", "3/07/00 11:59:59 AM"},
        {"Tue Mar 07 12:00:00 2000", "3/07/00 12:00:00 PM"},  // noon
        {"Tue Mar 07 13:00:00 2000", "3/07/00 1:00:00 PM"},
        {"Tue Mar 07 14:05:09 2000", "3/07/00 2:05:09 PM"},
        {"Fri Dec 31 23:59:59 1999", "12/31/99 11:59:59 PM"},
        {"Fri Mar 01 09:00:00 2024", "3/01/24 9:00:00 AM"},
    };
    // The 18 and the 1 after it are symbol and display, which come out in the second column as
    // ";18;1". Of the positions the trailing zeros go but the point stays: "1." and "2.".
    for (const Case& c : cases)
        stores.waypoints.push_back(std::string("W;0;P;;") + c.date + "!1.000000;2.000000;0;0;0;0;2;2;18;1;0;255;;;;;0;0;");
    write_output("p.fwp", write_fwp);
    const std::vector<std::string> lines = lines_of(read_file("p.fwp"));
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], std::string("P,;18;1,1.,2.,") + cases[i].written) << cases[i].date;
}

TEST_F(FugawiTest, FwpLineFields) {
    // The second column packs comment, symbol and display, split at ';'. The lines give three
    // pieces, one piece, and a comment with an empty symbol, to show what each gap reads as.
    write_file("w.fwp", "WPT1,Camp;5;1,47.5,-122.25\r\nPLAIN,Just a note,1,2\r\nSPARE,x;;,3,4!ignored,5\r\n");
    read_input("w.fwp");
    ASSERT_EQ(stores.waypoint_count(), 3);
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, "WPT1");
    EXPECT_EQ(current.comment, "CAMP");
    EXPECT_DOUBLE_EQ(current.latitude, 47.5);
    EXPECT_DOUBLE_EQ(current.longitude, -122.25);
    EXPECT_EQ(current.symbol, 5);
    EXPECT_EQ(current.display, 1);
    decode_record(current, stores, 2, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.comment, "JUST A NOTE");
    EXPECT_EQ(current.symbol, 18);  // the default symbol
    EXPECT_EQ(current.display, 1);
    decode_record(current, stores, 3, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.symbol, 0);   // an empty piece reads as 0
    EXPECT_EQ(current.display, 1);  // nothing after the last ';': no third piece
    EXPECT_DOUBLE_EQ(current.longitude, 4.0);  // the position ends at "!"
}

// The date column is read on its 12-hour clock with two-digit years (and the
// three-digit year - 1900 older files hold); a column that does not parse
// leaves the file's time, as a line without one has.
TEST_F(FugawiTest, DateColumnIsReadElseTheFileTime) {
    struct Case {
        const char* column;
        const char* date;  // nullptr: the file's time
    };
    // The year 100 counts from 1900 and gives 2000. The columns refused are a day February lacks,
    // an hour above 12, a missing AM or PM, and text after it.
    const Case cases[] = {
        {"3/01/24 9:00:00 AM", "Fri Mar 01 09:00:00 2024"},
        {"3/07/00 12:00:00 AM", "Tue Mar 07 00:00:00 2000"},
        {"3/07/00 12:00:00 PM", "Tue Mar 07 12:00:00 2000"},
        {"12/31/99 11:59:59 PM", "Fri Dec 31 23:59:59 1999"},
        {"3/07/100 1:00:00 PM", "Tue Mar 07 13:00:00 2000"},
        {"2/30/24 1:00:00 AM", nullptr},
        {"3/01/24 13:00:00 PM", nullptr},
        {"3/01/24 9:00:00", nullptr},
        {"3/01/24 9:00:00 AM trailing", nullptr},
    };
    // The line without a date comes first, so record 1 yields the file's time to compare with, and
    // case i is record i + 2.
    std::string file = "NODATE,x,1,2\r\n";
    for (const Case& c : cases) file += std::string("P,x,1,2,") + c.column + "\r\n";
    write_file("d.fwp", file);
    read_input("d.fwp");
    ASSERT_EQ(stores.waypoint_count(), static_cast<long>(std::size(cases)) + 1);
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    const std::string file_time = current.date_text;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        decode_record(current, stores, static_cast<long>(i) + 2, DecodeKind::waypoint, DecodeShift::none);
        EXPECT_EQ(current.date_text, cases[i].date ? cases[i].date : file_time) << cases[i].column;
    }
}

TEST_F(FugawiTest, TrkRecordLayout) {
    stores.tracks = {"N;0;;!47.500000;-122.250000;0;1;0;Sun Dec 31 12:00:00 1989;",
                     "T;0;;!-33.500000;151.125000;0;1;0;Tue Mar 07 23:59:59 2000;"};
    // The lines are assigned and not pushed, so the count kept beside them is set by hand.
    stores.track_count = 2;
    write_output("t.trk", write_trk);
    const std::string bytes = read_file("t.trk");
    // Two records of 29 bytes: three doubles (24), a 32-bit integer (4) and a flag byte (1).
    ASSERT_EQ(bytes.size(), 58u);
    ByteReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    double latitude, longitude, day;
    int32_t constant;
    uint8_t segment;
    ASSERT_TRUE(reader.f64le(latitude) && reader.f64le(longitude) && reader.f64le(day) && reader.i32le(constant) &&
                reader.u8(segment));
    EXPECT_EQ(latitude, 47.5);
    EXPECT_EQ(longitude, -122.25);
    // The fraction is the time of day: 12:00 is half a day, hence .5.
    EXPECT_EQ(day, 726467.5);
    EXPECT_EQ(constant, -10000000);
    EXPECT_EQ(segment, 1);
    // Steps over the three doubles of the second record. Its stored line starts with T where the
    // first has N, and its flag is 0 where the first has 1.
    ASSERT_TRUE(reader.skip(24) && reader.i32le(constant) && reader.u8(segment));
    EXPECT_EQ(segment, 0);
}

}  // namespace
}  // namespace tesk
