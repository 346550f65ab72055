/*
 * Checks the reading and writing of binary route catalogues against bytes assembled here.
 * CatalogueRoute values go through catalogue() into a byte string, the fixture puts that in a
 * scratch file and runs read_clg on it, and the tests inspect the global stores, directly or by
 * decoding a slot into the global current. In the other direction write() returns what write_clg
 * makes of the stores, so a read followed by a write can be compared byte for byte. The globals
 * outlive a single read, so reading again without reset_run_for_test adds to what is there.
 */
#include "base/skip_report.h"
#include "formats/clg.h"
#include "text/text_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/run_state.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_state.h"
#include "support/test_session.h"

namespace tesk {
namespace {

struct CatalogueRoute {
    std::string name;
    struct Point {
        std::string name, comment;
        int32_t raw_latitude, raw_longitude;  // 1/60000 degree, north and west positive
    };
    std::vector<Point> points;
};

// Archive bytes as the navigation program writes them.
class Bytes {
public:
    Bytes& u8(unsigned v) { data_.push_back(static_cast<char>(v)); return *this; }
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    // The value goes through uint32_t so that a negative number is shifted as its two's complement
    // bits, low half first. -2010000 is 0xFFE15470 and becomes the bytes 70 54 E1 FF.
    Bytes& i32(int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        return u16(u & 0xFFFF).u16(u >> 16);
    }
    Bytes& raw(const std::string& s) { data_ += s; return *this; }
    // The length takes one byte, so a string here must not exceed 255 characters; u8 would keep
    // only the low eight bits of a larger size.
    Bytes& counted(const std::string& s) { return u8(static_cast<unsigned>(s.size())).raw(s); }
    // The length in front of the name is fixed at 4, so only four-letter class names give a
    // well-formed tag. The whole tag takes 10 bytes: three 16-bit values and the name.
    Bytes& new_class(const std::string& name) { return u16(0xFFFF).u16(0).u16(4).raw(name); }
    const std::string& str() const { return data_; }

private:
    std::string data_;
};

// A negative count means the real number of routes; another value is written as given, which lets
// a test announce more routes than follow.
std::string catalogue(const std::vector<CatalogueRoute>& routes, long count = -1) {
    Bytes b;
    b.u16(count < 0 ? routes.size() : static_cast<unsigned>(count));
    // Both flags span the whole catalogue, not one route. The full class name appears at the first
    // route and at the first point, and later objects carry the two-byte reference, also when a
    // new route begins.
    bool first_route = true, first_point = true;
    for (const auto& route : routes) {
        if (first_route) b.new_class("CRte"); else b.u16(0x8001);
        first_route = false;
        b.counted(route.name).u16(static_cast<unsigned>(route.points.size()));
        for (const auto& p : route.points) {
            if (first_point) b.new_class("CWpt"); else b.u16(0x8003);
            first_point = false;
            b.counted(p.name).counted(p.comment).i32(p.raw_latitude).i32(p.raw_longitude);
        }
    }
    return b.str();
}

const std::vector<CatalogueRoute> kTwoRoutes = {
    {"COAST", {{"HARBOUR", "FUEL DOCK", -2010000, -9075000}, {"POINT", "", -2011000, -9076000}, {"BAY", "ANCHOR", -2012000, -9077000}}},
    {"INLAND", {{"LAKE", "SWIM", 2856000, 7335000}, {"HILL", "VIEW", 2857000, 7336000}, {"TOWN", "SHOP", 2858000, 7337000}}},
};

class ClgTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        // Process id and test name together keep the scratch folders apart when tests run in
        // parallel.
        dir_ = std::filesystem::temp_directory_path() / ("tesk_clg_" + std::to_string(::getpid()) + "_" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "in.clg").string();
    }
    void TearDown() override {
        reset_run_for_test();
        std::filesystem::remove_all(dir_);
    }

    // Reads the bytes as the input dispatch would hand them to the reader, and
    // returns what the reader printed on the error stream.
    std::string read(const std::string& bytes, bool capture = true) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before fopen opens the same path.
        std::ofstream(path_, std::ios::binary) << bytes;
        run.input_path = path_;
        run.input_file = std::fopen(path_.c_str(), "rb");
        // The format holds no time, so the points take the one set here; tests compare the stored
        // date with this text.
        current.date_text = "Sat Jan 01 12:00:00 2000";
        // The capture begins before the skip report and ends after it, so messages from either
        // report call are part of the returned text along with those of the reader.
        if (capture) ::testing::internal::CaptureStderr();
        // The input dispatch frames every reader with the report of its skips.
        begin_skip_report();
        read_clg(test_session());
        end_skip_report();
        std::string err = capture ? ::testing::internal::GetCapturedStderr() : "";
        std::fclose(run.input_file);
        run.input_file = nullptr;
        return err;
    }

    std::string write() {
        run.current_output_name = (dir_ / "out.clg").string();
        write_clg(test_session());
        std::ifstream in(run.current_output_name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Counts the filled slots instead of asking for a length, so a slot that was emptied is left
    // out. Slots are numbered from 1.
    int points_in_route(int r) const {
        int n = 0;
        for (int i = 1; i <= kRoutePointSlots; ++i) n += !stores.routes.point(r, i).empty();
        return n;
    }

    // The first slot needs its own decode kind because the route name is stored with that point.
    // The result lands in the global current, where the tests read it.
    void decode_point(int r, int i) {
        decode_record(r, i == 1 ? DecodeKind::first_route_point : DecodeKind::route_point, DecodeShift::none, &stores.routes.point(r, i));
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(ClgTest, TwoRoutesOfThreePointsGiveTwoRoutesAndSixWaypoints) {
    EXPECT_EQ(read(catalogue(kTwoRoutes)), "");
    // Reading numbers the routes from 1, so route 0 stays empty although the store can hold one.
    EXPECT_EQ(points_in_route(0), 0);
    EXPECT_EQ(points_in_route(1), 3);
    EXPECT_EQ(points_in_route(2), 3);
    EXPECT_EQ(stores.waypoint_count(), 6);
    EXPECT_EQ(stores.records_read, 6);

    decode_point(1, 1);
    EXPECT_EQ(current.route_name, "COAST");
    EXPECT_EQ(current.ident, "HARBOUR");
    EXPECT_EQ(current.comment, "FUEL DOCK");
    // -2010000 / 60000 = -33.5, and the longitude -9075000 / 60000 = -151.25 changes sign because
    // the store counts east as positive.
    EXPECT_DOUBLE_EQ(current.latitude, -33.5);  // north positive in the file
    EXPECT_DOUBLE_EQ(current.longitude, 151.25);  // west positive in the file
    EXPECT_EQ(current.lat_hemisphere, 'S');
    EXPECT_EQ(current.lon_hemisphere, 'E');
    EXPECT_EQ(current.date_text, "Sat Jan 01 12:00:00 2000");  // the file's time
    EXPECT_EQ(current.waypoint_class, 255);
    decode_point(2, 3);
    EXPECT_EQ(current.ident, "TOWN");
    // 2858000 / 60000 is 47.6333 recurring; the stored text ends after six decimals, hence the
    // expected value.
    EXPECT_NEAR(current.latitude, 47.633333, 1e-9);  // six decimals in the store
    EXPECT_EQ(current.lon_hemisphere, 'W');

    // Every route point is a waypoint too, without the route name.
    decode_record(1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, "HARBOUR");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(stores.waypoint(1).rfind("W;0;HARBOUR;FUEL DOCK;Sat Jan 01 12:00:00 2000!", 0), 0u);

    // The last route is closed: a later waypoint line is no point of it.
    EXPECT_FALSE(stores.in_route);
    EXPECT_EQ(stores.route_point_index, 0);
}

TEST_F(ClgTest, NamesAndCommentsAreCleanedForTheStore) {
    struct Case {
        std::string name, comment, ident, stored_comment;
    };
    // The third case shows the order of the steps: two blanks and 45 letters are cut to 40
    // characters, which leaves 38 letters after trimming. Trimming first would leave 40. Comments
    // are put in upper case, while the ident "x" keeps its case.
    const Case cases[] = {
        {"A #12", "camp site", "A12", "CAMP SITE"},                        // blanks and '#' leave the ident
        {"ABCDEFGHIJKLMNOPQRS", "", "ABCDEFGHIJKLMNO", ""},               // ident cut to 15
        {"x", "  " + std::string(45, 'c') + "  ", "x", std::string(38, 'C')},  // cut to 40, then trimmed
        {"SEMI;COLON", "FUEL; WATER\r\n", "SEMICOLON", "FUEL  WATER"},     // ';' and controls would split records
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the next case would be stored as route 2, and decode_point(1, 1) would
        // still show the first case.
        reset_run_for_test();
        EXPECT_EQ(read(catalogue({{"R;1", {{c.name, c.comment, 60000, 60000}}}})), "");
        decode_point(1, 1);
        EXPECT_EQ(current.ident, c.ident);
        EXPECT_EQ(current.comment, c.stored_comment);
        // In a route name the separator ';' becomes a blank, as in comments; in an ident it is
        // dropped.
        EXPECT_EQ(current.route_name, "R 1");
    }
}

TEST_F(ClgTest, LongRouteNameIsCutTo40) {
    read(catalogue({{std::string(50, 'N'), {{"P", "", 0, 0}}}}));
    decode_point(1, 1);
    EXPECT_EQ(current.route_name, std::string(40, 'N'));
}

TEST_F(ClgTest, FileWithoutTheClassTagIsRejected) {
    std::string bytes = catalogue(kTwoRoutes);
    // Bytes 0 and 1 are the route count, so this spoils the first byte of the class tag. The
    // reader must refuse the file before it stores a point.
    bytes[2] = 0;
    const std::string err = read(bytes);
    EXPECT_EQ(err, "File " + path_ + " is not a valid routes.clg file\n");
    EXPECT_EQ(stores.waypoint_count(), 0);
    EXPECT_EQ(points_in_route(1), 0);
    // A single byte is too short even for the route count and gets the same message as a missing
    // tag.
    EXPECT_EQ(read("\x01"), "File " + path_ + " is not a valid routes.clg file\n");
}

TEST_F(ClgTest, DamagedFileKeepsWhatWasReadBeforeTheDamage) {
    const std::string whole = catalogue(kTwoRoutes);
    // Cut inside the second route's second point.
    const std::string err = read(whole.substr(0, whole.size() - 25));
    EXPECT_EQ(err, "File " + path_ + " is damaged in route 2; the rest of the file is not read\n");
    EXPECT_EQ(points_in_route(1), 3);
    EXPECT_EQ(points_in_route(2), 1);
    EXPECT_EQ(stores.waypoint_count(), 4);
    EXPECT_FALSE(stores.in_route);

    // A route count far above the routes present.
    reset_run_for_test();
    // The announced count is not trusted to size anything up front: the first route is stored, and
    // the missing second one is where the damage is reported.
    EXPECT_EQ(read(catalogue({kTwoRoutes[0]}, 65535)),
              "File " + path_ + " is damaged in route 2; the rest of the file is not read\n");
    EXPECT_EQ(points_in_route(1), 3);

    // A point count far above the points present.
    reset_run_for_test();
    Bytes b;
    b.u16(1).new_class("CRte").counted("R").u16(60000).new_class("CWpt").counted("P").counted("").i32(0).i32(0);
    EXPECT_EQ(read(b.str()), "File " + path_ + " is damaged in route 1; the rest of the file is not read\n");
    EXPECT_EQ(points_in_route(1), 1);

    // A reference to an earlier object where a class tag belongs.
    reset_run_for_test();
    std::string bad_tag = catalogue(kTwoRoutes);
    // The name is preceded by its length byte and the two-byte tag, so the tag starts 3 bytes
    // before it. The assertion guards this arithmetic against a change of the builder.
    const std::size_t second_route_tag = bad_tag.find("INLAND") - 3;
    ASSERT_EQ(bad_tag.substr(second_route_tag, 2), std::string("\x01\x80"));
    bad_tag[second_route_tag + 1] = 0;
    EXPECT_EQ(read(bad_tag), "File " + path_ + " is damaged in route 2; the rest of the file is not read\n");
    EXPECT_EQ(points_in_route(1), 3);
    EXPECT_EQ(points_in_route(2), 0);
}

TEST_F(ClgTest, EveryTruncationIsReportedAndNeverReadsPastTheEnd) {
    const std::string whole = catalogue(kTwoRoutes);
    // Starts with the empty file and ends one byte short of the whole, so each cut falls inside
    // the data and must give a message.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        reset_run_for_test();
        const std::string err = read(whole.substr(0, n));
        EXPECT_NE(err, "");
        EXPECT_LE(stores.waypoint_count(), 6);
    }
}

TEST_F(ClgTest, PointWithoutValidPositionIsSkippedWithAMessage) {
    // 5400000 units are 90 degrees, so BAD lies one unit beyond the pole. The longitude of LAST is
    // exactly 180 degrees, which is still valid. LAST becomes point 2, so a skipped point leaves
    // no gap in the route.
    const std::string err = read(catalogue({{"R", {{"GOOD", "", 60000, 60000}, {"BAD", "", 5400001, 0}, {"LAST", "", 0, -10800000}}}}));
    EXPECT_EQ(err, "File " + path_ + ": 1 record without a valid position skipped\n");
    EXPECT_EQ(points_in_route(1), 2);
    decode_point(1, 2);
    EXPECT_EQ(current.ident, "LAST");
    EXPECT_DOUBLE_EQ(current.longitude, 180.0);
}

TEST_F(ClgTest, PointsGetTheDefaultsOfWhatTheFormatDoesNotCarry) {
    // A catalogue read alone and one read after a text waypoint with symbol
    // 150, display 5 and a c4 line give the same points.
    for (bool after_text : {false, true}) {
        SCOPED_TRACE(after_text);
        reset_run_for_test();
        // The text waypoint is stored after the reset and before the catalogue, so its symbol,
        // display and facility are what could leak into the points.
        if (after_text) {
            store_line("W  TEXT            N47 36.2540 W122 19.8930 Wed May 28 19:44:04 1997 C;150;5;9", PositionShift::none);
            parse_c_line("c4 HALL;TOWN;WA;US;3;151;");
        }
        read(catalogue({{"R", {{"P", "", 60000, 60000}}}}));
        decode_point(1, 1);
        EXPECT_EQ(current.symbol, 18);
        EXPECT_EQ(current.display, 1);
        EXPECT_EQ(current.sa6_value, 0);
        EXPECT_EQ(current.facility, "");
        EXPECT_EQ(current.waypoint_class, 255);
        EXPECT_EQ(stores.routes.point(1, 1).rfind("W;0;P;", 0), 0u);
    }
}

TEST_F(ClgTest, SecondCatalogueIsNumberedAfterTheRoutesAlreadyRead) {
    read(catalogue(kTwoRoutes));
    // There is no reset between the reads. The order of the routes is swapped, so route 3 is
    // INLAND, and an overwritten route 1 would no longer be COAST.
    read(catalogue({kTwoRoutes[1], kTwoRoutes[0]}));
    EXPECT_EQ(points_in_route(3), 3);
    EXPECT_EQ(points_in_route(4), 3);
    decode_point(3, 1);
    EXPECT_EQ(current.route_name, "INLAND");
    decode_point(1, 1);
    EXPECT_EQ(current.route_name, "COAST");
}

TEST_F(ClgTest, LongRoutesAndManyRoutesAreReadAndWrittenWhole) {
    std::vector<CatalogueRoute> routes(120, {"SHORT", {{"Q", "", 60000, 120000}}});
    // All 300 points share one name and position, so the route must keep repeated points as
    // separate entries.
    routes[0] = {"LONG", std::vector<CatalogueRoute::Point>(300, {"P", "", 60000, 60000})};
    const std::string bytes = catalogue(routes);
    read(bytes);
    // find gives a null pointer for a route that is not there, so the assertion has to come before
    // the dereference.
    ASSERT_NE(stores.routes.find(1), nullptr);
    EXPECT_EQ(stores.routes.find(1)->point_count(), 300);
    ASSERT_NE(stores.routes.find(120), nullptr);
    EXPECT_EQ(write(), bytes);
}

TEST_F(ClgTest, EmptyCatalogueIsTheRouteCountAlone) {
    // The length is given because a plain literal would end at the first zero byte. With a count
    // of zero no class tag follows, and the reader accepts that without a message.
    EXPECT_EQ(write(), std::string("\0\0", 2));
    EXPECT_EQ(read(std::string("\0\0", 2)), "");
    EXPECT_EQ(stores.waypoint_count(), 0);
}

TEST_F(ClgTest, OnePointRouteLayoutAndRawValues) {
    // Fills the current record by hand and stores it with push_route, so the writer is tested
    // without the reader. The only route has number 4 and is still written as the first, since the
    // file holds no route numbers.
    current.record_name = "W;0;SYD;OPERA";
    current.route_name = "HOME";
    current.latitude = -33.5;
    current.longitude = 151.25;
    current.date_text = "Sat Jan 01 12:00:00 2000";
    stores.route_number = 4;
    push_route();
    const std::string bytes = write();
    const std::string expected = Bytes()
                                     .u16(1)
                                     .new_class("CRte")
                                     .counted("HOME")
                                     .u16(1)
                                     .new_class("CWpt")
                                     .counted("SYD")
                                     .counted("OPERA")
                                     .i32(-2010000)
                                     .i32(-9075000)
                                     .str();
    EXPECT_EQ(bytes, expected);
    // Count 2, route tag 10, name 1 + 4, point count 2, point tag 10, the two strings 4 and 6, and
    // position 8 give 47 bytes.
    EXPECT_EQ(bytes.size(), 2u + 10 + 1 + 4 + 2 + 10 + (1 + 3) + (1 + 5) + 8);
}

TEST_F(ClgTest, RoundTripGivesTheSameBytes) {
    const std::string original = catalogue(kTwoRoutes);
    // The sample names are short and clean and the comments already in upper case, so cleaning
    // changes nothing and the bytes can come back identical.
    read(original);
    EXPECT_EQ(write(), original);
}

TEST_F(ClgTest, PositionsAreWrittenToTheNearestUnit) {
    // Stored positions carry six decimals; every raw value read must come back.
    std::vector<CatalogueRoute::Point> points;
    // Six decimals can be off by half a millionth of a degree, or 0.03 units, so rounding restores
    // the value and truncation would not. Raw 29 is stored as 0.000483, which gives 28.98 units.
    // 5399999 is one unit short of the pole.
    for (int32_t raw : {1, 2, 3, -3, 7, 29, -299999, 5399999})
        points.push_back({"P" + std::to_string(points.size()), "", raw, -raw});
    const std::string original = catalogue({{"R", points}});
    read(original);
    EXPECT_EQ(write(), original);
}

TEST_F(ClgTest, EveryRouteIsWrittenAndLaterRoutesUseClassReferences) {
    // push_route takes the next free slot of the route set here, so two calls with number 7 make
    // one route of two points.
    auto push = [](int route, const char* ident) {
        stores.route_number = route;
        current.record_name = std::string("W;0;") + ident + ";";
        current.route_name = std::string("ROUTE") + ident;
        push_route();
    };
    // The routes are stored out of order and with gaps, but must be written in ascending number,
    // 0, 7, 99, with a count of 3. Route 7 keeps the name given with its first point, ROUTEA.
    push(99, "NINETYNINE");
    push(7, "A");
    push(7, "B");
    push(0, "Z");
    const std::string bytes = write();
    const std::string expected = Bytes()
                                     .u16(3)
                                     .new_class("CRte").counted("ROUTEZ").u16(1)
                                     .new_class("CWpt").counted("Z").counted("").i32(0).i32(0)
                                     .u16(0x8001).counted("ROUTEA").u16(2)
                                     .u16(0x8003).counted("A").counted("").i32(0).i32(0)
                                     .u16(0x8003).counted("B").counted("").i32(0).i32(0)
                                     .u16(0x8001).counted("ROUTENINETYNINE").u16(1)
                                     .u16(0x8003).counted("NINETYNINE").counted("").i32(0).i32(0)
                                     .str();
    EXPECT_EQ(bytes, expected);
}

TEST_F(ClgTest, RouteWithEmptyFirstSlotIsRenumberedFromOne) {
    stores.route_number = 3;
    current.route_name = "GONE";
    current.record_name = "W;0;FIRST;";
    push_route();
    current.record_name = "W;0;SECOND;";
    push_route();
    current.record_name = "W;0;THIRD;";
    push_route();
    // Emptying slot 1 also removes the route name, which is stored with the first point. The
    // expected bytes therefore have an empty name and count only the two points left.
    stores.routes.set_point(3, 1, "");
    const std::string bytes = write();
    const std::string expected = Bytes()
                                     .u16(1)
                                     .new_class("CRte").counted("").u16(2)
                                     .new_class("CWpt").counted("SECOND").counted("").i32(0).i32(0)
                                     .u16(0x8003).counted("THIRD").counted("").i32(0).i32(0)
                                     .str();
    EXPECT_EQ(bytes, expected);
    // The reset makes the read start at route 1 again, where the two remaining points fill the
    // slots from 1.
    reset_run_for_test();
    EXPECT_EQ(read(bytes), "");
    EXPECT_EQ(points_in_route(1), 2);
}

}  // namespace
}  // namespace tesk
