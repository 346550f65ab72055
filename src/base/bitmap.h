// 16-colour Windows bitmaps (.BMP) of receiver screen captures: one picture
// layout and one file writer for every receiver family.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesk {

class Output;

// Header (14-byte file header, 40-byte info header) and a 16-entry palette.
inline constexpr std::size_t kBitmapHeaderSize = 118;

// Palette indexes of the capture palette: black, dark grey, light grey; every
// index from 3 up is white.
inline constexpr uint8_t kBitmapBlack = 0;
inline constexpr uint8_t kBitmapDarkGrey = 1;
inline constexpr uint8_t kBitmapLightGrey = 2;
inline constexpr uint8_t kBitmapWhite = 3;

// A picture of 4-bit palette indexes as the file stores it: two pixels per
// byte (the left one in the high nibble), rows bottom-up (the top line of the
// picture is the last row), every row padded to a multiple of 4 bytes.
struct Bitmap16 {
    int width = 0;   // pixels
    int height = 0;  // rows
    std::size_t row_bytes = 0;
    std::vector<uint8_t> pixels;  // height × row_bytes, zero (black) at first
};

// Bytes of one stored row of `width` pixels, padding included.
std::size_t bitmap16_row_bytes(int width);

// A zeroed picture; width and height must be positive.
Bitmap16 make_bitmap16(int width, int height);

// The stored row that holds picture line `line` (0 is the top line).
uint8_t* bitmap16_line(Bitmap16& picture, int line);
const uint8_t* bitmap16_line(const Bitmap16& picture, int line);

void set_bitmap16_pixel(Bitmap16& picture, int x, int line, uint8_t index);
uint8_t bitmap16_pixel(const Bitmap16& picture, int x, int line);

// The 118 header bytes of a picture: full width and height (rows bottom-up),
// 4 bits per pixel, no compression, 16 colours of the capture palette.
std::array<uint8_t, kBitmapHeaderSize> bitmap16_header(const Bitmap16& picture);
// The same for pixels laid out elsewhere: `image_size` bytes of rows in the
// file's order and padding.
std::array<uint8_t, kBitmapHeaderSize> bitmap16_header(int width, int height, std::size_t image_size);

// Writes header and pixels to an open output; false when a write failed.
bool write_bitmap16(Output& out, const Bitmap16& picture);

}  // namespace tesk
