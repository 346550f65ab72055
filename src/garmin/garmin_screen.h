// The picture of a Garmin receiver's display as its display-data packets
// (identifier 69) carry it: one header packet with the size, then one packet
// per line with 2 bits per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bitmap.h"

namespace tesk {

// A line travels in one packet: 6 bytes before the pixels and at most 248
// data bytes in a frame leave room for 242 × 4 pixels.
inline constexpr int kMaxDisplayWidth = 968;

// The picture being received.
struct DisplayPicture {
    bool started = false;        // a usable header packet arrived
    int width = 0;               // pixels per line
    int lines = 0;               // lines announced
    int lines_received = 0;      // distinct lines taken into the picture
    std::vector<bool> received;  // per picture line
    Bitmap16 picture;            // receiver value v stored as palette index 3 - v
};

// Whether a display-data packet is the header packet (its first 16-bit word is 0).
bool is_display_header(const uint8_t* data, std::size_t size);

// Takes the header packet: sets up an empty picture of the announced size.
// Returns "" or, for a size that cannot make a picture, the message to show
// (the picture is then not started).
std::string start_display_picture(DisplayPicture& display, const uint8_t* data, std::size_t size);

// Takes one line packet into the picture. A line number outside the picture
// is ignored; a packet too short for its line is refused with a message.
std::string add_display_line(DisplayPicture& display, const uint8_t* data, std::size_t size);

// "" when every announced line arrived, else the message to show.
std::string display_picture_problem(const DisplayPicture& display);

}  // namespace tesk
