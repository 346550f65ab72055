// Altitude travels only into the formats that have a field for it: every
// other writer writes the same bytes whether the points carry an altitude or
// not (some writers read stored records field by field themselves, and must
// not trip over the altitude at the end).
#include <gtest/gtest.h>

#include <string>

#include "formats/clg.h"
#include "formats/csv.h"
#include "formats/fugawi.h"
#include "formats/g64.h"
#include "formats/gpl.h"
#include "formats/igc.h"
#include "formats/ozi.h"
#include "formats/wtt.h"
#include "store/record.h"
#include "store/stores.h"
#include "streetatlas/sa_writer.h"
#include "support/format_file_fixture.h"
#include "text/text_writer.h"
#include "support/test_session.h"

namespace tesk {
namespace {

// Fills the stores with the same points every time, with or without altitudes, so that any
// difference between two output files can come only from the altitude.
class AltitudeFormatsTest : public FormatFileTest {
protected:
    // Two waypoints, a route of two points and a track of two segments.
    void fill_stores(bool with_altitude) {
        reset_run_for_test();  // also the object numbers the map writers count on
        // Both branches act on the current point. Clearing is explicit so that no altitude is left
        // over from the point before.
        auto altitude = [&](double metres) {
            if (with_altitude)
                set_altitude(metres);
            else
                clear_altitude();
        };
        set_point("CAMP", "BASE", 47.5, -122.25, "Tue Mar 07 14:05:09 2000");
        current.symbol = 151;
        altitude(1234.5);
        push_waypoint();
        set_point("SEA", "", -33.9, 151.2, "Sat Jun 30 08:30:00 2001");
        // Sea level is a genuine altitude and must not be confused with having none.
        altitude(0);
        push_waypoint();
        // The name and number are set before the loop, because both route points are pushed under
        // them.
        current.route_name = "TRIP";
        stores.route_number = 3;
        for (int i = 0; i < 2; ++i) {
            set_point(i ? "R2" : "R1", "", 1 + i, 2 + i, "Tue Mar 07 14:05:09 2000");
            altitude(-5.5 * i);
            push_route();
        }
        // The leading letters make the segments: the first two points belong together, and the
        // third starts a new one.
        const char* names[] = {"N;0;;", "T;0;;", "N;0;;"};
        for (int i = 0; i < 3; ++i) {
            set_point("", "", 10 + 0.01 * i, 20 + 0.01 * i, "Sat Jan 01 00:00:00 2000");
            current.record_name = names[i];
            altitude(100 + i);
            push_track();
        }
    }
};

TEST_F(AltitudeFormatsTest, WritersWithoutAnAltitudeFieldAreUnchanged) {
    struct Writer {
        const char* file;
        void (*write)(Session&);
    };
    // Each entry pairs a writer with a file name, which also labels the failure. To cover another
    // format that has no altitude field, add a line here.
    const Writer writers[] = {
        {"a.txt", write_text_output}, {"a.csv", write_csv},  {"a.fwp", write_fwp},
        {"a.trk", write_trk},         {"a.gpl", write_gpl},  {"a.g64", write_listing},
        {"a.wtt", write_waypoint_track}, {"a.clg", write_clg}, {"a.sa3", write_sa3_file},
        {"a.sa4", write_sa4_file},    {"a.sa6", write_sa6_file}, {"a.evt", write_ozi_events},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.file);
        fill_stores(false);
        // The two outputs get different file names, so the second does not overwrite the first.
        const std::string without = written(std::string("without_") + w.file, w.write);
        fill_stores(true);
        const std::string with = written(std::string("with_") + w.file, w.write);
        // Guards the comparison below: two empty files would be equal as well.
        EXPECT_FALSE(without.empty());
        EXPECT_EQ(with, without);
    }
}

TEST_F(AltitudeFormatsTest, WritersWithAnAltitudeFieldWriteIt) {
    fill_stores(true);
    // The column is in feet: 1234.5 m / 0.3048 = 4050.197, written as 4050.2.
    const std::string wpt = written("a.wpt", write_ozi_waypoints);
    // Feet with one decimal; 0 m is written as 0.0, not as "none".
    EXPECT_NE(wpt.find(", 0,0,0, 4050.2\r\n"), std::string::npos) << wpt;
    EXPECT_NE(wpt.find(", 0,0,0, 0.0\r\n"), std::string::npos) << wpt;
    const std::string rte = written("a.rte", write_ozi_routes);
    // An altitude below sea level keeps its sign: -5.5 m is -18.04 feet.
    EXPECT_NE(rte.find(",0, -18.0\r\n"), std::string::npos) << rte;
    const std::string plt = written("a.plt", write_ozi_track);
    EXPECT_NE(plt.find("  10.000000,  20.000000,1,328.1,"), std::string::npos) << plt;
    const std::string igc = written("a.igc", write_igc);
    // This format holds whole metres, so the 100 m of the first track point fill the last five
    // digits unconverted.
    EXPECT_NE(igc.find("B0000001000000N02000000EA0000000100\r\n"), std::string::npos) << igc;

    // The same points without altitudes: the feet columns then hold -777, whereas the last format
    // has plain zeros, the same digits as for 0 m.
    fill_stores(false);
    EXPECT_NE(written("b.wpt", write_ozi_waypoints).find(", 0,0,0, -777\r\n"), std::string::npos);
    EXPECT_NE(written("b.plt", write_ozi_track).find("  10.000000,  20.000000,1,-777,"), std::string::npos);
    EXPECT_NE(written("b.igc", write_igc).find("B0000001000000N02000000EA0000000000\r\n"), std::string::npos);
}

TEST_F(AltitudeFormatsTest, OziExplorerFilesReadTheirAltitudesBack) {
    fill_stores(true);
    write_output("a.wpt", write_ozi_waypoints);
    write_output("a.plt", write_ozi_track);
    write_output("a.rte", write_ozi_routes);
    // Emptied after writing, so that everything checked below must have come from the files.
    reset_stores();
    read_input("a.wpt");
    read_input("a.plt");
    read_input("a.rte");
    // Two waypoints, and the two route points, which the readers store as waypoints too.
    ASSERT_EQ(stores.waypoint_count(), 4);
    decode_record(1, DecodeKind::waypoint, DecodeShift::none);
    // One decimal of a foot is about 3 cm, so rounding alone can shift the value by half of that;
    // the limit of 5 cm leaves room for it.
    EXPECT_NEAR(current.altitude, 1234.5, 0.05);
    decode_record(2, DecodeKind::waypoint, DecodeShift::none);
    // The flag has to be checked as well, since the number 0 alone would not tell sea level from a
    // missing altitude.
    EXPECT_TRUE(current.altitude_known);
    EXPECT_DOUBLE_EQ(current.altitude, 0);
    // Route points are decoded from their record, passed by address; route 3 and its second point
    // are as they were before writing.
    decode_record(0, DecodeKind::route_point, DecodeShift::none, &stores.routes.point(3, 2));
    EXPECT_NEAR(current.altitude, -5.5, 0.05);
    ASSERT_EQ(stores.track_count, 3);
    decode_track_point(3, false);
    EXPECT_NEAR(current.altitude, 102, 0.05);

    // -777, an empty or a damaged column: no altitude.
    write_file("none.plt",
               "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
               "0,2,255,Track,0,0,2,8421376\r\n3\r\n"
               "  47.6,-122.3,1, -777,36592.5\r\n  47.6,-122.3,0,,36592.5\r\n  47.6,-122.3,0, 12x,36592.5\r\n");
    reset_stores();
    read_input("none.plt");
    // A bad altitude must not cost the point itself: all three are still read.
    ASSERT_EQ(stores.track_count, 3);
    for (int i = 1; i <= 3; ++i) {
        decode_track_point(i, false);
        // For the third point this also means that the leading 12 of the damaged column is not
        // taken as a number.
        EXPECT_FALSE(current.altitude_known) << i;
    }
}

}  // namespace
}  // namespace tesk
