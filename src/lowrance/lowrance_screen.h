// The screen capture of a Lowrance/Eagle receiver (-7 with a .BMP output):
// the unit keeps its display as a black bit plane and, on units with grey
// levels, a grey one; both are read out of its memory and combined into a
// 16-colour bitmap of palette indexes 0 (black), 2 (grey) and 3 (white).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/bitmap.h"

namespace tesk {

struct CurrentRecord;
struct Stores;

// The display-parameters answer (17 data bytes; the others are not used).
struct LowrDisplayParams {
    int row_pixels = 0;          // pixels per display-memory row (offsets 1-2)
    uint32_t black_address = 0;  // offsets 5-8
    int black_length = 0;        // bytes, offsets 9-10
    uint32_t grey_address = 0;   // offsets 11-14
    int grey_length = 0;         // bytes, offsets 15-16
};
inline constexpr std::size_t kLowrDisplayParamsSize = 17;

bool decode_lowr_display_params(std::span<const uint8_t> data, LowrDisplayParams& out);

// A picture as the bitmap file stores it: 4-bit palette indexes, two pixels a
// byte (the left one in the high nibble), rows bottom-up, each row padded to
// a multiple of 4 bytes.
struct LowrPicture {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<uint8_t> rows;
};

// The picture of the planes: width pixels of each display-memory row (rows =
// black bytes × 8 / row pixels), turned a quarter when the unit's screen is
// mounted turned. grey is empty for a unit without grey levels. Pixels beyond
// a memory row (a picture wider than the display memory) are white.
LowrPicture lowr_screen_picture(const LowrDisplayParams& params, const std::vector<uint8_t>& black,
                                const std::vector<uint8_t>& grey, int width, bool turned);

inline constexpr std::size_t kBitmapHeaderBytes = kBitmapHeaderSize;
// The 14-byte file header, the 40-byte information header (full width and
// height) and the 16-entry palette of the receivers' screen captures.
std::array<uint8_t, kBitmapHeaderBytes> lowr_bitmap_header(const LowrPicture& picture);

// The capture itself, on the output file named by the dispatch: asks for the
// display parameters, reads the planes, writes the bitmap and unfreezes the
// unit's display, also when no file could be written.
void lowrance_screen_capture(CurrentRecord& current, Stores& stores);

}  // namespace tesk
