/*
 * Assembles a receiver's display picture from its packets and reports trouble as message text,
 * with an empty string meaning nothing to show. A header must come first, because it fixes the
 * size that each line packet is checked against. Line packets may then arrive in any order, as
 * each one's offset tells where it belongs. The final check compares distinct lines received with
 * lines announced.
 */
#include "garmin/garmin_screen.h"

#include <cstdio>

#include "base/io.h"

namespace tesk {

namespace {

std::string format_message(const char* format, long a, long b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

bool is_display_header(const uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] == 0 && data[1] == 0;
}

// The old picture is dropped before the header is checked, so a refused header leaves nothing
// started and later line packets are refused too.
std::string start_display_picture(DisplayPicture& display, const uint8_t* data, std::size_t size) {
    display = DisplayPicture{};
    ByteReader in(data, size);
    int16_t width = 0, lines = 0;
    if (!in.skip(14) || !in.i16le(width) || !in.i16le(lines))
        return format_message("Display header packet of %ld bytes is too short (%ld needed); no picture", static_cast<long>(size), 18);
    if (width <= 0 || lines <= 0)
        return format_message("Receiver reports a display of %ld x %ld pixels; no picture", width, lines);
    if (width > kMaxDisplayWidth)
        return format_message("Receiver reports a display %ld pixels wide; at most %ld fit in a line packet, no picture",
                              width, kMaxDisplayWidth);
    display.started = true;
    display.width = width;
    display.lines = lines;
    display.received.assign(static_cast<std::size_t>(lines), false);
    display.picture = make_bitmap16(width, lines);
    return "";
}

std::string add_display_line(DisplayPicture& display, const uint8_t* data, std::size_t size) {
    if (!display.started) return "Display line packet without a display header; ignored";
    ByteReader in(data, size);
    int32_t offset = 0;
    // Four pixels share a byte, rounded up: 5 pixels need (5 + 3) / 4 = 2 bytes. The header's
    // width is positive, so this is at least 1 and the division below never meets zero.
    const std::size_t pixel_bytes = (static_cast<std::size_t>(display.width) + 3) / 4;
    if (!in.skip(2) || !in.i32le(offset) || in.remaining() < pixel_bytes)
        return format_message("Display line packet of %ld bytes is too short for a line of %ld pixels; ignored",
                              static_cast<long>(size), display.width);
    // The receiver gives the line's byte offset in its own picture memory,
    // which holds lines of the packet's pixel bytes each.
    const long line = offset / static_cast<long>(in.remaining());
    if (offset < 0 || line >= display.lines) return "";
    const uint8_t* pixels = data + in.offset();
    for (int x = 0; x < display.width; ++x) {
        // The lowest two bits are the leftmost pixel: byte 0xE4 holds 0, 1, 2, 3, stored as 3, 2,
        // 1, 0.
        const int value = (pixels[x / 4] >> (2 * (x % 4))) & 3;
        set_bitmap16_pixel(display.picture, x, static_cast<int>(line), static_cast<uint8_t>(3 - value));
    }
    // A repeated line overwrites its pixels but counts once, so duplicates cannot hide a missing
    // line.
    if (!display.received[static_cast<std::size_t>(line)]) {
        display.received[static_cast<std::size_t>(line)] = true;
        ++display.lines_received;
    }
    return "";
}

std::string display_picture_problem(const DisplayPicture& display) {
    if (!display.started) return "No display header received; no picture";
    if (display.lines_received == display.lines) return "";
    return format_message("Display picture incomplete: %ld of %ld lines received; no picture written",
                          display.lines_received, display.lines);
}

}  // namespace tesk
