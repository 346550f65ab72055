// The simulated unit's display: a known picture held as a black and a grey
// bit plane in its memory, handed out through the display-parameters answer
// and memory reads. The display is frozen by that answer until the host
// unfreezes it; one left frozen at the end is a failed check.
//
// The picture, for pixel x of display-memory row y: the 8 × 8 pixels at the
// top left are black (half of them with their grey bit set too, which must
// still show black); every other pixel is black, grey or white as
// (x / 4 + y / 2) % 3 is 0, 1 or 2.
#pragma once

#include <cstdint>
#include <optional>

#include "lowrance_sim/unit.h"

namespace lowrance_sim {

struct Display {
    int row_pixels = 0;  // 0: the unit has no display to capture
    int rows = 0;
    bool grey_plane = true;  // false: the answer announces no grey plane
    bool frozen = false;

    static constexpr uint32_t kBlackAddress = 0x01000000;
    static constexpr uint32_t kGreyAddress = 0x02000000;
};

// The palette index of a picture pixel: 0 black, 2 grey, 3 white.
int display_pixel(int x, int y);
// "W,ROWS" or "W,ROWS,nogrey"; false when the text is not that.
bool parse_display(Display& display, const char* text);
// Puts the planes into the unit's memory.
void lay_out_display(const Display& display, Unit& unit);
// The answers to the display commands; nothing for other commands.
std::optional<Bytes> display_answer(Display& display, Unit& unit, uint16_t code);

}  // namespace lowrance_sim
