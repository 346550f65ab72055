// Test helper: builds Garmin packet data byte by byte, little-endian, written
// from the published layouts independently of the program's own code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tesk::garmin_test {

// 45 degrees and -90 degrees are whole numbers of semicircles (2^29, -2^30).
inline constexpr int32_t kLat45 = 536870912;
inline constexpr int32_t kLonMinus90 = -1073741824;

class Bytes {
public:
    Bytes& u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    Bytes& s32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    Bytes& fill(std::size_t n, uint8_t v) {
        data.insert(data.end(), n, v);
        return *this;
    }
    Bytes& blanks(std::size_t n) { return fill(n, ' '); }
    Bytes& zeros(std::size_t n) { return fill(n, 0); }
    Bytes& raw(const std::string& s) {
        // Byte by byte: GCC 12 at -O3 takes the range insert for an overflow.
        for (char c : s) data.push_back(static_cast<uint8_t>(c));
        return *this;
    }
    Bytes& append(const Bytes& more) {
        data.insert(data.end(), more.data.begin(), more.data.end());
        return *this;
    }
    // A NUL-terminated text.
    Bytes& text(const std::string& s) { return raw(s).u8(0); }
    // The fixed-width text rule: cut at the width, else a NUL and blanks.
    Bytes& fixed(const std::string& s, std::size_t width) {
        if (s.size() >= width) return raw(s.substr(0, width));
        return raw(s).u8(0).blanks(width - s.size() - 1);
    }
    // A text padded with blanks to the width (how receivers fill their fields).
    Bytes& padded(const std::string& s, std::size_t width) { return raw(s).blanks(width - s.size()); }
    Bytes& position(int32_t lat, int32_t lon) { return s32(lat).s32(lon); }
    std::size_t size() const { return data.size(); }

    std::vector<uint8_t> data;
};

}  // namespace tesk::garmin_test
