/*
 * Converts between the bytes and codes of Garmin packets and the values kept in records. The
 * packet readers answer a field outside the packet with zero or empty text, so a short packet
 * gives defaults instead of a read past its end. The remaining functions map coordinates, times,
 * codes and text, with special cases for values one side cannot express.
 */
#include "garmin/garmin_types.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "store/record.h"

namespace tesk {

// ---- Byte access --------------------------------------------------------

uint8_t PacketView::u8(std::size_t offset) const { return has(offset, 1) ? data_[offset] : 0; }

uint16_t PacketView::u16(std::size_t offset) const { return has(offset, 2) ? get_le16(data_ + offset) : 0; }

uint32_t PacketView::u32(std::size_t offset) const { return has(offset, 4) ? get_le32(data_ + offset) : 0; }

// Copies the bit pattern, since a numeric cast would convert the integer's value; a missing field
// reads as 0.0.
float PacketView::f32(std::size_t offset) const {
    const uint32_t bits = u32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Text ends at the first NUL, the field width or the packet's end, whichever comes first.
std::string PacketView::fixed_text(std::size_t offset, std::size_t width) const {
    if (offset >= size_) return {};
    width = std::min(width, size_ - offset);
    const uint8_t* start = data_ + offset;
    const void* nul = std::memchr(start, 0, width);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - start) : width;
    return std::string(reinterpret_cast<const char*>(start), n);
}

std::string PacketView::terminated_text(std::size_t& offset, std::size_t keep, bool& terminated) const {
    if (offset >= size_) {
        terminated = false;
        return {};
    }
    const uint8_t* start = data_ + offset;
    const std::size_t left = size_ - offset;
    const void* nul = std::memchr(start, 0, left);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - start) : left;
    terminated = nul != nullptr;
    // The offset passes the whole text even when the result is cut: "ABCDE" plus NUL with keep 3
    // returns "ABC" and advances 6, so the next field is read from its true start.
    offset += nul ? n + 1 : n;
    return std::string(reinterpret_cast<const char*>(start), std::min(n, keep));
}

// ---- Values -------------------------------------------------------------

double semicircles_to_degrees(int32_t semicircles) { return semicircles / kSemicirclesPerDegree; }

// Clamps before the cast, because converting an out-of-range double to int32_t is undefined;
// fractions are cut towards zero.
int32_t degrees_to_semicircles(double degrees) {
    const double s = degrees * kSemicirclesPerDegree;
    if (std::isnan(s)) return 0;
    if (s >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (s <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(s);
}

std::optional<float> known_float(float value) {
    if (std::isnan(value) || std::fabs(value) >= 1.0e24f) return std::nullopt;
    return value;
}

// Codes 0 and 2 become 3 and 5 and others pass unchanged, so 3 also stays 3 and goes back as 0.
int display_from_d103(int code) {
    if (code == 0) return 3;
    if (code == 2) return 5;
    return code;
}

int display_to_d103(int display) {
    if (display == 3) return 0;
    if (display == 5) return 2;
    return display;
}

int color_from_d107(int code) {
    if (code == 2) return 3;
    if (code == 3) return 2;
    return code;
}

// Swaps 2 and 3 like its counterpart, but 4 shares code 0 and reads back as 0; -1 marks a colour
// without a code.
int color_to_d107(int color) {
    switch (color) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 3;
        case 3: return 2;
        case 4: return 0;
        default: return -1;
    }
}

void set_time_text(CurrentRecord& current, CurrentRecord& record, uint32_t seconds) {
    int64_t s = seconds;
    // Without a usable time the present moment stands in, moved from the Unix to the Garmin epoch.
    if (seconds == 0 || seconds == kGarminUnknownTime) s = now_unix() - kUnixToGarminOffset;
    record.date_text = garmin_seconds_to_text(current, static_cast<int32_t>(static_cast<uint32_t>(s)));
}

void make_text_storable(std::string& text) {
    make_semicolon_safe(text);
    for (char& c : text) {
        // Unsigned, so that bytes above 127, as in UTF-8 text, are not negative and blanked as
        // control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) c = ' ';
    }
}

void put_fixed_text(uint8_t* field, std::size_t width, std::string_view text) {
    const std::size_t n = std::min(width, text.size());
    std::memcpy(field, text.data(), n);
    // Text that fills the field gets no NUL, and bytes after the NUL keep their old content: "ABC"
    // in a width of 6 writes four bytes.
    if (n < width) field[n] = 0;
}

}  // namespace tesk
