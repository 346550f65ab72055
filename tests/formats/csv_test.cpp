#include "formats/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/format_file_fixture.h"
#include "formats/ozi_common.h"
#include "geo/datum.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/text_writer.h"

namespace tesk {
namespace {

class CsvTest : public FormatFileTest {};

TEST_F(CsvTest, TrackPointsAndIconsAfterAWaypoint) {
    write_file("a.csv",
               "Datum:,WGS-84\r\n"
               "W,CAMP,47.5,-122.25,3,7,2000,14,5,9,Base camp,5,1\r\n"
               "T,,47.6,-122.3,3,7,2000,14,6,0\r\n"
               "I,,10.5,20.25,16384\r\n");
    read_input("a.csv");
    ASSERT_EQ(stores.track_count, 1);
    // The track point takes nothing of the waypoint before it.
    EXPECT_EQ(stores.tracks[0].substr(0, stores.tracks[0].find('!')), "N;0;;");
    ASSERT_EQ(stores.icon_count(), 1);
    decode_icon(current, stores, 1, false);
    EXPECT_DOUBLE_EQ(current.latitude, 10.5);
    EXPECT_DOUBLE_EQ(current.longitude, 20.25);
    EXPECT_EQ(current.symbol, 16384);
}

TEST_F(CsvTest, FileDatumIsConvertedToWgs84WhateverDatumIsSelected) {
    // The store holds WGS-84; the writers convert to the selected datum. So a
    // file on the selected datum reads in and writes out with its positions
    // (within the precision of the stored text and of the two shifts).
    set_datum_pair("WGS-84", "European_1950");
    const std::string file =
        "Datum:,European_1950\r\n"
        "W,CAMP,47.50000000,-122.25000000,3,7,2000,14,5,9,BASE,5,1\r\n";
    write_file("e.csv", file);
    read_input("e.csv");
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_NE(current.latitude, 47.5);  // on WGS-84 now
    write_output("again.csv", write_csv);
    const std::vector<std::string> lines = lines_of(read_file("again.csv"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Datum:,European_1950");
    const CommaFields fields(lines[1]);
    EXPECT_NEAR(std::stod(fields.field(3)), 47.5, 1e-6);
    EXPECT_NEAR(std::stod(fields.field(4)), -122.25, 1e-6);
    EXPECT_EQ(lines[1].substr(lines[1].find(",3,7,")), ",3,7,2000,14,5,9,BASE,5,1");
}

}  // namespace
}  // namespace tesk
