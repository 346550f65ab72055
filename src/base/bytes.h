// Little- and big-endian byte access, in one place: reads from and stores
// into byte buffers, and appends to a byte vector being built.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tesk {

inline uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline int16_t get_le_i16(const uint8_t* p) { return static_cast<int16_t>(get_le16(p)); }
inline int32_t get_le_i32(const uint8_t* p) { return static_cast<int32_t>(get_le32(p)); }
inline uint32_t get_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}
inline int16_t get_be_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

inline void put_le16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void put_le32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
// The bits of a float or a double, little-endian.
inline void put_le_f32(uint8_t* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put_le32(at, bits);
}
inline void put_le64(uint8_t* at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Appenders, kept out of line: inlined into a caller's vector building they
// trip GCC 12's -Wstringop-overflow on code that is sound.
void append_le16(std::vector<uint8_t>& out, uint16_t value);
void append_le32(std::vector<uint8_t>& out, uint32_t value);
void append_be16(std::vector<uint8_t>& out, uint16_t value);
void append_be32(std::vector<uint8_t>& out, uint32_t value);

}  // namespace tesk
