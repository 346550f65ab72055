/*
 * Simulates a screen held in the unit's memory as two one-bit planes, black and grey.
 * parse_display takes the size from text, lay_out_display draws a test pattern into both planes,
 * and display_answer tells the host where they lie. While row_pixels is 0 there is no display, and
 * the last two do nothing.
 */
#include "lowrance_sim/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lowrance_sim {

namespace {

void u16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Rows follow each other without padding and only the total is rounded up: 10 by 3 pixels make 30
// bits, so 4 bytes.
int plane_bytes(const Display& d) { return (d.row_pixels * d.rows + 7) / 8; }

}  // namespace

// Level 0 is black, 2 is grey and 3 leaves both planes clear. Pixel (8, 2) gives (2 + 1) % 3 = 0,
// black.
int display_pixel(int x, int y) {
    if (x < 8 && y < 8) return 0;
    static const int kLevels[3] = {0, 2, 3};
    return kLevels[(x / 4 + y / 2) % 3];
}

bool parse_display(Display& display, const char* text) {
    char* end = nullptr;
    display.row_pixels = static_cast<int>(std::strtol(text, &end, 10));
    if (*end != ',') return false;
    display.rows = static_cast<int>(std::strtol(end + 1, &end, 10));
    if (*end == ',') {
        if (std::strcmp(end + 1, "nogrey") != 0) return false;
        display.grey_plane = false;
    } else if (*end) {
        return false;
    }
    return display.row_pixels > 0 && display.rows > 0 && plane_bytes(display) <= 32767;
}

void lay_out_display(const Display& display, Unit& unit) {
    if (display.row_pixels == 0) return;
    for (int y = 0; y < display.rows; ++y)
        for (int x = 0; x < display.row_pixels; ++x) {
            const int bit = y * display.row_pixels + x;
            const uint32_t byte = static_cast<uint32_t>(bit / 8);
            // The leftmost pixel is the highest bit: in rows of 10, pixel (1, 1) is bit 11, so
            // byte 1, mask 0x10.
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
            const int v = display_pixel(x, y);
            // In the black corner every other pixel has its grey bit set too.
            const bool grey = v == 2 || (x < 8 && y < 8 && (x + y) % 2 == 1);
            uint8_t& b = unit.memory[Display::kBlackAddress + byte];
            if (v == 0) b |= mask;
            uint8_t& g = unit.memory[Display::kGreyAddress + byte];
            if (grey) g |= mask;
        }
}

std::optional<Bytes> display_answer(Display& display, Unit&, uint16_t code) {
    if (display.row_pixels == 0) return std::nullopt;
    if (code == 0x0302) {
        display.frozen = false;
        return frame(0x0382, {});
    }
    if (code != 0x0301) return std::nullopt;
    display.frozen = true;
    Bytes d{0};
    u16(d, static_cast<unsigned>(display.row_pixels));
    u16(d, static_cast<unsigned>(display.rows));
    u32(d, Display::kBlackAddress);
    u16(d, static_cast<unsigned>(plane_bytes(display)));
    u32(d, Display::kGreyAddress);
    // With "nogrey" the address is still sent; the size of 0 marks the plane as absent.
    u16(d, static_cast<unsigned>(display.grey_plane ? plane_bytes(display) : 0));
    return frame(0x0381, d);
}

}  // namespace lowrance_sim
