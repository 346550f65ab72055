/*
 * Plays stored text records through the upload functions against a unit held in memory, then
 * checks the command frames that unit received and the messages on stderr. Each case builds the
 * fixture first, because its constructor resets the run state; the unit's limits, the settings and
 * the records are set after that. The unit must be given its answers before the upload starts,
 * since it stays silent otherwise. Frames are then read back from the fixture's command list in
 * order of arrival. In the route tests the waypoints go first, because routes refer to waypoints
 * by the slots they were sent to.
 */
#include "lowrance/lowrance_upload.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/settings.h"
#include "lowrance/lowrance_answers.h"
#include "lowrance/lowrance_coords.h"
#include "lowrance/lowrance_unit_fixture.h"
#include "store/cleaning.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_session.h"
#include "text/text_reader.h"

namespace tesk {
namespace {

// The unit gives this as the address of its trail buffer. Subtracting it from the address of a
// memory write gives the offset that the cases list.
constexpr uint32_t kTrailAddress = 0x00123400;

// A unit that answers every command: the trail pointer with the buffer
// given, everything else without data.
void answer_everything(LowrUnitFixture& unit, uint16_t buffer_size) {
    // The size is captured by value because the function object is called long after this helper
    // has returned.
    unit.answer = [buffer_size](const LowrCommandSeen& c) {
        Bytes d;
        if (c.code == kGetPlotTrailPointer) {
            // The address starts at byte 2 of the answer and the buffer size at byte 6, hence the
            // two leading zero bytes.
            d = {0, 0};
            append_le32(d, kTrailAddress);
            append_le16(d, buffer_size);
        }
        // With no data the reply is a bare header, which still counts as an answer. An empty
        // optional would mean silence.
        return std::optional<Bytes>(LowrUnitFixture::reply(c.code, d));
    };
}

// Names rise with the index, so stored order and name order agree. Minutes repeat after 60
// waypoints, but the names stay distinct.
void store_waypoints(int count) {
    for (int i = 0; i < count; ++i) {
        char line[120];
        std::snprintf(line, sizeof line, "W  WP%04d          N45 %02d.0000 W122 30.0000 Wed May 28 19:44:04 1997", i,
                      i % 60);
        store_line(current, stores, line, PositionShift::none);
    }
}

// One stored track of `points` points heading north-east in steps of
// about 100 m.
void store_track(int points) {
    store_line(current, stores, "N  New Track Start", PositionShift::none);
    for (int i = 0; i < points; ++i) {
        char line[120];
        // A step of 0.05 minutes is small enough for each leg to fit one delta, so n points make n
        // - 1 deltas. The block sizes expected below depend on that.
        std::snprintf(line, sizeof line, "T  N47 %07.4f W122 %07.4f Sat Jun 14 09:20:00 2003", 10 + 0.05 * i,
                      20 - 0.05 * i);
        store_line(current, stores, line, PositionShift::none);
    }
}

// Words inside the trail buffer are big-endian, unlike the address in front of each memory write.
// The casts come before the shifts so that a high byte of 0x80 or more does not overflow a signed
// int.
uint32_t be32(const Bytes& d, std::size_t at) {
    return static_cast<uint32_t>(d[at]) << 24 | static_cast<uint32_t>(d[at + 1]) << 16 |
           static_cast<uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

// Keeps the order of arrival, so callers can compare block sequences and index the result.
std::vector<LowrCommandSeen> commands_of(const LowrUnitFixture& unit, uint16_t code) {
    std::vector<LowrCommandSeen> out;
    for (const auto& c : unit.commands)
        if (c.code == code) out.push_back(c);
    return out;
}

// The expected count is the larger of the two jumps divided by 32767, rounded up and at least 1.
// For 100000 that is 3.05, so 4 deltas; for -70000 and 65534 the northing decides with 2.14, so 3.
// A jump of -32768 already needs two, as the limit is the same in both directions.
TEST(LowrUploadDeltas, JumpsBeyondSixteenBitsAreSplitAlongTheLine) {
    struct Case {
        int32_t dy, dx;
        std::size_t deltas;
    };
    const Case cases[] = {
        {0, 0, 1},           {120, -75, 1},         {32767, -32767, 1},    {32768, 0, 2},
        {-32768, 10, 2},     {100000, -3, 4},       {-70000, 65534, 3},    {2000000000, -2000000000, 61038},
    };
    for (const Case& c : cases) {
        std::vector<LowrDelta> out;
        // The start lies on the opposite side of zero from the largest jump, so the end points,
        // 1000000000 and -1000000000, still fit in 32 bits.
        const int32_t y0 = -1000000000, x0 = 1000000000;
        append_lowr_deltas(y0, x0, static_cast<int32_t>(y0 + c.dy), static_cast<int32_t>(x0 + c.dx), out);
        EXPECT_EQ(out.size(), c.deltas) << c.dy << "," << c.dx;
        int64_t sy = 0, sx = 0;
        for (const LowrDelta& d : out) {
            sy += d.northing;
            sx += d.easting;
            EXPECT_LE(std::abs(static_cast<int>(d.northing)), 32767);
            EXPECT_LE(std::abs(static_cast<int>(d.easting)), 32767);
        }
        // Each point is reached by adding up deltas, so a rounding error left in one split would
        // shift the rest of the track. The sums must match exactly.
        EXPECT_EQ(sy, c.dy);
        EXPECT_EQ(sx, c.dx);
    }
}

// The memory writes of one trail upload, as (offset from the buffer, bytes
// written after the address).
TEST(LowrUploadTrails, MemoryWritesFillTheBufferAndEndInTheChecksum) {
    // The defaulted comparison lets the whole list be compared at once, which checks the number
    // and order of the writes as well as their sizes.
    struct Write {
        uint32_t offset;
        std::size_t bytes;
        bool operator==(const Write&) const = default;
    };
    // The buffer size is in bytes: 16 for the head, then slots of 4. A size of 336 gives 80 slots
    // and room for 79 deltas. Writes carry at most 160 bytes, or 40 slots. With 10 points and 416
    // bytes, 9 deltas take 36 bytes and end at 52; the remaining 364 bytes go as 160, 160 and 44.
    struct Case {
        int points;
        uint16_t buffer;
        std::vector<Write> writes;
        bool cut;
    };
    const Case cases[] = {
        // 80 slots, the last for the checksum: 49 deltas (40 + 9), 30 zero slots.
        {50, 336, {{0, 16}, {16, 160}, {176, 36}, {212, 124}}, false},
        // maxd + 1 points fill every delta slot: the final block is the checksum alone.
        {80, 336, {{0, 16}, {16, 160}, {176, 156}, {332, 4}}, false},
        {500, 336, {{0, 16}, {16, 160}, {176, 156}, {332, 4}}, true},
        // One full block and no partial one.
        {41, 336, {{0, 16}, {16, 160}, {176, 160}}, false},
        // Clearing blocks before the final one.
        {10, 416, {{0, 16}, {16, 36}, {52, 160}, {212, 160}, {372, 44}}, false},
        {2, 56, {{0, 16}, {16, 4}, {20, 36}}, false},
        {1, 336, {}, false},
    };
    for (const Case& c : cases) {
        LowrUnitFixture unit;
        // No protocol version is set here, and the trail goes out as memory writes. The test of
        // delta blocks sets version 1 and expects separate origin and delta commands.
        lowr_state.id.plot_trail_count = 1;
        store_track(c.points);
        answer_everything(unit, c.buffer);
        testing::internal::CaptureStderr();
        lowr_upload_trails(current, stores, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("Too many plot points. Sending the first 80 points.\n") != std::string::npos, c.cut) << err;

        const auto writes = commands_of(unit, kSendLowrMem);
        std::vector<Write> seen;
        // Filled with a value other than zero, so that a slot the upload never wrote shows up in
        // the zero check or the sum.
        Bytes buffer(c.buffer, 0xEE);
        for (const auto& w : writes) {
            // The first four data bytes are the little-endian address, the rest is what lands
            // there. The bound is checked before the copy so that a wrong address fails the test
            // instead of writing outside the local buffer.
            const uint32_t offset = get_le32(w.data.data()) - kTrailAddress;
            seen.push_back({offset, w.data.size() - 4});
            ASSERT_LE(offset + w.data.size() - 4, buffer.size());
            std::copy(w.data.begin() + 4, w.data.end(), buffer.begin() + offset);
        }
        EXPECT_EQ(seen, c.writes) << c.points << " points, buffer " << c.buffer;
        // A single point has no delta, so nothing is sent at all, not even the question for the
        // trail pointer.
        if (c.writes.empty()) {
            EXPECT_TRUE(unit.commands.empty());
            continue;
        }
        // What a unit checks: pointers into the ring, and the sum of the head
        // and every slot but the last in the last slot.
        const uint32_t deltas = be32(buffer, 12) - be32(buffer, 8);
        EXPECT_EQ(be32(buffer, 8), kTrailAddress + 16);
        // The end pointer lies four bytes per delta beyond the start pointer. For 50 points that
        // is 49 deltas or 196 bytes; for 500 points the buffer limits it to 79 deltas or 316
        // bytes.
        EXPECT_EQ(deltas, 4u * static_cast<uint32_t>(std::min(c.points - 1, (c.buffer - 16) / 4 - 1)));
        uint32_t sum = 0;
        // The sum wraps at 32 bits. The loop stops before the last slot: with 336 bytes the last
        // word added is at 328 and the checksum is at 332.
        for (std::size_t at = 0; at + 4 < buffer.size(); at += 4) sum += be32(buffer, at);
        EXPECT_EQ(sum, be32(buffer, buffer.size() - 4));
        // Slots between the last delta and the checksum must be zero. When the deltas fill the
        // buffer, 16 + 316 is already 332 and the loop has nothing to check.
        for (std::size_t at = 16 + deltas; at + 4 < buffer.size(); ++at) EXPECT_EQ(buffer[at], 0) << at;
    }
}

// A delta block has 3 bytes ahead of its deltas and 4 for each delta, so a full block of 40 is 163
// bytes. With 45 points there are 44 deltas: one full block, then 4 deltas in 19 bytes.
TEST(LowrUploadTrails, OriginAndDeltasInBlocksOfForty) {
    struct Case {
        int points;
        std::vector<std::size_t> blocks;  // data bytes of each delta block
    };
    const Case cases[] = {{41, {163}}, {45, {163, 19}}, {81, {163, 163}}, {2, {7}}, {1, {}}};
    for (const Case& c : cases) {
        LowrUnitFixture unit;
        lowr_state.id.plot_trail_count = 2;
        lowr_state.id.protocol_version = 1;
        store_track(c.points);
        answer_everything(unit, 0);
        testing::internal::CaptureStderr();
        lowr_upload_trails(current, stores, 2);
        testing::internal::GetCapturedStderr();
        const auto origins = commands_of(unit, kSetPlotTrailOrigin);
        std::vector<std::size_t> blocks;
        for (const auto& b : commands_of(unit, kSetPlotTrailDeltas)) {
            blocks.push_back(b.data.size());
            EXPECT_EQ(b.data[0], 1);  // trail 2
        }
        EXPECT_EQ(blocks, c.blocks) << c.points;
        if (c.points < 2) {
            EXPECT_TRUE(origins.empty());
            continue;
        }
        ASSERT_EQ(origins.size(), 1u);
        EXPECT_EQ(origins[0].data.size(), 11u);
        // The origin announces the number of deltas over all blocks, not that of the first block:
        // 44 for 45 points.
        EXPECT_EQ(get_le16(&origins[0].data[9]), c.points - 1);
    }
}

// Runs under both protocols because the message text differs between them, while the choice of
// trail must not.
TEST(LowrUploadTrails, ATrailNumberBeyondTheUnitGoesToItsLastTrail) {
    for (int protocol : {0, 1}) {
        LowrUnitFixture unit;
        lowr_state.id.plot_trail_count = 2;
        lowr_state.id.protocol_version = static_cast<int16_t>(protocol);
        store_track(3);
        answer_everything(unit, 336);
        testing::internal::CaptureStderr();
        lowr_upload_trails(current, stores, 7);
        const std::string err = testing::internal::GetCapturedStderr();
        const char* expected = protocol == 0 ? "This unit supports 2 trails\n Sending info to last track: 2\n"
                                             : "This unit supports 2 trails, not 7\n Sending info to last track: 2\n";
        // Searching backwards from position 0 can only match at the very start, so the message
        // must come before other output.
        EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
        ASSERT_FALSE(unit.commands.empty());
        // The first command names the trail in its first byte, counted from 0, so trail 2 appears
        // as 1.
        EXPECT_EQ(unit.commands[0].data[0], 1);
    }
}

// The start slot counts from 1 as the user gives it, the others from 0. When no waypoint fits, the
// last slot is one below the first, which makes the number sent 0.
struct WaypointCase {
    int stored;
    int slots;
    long start_slot;
    bool inactive;
    int first_slot, last_slot;  // 0-based slots written with status 1
    int cleared;                // slots written with status 0
    const char* messages;
};

TEST(LowrUploadWaypoints, SlotsFromTheStartSlotWithinTheUnit) {
    // From start slot 101 of 500 there is room for 500 - 100 = 400 waypoints. With inactive slots
    // on, only those after the last waypoint are cleared: 10 waypoints from slot 6 of 20 fill 5 to
    // 14, and 15 to 19 are cleared, while 0 to 4 are left as they were.
    const WaypointCase cases[] = {
        {600, 500, 1, false, 0, 499, 0,
         "This GPS only supports 500 waypoints.\nSending 500 of 600 waypoints.\n"
         "Sending too many waypoints to start at #1\nSending only the first 500 waypoints\n"},
        {600, 500, 101, false, 100, 499, 0, "Sending too many waypoints to start at #101\nSending only the first 400 waypoints\n"},
        {10, 500, 1, true, 0, 9, 490, "\nSending Inactives\n"},
        {10, 20, 6, true, 5, 14, 5, "\nSending Inactives\n"},
        {3, 2, 5, false, 4, 3, 0, "Sending only the first 0 waypoints\n"},
    };
    for (const WaypointCase& c : cases) {
        LowrUnitFixture unit;
        lowr_state.id.waypoint_count = static_cast<int16_t>(c.slots);
        lowr_state.id.icon_symbol_count = 40;
        settings.lowrance_inactive_slots = c.inactive;
        // Deliberately above the number of icon symbols, so that the cleared records show the icon
        // being brought into range: 47 % 40 is 7.
        settings.default_lowrance_icon = 47;
        store_waypoints(c.stored);
        answer_everything(unit, 0);
        testing::internal::CaptureStderr();
        const long sent = lowr_upload_waypoints(current, stores, c.start_slot);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.messages), std::string::npos) << err;
        EXPECT_EQ(sent, c.last_slot - c.first_slot + 1);
        // One counter runs over waypoints and cleared slots alike, so slots must be written in
        // rising order without a gap or a repeat.
        int expected_slot = c.first_slot, cleared = 0;
        for (const auto& w : unit.commands) {
            ASSERT_EQ(w.code, kSendLowrWPT);
            ASSERT_EQ(w.data.size(), 29u);
            EXPECT_EQ(lowr_slot_of(w.data), expected_slot++);
            if (w.data[2] == 0) {
                ++cleared;
                EXPECT_EQ(w.data[3], 47 % 40);
            }
        }
        EXPECT_EQ(expected_slot - 1, c.inactive ? c.slots - 1 : c.last_slot);
        EXPECT_EQ(cleared, c.cleared);
    }
}

// The record is 29 bytes: slot at 0, status at 2, icon at 3, latitude at 4, longitude at 8, 13
// bytes of name at 12 and the time at 25. The 15-character name must be cut to 13 so that it does
// not run into the time.
TEST(LowrUploadWaypoints, RecordHoldsNamePositionAndTime) {
    LowrUnitFixture unit;
    lowr_state.id.waypoint_count = 10;
    store_line(current, stores, "W  AVERYLONGNAME12 N45 00.0000 W122 30.0000 Wed Jan 01 00:00:10 1992",
               PositionShift::none);
    store_line(current, stores, "W  OLD             S00 30.0000 E000 00.0000 Sun Dec 31 00:00:00 1989",
               PositionShift::none);
    answer_everything(unit, 0);
    testing::internal::CaptureStderr();
    lowr_upload_waypoints(current, stores, 1);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(unit.commands.size(), 2u);
    const Bytes& d = unit.commands[0].data;
    EXPECT_EQ(d[2], 1);
    EXPECT_EQ(get_le_i32(&d[4]), LatToLowr(45.0));
    EXPECT_EQ(get_le_i32(&d[8]), LonToLowr(-122.5));
    EXPECT_EQ(std::string(d.begin() + 12, d.begin() + 25), "AVERYLONGNAME");
    // Ten seconds after the start of 1992 is sent as 10, so times count in seconds from there.
    EXPECT_EQ(get_le32(&d[25]), 10u);
    // A time before the receivers' epoch is sent as the epoch.
    EXPECT_EQ(get_le32(&unit.commands[1].data[25]), 0u);
    EXPECT_EQ(unit.commands[1].data[15], 0);  // "OLD" ends with a NUL
}

TEST(LowrUploadRoutes, RoutesWhosePointsWereNotSentAreSkipped) {
    LowrUnitFixture unit;
    lowr_state.id.waypoint_count = 3;
    lowr_state.id.route_count = 5;
    lowr_state.id.waypoints_per_route = 10;
    for (const char* line : {
             "R  01 FIRST",
             "W  AAA             N01 00.0000 E002 00.0000 Wed Mar 08 09:00:00 2000",
             "W  BBB             N01 01.0000 E002 00.0000 Wed Mar 08 09:00:00 2000",
             "W  CCC             N01 02.0000 E002 00.0000 Wed Mar 08 09:00:00 2000",
             "E  01",
             "R  02 second",
             "W  CCC             N01 02.0000 E002 00.0000 Wed Mar 08 09:00:00 2000",
             "W  AAA             N01 00.0000 E002 00.0000 Wed Mar 08 09:00:00 2000",
             "E  02",
         })
        store_line(current, stores, line, PositionShift::none);
    // A route whose third point has no stored waypoint of its name.
    stores.routes.set_point(3, 1, stores.routes.point(1, 1));
    stores.routes.set_point(3, 2, stores.routes.point(1, 2));
    // Set straight into the route store, because a W line read inside a route would also store a
    // waypoint of that name and the point would no longer be missing.
    stores.routes.set_point(3, 3, "W;0;NOWHERE;;Wed Mar 08 09:00:00 2000!1.0;2.0");
    // DDD sorts after the others and falls beyond the unit's three slots.
    store_line(current, stores, "R  04 LATE", PositionShift::none);
    store_line(current, stores, "W  DDD             N01 03.0000 E002 00.0000 Wed Mar 08 09:00:00 2000",
               PositionShift::none);
    store_line(current, stores, "E  04", PositionShift::none);
    // Sorting fixes which slot each waypoint gets, and removing duplicates folds the repeated AAA
    // and CCC. What remains is AAA, BBB, CCC and DDD, for slots 0 to 3, of which the unit has the
    // first three.
    sort_and_dedupe(stores.waypoints);
    ASSERT_EQ(stores.waypoint_count(), 4);
    answer_everything(unit, 0);
    testing::internal::CaptureStderr();
    const long sent = lowr_upload_waypoints(current, stores, 1);
    EXPECT_EQ(sent, 3);
    // The number sent tells the route upload which waypoints have a slot in the unit. DDD, at
    // index 3, is outside the 3 sent, so route 4 is skipped although its waypoint is stored.
    lowr_upload_routes(current, stores, 1, sent);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Waypoint missing in route. Route 3 skipped.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Waypoint missing in route. Route 4 skipped.\n"), std::string::npos) << err;
    const auto routes = commands_of(unit, kSendLowrRoutes);
    ASSERT_EQ(routes.size(), 2u);
    // Route n goes to slot n - 1; its points to the slots their waypoints went to.
    const Bytes& first = routes[0].data;
    EXPECT_EQ(lowr_slot_of(first), 0);
    // A route record has 16 bytes before its points and two bytes for each point.
    EXPECT_EQ(first.size(), 16u + 2 * 3);
    EXPECT_EQ(std::string(first.begin() + 3, first.begin() + 8), "FIRST");
    EXPECT_EQ(get_le16(&first[16]), 0);
    EXPECT_EQ(get_le16(&first[18]), 1);
    EXPECT_EQ(get_le16(&first[20]), 2);
    const Bytes& second = routes[1].data;
    EXPECT_EQ(lowr_slot_of(second), 1);
    // The name is sent in capitals. The explicit length of 7 keeps the closing NUL in the
    // comparison.
    EXPECT_EQ(std::string(second.begin() + 3, second.begin() + 10), std::string("SECOND\0", 7));
    EXPECT_EQ(get_le16(&second[16]), 2);
    EXPECT_EQ(get_le16(&second[18]), 0);
}

// Three points at 2 per route make parts of 2 and 1. With the second route they need exactly the
// unit's 3 route slots.
TEST(LowrUploadRoutes, ARouteLongerThanTheUnitTakesGoesInTheSlotsAfterIt) {
    LowrUnitFixture unit;
    lowr_state.id.waypoint_count = 10;
    lowr_state.id.route_count = 3;
    lowr_state.id.waypoints_per_route = 2;
    store_line(current, stores, "R  01 WALK", PositionShift::none);
    for (const char* line : {"W  AAA             N01 00.0000 E002 00.0000 Wed Mar 08 09:00:00 2000",
                             "W  BBB             N01 01.0000 E002 00.0000 Wed Mar 08 09:00:00 2000",
                             "W  CCC             N01 02.0000 E002 00.0000 Wed Mar 08 09:00:00 2000"})
        store_line(current, stores, line, PositionShift::none);
    store_line(current, stores, "E  01", PositionShift::none);
    store_line(current, stores, "R  02 OTHER", PositionShift::none);
    store_line(current, stores, "W  AAA             N01 00.0000 E002 00.0000 Wed Mar 08 09:00:00 2000",
               PositionShift::none);
    store_line(current, stores, "E  02", PositionShift::none);
    sort_and_dedupe(stores.waypoints);
    answer_everything(unit, 0);
    testing::internal::CaptureStderr();
    // The inner call is an argument, so the waypoints have been sent before the route upload
    // begins.
    lowr_upload_routes(current, stores, 1, lowr_upload_waypoints(current, stores, 1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Route 1 \"WALK\" has 3 points, more than the 2 a route holds in the Lowrance/Eagle receiver: "
                       "written as routes 1 to 2\n"),
              std::string::npos)
        << err;
    // The second part takes slot 1 and the route after it moves on to slot 2.
    const auto routes = commands_of(unit, kSendLowrRoutes);
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(lowr_slot_of(routes[0].data), 0);
    EXPECT_EQ(routes[0].data.size(), 16u + 2 * 2);
    EXPECT_EQ(lowr_slot_of(routes[1].data), 1);
    EXPECT_EQ(routes[1].data.size(), 16u + 2 * 1);
    // The second part carries its number after the name, so the two parts can be told apart on the
    // unit.
    EXPECT_EQ(std::string(routes[1].data.begin() + 3, routes[1].data.begin() + 11), "WALK (2)");
    EXPECT_EQ(get_le16(&routes[1].data[16]), 2);  // CCC, in slot 2
    EXPECT_EQ(lowr_slot_of(routes[2].data), 2);
    EXPECT_EQ(std::string(routes[2].data.begin() + 3, routes[2].data.begin() + 8), "OTHER");
}

TEST(LowrUploadIcons, TheCountAnnouncedIsTheIconsThatFollow) {
    LowrUnitFixture unit;
    lowr_state.id.icon_count = 2;
    // The three lines are identical, yet the message below counts 3 icons, so equal icons are not
    // merged when stored.
    for (int i = 0; i < 3; ++i) store_line(current, stores, "I  N10 00.0000 E020 00.0000 ;   18;", PositionShift::none);
    answer_everything(unit, 0);
    testing::internal::CaptureStderr();
    lowr_upload_icons(current, stores);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("This unit supports 2 icons.\nSending 2 of 3 Icons.\n", 0), 0u) << err;
    // One announcement and two icons. The count must be the reduced 2, not the 3 stored, or the
    // unit would expect an icon that never comes.
    ASSERT_EQ(unit.commands.size(), 3u);
    EXPECT_EQ(unit.commands[0].code, kSendNumOfIconsToSend);
    EXPECT_EQ(get_le16(unit.commands[0].data.data()), 2);
    EXPECT_EQ(unit.commands[2].data.size(), 11u);
    EXPECT_EQ(lowr_slot_of(unit.commands[2].data), 1);
}

}  // namespace
}  // namespace tesk
