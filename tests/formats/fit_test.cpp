#include "formats/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "formats/fit_bytes.h"
#include "formats/fit_decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"
#include "text/decode.h"

namespace tesk {
namespace {

using namespace fit_test;

constexpr uint32_t kT0 = 1000000000;  // FIT seconds: 2021-09-08 01:46:40 UTC

// A track point as the store gives it back.
struct Stored {
    double latitude, longitude;
    std::string date_text;
    bool has_altitude;
    double altitude;
    bool segment_start;
};

class FitTest : public FormatFileTest {
protected:
    std::string read_bytes(const std::string& bytes) {
        settings.salvage = true;  // a damaged input would end the run
        write_file("in.fit", bytes);
        return stderr_of([&] { read_input("in.fit"); });
    }
    static std::vector<Stored> track() {
        std::vector<Stored> points;
        for (long long i = 1; i <= stores.track_count; ++i) {
            decode_track_point(current, stores, i, false);
            points.push_back({current.latitude, current.longitude, current.date_text, current.altitude_known,
                              current.altitude, current.segment_start});
        }
        return points;
    }
};

// A record definition: timestamp, position, altitude (scale 5, offset 500).
FitBytes& define_record(FitBytes& f, uint8_t local = 0, bool big_endian = false,
                        const std::vector<uint8_t>& dev = {}) {
    return f.define(local, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}, {2, 2, kUint16}}, big_endian,
                    dev);
}
FitBytes& record(FitBytes& f, uint32_t time, double lat, double lon, double metres, uint8_t local = 0,
                 bool big_endian = false) {
    return f.data(local)
        .value(time, 4, big_endian)
        .value(semicircles(lat), 4, big_endian)
        .value(semicircles(lon), 4, big_endian)
        .value(static_cast<uint16_t>((metres + 500) * 5), 2, big_endian);
}
FitBytes activity_start() {
    FitBytes f;
    f.define(1, 0, {{0, 1, kEnum}, {4, 4, kUint32}}).data(1).value(kFitFileActivity, 1).value(kT0, 4);
    return f;
}

TEST(FitCrcTest, MatchesTheCheckValueOfTheFormat) {
    // CRC-16/ARC of "123456789" is 0xBB3D; a file followed by its CRC sums to 0.
    EXPECT_EQ(fit_crc16(0, "123456789", 9), 0xBB3D);
    const std::string file = FitBytes().raw("abc").file();
    EXPECT_EQ(fit_crc16(0, file.data(), file.size()), 0);
    // Carried on over pieces of any length, the CRC is that of the whole.
    std::string bytes;
    for (int i = 0; i < 64; ++i) bytes += static_cast<char>(i * 37 + 11);
    const uint16_t whole = fit_crc16(0, bytes.data(), bytes.size());
    for (std::size_t piece = 1; piece <= 9; ++piece) {
        uint16_t crc = 0;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            crc = fit_crc16(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(crc, whole) << piece;
    }
}

// Each base type in each byte order: its value (signed where the type is),
// its invalid marker read as no value, only the first element of an array,
// and a field's scale and offset applied. The one-to-four-byte integers of
// the common byte order are read by a path of their own.
TEST(FitDecodeTest, EveryBaseTypeInEitherByteOrder) {
    struct Case {
        uint8_t base;
        int element, size;  // bytes of one element and of the field
        uint64_t raw;  // the first element; the rest of the field is 0xAB bytes
        bool present;
        double value;
    };
    const uint64_t f32_1_5 = 0x3FC00000, f64_2_25 = 0x4002000000000000ull;
    const Case cases[] = {
        {0x00, 1, 1, 7, true, 7},
        {0x00, 1, 1, 0xFF, false, 0},
        {0x01, 1, 1, 0x80, true, -128},
        {0x01, 1, 1, 0x7F, false, 0},
        {0x02, 1, 1, 150, true, 150},
        {0x02, 1, 1, 0xFF, false, 0},
        {0x0A, 1, 1, 0, false, 0},
        {0x0A, 1, 1, 5, true, 5},
        {0x0D, 1, 1, 0xFF, false, 0},
        {0x83, 2, 2, 0xFFFE, true, -2},
        {0x83, 2, 2, 0x7FFF, false, 0},
        {0x84, 2, 2, 0x1234, true, 4660},
        {0x84, 2, 2, 0xFFFF, false, 0},
        {0x8B, 2, 2, 0, false, 0},
        {0x85, 4, 4, 0xFFFFFFFB, true, -5},
        {0x85, 4, 4, 0x7FFFFFFF, false, 0},
        {0x86, 4, 4, 70000, true, 70000},
        {0x86, 4, 4, 0xFFFFFFFF, false, 0},
        {0x8C, 4, 4, 0, false, 0},
        {0x8C, 4, 4, 4294967294ull, true, 4294967294.0},
        {0x88, 4, 4, f32_1_5, true, 1.5},
        {0x88, 4, 4, 0xFFFFFFFF, false, 0},
        {0x89, 8, 8, f64_2_25, true, 2.25},
        {0x8E, 8, 8, 0xFFFFFFFFFFFFFFF9ull, true, -7},
        {0x8F, 8, 8, 9, true, 9},
        {0x90, 8, 8, 0, false, 0},
        // Arrays: the first element only.
        {0x84, 2, 6, 300, true, 300},
        {0x02, 1, 3, 0xFF, false, 0},
    };
    for (const bool big_endian : {false, true}) {
        for (const Case& c : cases) {
            // Heart rate (field 3) takes the value as it is, altitude (field
            // 2) as raw / 5 - 500.
            for (const uint8_t number : {3, 2}) {
                FitBytes f;
                f.define(0, 20, {{number, static_cast<uint8_t>(c.size), c.base}}, big_endian);
                f.data(0).value(c.raw, c.element, big_endian);
                for (int i = c.element; i < c.size; ++i) f.value(0xAB, 1);
                const std::string bytes = f.file();
                std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
                ASSERT_NE(file, nullptr);
                auto decoder = std::make_unique<FitDecoder>(file);
                FitMessage m;
                ASSERT_EQ(decoder->next(m), FitStatus::message);
                const FitKey key = number == 3 ? FitKey::heart_rate : FitKey::altitude;
                SCOPED_TRACE(testing::Message() << "base 0x" << std::hex << int{c.base} << std::dec << " size "
                                                << c.size << (big_endian ? " big-endian" : "") << " field "
                                                << int{number});
                EXPECT_EQ(m.has(key), c.present);
                if (c.present && m.has(key)) {
                    EXPECT_EQ(m.get(key), number == 3 ? c.value : c.value / 5 - 500);
                }
                EXPECT_EQ(decoder->next(m), FitStatus::end);
                std::fclose(file);
            }
        }
    }
}

TEST_F(FitTest, RecordsOfBothByteOrdersWithCompressedTimesAndDeveloperFields) {
    FitBytes f = activity_start();
    define_record(f);
    record(f, kT0, 47.5, -122.25, 100);
    // A timer stop starts a new segment at the next record.
    f.define(2, 21, {{253, 4, kUint32}, {0, 1, kEnum}, {1, 1, kEnum}})
        .data(2)
        .value(kT0 + 5, 4)
        .value(kFitEventTimer, 1)
        .value(kFitEventStop, 1);
    // Local type 3 again as a big-endian record with two developer bytes.
    define_record(f, 3, true, {2});
    record(f, kT0 + 10, -33.5, 151.25, -20.4, 3, true).value(0xBEEF, 2);
    // A compressed header: its time is the last one's with the low five bits
    // replaced, one step of 32 seconds on when the offset is smaller.
    f.define(0, 20, {{0, 4, kSint32}, {1, 4, kSint32}});
    f.compressed(0, 3).value(semicircles(10), 4).value(semicircles(20), 4);
    // Found by its header too: the name has no extension.
    write_file("activity", f.file(false));
    settings.salvage = true;
    const std::string errors = stderr_of([&] { read_input("activity"); });
    EXPECT_EQ(errors, "");
    const auto points = track();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_NEAR(points[0].latitude, 47.5, 1e-7);
    EXPECT_NEAR(points[0].longitude, -122.25, 1e-7);
    EXPECT_EQ(points[0].date_text, "Wed Sep 08 01:46:40 2021");
    EXPECT_TRUE(points[0].has_altitude);
    EXPECT_DOUBLE_EQ(points[0].altitude, 100);
    EXPECT_TRUE(points[0].segment_start);

    EXPECT_NEAR(points[1].latitude, -33.5, 1e-7);
    EXPECT_NEAR(points[1].longitude, 151.25, 1e-7);
    EXPECT_EQ(points[1].date_text, "Wed Sep 08 01:46:50 2021");
    EXPECT_DOUBLE_EQ(points[1].altitude, -20.4);
    EXPECT_TRUE(points[1].segment_start);

    // kT0 + 10 ends in 01010 (binary); offset 3 is below 10: the next 32.
    EXPECT_EQ(points[2].date_text, "Wed Sep 08 01:47:15 2021");
    EXPECT_FALSE(points[2].has_altitude);
    EXPECT_FALSE(points[2].segment_start);
    EXPECT_EQ(run.input_failure, 0);
}

TEST_F(FitTest, InvalidMarkersMeanNotPresent) {
    FitBytes f = activity_start();
    define_record(f);
    f.data(0).value(kT0, 4).value(0x7FFFFFFF, 4).value(0x7FFFFFFF, 4).value(0xFFFF, 2);  // no fix yet
    f.data(0).value(0xFFFFFFFF, 4).value(semicircles(1), 4).value(semicircles(2), 4).value(0xFFFF, 2);
    EXPECT_EQ(read_bytes(f.file()), "");
    const auto points = track();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_FALSE(points[0].has_altitude);
    EXPECT_EQ(points[0].date_text, current.date_text);  // no time of its own: the file's
}

// A record keeps only what it gives: the measured values, time and track
// name of the record before do not carry over to one without them.
TEST_F(FitTest, ValuesOfARecordDoNotCarryOverToTheNext) {
    FitBytes f = activity_start();
    f.define(0, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}, {3, 1, kUint8}, {5, 4, kUint32}});
    f.data(0).value(kT0, 4).value(semicircles(1), 4).value(semicircles(2), 4).value(150, 1).value(12345, 4);
    f.data(0).value(0xFFFFFFFF, 4).value(semicircles(1.5), 4).value(semicircles(2.5), 4).value(0xFF, 1).value(0xFFFFFFFF, 4);
    EXPECT_EQ(read_bytes(f.file()), "");
    ASSERT_EQ(stores.track_count, 2);
    decode_track_point(current, stores, 1, false);
    EXPECT_EQ(current.extras.heart_rate, 150);
    EXPECT_DOUBLE_EQ(current.extras.distance, 123.45);
    EXPECT_TRUE(current.extras.new_track);
    const std::string first_date = current.date_text;
    decode_track_point(current, stores, 2, false);
    EXPECT_TRUE(std::isnan(current.extras.heart_rate));
    EXPECT_TRUE(std::isnan(current.extras.distance));
    EXPECT_FALSE(current.extras.new_track);
    EXPECT_EQ(current.extras.group_name, "");
    EXPECT_NE(current.date_text, first_date);
}

TEST_F(FitTest, FieldsOfUnknownTypesOrOddSizesArePassedOver) {
    FitBytes f = activity_start();
    // Base type 31 does not exist; a 3-byte sint32 is no whole element; a
    // 255-byte field of an unknown message; each is passed over by its size.
    f.define(0, 20, {{0, 4, kSint32}, {1, 4, kSint32}, {2, 2, 31}, {253, 3, kUint32}, {77, 255, kUint8}});
    f.data(0).value(semicircles(1), 4).value(semicircles(2), 4).value(7, 2).value(kT0, 3).raw(std::string(255, 'x'));
    f.define(1, 65000, {{0, 255, kString}, {1, 255, kString}}).data(1).raw(std::string(510, 'y'));
    EXPECT_EQ(read_bytes(f.file()), "");
    const auto points = track();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NEAR(points[0].latitude, 1, 1e-7);
    EXPECT_FALSE(points[0].has_altitude);
}

TEST_F(FitTest, ABadCrcIsReportedAndWhatWasReadIsKept) {
    FitBytes f = activity_start();
    define_record(f);
    record(f, kT0, 1, 2, 3);
    const std::string errors = read_bytes(f.file(true, false));
    EXPECT_NE(errors.find("is damaged: its CRC is 0x"), std::string::npos) << errors;
    EXPECT_EQ(stores.track_count, 1);
    EXPECT_EQ(run.input_failure, kExitBadInput);
}

// Damaged files: each gives its message, keeps the points before the damage
// and marks the input damaged, never reading past what the file holds.
TEST_F(FitTest, DamagedFilesAreReportedWithThePointsBeforeTheDamage) {
    FitBytes base = activity_start();
    define_record(base);
    record(base, kT0, 1, 2, 3);
    const std::string good = base.file();

    std::string huge_size = good;
    huge_size[4] = huge_size[5] = huge_size[6] = huge_size[7] = '\xFF';
    FitBytes undefined = base;
    undefined.data(9).value(0, 4);
    FitBytes byte_order = base;
    byte_order.raw(std::string("\x45\x00\x02\x14\x00\x00", 6));
    FitBytes past_end = base;
    past_end.data(0).value(kT0, 2);  // a record of 14 bytes with 2 left
    std::string not_fit = good;
    not_fit[0] = 60;
    std::string header_crc = good;
    header_crc[12] ^= 1;
    std::string no_size = good.substr(0, good.size() - 2);  // no CRC either
    no_size[4] = no_size[5] = no_size[6] = no_size[7] = 0;
    no_size[12] = no_size[13] = 0;  // nor a header CRC

    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
        long long points;
    };
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 9), "cut short after 1 messages", 0},
        {"size beyond the file", huge_size, "cut short after 2 messages", 1},
        {"undefined local type", undefined.file(), "local type 9 comes before its definition", 1},
        {"byte order 2", byte_order.file(), "gives byte order 2", 1},
        {"message past the data", past_end.file(), "runs past the end of the data", 1},
        {"header size 60", not_fit, "header size is 60 bytes", 0},
        {"empty", "", "it is empty", 0},
        {"no CRC", good.substr(0, good.size() - 2), "cut short before its CRC", 1},
        {"wrong header CRC", header_crc, "the header CRC is 0x", 1},
        {"no data size", no_size, "gives no data size", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_run_for_test();
        const std::string errors = read_bytes(c.bytes);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(stores.track_count, c.points);
        EXPECT_EQ(run.input_failure, kExitBadInput);
    }
}

TEST_F(FitTest, AHeaderCrcOfZeroIsNoneComputed) {
    FitBytes f = activity_start();
    define_record(f);
    record(f, kT0, 1, 2, 3);
    std::string bytes = f.file();
    bytes[12] = bytes[13] = 0;
    const uint16_t crc = fit_crc16(0, bytes.data(), bytes.size() - 2);
    bytes[bytes.size() - 2] = static_cast<char>(crc);
    bytes[bytes.size() - 1] = static_cast<char>(crc >> 8);
    EXPECT_EQ(read_bytes(bytes), "");
    EXPECT_EQ(run.input_failure, 0);
    EXPECT_EQ(stores.track_count, 1);
}

TEST_F(FitTest, ChainedFilesAreReadOneAfterTheOther) {
    FitBytes first = activity_start();
    define_record(first);
    record(first, kT0, 1, 2, 3);
    FitBytes second;
    // The second file defines its own local types: local 0 means another thing.
    second.define(0, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}});
    second.data(0).value(kT0 + 60, 4).value(semicircles(5), 4).value(semicircles(6), 4);
    const std::string errors = read_bytes(first.file() + second.file(false) + std::string(5, '\0'));
    EXPECT_NE(errors.find("no FIT file and were not read"), std::string::npos) << errors;
    EXPECT_EQ(run.input_failure, 0);
    ASSERT_EQ(track().size(), 2u);
    EXPECT_NEAR(track()[1].latitude, 5, 1e-7);
    EXPECT_EQ(track()[1].date_text, "Wed Sep 08 01:47:40 2021");
}

TEST_F(FitTest, ShortCourseIsARouteNamedByItsCoursePoints) {
    FitBytes f;
    f.define(0, 0, {{0, 1, kEnum}}).data(0).value(kFitFileCourse, 1);
    f.define(1, 31, {{5, 16, kString}}).data(1).text("Lake loop", 16);
    define_record(f, 2);
    record(f, kT0, 10, 20, 0, 2);
    record(f, kT0 + 60, 10.01, 20.01, 0, 2);
    record(f, kT0 + 120, 10.02, 20.0, 0, 2);
    f.define(3, 32, {{1, 4, kUint32}, {2, 4, kSint32}, {3, 4, kSint32}, {6, 16, kString}});
    f.data(3).value(kT0 + 60, 4).value(semicircles(10.01), 4).value(semicircles(20.01), 4).text("BRIDGE", 16);
    EXPECT_EQ(read_bytes(f.file()), "");
    EXPECT_EQ(stores.track_count, 0);
    ASSERT_EQ(stores.waypoint_count(), 4);  // the course point and the three route points
    ASSERT_NE(stores.routes.find(1), nullptr);
    const StoredRoute& route = *stores.routes.find(1);
    ASSERT_FALSE(route.point(3).empty());
    EXPECT_TRUE(route.point(4).empty());
    EXPECT_NE(route.point(1).find("Lake loop"), std::string::npos) << route.point(1);
    EXPECT_NE(route.point(2).find(";BRIDGE;"), std::string::npos) << route.point(2);
}

TEST_F(FitTest, DeviceClockTimesTakeTheTimestampCorrelation) {
    FitBytes f = activity_start();
    f.define(2, 162, {{253, 4, kUint32}, {1, 4, kUint32}}).data(2).value(kT0 + 100, 4).value(100, 4);
    define_record(f);
    record(f, 130, 1, 2, 3);  // 30 s after the correlation
    EXPECT_EQ(read_bytes(f.file()), "");
    ASSERT_EQ(track().size(), 1u);
    EXPECT_EQ(track()[0].date_text, "Wed Sep 08 01:48:50 2021");
}

TEST_F(FitTest, CourseWrittenFromARouteReadsBackWithValidCrcs) {
    const std::string names[] = {"START", "MID", "END"};
    for (int i = 0; i < 3; ++i) {
        set_point(names[i].c_str(), "", 47.5 + i * 0.01, -122.25 - i * 0.01, "Fri May 01 10:00:00 2020");
        current.date_text[18] = static_cast<char>('0' + i);
        set_altitude(current, 100 + i);
        current.route_name = "Loop";
        stores.route_number = 1;
        push_route(current, stores);
    }
    write_output("course.fit", write_fit);
    const std::string bytes = read_file("course.fit");
    ASSERT_GT(bytes.size(), 14u);
    EXPECT_EQ(fit_crc16(0, bytes.data(), 12), static_cast<uint8_t>(bytes[12]) | static_cast<uint8_t>(bytes[13]) << 8);
    EXPECT_EQ(fit_crc16(0, bytes.data(), bytes.size()), 0);

    reset_run_for_test();
    EXPECT_EQ(read_bytes(bytes), "");
    EXPECT_EQ(run.input_failure, 0);
    EXPECT_EQ(stores.track_count, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string& point = stores.routes.point(1, i + 1);
        decode_record(current, stores, 0, i == 0 ? DecodeKind::first_route_point : DecodeKind::route_point,
                      DecodeShift::none, &point);
        EXPECT_EQ(current.ident.substr(0, names[i].size()), names[i]);
        EXPECT_NEAR(current.latitude, 47.5 + i * 0.01, 1e-7);
        EXPECT_NEAR(current.longitude, -122.25 - i * 0.01, 1e-7);
        EXPECT_EQ(current.date_text, std::string("Fri May 01 10:00:0") + static_cast<char>('0' + i) + " 2020");
    }
}

}  // namespace
}  // namespace tesk
