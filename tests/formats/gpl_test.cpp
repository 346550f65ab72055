/*
 * Checks the GPL reader and writer on records built byte by byte in memory, without any other
 * program. The fixture puts bytes into a temporary file, points the global run state at it and
 * lets the reader fill the global stores; the writer turns those stores back into a file that is
 * compared as a string. Tests look at a stored point by decoding it into the global current
 * record. Because all this state is shared, it is reset before and after each test.
 */
#include "base/skip_report.h"
#include "formats/gpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "base/run_state.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_state.h"
#include "support/test_session.h"

namespace tesk {
namespace {

// Lowest byte first, whatever the byte order of the machine: 0x0102 in 4 bytes becomes 02 01 00
// 00.
void put_le(std::string& out, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Copies the bytes instead of converting the number, so NaN and infinity also reach the file as
// they are.
uint64_t bits_of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return bits;
}

// One record as the layout wants it; the fields the reader ignores carry
// something other than what the writer puts there.
std::string gpl_record(double latitude, double longitude, int32_t time, int32_t status = 3, bool filler = false) {
    // The fields add up to 4 + 4 + 8 + 8 + 24 + 4 + 4 = 56 bytes, with the time at offset 48.
    std::string r;
    put_le(r, static_cast<uint32_t>(status), 4);
    put_le(r, filler ? 77 : 0, 4);
    put_le(r, bits_of(latitude), 8);
    put_le(r, bits_of(longitude), 8);
    for (int i = 0; i < 24; ++i) r.push_back(filler ? static_cast<char>(0xC1) : '\0');
    put_le(r, static_cast<uint32_t>(time), 4);
    put_le(r, filler ? 5 : 0, 4);
    return r;
}

class GplTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        // The test's name in both paths keeps tests that run at the same time from overwriting
        // each other's files.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        in_path_ = (std::filesystem::temp_directory_path() / ("tesk_gpl_in_" + name + ".gpl")).string();
        out_path_ = (std::filesystem::temp_directory_path() / ("tesk_gpl_out_" + name + ".gpl")).string();
    }
    void TearDown() override {
        reset_run_for_test();
        // Removing a file that was not created is no error, so tests that only write need no
        // special case.
        std::filesystem::remove(in_path_);
        std::filesystem::remove(out_path_);
    }

    std::string read(const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading.
        std::ofstream(in_path_, std::ios::binary) << bytes;
        run.input_path = in_path_;
        run.input_file = std::fopen(in_path_.c_str(), "rb");
        ::testing::internal::CaptureStderr();
        // The input dispatch frames every reader with the report of its skips.
        begin_skip_report();
        read_gpl(test_session());
        // Stands inside the capture so that a message about skipped records ends up in the
        // returned text.
        end_skip_report();
        std::string err = ::testing::internal::GetCapturedStderr();
        std::fclose(run.input_file);
        run.input_file = nullptr;
        return err;
    }

    // Returns the same empty string for an empty file and for one that cannot be opened, so a test
    // of empty output must also check that the file exists.
    std::string write() {
        run.current_output_name = out_path_;
        write_gpl(test_session());
        std::ifstream in(out_path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string in_path_, out_path_;
};

TEST_F(GplTest, RecordsBecomeTrackPointsInFileOrder) {
    // The first record has status 1 and filler in the ignored fields, yet must read like the
    // others. The 30 extra bytes are fewer than the 56 of a record and must not count as read.
    const std::string bytes = gpl_record(47.5, -122.25, 952437909, 1, true) + gpl_record(-33.5, 151.125, 952473599) +
                              gpl_record(0.03125, 7.75, 952473601) + std::string(30, '\x11');  // incomplete last record
    EXPECT_EQ(read(bytes), "");  // an incomplete last record ends reading silently
    ASSERT_EQ(stores.track_count, 3);
    EXPECT_EQ(stores.records_read, 3);

    decode_track_point(1, false);
    EXPECT_DOUBLE_EQ(current.latitude, 47.5);
    EXPECT_DOUBLE_EQ(current.longitude, -122.25);
    EXPECT_EQ(current.date_text, "Tue Mar 07 14:05:09 2000");
    EXPECT_EQ(track_record_letter(), 'N');  // the first point of a run starts a segment
    decode_track_point(2, false);
    EXPECT_DOUBLE_EQ(current.latitude, -33.5);
    EXPECT_DOUBLE_EQ(current.longitude, 151.125);
    EXPECT_EQ(current.date_text, "Tue Mar 07 23:59:59 2000");
    EXPECT_EQ(track_record_letter(), 'T');  // no segment breaks in this format
    decode_track_point(3, false);
    EXPECT_DOUBLE_EQ(current.latitude, 0.03125);
    EXPECT_EQ(current.date_text, "Wed Mar 08 00:00:01 2000");
    EXPECT_EQ(track_record_letter(), 'T');
}

TEST_F(GplTest, FileOf100BytesGivesOnePoint) {
    // Two records are 112 bytes; cutting to 100 leaves one whole record and 44 bytes of the
    // second. Time 0 is a real time here, not a missing one.
    read((gpl_record(1, 2, 0) + gpl_record(3, 4, 0)).substr(0, 100));
    EXPECT_EQ(stores.track_count, 1);
    decode_track_point(1, false);
    EXPECT_EQ(current.date_text, "Thu Jan 01 00:00:00 1970");
}

TEST_F(GplTest, RecordTimeIsUtcWhateverTheMachinesZone) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved_tz = saved ? saved : "";
    ::setenv("TZ", "EST5EDT", 1);
    ::tzset();
    read(gpl_record(47.5, -122.25, 952437909));
    // An unset TZ is restored as unset, since an empty value is a different setting. Local time in
    // EST5EDT would have given 09:05:09 instead of 14:05:09.
    if (saved) ::setenv("TZ", saved_tz.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
    decode_track_point(1, false);
    EXPECT_EQ(current.date_text, "Tue Mar 07 14:05:09 2000");
}

TEST_F(GplTest, RecordsWithoutAValidPositionAreSkippedWithAMessage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string bytes = gpl_record(nan, 1, 0) + gpl_record(1, inf, 0) + gpl_record(90.5, 1, 0) +
                              gpl_record(1, -180.25, 0) + gpl_record(1e300, 1e300, 0) +
                              // Text read as numbers: in range, but it would print as 0,0.
                              gpl_record(1e-77, 0, 0) +
                              // Zero bytes: no fix.
                              gpl_record(0, 0, 0) + gpl_record(-90, 180, 0);
    // Only the last of the eight records is kept: -90 and 180 are themselves valid, while 90.5 and
    // -180.25 lie just outside. The seven skips share one message.
    EXPECT_EQ(read(bytes), "File " + in_path_ + ": 7 records without a valid position skipped\n");
    ASSERT_EQ(stores.track_count, 1);
    decode_track_point(1, false);
    EXPECT_DOUBLE_EQ(current.latitude, -90);
    EXPECT_DOUBLE_EQ(current.longitude, 180);
}

TEST_F(GplTest, WritesOneRecordPerTrackPoint) {
    current.record_name = "N;0;;";
    current.latitude = -33.5;
    current.longitude = 151.125;
    current.date_text = "Sun Dec 31 00:00:00 1989";
    push_track();
    current.record_name = "T;0;;";
    current.latitude = 47.5;
    current.longitude = -122.25;
    current.date_text = "Tue Mar 07 14:05:09 2000";
    push_track();
    // Both records carry the default status 3 and zero filler, so the segment start marked by N
    // leaves no trace in the file.
    EXPECT_EQ(write(), gpl_record(-33.5, 151.125, 631065600) + gpl_record(47.5, -122.25, 952437909));
}

TEST_F(GplTest, EmptyTrackStoreGivesAnEmptyFile) {
    EXPECT_EQ(write(), "");
    EXPECT_TRUE(std::filesystem::exists(out_path_));
}

TEST_F(GplTest, RoundTripKeepsPositionsAndTimes) {
    // Positions whose degrees-and-minutes text is exact come back bit for bit.
    const std::string original = gpl_record(47.5, -122.25, 952437909) + gpl_record(-33.5, 151.125, 952473599) +
                                 gpl_record(0.03125, 7.75, 2147483647) + gpl_record(12.0, -0.5, 0);
    // The records use the default status and zero filler, the values the writer produces, or the
    // bytes could not match. The times cover both 0 and 2147483647, the largest a signed 32-bit
    // field holds.
    read(original);
    EXPECT_EQ(write(), original);
}

}  // namespace
}  // namespace tesk
