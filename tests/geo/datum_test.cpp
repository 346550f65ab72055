#include "geo/datum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "base/run_state.h"
#include "store/record.h"
#include "support/test_session.h"

namespace tesk {
namespace {

namespace fs = std::filesystem;

// Each test starts on WGS-84 with no datum file, in an empty directory of its
// own, with a PATH that holds no datum file.
class DatumTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cwd_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("tesk_datum_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        ::setenv("PATH", (dir_ / "nothing_here").c_str(), 1);
        saved_program_ = run.program_path;
        run.program_path = "tesk";
        close_datum_file();
        reset_current_record();
        set_datum_pair("WGS-84", "WGS-84");
    }
    void TearDown() override {
        close_datum_file();
        set_datum_pair("WGS-84", "WGS-84");
        ::setenv("PATH", saved_path_.c_str(), 1);
        run.program_path = saved_program_;
        fs::current_path(saved_cwd_);
        fs::remove_all(dir_);
    }
    static void write_file(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path dir_;
    fs::path saved_cwd_;
    std::string saved_path_;
    std::string saved_program_;
};

TEST_F(DatumTest, BuiltinLookupIgnoresCaseAndReturnsTheTableSpelling) {
    const DatumEntry e = lookup_datum("nad27_conus");
    EXPECT_EQ(e.name, "NAD27_CONUS");
    EXPECT_DOUBLE_EQ(e.delta_a, -69.4);
    EXPECT_DOUBLE_EQ(e.delta_f, -0.37264639);
    EXPECT_EQ(e.dx, -8);
    EXPECT_EQ(e.dy, 160);
    EXPECT_EQ(e.dz, 176);

    // Lower-case wgs-84 is an ordinary lookup that finds the table's WGS-84.
    const DatumEntry w = lookup_datum("wgs-84");
    EXPECT_EQ(w.name, "WGS-84");
    EXPECT_EQ(w.delta_a, 0);
    EXPECT_EQ(w.dz, 0);

    // The last entry of the table is found too.
    EXPECT_EQ(lookup_datum("ZANDERIJ").dz, -358);
}

TEST_F(DatumTest, UnknownNameIsReportedOnceAndGivesWgs84) {
    ::testing::internal::CaptureStderr();
    set_datum_pair("WGS-84", "Foo");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error: datum Foo not recognized. Defaulting to WGS-84\n");
    EXPECT_EQ(datum_pair.selected.name, "WGS-84");
    EXPECT_DOUBLE_EQ(datum_pair.selected.a, 6378137.0);

    // The dispatch passes the selected name on again: nothing more is printed.
    ::testing::internal::CaptureStderr();
    set_datum_pair("WGS-84", datum_pair.selected.name);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(DatumTest, PairHoldsBothEllipsoidsAndTheDifferences) {
    set_datum_pair("NAD27_CONUS", "European_1950");
    EXPECT_EQ(datum_pair.input.name, "NAD27_CONUS");
    EXPECT_EQ(datum_pair.selected.name, "European_1950");
    // Clarke 1866 and International 1924.
    EXPECT_NEAR(datum_pair.input.a, 6378206.4, 1e-9);
    EXPECT_NEAR(1 / datum_pair.input.f, 294.9786982, 1e-5);
    EXPECT_NEAR(datum_pair.selected.a, 6378388.0, 1e-9);
    EXPECT_NEAR(1 / datum_pair.selected.f, 297.0, 1e-5);
    EXPECT_NEAR(datum_pair.delta_a, 6378388.0 - 6378206.4, 1e-9);
    EXPECT_NEAR(datum_pair.delta_f, datum_pair.selected.f - datum_pair.input.f, 1e-18);
    EXPECT_DOUBLE_EQ(datum_pair.delta_x, -8 - -87);
    EXPECT_DOUBLE_EQ(datum_pair.delta_y, 160 - -98);
    EXPECT_DOUBLE_EQ(datum_pair.delta_z, 176 - -121);
}

// Geodetic to geocentric and back on an ellipsoid (height kept), the exact
// form of a three-parameter datum shift that Molodensky's formulas approximate.
struct Cartesian {
    double x, y, z;
};
Cartesian to_cartesian(double lat, double lon, double h, double a, double f) {
    const double e2 = f * (2 - f);
    const double p = lat * M_PI / 180, l = lon * M_PI / 180;
    const double n = a / std::sqrt(1 - e2 * std::sin(p) * std::sin(p));
    return {(n + h) * std::cos(p) * std::cos(l), (n + h) * std::cos(p) * std::sin(l),
            (n * (1 - e2) + h) * std::sin(p)};
}
void to_geodetic(const Cartesian& c, double a, double f, double& lat, double& lon) {
    const double e2 = f * (2 - f);
    const double p = std::hypot(c.x, c.y);
    double phi = std::atan2(c.z, p * (1 - e2));
    for (int i = 0; i < 10; ++i) {
        const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
        const double h = p / std::cos(phi) - n;
        phi = std::atan2(c.z, p * (1 - e2 * n / (n + h)));
    }
    lat = phi * 180 / M_PI;
    lon = std::atan2(c.y, c.x) * 180 / M_PI;
}

TEST_F(DatumTest, MolodenskyShiftAgreesWithTheGeocentricShift) {
    // NAD 27 (Clarke 1866) to WGS-84 at 40 N, 100 W: the geocentric route.
    Cartesian c = to_cartesian(40.0, -100.0, 0, 6378206.4, 1 / 294.9786982);
    c.x += -8;
    c.y += 160;
    c.z += 176;
    double lat = 0, lon = 0;
    to_geodetic(c, 6378137.0, 1 / 298.257223563, lat, lon);

    set_datum_pair("NAD27_CONUS", "WGS-84");
    const LatLon shifted = molodensky_shift(40.0, -100.0);
    const double metres_per_degree = 111120.0;
    EXPECT_NEAR((shifted.latitude - lat) * metres_per_degree, 0, 0.05);
    EXPECT_NEAR((shifted.longitude - lon) * metres_per_degree * std::cos(40 * M_PI / 180), 0, 0.05);
    // The move itself is some tens of metres.
    const double north = (shifted.latitude - 40.0) * metres_per_degree;
    const double east = (shifted.longitude + 100.0) * metres_per_degree * std::cos(40 * M_PI / 180);
    EXPECT_GT(std::hypot(north, east), 10.0);
    EXPECT_LT(std::hypot(north, east), 100.0);

    // And back again, through the selected slot.
    set_datum_pair("WGS-84", "NAD27_CONUS");
    const LatLon back = molodensky_shift(shifted.latitude, shifted.longitude);
    EXPECT_NEAR((back.latitude - 40.0) * metres_per_degree, 0, 0.05);
    EXPECT_NEAR((back.longitude + 100.0) * metres_per_degree, 0, 0.05);
}

TEST_F(DatumTest, ShiftPositionOnlyWhenTheNameIsNotWgs84) {
    current.latitude = 40.0;
    current.longitude = -100.0;
    set_datum_pair("NAD27_CONUS", "WGS-84");
    shift_position(current, "WGS-84");
    EXPECT_EQ(current.latitude, 40.0);
    EXPECT_EQ(current.longitude, -100.0);

    shift_position(current, "NAD27_CONUS");
    const LatLon expected = molodensky_shift(40.0, -100.0);
    EXPECT_EQ(current.latitude, expected.latitude);
    EXPECT_EQ(current.longitude, expected.longitude);
    EXPECT_EQ(current.lat_hemisphere, 'N');
    EXPECT_EQ(current.lon_hemisphere, 'W');

    // Both slots on WGS-84 (the name not exactly "WGS-84"): nothing moves.
    set_datum_pair("WGS-84", "wgs-84");
    current.latitude = -12.5;
    current.longitude = 33.25;
    shift_position(current, "wgs-84");
    EXPECT_DOUBLE_EQ(current.latitude, -12.5);
    EXPECT_DOUBLE_EQ(current.longitude, 33.25);
    EXPECT_EQ(current.lat_hemisphere, 'S');
}

TEST_F(DatumTest, ShiftAtThePoleAndAcrossTheAntimeridianStaysOnTheGlobe) {
    set_datum_pair("Tokyo", "WGS-84");
    const LatLon pole = molodensky_shift(90.0, 10.0);
    EXPECT_TRUE(std::isfinite(pole.latitude));
    EXPECT_DOUBLE_EQ(pole.longitude, 10.0);

    // Wake-Eniwetok 60 moves points near 180 west by some tens of metres: one
    // just east of 180 W ends up just west of 180 E, not at -180.0005.
    set_datum_pair("Wake-Eniwetok_60", "WGS-84");
    const LatLon east = molodensky_shift(10.0, 179.99999);
    const LatLon west = molodensky_shift(10.0, -179.99999);
    EXPECT_LT(east.longitude, 179.99999);
    EXPECT_GT(west.longitude, 179.99);
    EXPECT_LE(west.longitude, 180.0);
}

TEST_F(DatumTest, DatumFileOverridesAndAddsWithTheNameAsGiven) {
    write_file(dir_ / "tkdatums.txt",
               "; my datums\r\n"
               "\r\n"
               "  NAD27_CONUS,-69.4,-0.37264639,-8,160,176.5  \r\n"
               "Local_Grid,,-10.5,0.25,1,2,3\r\n"
               "Short_Line,5\r\n"
               "Bad_Numbers,x,y,1e,--2,abc\r\n");
    const DatumEntry over = lookup_datum("nad27_CONUS");
    EXPECT_EQ(over.name, "nad27_CONUS");  // the user's letters, not the table's
    EXPECT_DOUBLE_EQ(over.dz, 176.5);

    const DatumEntry added = lookup_datum("LOCAL_GRID");  // runs of commas are one separator
    EXPECT_EQ(added.name, "LOCAL_GRID");
    EXPECT_DOUBLE_EQ(added.delta_a, -10.5);
    EXPECT_DOUBLE_EQ(added.delta_f, 0.25);
    EXPECT_DOUBLE_EQ(added.dz, 3);

    const DatumEntry shortline = lookup_datum("Short_Line");
    EXPECT_DOUBLE_EQ(shortline.delta_a, 5);
    EXPECT_EQ(shortline.delta_f, 0);
    EXPECT_EQ(shortline.dz, 0);

    const DatumEntry bad = lookup_datum("Bad_Numbers");
    EXPECT_EQ(bad.delta_a, 0);
    EXPECT_EQ(bad.dx, 1);
    EXPECT_EQ(bad.dy, 0);
    EXPECT_EQ(bad.dz, 0);

    // Built-in names that the file does not hold are still found; the file is
    // read from its start for every lookup.
    EXPECT_EQ(lookup_datum("tokyo").name, "Tokyo");
    EXPECT_DOUBLE_EQ(lookup_datum("NAD27_CONUS").dz, 176.5);

    // set_datum_pair keeps the given name in the slot.
    set_datum_pair("local_grid", "WGS-84");
    EXPECT_EQ(datum_pair.input.name, "local_grid");
    EXPECT_DOUBLE_EQ(datum_pair.input.a, 6378137.0 + 10.5);
}

TEST_F(DatumTest, WgsLookupNeverTouchesTheFile) {
    write_file(dir_ / "tkdatums.txt", "WGS-84,100,0,1,2,3\n");
    const DatumEntry exact = lookup_datum("WGS-84");
    EXPECT_EQ(exact.delta_a, 0);
    EXPECT_EQ(exact.dx, 0);
    EXPECT_EQ(datum_pair.datum_file, nullptr);
    // Any other spelling is an ordinary lookup, and the file comes first.
    EXPECT_EQ(lookup_datum("wgs-84").delta_a, 100);
}

TEST_F(DatumTest, DatumFileIsSearchedInPathThenProgramDirectory) {
    write_file(dir_ / "second" / "tkdatums.txt", "Where,0,0,2,0,0\n");
    write_file(dir_ / "prog" / "tkdatums.txt", "Where,0,0,3,0,0\n");
    run.program_path = (dir_ / "prog" / "tesk").string();

    // Not found anywhere on PATH: the program's directory.
    ::setenv("PATH", (dir_ / "first").c_str(), 1);
    EXPECT_EQ(lookup_datum("Where").dx, 3);
    close_datum_file();

    // PATH in order; a directory named like the file is no datum file.
    fs::create_directories(dir_ / "first" / "tkdatums.txt");
    ::setenv("PATH", ((dir_ / "first").string() + ":" + (dir_ / "second").string()).c_str(), 1);
    EXPECT_EQ(lookup_datum("Where").dx, 2);
    close_datum_file();

    // The current directory before all of them.
    write_file(dir_ / "tkdatums.txt", "Where,0,0,1,0,0\n");
    EXPECT_EQ(lookup_datum("Where").dx, 1);
}

TEST_F(DatumTest, MissingFileIsLookedForAgainAndThenKept) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(lookup_datum("Later").name, "WGS-84");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(datum_pair.datum_file, nullptr);

    write_file(dir_ / "tkdatums.txt", "Later,0,0,7,0,0\n");
    EXPECT_EQ(lookup_datum("Later").dx, 7);
    ASSERT_NE(datum_pair.datum_file, nullptr);

    // Once open, the file stays the one in use for the run.
    fs::remove(dir_ / "tkdatums.txt");
    EXPECT_EQ(lookup_datum("Later").dx, 7);
}

TEST_F(DatumTest, DatumFileWithArbitraryBytesIsSurvived) {
    std::string junk;
    for (int i = 0; i < 4000; ++i) junk += static_cast<char>((i * 7919) % 256);
    junk += "\nJunk_Datum,1,2,3,4,5\n";
    write_file(dir_ / "tkdatums.txt", junk);
    EXPECT_EQ(lookup_datum("Junk_Datum").dz, 5);
}

TEST_F(DatumTest, ListingPrintsTheBuiltInTable) {
    write_file(dir_ / "tkdatums.txt", "Only_In_File,1,2,3,4,5\n");
    lookup_datum("Only_In_File");
    ::testing::internal::CaptureStdout();
    list_datums();
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::size_t lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, 164u);
    EXPECT_EQ(out.find("Only_In_File"), std::string::npos);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "ARC-1950_mean, ----------------------   -112.145, -0.547507140, -143,  -90, -294\n");
    // A name of 36 characters keeps only its comma; "Astro_DOS_71/4" twice.
    EXPECT_NE(out.find("\nProvisional_South_American_1956_mean,   -251.000, -0.141927020, -288,  175, -376\n"),
              std::string::npos);
    const std::string astro = "\nAstro_DOS_71/4, ---------------------   -251.000, -0.141927020, -320,  550, -494\n";
    const std::size_t first = out.find(astro);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(out.find(astro, first + 1), first + astro.size() - 1);
}

}  // namespace
}  // namespace tesk
