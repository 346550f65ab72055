/*
 * Runs the waypoint, route and trail downloads against a fake unit and checks both the requests
 * sent and what reaches the stores. Tests build a LowrUnitFixture, set the unit's limits in
 * lowr_state and install an answer callback, which the download then reaches through its commands.
 * The limits must be set before the download starts, since they bound the slots it asks for. The
 * last test bypasses the downloads and hands arbitrary bytes straight to dispatch_lowr_answer.
 */
#include "lowrance/lowrance_downloads.h"
#include "support/test_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "lowrance/lowrance_answers.h"
#include "lowrance/lowrance_exchange.h"
#include "lowrance/lowrance_link.h"
#include "lowrance/lowrance_unit_fixture.h"
#include "store/stores.h"

namespace tesk {
namespace {

// Builds the 30 data bytes of a waypoint answer, with multi-byte fields little-endian. The name
// has no length field, so a short one is padded with zeros to keep the time at offset 26, and a
// longer one is cut at thirteen bytes.
Bytes waypoint_data(uint16_t slot, bool present, const std::string& name) {
    Bytes d{0};
    append_le16(d, slot);
    d.push_back(present ? 1 : 0);
    d.push_back(0);
    append_le32(d, 5602673);
    append_le32(d, static_cast<uint32_t>(-13590916));
    for (std::size_t i = 0; i < 13; ++i) d.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    append_le32(d, 0);
    return d;
}

// Waypoints by slot; any other slot is empty.
std::optional<Bytes> waypoint_reply(const std::map<int, std::string>& names, const LowrCommandSeen& c) {
    const uint16_t slot = lowr_slot_of(c.data);
    const auto it = names.find(slot);
    return LowrUnitFixture::reply(kGetLowrWPT, waypoint_data(slot, it != names.end(), it == names.end() ? "" : it->second));
}

TEST(LowrDownloads, WaypointRangeIsCutToTheUnitsSlots) {
    struct Case {
        long first, last;
        std::vector<int> slots;
    };
    // Range numbers count from 1 and slots from 0, so 5 to 10 asks for slots 4 to 9. With 12 slots
    // the last is 11, which cuts 11 to 9999 down to slots 10 and 11.
    const Case cases[] = {
        {5, 10, {4, 5, 6, 7, 8, 9}},
        {11, 9999, {10, 11}},
        {0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // LWRW: every slot
    };
    for (const Case& c : cases) {
        LowrUnitFixture unit;
        lowr_state.id.waypoint_count = 12;
        unit.answer = [](const LowrCommandSeen& cmd) { return waypoint_reply({{5, "FIVE"}, {11, "LAST"}}, cmd); };
        testing::internal::CaptureStderr();
        lowr_download_waypoints(test_session(), c.first, c.last);
        testing::internal::GetCapturedStderr();
        std::vector<int> asked;
        for (const auto& cmd : unit.commands) asked.push_back(lowr_slot_of(cmd.data));
        EXPECT_EQ(asked, c.slots) << c.first << "," << c.last;
    }
}

// Route slot 0 lists waypoint slots 3, 5 and 7, of which 5 is empty; route slot 1 lists none. The
// download fetches the waypoint behind each point as well, so the callback answers both commands.
TEST(LowrDownloads, RoutePointsAreStoredTwiceAndEmptySlotsSkipped) {
    LowrUnitFixture unit;
    lowr_state.id.route_count = 2;
    unit.answer = [](const LowrCommandSeen& c) -> std::optional<Bytes> {
        if (c.code == kGetLowrWPT) return waypoint_reply({{3, "A"}, {7, "B"}}, c);
        Bytes d{0};
        append_le16(d, lowr_slot_of(c.data));
        const std::vector<uint16_t> points = lowr_slot_of(c.data) == 0 ? std::vector<uint16_t>{3, 5, 7}
                                                                       : std::vector<uint16_t>{};
        d.push_back(static_cast<uint8_t>(points.size()));
        const char name[13] = "TRIP";
        d.insert(d.end(), name, name + 13);
        for (uint16_t p : points) append_le16(d, p);
        return LowrUnitFixture::reply(kGetLowrRoute, d);
    };
    testing::internal::CaptureStderr();
    lowr_download_routes(current, stores);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\nRoute 1 point 2 names the empty waypoint slot 5; skipped\n"), std::string::npos) << err;
    EXPECT_EQ(stores.waypoint_count(), 2);
    ASSERT_FALSE(stores.routes.point(1, 1).empty());
    // The number 30003 is 30000 plus slot 3. Only the first point of the route carries the route
    // name; the second point and the plain waypoint record do not. Slot 7 was third in the list
    // but is stored as point 2, since a skipped point leaves no gap.
    EXPECT_EQ(stores.routes.point(1, 1).rfind("W;30003;A;;TRIP;Wed", 0), 0u) << stores.routes.point(1, 1);
    EXPECT_EQ(stores.routes.point(1, 2).rfind("W;30007;B;;Wed", 0), 0u) << stores.routes.point(1, 2);
    EXPECT_TRUE(stores.routes.point(1, 3).empty());
    EXPECT_EQ(stores.waypoint(1).rfind("W;30003;A;;Wed", 0), 0u) << stores.waypoint(1);
    EXPECT_TRUE(stores.routes.point(2, 1).empty());
}

// Receiver memory holding one trail buffer at 0x1000 of 52 bytes: eight ring
// slots at 0x1010-0x102F and the checksum slot at 0x1030.
struct TrailMemory {
    std::map<uint32_t, uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint16_t>> reads;
    // Trail memory is big-endian, while the address and count in a command are little-endian.
    void be32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    std::optional<Bytes> answer(const LowrCommandSeen& c) {
        if (c.code == kGetPlotTrailPointer) {
            Bytes d{0, 0};
            append_le32(d, 0x1000);
            append_le16(d, 52);
            return LowrUnitFixture::reply(c.code, d);
        }
        const uint32_t address = get_le32(c.data.data());
        const uint16_t count = get_le16(c.data.data() + 4);
        reads.emplace_back(address, count);
        Bytes d{0};
        for (uint16_t i = 0; i < count; ++i) d.push_back(bytes[address + i]);
        return LowrUnitFixture::reply(c.code, d);
    }
};

// A delta takes four bytes, so the first one at 0x1028 is slot 6 and the end at 0x1018 lies just
// past slot 1. The download reads 8 bytes up to the end of the ring, then 8 from its start at
// 0x1010. The checksum slot directly follows slot 7, so a first read four bytes too long would
// take it in as a delta.
TEST(LowrDownloads, WrappedTrailRingIsReadInTwoPiecesSkippingTheChecksumSlot) {
    LowrUnitFixture unit;
    TrailMemory memory;
    memory.be32(0x1000, 1000);  // origin
    memory.be32(0x1004, 2000);
    memory.be32(0x1008, 0x1028);  // first delta in ring slot 6
    memory.be32(0x100C, 0x1018);  // end: the ring wrapped, two deltas after the head
    const std::pair<uint32_t, std::pair<int16_t, int16_t>> deltas[] = {
        {0x1028, {1, -1}}, {0x102C, {2, -2}}, {0x1010, {3, -3}}, {0x1014, {4, -4}}};
    for (const auto& [at, d] : deltas) {
        // Each half goes through uint16_t before it is widened; otherwise the sign bits of a
        // negative easting would overwrite the northing. The pair 1, -1 becomes 0x0001FFFF.
        memory.be32(at, static_cast<uint32_t>(static_cast<uint16_t>(d.first)) << 16 | static_cast<uint16_t>(d.second));
    }
    memory.be32(0x1030, 0x7FFF7FFF);  // checksum slot: never a delta
    unit.answer = [&](const LowrCommandSeen& c) { return memory.answer(c); };
    testing::internal::CaptureStderr();
    lowr_download_trail(current, stores, 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(memory.reads, (std::vector<std::pair<uint32_t, uint16_t>>{{0x1000, 16}, {0x1028, 8}, {0x1010, 8}}));
    // Four deltas give five points, because the origin is stored as a point of its own.
    ASSERT_EQ(stores.tracks.size(), 5u);
    EXPECT_EQ(stores.tracks[0].rfind("N;10000;;!", 0), 0u) << stores.tracks[0];
    // Running sums: 1000+1+2+3+4 = 1010 northing, 2000-10 easting.
    EXPECT_EQ(lowr_state.running_northing, 1010);
    EXPECT_EQ(lowr_state.running_easting, 1990);
}

// With protocol version 1 the trail comes as a header with origin and delta count, then as blocks
// of deltas. The download asks for at most 40 at a time, so 80 deltas take two requests, and a
// last one asks for 0.
TEST(LowrDownloads, BlockTrailOfEightyDeltasTakesThreeRequests) {
    LowrUnitFixture unit;
    lowr_state.id.protocol_version = 1;
    int handed = 0;
    std::vector<int> asked;
    unit.answer = [&](const LowrCommandSeen& c) -> std::optional<Bytes> {
        Bytes d{0, 0};
        if (c.code == kGetLowrTrack) {
            append_le32(d, 0);
            append_le32(d, 0);
            append_le16(d, 80);
            return LowrUnitFixture::reply(c.code, d);
        }
        const int count = get_le16(c.data.data() + 1);
        asked.push_back(count);
        append_le16(d, static_cast<uint16_t>(count));
        for (int i = 0; i < count; ++i, ++handed) {
            append_le16(d, 1);
            append_le16(d, static_cast<uint16_t>(-1));
        }
        return LowrUnitFixture::reply(c.code, d);
    };
    testing::internal::CaptureStderr();
    lowr_download_trail(current, stores, 2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(asked, (std::vector<int>{40, 40, 0}));
    EXPECT_EQ(unit.commands[0].data, Bytes{1});  // trail 2 is asked for as 1
    EXPECT_EQ(stores.tracks.size(), 81u);
    EXPECT_EQ(lowr_state.running_northing, 80);
    EXPECT_EQ(lowr_state.running_easting, -80);
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// Every answer handler meets answers of every length up to well past its
// record, with arbitrary bytes: none may read past the answer (the sanitizer
// build checks) or end the run.
TEST(LowrAnswers, ArbitraryAnswersOfAnyLengthAreHandled) {
    const uint16_t codes[] = {kGetLowrMem,   kGetLowrWPT,     kGetLowrRoute, kGetPlotTrailPointer, kGetNumOfIcons,
                              kGetLowrIcons, kGetLowrID,      kGetLowrTrack, kGetLowrTrackDeltas,  kGetLowrDispParams,
                              0x010A,        kGetLowrIDLogin, 0x7FFF};
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failure repeats on the next run. The
    // byte is taken from bit 16 upward because the low bits of such a generator have short
    // periods.
    auto next_byte = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (const uint16_t code : codes) {
        // Every length up to 48 is tried, which covers the ends of the 26-byte and 30-byte
        // records; steps of 19 then lead to 200.
        for (std::size_t size = 0; size <= 200; size += size < 48 ? 1 : 19) {
            LowrUnitFixture unit;
            // Route points are fetched from the same arbitrary unit, which
            // names the slot asked for.
            unit.answer = [&](const LowrCommandSeen& c) -> std::optional<Bytes> {
                Bytes d(next_byte() % 40);
                for (auto& b : d) b = next_byte();
                for (std::size_t i = 0; i < 2 && i + 1 < d.size(); ++i) d[i + 1] = c.data[i];
                return LowrUnitFixture::reply(c.code, d);
            };
            stores.route_number = 1;
            Bytes data(size);
            for (auto& b : data) b = next_byte();
            testing::internal::CaptureStderr();
            // No command was sent here, so the last frame's code is set by hand to the one the
            // answer belongs to.
            lowr_link.last_frame.code = code;
            const int exit_code = exit_code_of([&] { dispatch_lowr_answer(current, stores, static_cast<uint16_t>(code | kLowrAnswerBit), data); });
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(exit_code, -1) << code << " " << size << ": " << err;
        }
    }
}

}  // namespace
}  // namespace tesk
