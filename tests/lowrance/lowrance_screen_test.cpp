#include "lowrance/lowrance_screen.h"

#include <gtest/gtest.h>

#include "base/io.h"

namespace tesk {
namespace {

LowrDisplayParams params(int row_pixels, int black_bytes) {
    LowrDisplayParams p;
    p.row_pixels = row_pixels;
    p.black_length = black_bytes;
    return p;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST(LowrScreen, PlanesBecomePaletteIndexesBlackOverGrey) {
    // Two memory rows of 8 pixels: row 0 black 1010 0000, grey 1100 0011.
    const std::vector<uint8_t> black{0xA0, 0x01}, grey{0xC3, 0x80};
    struct Case {
        const std::vector<uint8_t>* grey;
        int width;
        std::vector<uint8_t> rows;  // as stored: bottom row first
    };
    const std::vector<uint8_t> none;
    const Case cases[] = {
        {&grey, 8, {0x23, 0x33, 0x33, 0x30, 0x02, 0x03, 0x33, 0x22}},
        {&none, 8, {0x33, 0x33, 0x33, 0x30, 0x03, 0x03, 0x33, 0x33}},
        // An odd width keeps the next memory pixel in the low nibble of its
        // last byte and pads the row to 4 bytes.
        {&grey, 5, {0x23, 0x33, 0x33, 0x00, 0x02, 0x03, 0x33, 0x00}},
        // Wider than the memory rows: white beyond them.
        {&none, 10, {0x33, 0x33, 0x33, 0x30, 0x33, 0, 0, 0, 0x03, 0x03, 0x33, 0x33, 0x33, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const LowrPicture p = lowr_screen_picture(params(8, 2), black, *c.grey, c.width, false);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, 2);
        EXPECT_EQ(p.rows, c.rows) << c.width;
    }
}

TEST(LowrScreen, ATurnedScreenIsStoredColumnByColumn) {
    // Three memory rows of 8 pixels, a picture 4 pixels wide: black pixels at
    // (0,0), (1,1), (3,2). Turned: 3 pixels wide (memory rows), 4 high.
    const std::vector<uint8_t> black{0x80, 0x40, 0x10};
    const LowrPicture p = lowr_screen_picture(params(8, 3), black, {}, 4, true);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 4);
    ASSERT_EQ(p.stride, 4u);
    // File row s holds column s, memory row 0 in the high nibble; an odd
    // row count leaves 0xF in the last low nibble, padding is 0xFF.
    const std::vector<uint8_t> expected{0x03, 0x3F, 0xFF, 0xFF,  //
                                        0x30, 0x3F, 0xFF, 0xFF,  //
                                        0x33, 0x3F, 0xFF, 0xFF,  //
                                        0x33, 0x0F, 0xFF, 0xFF};
    EXPECT_EQ(p.rows, expected);
}

TEST(LowrScreen, HeaderCarriesTheWholeSize) {
    struct Case {
        int row_pixels, black_bytes, width;
        uint32_t file_size, height;
    };
    const Case cases[] = {
        {160, 2000, 160, 8118, 100},
        {320, 9600, 320, 118 + 160 * 240, 240},
        {104, 520, 101, 118 + 52 * 40, 40},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> black(static_cast<std::size_t>(c.black_bytes), 0);
        const LowrPicture p = lowr_screen_picture(params(c.row_pixels, c.black_bytes), black, {}, c.width, false);
        const auto h = lowr_bitmap_header(p);
        EXPECT_EQ(h[0], 'B');
        EXPECT_EQ(h[1], 'M');
        EXPECT_EQ(le32(&h[2]), c.file_size);
        EXPECT_EQ(le32(&h[10]), 118u);
        EXPECT_EQ(le32(&h[18]), static_cast<uint32_t>(c.width));
        EXPECT_EQ(le32(&h[22]), c.height);
        EXPECT_EQ(h[28], 4);
        EXPECT_EQ(le32(&h[34]), c.file_size - 118);
        EXPECT_EQ(h[54 + 4 * 2], 181);  // grey
        EXPECT_EQ(h[54 + 4 * 3], 255);  // white
        EXPECT_EQ(p.rows.size(), c.file_size - 118);
    }
}

TEST(LowrScreen, DisplayParametersFromTheirOffsets) {
    const std::vector<uint8_t> answer{9, 0xA0, 0, 7, 7, 0x00, 0x10, 0x20, 0x30, 0xD0, 0x07,
                                      0x04, 0x03, 0x02, 0x01, 0x34, 0x12};
    LowrDisplayParams p;
    ASSERT_TRUE(decode_lowr_display_params(answer, p));
    EXPECT_EQ(p.row_pixels, 160);
    EXPECT_EQ(p.black_address, 0x30201000u);
    EXPECT_EQ(p.black_length, 2000);
    EXPECT_EQ(p.grey_address, 0x01020304u);
    EXPECT_EQ(p.grey_length, 0x1234);
    EXPECT_FALSE(decode_lowr_display_params(std::span(answer).first(16), p));
}

}  // namespace
}  // namespace tesk
