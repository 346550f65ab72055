/*
 * Checks how display packets from a receiver become a bitmap with 4 bits a pixel. The helpers
 * build raw header and line packets; start_display_picture sizes a DisplayPicture from the header,
 * add_display_line places each line by its byte offset, and display_picture_problem tells whether
 * the picture is complete. These calls share no state but the DisplayPicture, so the header has to
 * come first. An empty string from them means there is nothing to report.
 */
#include "garmin/garmin_screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace tesk {
namespace {

// Width and line count are 16-bit values, low byte first: 240 becomes F0 00, and -16 becomes F0
// FF. The first word stays zero, unlike that of a line packet.
std::vector<uint8_t> header_packet(int width, int lines) {
    std::vector<uint8_t> b(18, 0);
    b[14] = static_cast<uint8_t>(width);
    b[15] = static_cast<uint8_t>(width >> 8);
    b[16] = static_cast<uint8_t>(lines);
    b[17] = static_cast<uint8_t>(lines >> 8);
    return b;
}

// A line packet as a receiver sends it: a non-zero first word, the line's
// byte offset and the 2-bit pixels, four per byte, pixel 0 in the low bits.
std::vector<uint8_t> line_packet(int line, const std::vector<int>& values, std::size_t line_bytes) {
    std::vector<uint8_t> b(6 + line_bytes, 0);
    b[0] = 1;
    const uint32_t offset = static_cast<uint32_t>(line * static_cast<int>(line_bytes));
    for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<uint8_t>(offset >> (8 * i));
    // The values are ORed into zeroed bytes, so each must be 0 to 3 or it would spill into its
    // neighbour. The values 0, 3, 1, 2 give 0 + 12 + 16 + 128 = 9C hex. Pixels without a value
    // stay 0.
    for (std::size_t x = 0; x < values.size(); ++x)
        b[6 + x / 4] |= static_cast<uint8_t>(values[x] << (2 * (x % 4)));
    return b;
}

TEST(GarminScreen, PixelsBecomeInvertedIndexesTopLineLast) {
    DisplayPicture d;
    const auto h = header_packet(160, 100);
    ASSERT_TRUE(is_display_header(h.data(), h.size()));
    ASSERT_EQ(start_display_picture(d, h.data(), h.size()), "");
    // Bytes 2 and 3 hold the low half of the file size: 14 + 40 bytes of headers, 64 of palette
    // and 100 rows of 80 bytes make 8118.
    EXPECT_EQ(bitmap16_header(d.picture)[2] | bitmap16_header(d.picture)[3] << 8, 8118);

    std::vector<int> top(160, 0);
    top[0] = 0;  // white
    top[1] = 3;  // black
    top[2] = 1;
    top[3] = 2;
    top[17] = 3;  // second 32-bit word, pixel 1
    const auto p = line_packet(0, top, 40);
    ASSERT_FALSE(is_display_header(p.data(), p.size()));
    ASSERT_EQ(add_display_line(d, p.data(), p.size()), "");
    const std::size_t last_row = 99 * 80;
    // An index is 3 minus the receiver's value, and the left pixel takes the high half of the
    // byte. Values 0 and 3 become 3 and 0, so 30 hex; values 1 and 2 become 21 hex. Byte 8 holds
    // pixels 16 and 17.
    EXPECT_EQ(d.picture.pixels[last_row + 0], 0x30);
    EXPECT_EQ(d.picture.pixels[last_row + 1], 0x21);
    EXPECT_EQ(d.picture.pixels[last_row + 8], 0x30);
    EXPECT_EQ(d.picture.pixels[last_row + 2], 0x33);
    EXPECT_EQ(d.picture.pixels[0], 0x00);  // bottom line not sent yet

    const auto bottom = line_packet(99, std::vector<int>(160, 3), 40);
    ASSERT_EQ(add_display_line(d, bottom.data(), bottom.size()), "");
    EXPECT_EQ(bitmap16_pixel(d.picture, 5, 99), kBitmapBlack);
    EXPECT_EQ(d.lines_received, 2);
    EXPECT_NE(display_picture_problem(d).find("2 of 100 lines"), std::string::npos);
    for (int line = 1; line < 99; ++line) {
        const auto l = line_packet(line, std::vector<int>(160, line % 4), 40);
        add_display_line(d, l.data(), l.size());
    }
    EXPECT_EQ(display_picture_problem(d), "");
    EXPECT_EQ(bitmap16_pixel(d.picture, 159, 50), 3 - 50 % 4);
}

TEST(GarminScreen, WiderPicturesUseTheirOwnRowSpacing) {
    DisplayPicture d;
    const auto h = header_packet(240, 2);
    ASSERT_EQ(start_display_picture(d, h.data(), h.size()), "");
    // 240 pixels take 120 bytes in the bitmap but only 60 in the packet, since the receiver sends
    // 2 bits a pixel.
    EXPECT_EQ(d.picture.row_bytes, 120u);
    std::vector<int> v(240, 0);
    v[239] = 3;
    const auto p = line_packet(1, v, 60);
    ASSERT_EQ(add_display_line(d, p.data(), p.size()), "");
    // Byte 119 ends the row and holds pixels 238 and 239, with values 0 and 3, so indexes 3 and 0.
    EXPECT_EQ(d.picture.pixels[119], 0x30);  // line 1 is the first row
    EXPECT_EQ(bitmap16_pixel(d.picture, 239, 1), kBitmapBlack);
    EXPECT_EQ(bitmap16_pixel(d.picture, 238, 1), kBitmapWhite);
    EXPECT_EQ(d.picture.pixels[120], 0);  // line 0 not received
}

TEST(GarminScreen, HeadersThatCannotMakeAPicture) {
    struct Case {
        std::vector<uint8_t> packet;
        const char* message_part;
    };
    // The sizes are read as signed, so the message says -16 and not 65520. The last packet is one
    // byte short of the 18 a header needs.
    const Case cases[] = {
        {header_packet(0, 100), "0 x 100"},
        {header_packet(160, 0), "160 x 0"},
        {header_packet(-16, 100), "-16 x 100"},
        {header_packet(984, 10), "984 pixels wide"},
        {std::vector<uint8_t>(17, 0), "too short"},
    };
    for (const Case& c : cases) {
        DisplayPicture d;
        const std::string message = start_display_picture(d, c.packet.data(), c.packet.size());
        EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
        EXPECT_FALSE(d.started);
        EXPECT_NE(display_picture_problem(d), "");
    }
    // The limit itself is still accepted.
    DisplayPicture widest;
    const auto h = header_packet(kMaxDisplayWidth, 1);
    EXPECT_EQ(start_display_picture(widest, h.data(), h.size()), "");
}

TEST(GarminScreen, BadLinePacketsAreRefusedOrIgnored) {
    DisplayPicture d;
    const auto h = header_packet(160, 4);
    ASSERT_EQ(start_display_picture(d, h.data(), h.size()), "");
    const auto good = line_packet(2, std::vector<int>(160, 1), 40);
    struct Case {
        std::vector<uint8_t> packet;
        bool message;
    };
    const Case cases[] = {
        {std::vector<uint8_t>(good.begin(), good.end() - 1), true},  // one pixel byte short
        {std::vector<uint8_t>(good.begin(), good.begin() + 6), true},  // no pixels at all
        {std::vector<uint8_t>(good.begin(), good.begin() + 3), true},
        {line_packet(4, std::vector<int>(160, 1), 40), false},        // below the picture
        {line_packet(-1, std::vector<int>(160, 1), 40), false},       // negative offset
    };
    // All cases use the same picture, so a count still at 0 shows that none of them was taken as a
    // line.
    for (const Case& c : cases) {
        EXPECT_EQ(add_display_line(d, c.packet.data(), c.packet.size()).empty(), !c.message);
        EXPECT_EQ(d.lines_received, 0);
    }
    // The same line twice does not make up for a missing one.
    for (int line : {0, 1, 2, 2}) {
        const auto l = line_packet(line, std::vector<int>(160, 1), 40);
        add_display_line(d, l.data(), l.size());
    }
    EXPECT_NE(display_picture_problem(d).find("3 of 4 lines"), std::string::npos);

    // Without a header there is no size to place a line in, so even a good packet is refused with
    // a message.
    DisplayPicture none;
    EXPECT_NE(add_display_line(none, good.data(), good.size()), "");
}

}  // namespace
}  // namespace tesk
