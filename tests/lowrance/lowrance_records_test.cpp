/*
 * Checks the decoders that turn the data bytes of an answer, or a piece of trail memory, into
 * records. Each test assembles the bytes field by field, decodes them and compares the fields,
 * choosing values that would come out differently with the wrong sign, width or byte order.
 * Records of fixed size are refused when too short, while routes and delta blocks yield the items
 * that arrived whole.
 */
#include "lowrance/lowrance_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tesk {
namespace {

using Bytes = std::vector<uint8_t>;

// The record is one leading byte, nine 16-bit values, three single bytes and a 32-bit value, 26
// bytes in all. FFFF must read as -1, but the icon symbol byte 200 must not turn into -56. One
// byte less is refused.
TEST(LowrRecords, IdentificationFieldsAndSignedness) {
    Bytes data{0xAA};  // not interpreted
    for (uint16_t v : {7, 1, 2, 320, 240, 1000, 0xFFFF, 100, 30}) append_le16(data, v);
    data.push_back(2);     // plot trails
    data.push_back(200);   // icon symbols: unsigned
    data.push_back(90);    // rotation
    append_le32(data, 123456789);
    ASSERT_EQ(data.size(), kLowrIDRecordSize);
    LowrIDRecord id;
    ASSERT_TRUE(decode_lowr_id(data, id));
    EXPECT_EQ(id.product_number, 7);
    EXPECT_EQ(id.protocol_version, 1);
    EXPECT_EQ(id.screen_type, 2);
    EXPECT_EQ(id.screen_width, 320);
    EXPECT_EQ(id.screen_height, 240);
    EXPECT_EQ(id.waypoint_count, 1000);
    EXPECT_EQ(id.icon_count, -1);
    EXPECT_EQ(id.route_count, 100);
    EXPECT_EQ(id.waypoints_per_route, 30);
    EXPECT_EQ(id.plot_trail_count, 2);
    EXPECT_EQ(id.icon_symbol_count, 200);
    EXPECT_EQ(id.screen_rotate_angle, 90);
    EXPECT_EQ(id.run_time, 123456789);
    data.pop_back();
    EXPECT_FALSE(decode_lowr_id(data, id));
}

// Any product number must give a string, including negative ones and those past the known models.
TEST(LowrRecords, ModelNames) {
    const std::pair<int, const char*> cases[] = {{0, "Unknown"},         {1, "GlobalMap Sport"}, {6, "Eagle Explorer"},
                                                 {14, "GlobalMap 100"},  {19, "Unknown"},        {20, "Unknown"},
                                                 {-1, "Unknown"},        {32767, "Unknown"}};
    for (const auto& [product, name] : cases) EXPECT_STREQ(lowr_model_name(product), name) << product;
}

// The length of the name is passed separately so that a name can fill all thirteen bytes and leave
// no terminating zero. It must not exceed 13, the size of the buffer it is copied into.
Bytes waypoint_answer(uint16_t slot, uint8_t status, const char* name, std::size_t name_bytes) {
    Bytes d{0};
    append_le16(d, slot);
    d.push_back(status);
    d.push_back(12);
    append_le32(d, static_cast<uint32_t>(-5602673));
    append_le32(d, 11094626);
    Bytes n(13, 0);
    std::memcpy(n.data(), name, name_bytes);
    d.insert(d.end(), n.begin(), n.end());
    append_le32(d, 86400);
    return d;
}

TEST(LowrRecords, WaypointNamesEndAtANulOrAfterThirteenBytes) {
    LowrWaypoint w;
    // 513 is sent as the bytes 01 02 and would read as 258 if they were swapped.
    ASSERT_TRUE(decode_lowr_waypoint(waypoint_answer(513, 1, "CAMP", 4), w));
    EXPECT_EQ(w.slot, 513);
    EXPECT_TRUE(w.present);
    EXPECT_EQ(w.icon, 12);
    EXPECT_EQ(w.northing, -5602673);
    EXPECT_EQ(w.easting, 11094626);
    EXPECT_EQ(w.name, "CAMP");
    EXPECT_EQ(w.time, 86400u);
    // The same record is decoded into again, so the flag and name of the first waypoint must be
    // replaced.
    ASSERT_TRUE(decode_lowr_waypoint(waypoint_answer(0, 0, "ABCDEFGHIJKLM", 13), w));
    EXPECT_FALSE(w.present);
    EXPECT_EQ(w.name, "ABCDEFGHIJKLM");
    const Bytes shorter(29);
    EXPECT_FALSE(decode_lowr_waypoint(shorter, w));
}

TEST(LowrRecords, RouteIsReadForThePointsItHolds) {
    Bytes d{0};
    append_le16(d, 4);
    d.push_back(3);
    Bytes name(13, 0);
    std::memcpy(name.data(), "TO LAKE", 7);
    d.insert(d.end(), name.begin(), name.end());
    for (uint16_t p : {9, 2, 300}) append_le16(d, p);
    LowrRoute r;
    ASSERT_TRUE(decode_lowr_route(d, r));
    EXPECT_EQ(r.slot, 4);
    EXPECT_EQ(r.name, "TO LAKE");
    EXPECT_EQ(r.point_count, 3);
    EXPECT_EQ(r.points, (std::vector<int>{9, 2, 300}));
    // Three bytes fewer leave the point 9 and half of the point 2. The half is dropped, while
    // point_count keeps the announced 3, so a caller can tell that points are missing. The points
    // of the first decode must not remain in the vector.
    d.erase(d.end() - 3, d.end());  // the last point and a half missing
    ASSERT_TRUE(decode_lowr_route(d, r));
    EXPECT_EQ(r.point_count, 3);
    EXPECT_EQ(r.points, (std::vector<int>{9}));
}

TEST(LowrRecords, DeltaBlockIsReadForWhatItHolds) {
    struct Case {
        uint16_t announced;
        std::size_t deltas_sent;
        std::size_t expected;
    };
    // The result is the smaller of the announced count and the deltas present: 40 announced with 2
    // sent gives 2, and 2 announced with 5 sent also gives 2. An empty block is valid.
    const Case cases[] = {{3, 3, 3}, {0, 0, 0}, {41, 41, 41}, {40, 2, 2}, {2, 5, 2}};
    for (const Case& c : cases) {
        Bytes d{0, 0};
        append_le16(d, c.announced);
        for (std::size_t i = 0; i < c.deltas_sent; ++i) {
            append_le16(d, static_cast<uint16_t>(-static_cast<int>(i)));
            append_le16(d, static_cast<uint16_t>(i + 1000));
        }
        LowrDeltaBlock b;
        ASSERT_TRUE(decode_lowr_delta_block(d, b));
        EXPECT_EQ(b.announced, c.announced);
        ASSERT_EQ(b.deltas.size(), c.expected) << c.announced << "/" << c.deltas_sent;
        if (c.expected > 1) {
            EXPECT_EQ(b.deltas[1].northing, -1);
            EXPECT_EQ(b.deltas[1].easting, 1001);
        }
    }
}

// Trail memory starts with a head of four 32-bit values, so the first delta lies at offset 16. The
// pointer answer, by contrast, is little-endian after two leading bytes: 00 80 00 00 is 0x8000 and
// 00 02 is 0x200. It needs all eight bytes, so seven are refused.
TEST(LowrRecords, TrailMemoryIsBigEndianAndAnswersLittleEndian) {
    Bytes mem;
    append_be32(mem, static_cast<uint32_t>(-2));
    append_be32(mem, 0x01020304);
    append_be32(mem, 0x8010);
    append_be32(mem, 0x8000);
    append_be16(mem, static_cast<uint16_t>(-300));
    append_be16(mem, 0x7FFF);
    LowrTrailBufferHead h;
    ASSERT_TRUE(decode_lowr_trail_buffer_head(mem, h));
    EXPECT_EQ(h.origin_northing, -2);
    EXPECT_EQ(h.origin_easting, 0x01020304);
    EXPECT_EQ(h.start, 0x8010);
    EXPECT_EQ(h.end, 0x8000);
    const LowrDelta delta = lowr_memory_delta(mem.data() + 16);
    EXPECT_EQ(delta.northing, -300);
    EXPECT_EQ(delta.easting, 0x7FFF);

    const Bytes pointer{9, 9, 0x00, 0x80, 0x00, 0x00, 0x00, 0x02};
    LowrTrailPointer p;
    ASSERT_TRUE(decode_lowr_trail_pointer(pointer, p));
    EXPECT_EQ(p.address, 0x8000u);
    EXPECT_EQ(p.size, 0x200);
    Bytes header{0, 0};
    append_le32(header, static_cast<uint32_t>(-7));
    append_le32(header, 8);
    append_le16(header, 80);
    LowrTrailHeader t;
    ASSERT_TRUE(decode_lowr_trail_header(header, t));
    EXPECT_EQ(t.origin_northing, -7);
    EXPECT_EQ(t.origin_easting, 8);
    EXPECT_EQ(t.delta_count, 80);
    const Bytes short_pointer(7);
    EXPECT_FALSE(decode_lowr_trail_pointer(short_pointer, p));
}

}  // namespace
}  // namespace tesk
