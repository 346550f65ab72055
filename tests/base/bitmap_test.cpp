/*
 * Checks 4-bit, 16-colour bitmaps by building pictures in memory and comparing header bytes, row
 * sizes and pixels with values worked out by hand. Header fields are read back byte by byte, so
 * the checks don't depend on the host's byte order.
 */
#include "base/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tesk {
namespace {

// The top byte is cast before its shift because, promoted to int, a value of 0x80 or more would
// reach the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST(Bitmap16, HeaderOfA160By100Picture) {
    const Bitmap16 picture = make_bitmap16(160, 100);
    const auto h = bitmap16_header(picture);
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    // 160 pixels take 80 bytes a row, so 100 rows give 8000, plus 118 for headers (14 + 40) and
    // palette (16 * 4).
    EXPECT_EQ(le32(&h[2]), 8118u);  // file size
    EXPECT_EQ(le32(&h[6]), 0u);
    EXPECT_EQ(le32(&h[10]), 118u);
    EXPECT_EQ(le32(&h[14]), 40u);
    EXPECT_EQ(le32(&h[18]), 160u);
    EXPECT_EQ(le32(&h[22]), 100u);
    EXPECT_EQ(h[26] | h[27] << 8, 1);
    EXPECT_EQ(h[28] | h[29] << 8, 4);
    EXPECT_EQ(le32(&h[30]), 0u);
    EXPECT_EQ(le32(&h[34]), 8000u);
    EXPECT_EQ(le32(&h[38]), 0u);
    EXPECT_EQ(le32(&h[42]), 0u);
    EXPECT_EQ(le32(&h[46]), 16u);
    EXPECT_EQ(le32(&h[50]), 16u);
    const uint32_t palette[16] = {0x000000, 0x636363, 0xB5B5B5, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                  0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(le32(&h[54 + 4 * i]), palette[i]) << i;
}

TEST(Bitmap16, LargePicturesKeepTheirFullSize) {
    const auto h = bitmap16_header(make_bitmap16(300, 260));
    EXPECT_EQ(le32(&h[18]), 300u);
    EXPECT_EQ(le32(&h[22]), 260u);
    EXPECT_EQ(le32(&h[34]), 152u * 260u);  // 150 bytes of pixels, padded to 152
}

TEST(Bitmap16, RowsArePaddedAndStoredBottomUp) {
    EXPECT_EQ(bitmap16_row_bytes(160), 80u);
    EXPECT_EQ(bitmap16_row_bytes(176), 88u);
    // Five pixels need 3 bytes, rounded up to a multiple of 4.
    EXPECT_EQ(bitmap16_row_bytes(5), 4u);
    EXPECT_EQ(bitmap16_row_bytes(9), 8u);
    Bitmap16 picture = make_bitmap16(5, 3);
    set_bitmap16_pixel(picture, 0, 0, 0xA);  // top left
    set_bitmap16_pixel(picture, 1, 0, 0x3);
    set_bitmap16_pixel(picture, 4, 2, 0xF);  // bottom right
    // Even x fills the high four bits, odd x the low.
    EXPECT_EQ(picture.pixels[2 * 4 + 0], 0xA3);  // the top line is the last row
    EXPECT_EQ(picture.pixels[0 * 4 + 2], 0xF0);
    EXPECT_EQ(bitmap16_pixel(picture, 0, 0), 0xA);
    EXPECT_EQ(bitmap16_pixel(picture, 1, 0), 0x3);
    EXPECT_EQ(bitmap16_pixel(picture, 4, 2), 0xF);
    EXPECT_EQ(bitmap16_pixel(picture, 3, 1), 0);
}

}  // namespace
}  // namespace tesk
