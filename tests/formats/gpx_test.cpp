/*
 * Checks GPX reading and writing through the program's own stores. Most tests write a small file,
 * let read_input fill the shared stores, then unpack one stored entry at a time into the shared
 * current record and compare its fields. Each decode therefore overwrites what the one before it
 * gave, and a test that reads several files resets the stores in between. The writer tests go from
 * the stores to text and read that text back. Two tests call the time parser directly, without a
 * file, and one of them depends on state the parser keeps from call to call.
 */
#include "formats/gpx.h"
#include "formats/point_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <utime.h>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/settings.h"
#include "store/cleaning.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"

namespace tesk {
namespace {

using GpxTest = FormatFileTest;

// Every element the reader takes, in both GPX 1.1 and 1.0 dress: the points
// hidden in extensions and metadata must not be taken for points or names.
constexpr const char* kEveryElement = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="hand" xmlns="http://www.topografix.com/GPX/1/1">
  <metadata><name>not a point</name><time>1999-01-01T00:00:00Z</time></metadata>
  <wpt lat="47.5" lon="-122.25">
    <ele>1234.5</ele><time>2000-03-07T14:05:09Z</time>
    <name>Camp &amp; Lake</name><cmt>the comment</cmt><desc>not taken: there is a cmt</desc>
    <sym>Campground</sym>
    <extensions><wpt lat="1" lon="1"><name>hidden</name></wpt><name>hidden too</name></extensions>
  </wpt>
  <wpt lat="-33.9" lon="151.2">
    <time>2001-06-30T10:30:00.75+02:00</time><name>Sydney</name><desc>only a desc</desc>
    <sym>no such symbol</sym><ele>0</ele>
  </wpt>
  <rte><name>Trip</name><number>7</number>
    <rtept lat="1" lon="2"><name>R1</name><ele>-12.25</ele></rtept>
    <rtept lat="1.5" lon="2.5"><name>R2</name><sym>boat ramp</sym></rtept>
  </rte>
  <trk><name>walk</name>
    <trkseg>
      <trkpt lat="10" lon="20"><ele>100</ele><time>2000-01-01T00:00:00Z</time></trkpt>
      <trkpt lat="10.1" lon="20.1"><time>2000-01-01T00:00:10Z</time></trkpt>
    </trkseg>
    <trkseg>
      <trkpt lat="10.2" lon="20.2"><ele>5</ele><time>1999-12-31T23:59:59-00:30</time></trkpt>
    </trkseg>
  </trk>
</gpx>
)";

TEST_F(GpxTest, BlanksBeforeTheDeclarationAreAccepted) {
    // Found by its content (no extension) and read, the blanks passed over.
    write_file("blanks",
               "   <?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt></gpx>\n");
    // XML allows nothing before its declaration, so a strict parser would stop at these three
    // blanks. The empty error output shows that they are passed over without even a warning.
    EXPECT_EQ(stderr_of([&] { read_input("blanks"); }), "");
    EXPECT_EQ(stores.waypoint_count(), 1);
}

TEST_F(GpxTest, ReadsWaypointsRoutesAndTrackSegmentsWithEveryElement) {
    write_file("every.gpx", kEveryElement);
    read_input("every.gpx");

    ASSERT_EQ(stores.waypoint_count(), 4);  // two waypoints and the two route points
    // Entries are numbered from 1 in file order, so 1 is the first wpt. The wpt inside its
    // extensions would have raised the count above.
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, "Camp & Lake");  // names keep their case
    EXPECT_EQ(current.comment, "the comment");
    EXPECT_EQ(current.date_text, "Tue Mar 07 14:05:09 2000");
    EXPECT_DOUBLE_EQ(current.latitude, 47.5);
    EXPECT_DOUBLE_EQ(current.longitude, -122.25);
    // A symbol name is stored as a number: Campground as 151, and "boat ramp" further down as 150
    // although it is in lower case.
    EXPECT_EQ(current.symbol, 151);
    EXPECT_TRUE(current.altitude_known);
    EXPECT_DOUBLE_EQ(current.altitude, 1234.5);

    decode_record(current, stores, 2, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, "Sydney");
    EXPECT_EQ(current.comment, "only a desc");
    // 10:30:00.75 at two hours ahead of UTC is 08:30:00 UTC.
    EXPECT_EQ(current.date_text, "Sat Jun 30 08:30:00 2001");  // offset applied, fraction dropped
    // An unknown symbol name does not lose the point; it gets the symbol from the settings.
    EXPECT_EQ(current.symbol, settings.default_garmin_symbol);
    EXPECT_TRUE(current.altitude_known);  // 0 m is an altitude
    EXPECT_DOUBLE_EQ(current.altitude, 0.0);

    // Route points are decoded from the text the route store holds, passed in as the last
    // argument, so the index is 0 here. The 7 is the number element of the route, and points
    // within a route count from 1.
    decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &stores.routes.point(7, 1));
    EXPECT_EQ(current.route_name, "Trip");
    EXPECT_EQ(current.ident, "R1");
    EXPECT_DOUBLE_EQ(current.altitude, -12.25);
    decode_record(current, stores, 0, DecodeKind::route_point, DecodeShift::none, &stores.routes.point(7, 2));
    EXPECT_EQ(current.ident, "R2");
    EXPECT_EQ(current.symbol, 150);
    EXPECT_FALSE(current.altitude_known);
    // Asking for the point after the last gives an empty text, which shows that the route ends at
    // two.
    EXPECT_TRUE(stores.routes.point(7, 3).empty());

    ASSERT_EQ(stores.track_count, 3);
    // The third time is 23:59:59 at half an hour behind UTC, so 30 minutes are added and it moves
    // into the next day and year: 00:29:59 on January 1, 2000.
    const char* dates[] = {"Sat Jan 01 00:00:00 2000", "Sat Jan 01 00:00:10 2000", "Sat Jan 01 00:29:59 2000"};
    // The first point of each trkseg carries the segment mark, so the gap between the two segments
    // survives in one flat list of points.
    const bool starts[] = {true, false, true};
    const bool known[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        decode_track_point(current, stores, i + 1, false);
        EXPECT_EQ(current.segment_start, starts[i]);
        EXPECT_EQ(current.date_text, dates[i]);
        EXPECT_EQ(current.altitude_known, known[i]);
    }
    // Two waypoints, two route points and three track points; the hidden wpt in the extensions is
    // not counted.
    EXPECT_EQ(stores.records_read, 7);
}

TEST_F(GpxTest, Gpx10FileWithPrefixedNamesAndLongTexts) {
    const std::string long_name = "A name much longer than an ident";
    write_file("old.gpx",
               "<?xml version=\"1.0\"?>\n<g:gpx version=\"1.0\" xmlns:g=\"http://www.topografix.com/GPX/1/0\">\n"
               "<g:wpt lat=\"45\" lon=\"7\"><g:name>" +
                   long_name +
                   "</g:name></g:wpt>\n"
                   "<g:wpt lat=\"46\" lon=\"8\"><g:name>semi;colon\nline</g:name><g:cmt>caf\xC3\xA9 \xE2\x82\xAC ok</g:cmt></g:wpt>\n"
                   "</g:gpx>\n");
    // The file time has to be set after writing and before reading, or the point without a time
    // would get the moment the test ran.
    const utimbuf fixed{946728000, 946728000};  // 2000-01-01 12:00:00 UTC
    ASSERT_EQ(::utime(path("old.gpx").c_str(), &fixed), 0);
    read_input("old.gpx");
    ASSERT_EQ(stores.waypoint_count(), 2);
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    // An ident holds 15 characters, so this one is cut to "A name much lon".
    EXPECT_EQ(current.ident, long_name.substr(0, 15));
    EXPECT_EQ(current.comment, long_name);  // the whole name is kept as the comment
    // With no time of its own a point has the time of the file, as in every reader.
    EXPECT_EQ(current.date_text, "Sat Jan 01 12:00:00 2000");
    decode_record(current, stores, 2, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, "semi:colon line");  // no ';' or line break in a stored record
    EXPECT_EQ(current.comment, "caf\xC3\xA9 \xE2\x82\xAC ok");
}

// The position is in the attributes named lat and lon, after a prefix or
// without one; names that only begin or end like them are other attributes.
TEST_F(GpxTest, PositionAttributesByTheirLocalNames) {
    // The attributes text goes into the wpt tag as it stands, and read tells whether the point
    // must be stored.
    struct Case {
        const char* attributes;
        bool read;
    };
    // What counts is the part after the last colon: "x:y:lon" is taken as lon, while "lat:x" is an
    // x and leaves the point without a latitude. The order of the two attributes does not matter.
    const Case cases[] = {
        {"lat=\"45\" lon=\"7\"", true},          {"lon=\"7\" lat=\"45\"", true},
        {"g:lat=\"45\" g:lon=\"7\"", true},      {"lat=\"45\" x:y:lon=\"7\"", true},
        {"la=\"45\" lon=\"7\"", false},          {"latt=\"45\" lon=\"7\"", false},
        {"lat=\"45\" lo=\"7\"", false},          {"lat=\"45\" lonx=\"7\"", false},
        {"latitude=\"45\" lon=\"7\"", false},    {"lat:x=\"45\" lon=\"7\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The count below is for one case alone, so points of the case before must be gone.
        reset_stores();
        write_file("attributes.gpx", std::string("<gpx xmlns:g=\"g\" xmlns:x=\"x\"><wpt ") + c.attributes +
                                         "><name>A</name></wpt></gpx>\n");
        const std::string errors = stderr_of([&] { read_input("attributes.gpx"); });
        ASSERT_EQ(stores.waypoint_count(), c.read ? 1 : 0) << errors;
        if (!c.read) {
            // The message names both attributes even when just one of them is missing.
            EXPECT_NE(errors.find("no lat and lon"), std::string::npos) << errors;
            continue;
        }
        decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
        EXPECT_DOUBLE_EQ(current.latitude, 45);
        EXPECT_DOUBLE_EQ(current.longitude, 7);
    }
}

TEST_F(GpxTest, PointsWithoutAUsablePositionAreReportedAndSkipped) {
    // A is beyond 90 degrees of latitude, B has no latitude and C has one that is no number. D is
    // good: blanks around the number are allowed.
    write_file("bad.gpx",
               "<gpx>\n<wpt lat=\"91\" lon=\"0\"><name>A</name></wpt>\n<wpt lon=\"1\"><name>B</name></wpt>\n"
               "<wpt lat=\"x\" lon=\"1\"><name>C</name></wpt>\n<wpt lat=\" 1.5 \" lon=\"-1\"><name>D</name></wpt>\n</gpx>\n");
    const std::string errors = stderr_of([&] { read_input("bad.gpx"); });
    ASSERT_EQ(stores.waypoint_count(), 1);
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    // Skipped points take no number, so D is the first entry.
    EXPECT_EQ(current.ident, "D");
    EXPECT_NE(errors.find("line 2 of"), std::string::npos) << errors;
    EXPECT_NE(errors.find("position out of range"), std::string::npos) << errors;
    EXPECT_NE(errors.find("line 3 of"), std::string::npos) << errors;
    EXPECT_NE(errors.find("line 4 of"), std::string::npos) << errors;
}

TEST_F(GpxTest, MalformedFileKeepsWhatWasReadBeforeTheFault) {
    write_file("cut.gpx",
               "<gpx>\n<wpt lat=\"1\" lon=\"2\"><name>KEPT</name></wpt>\n"
               "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"></trkpt>\n<trkpt lat=\"2\" lon=\"2\"></trkseg>\n");
    settings.salvage = true;  // otherwise the run ends after the report
    const std::string errors = stderr_of([&] { read_input("cut.gpx"); });
    // With salvage on, the failure is only noted in the run state, and the points already stored
    // stay usable.
    EXPECT_EQ(run.input_failure, kExitBadInput);
    EXPECT_EQ(stores.waypoint_count(), 1);
    // The second trkpt was opened but never closed, and such a point is not stored.
    EXPECT_EQ(stores.track_count, 1);
    EXPECT_NE(errors.find("line 4, column 26: mismatched tag"), std::string::npos) << errors;
}

TEST_F(GpxTest, GpxTimesAndWhatIsNoTime) {
    struct Case {
        const char* text;
        const char* date;  // nullptr: not a time
        const char* fraction = "";
    };
    // The fraction comes back without trailing zeros and with nine digits at most: .250 gives 25,
    // .000 gives nothing. A time without a zone counts as UTC, and an offset may lack its colon.
    // Offsets can change the date: 01:05:09 at +02:00 falls on the day before, and 23:30 on
    // February 29 at -0100 falls on March 1. Seconds are required, and so are days that exist in
    // that month and year.
    const Case cases[] = {
        {"2000-03-07T14:05:09Z", "Tue Mar 07 14:05:09 2000"},
        {" 2000-03-07T14:05:09.999Z ", "Tue Mar 07 14:05:09 2000", "999"},
        {"2000-03-07T14:05:09.250Z", "Tue Mar 07 14:05:09 2000", "25"},
        {"2000-03-07T14:05:09.000Z", "Tue Mar 07 14:05:09 2000"},
        {"2000-03-07T14:05:09.1234567891234Z", "Tue Mar 07 14:05:09 2000", "123456789"},
        {"2000-03-07T14:05:09", "Tue Mar 07 14:05:09 2000"},
        {"2000-03-07T01:05:09.5+02:00", "Mon Mar 06 23:05:09 2000", "5"},
        {"2000-02-29T23:30:00-0100", "Wed Mar 01 00:30:00 2000"},
        {"1989-12-31T00:00:00Z", "Sun Dec 31 00:00:00 1989"},
        {"2001-02-29T00:00:00Z", nullptr},
        {"2000-04-31T00:00:00Z", nullptr},
        {"2000-03-07 14:05", nullptr},
        {"2020-01-01T10:00Z", nullptr},
        {"20200101T100000Z", nullptr},
        {"2000-03-07T24:00:00Z", nullptr},
        {"2000-03-07T14:05:09Q", nullptr},
        {"2000-03-07T14:05:09.Z", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that an expected empty fraction proves the parser cleared it,
        // rather than left it alone.
        std::string date = "unchanged", fraction = "unchanged";
        const bool ok = xml_time_to_date_text(c.text, date, &fraction);
        EXPECT_EQ(ok, c.date != nullptr) << c.text;
        if (c.date) {
            EXPECT_EQ(date, c.date) << c.text;
            EXPECT_EQ(fraction, c.fraction) << c.text;
        }
    }
}

// A time on the day of the time before has its clock read on its own; it
// gives what the same text gives read whole, whatever is in the clock.
TEST_F(GpxTest, TimesOnTheDayOfTheTimeBeforeReadAsWholeTimes) {
    // The faulty clocks sit at the edges of a digit check: '/' and ':' are the neighbours of '0'
    // and '9' in ASCII, and 0xB1 and 0xB4 are '1' and '4' with the top bit set. Those two literals
    // are split because a hex escape would otherwise swallow the digit after it.
    const char* const clocks[] = {"00:00:00", "23:59:59", "09:05:07", "24:00:00", "19:60:00", "19:59:60",
                                  "1/:00:00", "1::00:00", "12:3a:00", "12:34:5/", "12;34:56", "12:34 56",
                                  "\xB1" "2:34:56", "12:\xB4" "4:56", "2\x3A:34:56", "12:34:56"};
    for (const char* clock : clocks) {
        const std::string text = std::string("2000-03-07T") + clock + "Z";
        SCOPED_TRACE(text);
        std::string whole_date, whole_fraction;
        // Forgets the time before, so that the next call has to read the text whole.
        reset_xml_time_state();
        const bool whole = xml_time_to_date_text(text, whole_date, &whole_fraction);
        std::string date, fraction;
        // Puts a good time of the same day in the parser's memory, so that the next call can take
        // the short way. Without it both calls might go the same way and the comparison would
        // prove nothing.
        ASSERT_TRUE(xml_time_to_date_text("2000-03-07T10:00:00Z", date, &fraction));
        EXPECT_EQ(xml_time_to_date_text(text, date, &fraction), whole);
        if (whole) {
            EXPECT_EQ(date, whole_date);
        }
    }
    std::string date;
    // The loop only compares the two ways with each other; here the short way is checked against a
    // text written out by hand.
    ASSERT_TRUE(xml_time_to_date_text("2000-03-07T23:59:58Z", date));
    EXPECT_EQ(date, "Tue Mar 07 23:59:58 2000");
}

TEST_F(GpxTest, WriterEscapesTextsAndAlwaysWritesWellFormedUtf8) {
    // A name from an 8-bit file (Latin-1 e-acute), markup characters and a
    // control character.
    set_point("CAF\xE9 <&>", "say \"hi\" 'x'\x01", 47.5, -122.25, "Tue Mar 07 14:05:09 2000");
    current.symbol = 150;
    set_altitude(current, 12.5);
    push_waypoint(current, stores);
    const std::string gpx = written("out.gpx", write_gpx);
    // Positions are written with six decimals, and lines end in CR LF.
    EXPECT_NE(gpx.find("<wpt lat=\"47.500000\" lon=\"-122.250000\">\r\n"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<ele>12.5</ele>\r\n    <time>2000-03-07T14:05:09Z</time>"), std::string::npos) << gpx;
    // The single byte E9 becomes the two bytes C3 A9.
    EXPECT_NE(gpx.find("<name>CAF\xC3\xA9 &lt;&amp;&gt;</name>"), std::string::npos) << gpx;
    // XML 1.0 has no place for the control character 01, even escaped, so a blank stands in for
    // it.
    EXPECT_NE(gpx.find("<cmt>say &quot;hi&quot; &apos;x&apos; </cmt>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<sym>Boat Ramp</sym>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("creator=\"tesk\" xmlns=\"http://www.topografix.com/GPX/1/1\""), std::string::npos);
    EXPECT_NE(gpx.find("<metadata>\r\n    <time>2000-01-01T12:00:00Z</time>"), std::string::npos) << gpx;

    // What the writer wrote reads back as it was, the name now in UTF-8.
    reset_stores();
    // This time the name comes in as UTF-8 and must be kept, not converted a second time.
    read_input("out.gpx");
    ASSERT_EQ(stores.waypoint_count(), 1);
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, "CAF\xC3\xA9 <&>");
    EXPECT_EQ(current.symbol, 150);
    EXPECT_DOUBLE_EQ(current.altitude, 12.5);
}

TEST_F(GpxTest, RoundTripThroughTheTrackTempFile) {
    // -f 0: the writer streams the track back from the temp file.
    // The temp file is made in the current directory.
    struct InDirectory {
        // Member initialisers run before the constructor body, so this holds the old directory
        // before the change. The destructor goes back to it even when an ASSERT leaves the test
        // early.
        std::filesystem::path previous = std::filesystem::current_path();
        explicit InDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
        ~InDirectory() { std::filesystem::current_path(previous); }
    } in_scratch(dir_->path());
    stores.track_limit = 0;
    // Has to be open before the file is read, as the track points go there while reading.
    ASSERT_TRUE(open_track_temp_file(stores));
    write_file("every.gpx", kEveryElement);
    read_input("every.gpx");
    prune_route_waypoints(stores);  // as the run does before its file outputs
    // Reading leaves the file at its end; the writer needs it from the start.
    ASSERT_TRUE(rewind_track_temp_file(stores));
    const std::string first = written("first.gpx", write_gpx);
    EXPECT_NE(first.find("<rte>\r\n    <name>Trip</name>\r\n    <number>7</number>"), std::string::npos) << first;
    // The second segment must open a new trkseg after coming through the temp file, and its time
    // is now in UTC with the offset worked in.
    EXPECT_NE(first.find("    </trkseg>\r\n    <trkseg>\r\n      <trkpt lat=\"10.200000\" lon=\"20.200000\">\r\n"
                         "        <ele>5</ele>\r\n        <time>2000-01-01T00:29:59Z</time>"),
              std::string::npos)
        << first;
    release_track_temp_file();

    // Written, read and written again: the same file.
    reset_stores();
    read_input("first.gpx");
    // Reading puts route points among the waypoints as well, so the second pass needs the same
    // pruning as the first for the two files to match.
    prune_route_waypoints(stores);
    EXPECT_EQ(written("second.gpx", write_gpx), first);
}

TEST_F(GpxTest, RecognisedByItsRootElementWhateverTheName) {
    struct Case {
        const char* name;
        const char* text;
        bool read;
    };
    // The root may follow a comment, or a byte order mark, and may have a prefix. In the last case
    // the wpt is a good one, but under an osm root it is not read.
    const Case cases[] = {
        {"plain.xml", "<?xml version=\"1.0\"?>\n<!-- c -->\n<gpx><wpt lat=\"1\" lon=\"1\"/></gpx>\n", true},
        {"noext", "\xEF\xBB\xBF<gpx:gpx xmlns:gpx=\"x\"><gpx:wpt lat=\"1\" lon=\"1\"/></gpx:gpx>", true},
        {"other.xml", "<?xml version=\"1.0\"?>\n<osm><wpt lat=\"1\" lon=\"1\"/></osm>\n", false},
    };
    settings.salvage = true;  // the unknown one would end the run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_stores();
        // Cleared for each case, since the check below expects 0 from a file that is read.
        run.input_failure = 0;
        write_file(c.name, c.text);
        const std::string errors = stderr_of([&] { read_input(c.name); });
        EXPECT_EQ(run.input_failure, c.read ? 0 : kExitBadInput);
        EXPECT_EQ(stores.waypoint_count(), c.read ? 1 : 0);
        // The message must appear for the refused file and be absent for the others, so both
        // directions are checked at once.
        EXPECT_EQ(errors.find("Unknown input file type") != std::string::npos, !c.read) << errors;
    }
}

}  // namespace
}  // namespace tesk
