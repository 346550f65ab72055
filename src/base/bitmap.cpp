/*
 * Keeps a 16-colour picture in memory in the byte layout of the BMP file, so that writing is the
 * header followed by the pixel buffer, with no conversion. make_bitmap16 fixes the row size, and
 * the pixel functions reach their byte through bitmap16_line, which maps a top-down line to its
 * bottom-up row. They index the buffer directly, so x and line must lie within the picture.
 */
#include "base/bitmap.h"

#include "base/io.h"

namespace tesk {

namespace {

// Blue, green, red of the palette entries 0 to 2; the other thirteen are white.
constexpr uint8_t kPaletteGrey[3] = {0, 99, 181};

}  // namespace

std::size_t bitmap16_row_bytes(int width) {
    // Both steps round up: a width of 9 takes 5 bytes, padded to 8; a width of 100 takes 50,
    // padded to 52.
    const std::size_t bytes = (static_cast<std::size_t>(width) + 1) / 2;
    return (bytes + 3) & ~static_cast<std::size_t>(3);
}

Bitmap16 make_bitmap16(int width, int height) {
    Bitmap16 picture;
    picture.width = width;
    picture.height = height;
    picture.row_bytes = bitmap16_row_bytes(width);
    picture.pixels.assign(picture.row_bytes * static_cast<std::size_t>(height), 0);
    return picture;
}

uint8_t* bitmap16_line(Bitmap16& picture, int line) {
    return picture.pixels.data() + static_cast<std::size_t>(picture.height - 1 - line) * picture.row_bytes;
}

const uint8_t* bitmap16_line(const Bitmap16& picture, int line) {
    return picture.pixels.data() + static_cast<std::size_t>(picture.height - 1 - line) * picture.row_bytes;
}

void set_bitmap16_pixel(Bitmap16& picture, int x, int line, uint8_t index) {
    // Two pixels share the byte, so the neighbour's nibble is kept: x = 5 changes only the low
    // nibble of byte 2.
    uint8_t& byte = bitmap16_line(picture, line)[x / 2];
    if (x % 2 == 0)
        byte = static_cast<uint8_t>((byte & 0x0F) | (index << 4));
    else
        byte = static_cast<uint8_t>((byte & 0xF0) | (index & 0x0F));
}

uint8_t bitmap16_pixel(const Bitmap16& picture, int x, int line) {
    const uint8_t byte = bitmap16_line(picture, line)[x / 2];
    return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

std::array<uint8_t, kBitmapHeaderSize> bitmap16_header(const Bitmap16& picture) {
    return bitmap16_header(picture.width, picture.height, picture.pixels.size());
}

std::array<uint8_t, kBitmapHeaderSize> bitmap16_header(int width, int height, std::size_t image_bytes) {
    // Fields not set below stay zero, among them the compression field at offset 30, where zero
    // means none.
    std::array<uint8_t, kBitmapHeaderSize> h {};
    const uint32_t image_size = static_cast<uint32_t>(image_bytes);
    h[0] = 'B';
    h[1] = 'M';
    put_le32(&h[2], static_cast<uint32_t>(kBitmapHeaderSize) + image_size);
    put_le32(&h[10], static_cast<uint32_t>(kBitmapHeaderSize));
    put_le32(&h[14], 40);
    put_le32(&h[18], static_cast<uint32_t>(width));
    put_le32(&h[22], static_cast<uint32_t>(height));
    h[26] = 1;  // planes
    h[28] = 4;  // bits per pixel
    put_le32(&h[34], image_size);
    put_le32(&h[46], 16);  // colours used
    put_le32(&h[50], 16);  // important colours
    for (int i = 0; i < 16; ++i) {
        const uint8_t level = i < 3 ? kPaletteGrey[i] : 255;
        // An entry has four bytes and the fourth stays zero. The last entry starts at 54 + 60 =
        // 114 and ends with the header, at byte 117.
        uint8_t* entry = &h[54 + 4 * i];
        entry[0] = entry[1] = entry[2] = level;
    }
    return h;
}

bool write_bitmap16(Output& out, const Bitmap16& picture) {
    const auto header = bitmap16_header(picture);
    out.write(header.data(), header.size());
    out.write(picture.pixels.data(), picture.pixels.size());
    return !out.failed();
}

}  // namespace tesk
